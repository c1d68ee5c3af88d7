// The wave pins' formats as the system's audio engine meets them from user mode: data intersection,
// proposals, pin creation and format changes on the product's render and capture filters.
#include <windows.h>

#include <AudioStackClient.h>
#include <gtest/gtest.h>
#include <ks.h>
#include <ksmedia.h>
#include <sim/Clock.h>

#include <cstring>
#include <vector>

#include "WaveTestControls.h"

namespace {

using audiostack::AudioStackClient;

// The audio stack client's PCM range, with the specifier and sub-format a case may change.
KSDATARANGE_AUDIO Range(ULONG channels, ULONG minBits, ULONG maxBits, ULONG minRate, ULONG maxRate,
                        const GUID& specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX,
                        const GUID& subFormat = KSDATAFORMAT_SUBTYPE_PCM) {
  KSDATARANGE_AUDIO range = audiostack::PcmRange(channels, minBits, maxBits, minRate, maxRate);
  range.DataRange.SubFormat = subFormat;
  range.DataRange.Specifier = specifier;
  return range;
}

// A PCM format with the WAVEFORMATEX specifier: extensible (cbSize 22) or plain.
struct Format {
  ULONG rate = 44100;
  WORD bits = 16;
  WORD channels = 2;
  bool extensible = true;
  // Overrides, 0 for the consistent value.
  WORD blockAlign = 0;
  DWORD bytesPerSecond = 0;
  // 0xFFFF marks "no override" here because 0 is itself a meaningful cbSize: the consistent value
  // for a plain PCM format.
  WORD cbSize = 0xFFFF;
  // A nonzero value is written into the header's FormatSize and also sets how many bytes are
  // returned, within the floor applied at the end of Bytes.
  ULONG formatSize = 0;
  GUID subFormat = KSDATAFORMAT_SUBTYPE_PCM;
  GUID specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;

  // Builds the KS format header and lays a wave part after it, applying each override in place of
  // the value derived from the other fields; the result is sent to the pin as the whole format.
  std::vector<BYTE> Bytes() const {
    const bool dsound = specifier == KSDATAFORMAT_SPECIFIER_DSOUND;
    // Under the DirectSound specifier, 8 zero bytes sit between the header and the wave part, so
    // the wave part starts at 72 rather than 64; WaveOf reads at the same offsets.
    const ULONG waveOffset = sizeof(KSDATAFORMAT) + (dsound ? 8 : 0);
    // The buffer first holds a full WAVEFORMATEXTENSIBLE even for a plain format, so the whole
    // struct can be copied in and trimmed afterwards.
    std::vector<BYTE> bytes(waveOffset + sizeof(WAVEFORMATEXTENSIBLE), 0);
    // For example, extensible gives 64 + 40 = 104, plain gives 64 + 18 = 82, and extensible under
    // DirectSound gives 112; these match the sizes the intersection rows expect.
    const ULONG natural = waveOffset + (extensible ? sizeof(WAVEFORMATEXTENSIBLE) : sizeof(WAVEFORMATEX));
    KSDATAFORMAT header{};
    header.FormatSize = formatSize ? formatSize : natural;
    header.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    header.SubFormat = subFormat;
    header.Specifier = specifier;
    WAVEFORMATEXTENSIBLE wave{};
    wave.Format.wFormatTag = extensible ? WAVE_FORMAT_EXTENSIBLE : WAVE_FORMAT_PCM;
    wave.Format.nChannels = channels;
    wave.Format.nSamplesPerSec = rate;
    // Bytes per sample round up: 16-bit stereo gives 2 * 2 = 4, and 24-bit stereo gives 2 * 3 = 6,
    // a packed block.
    wave.Format.nBlockAlign = blockAlign ? blockAlign : static_cast<WORD>(channels * ((bits + 7) / 8));
    // With the defaults this is 4 * 44100 = 176400.
    wave.Format.nAvgBytesPerSec = bytesPerSecond ? bytesPerSecond : wave.Format.nBlockAlign * rate;
    wave.Format.wBitsPerSample = bits;
    wave.Format.cbSize = cbSize != 0xFFFF ? cbSize : (extensible ? WAVEFORMATEXTENSIBLE_EXTRA : 0);
    // Valid bits always equal the container size, and the mask and extension sub-format are fixed
    // whatever the header's sub-format says.
    wave.Samples.wValidBitsPerSample = bits;
    wave.dwChannelMask = KSAUDIO_SPEAKER_STEREO;
    wave.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    std::memcpy(bytes.data(), &header, sizeof(header));
    std::memcpy(bytes.data() + waveOffset, &wave, sizeof(wave));
    // The vector never falls below header plus WAVEFORMATEX, 82 bytes. So formatSize 64 or 80
    // still yields 82 bytes behind a header that claims less, and formatSize 82 keeps an
    // extensible tag and a cbSize of 22 with no extension bytes.
    bytes.resize(std::max<size_t>(header.FormatSize, sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEX)));
    return bytes;
  }
};

// Offsets are sizeof(KSDATAFORMAT), plus 8 under DirectSound. Callers reach this only after
// checking that the format is non-empty or long enough.
const WAVEFORMATEXTENSIBLE& WaveOf(const std::vector<BYTE>& format) {
  const auto* header = reinterpret_cast<const KSDATAFORMAT*>(format.data());
  const ULONG offset = header->Specifier == KSDATAFORMAT_SPECIFIER_DSOUND ? 72 : 64;
  return *reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(format.data() + offset);
}

// Each test gets a fresh simulated machine with exactly one render and one capture filter. clock_
// is declared before machine_, so the machine is built under the manual clock and destroyed before
// it.
class WaveFormatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(machine_.Ready());
    std::vector<std::u16string> render = audiostack::FilterPaths(KSCATEGORY_RENDER);
    std::vector<std::u16string> capture = audiostack::FilterPaths(KSCATEGORY_CAPTURE);
    ASSERT_EQ(render.size(), 1u);
    ASSERT_EQ(capture.size(), 1u);
    renderPath_ = render[0];
    capturePath_ = capture[0];
  }
  // Clients are locals of the test body and are already closed here, so Unload sees every pin and
  // handle released.
  void TearDown() override { EXPECT_TRUE(machine_.Unload()) << "no pool left by tag"; }

  sim::ManualClockScope clock_;
  machine::SimulatedMachine machine_;
  std::u16string renderPath_, capturePath_;
};

// ---- intersection ----

TEST_F(WaveFormatTest, IntersectionOffersTheCurrentRateInTheWidestContainerThePinTakes) {
  // size is the expected byte count of the returned format: 104 for the extensible part, 112 under
  // DirectSound, and 0 when the filter must refuse with ERROR_NO_MATCH. A mask of 3 is front left
  // plus front right.
  const struct {
    const char* what;
    bool capture;
    KSDATARANGE_AUDIO range;
    size_t size;  // 0: no format
    WORD channels = 0, bits = 0, validBits = 0;
    DWORD mask = 0;
    ULONG rate = 0;
  } rows[] = {
      // The device runs at its first listed rate until a client asks for another.
      {"an open stereo range: 32-bit container, 24 valid bits", false, Range(2, 8, 32, 8000, 192000), 104, 2, 32, 24,
       3, 44100},
      {"a range capped at 16 bits", false, Range(2, 8, 16, 8000, 192000), 104, 2, 16, 16, 3, 44100},
      {"8 channels on a stereo pin: stereo", false, Range(8, 16, 32, 8000, 192000), 104, 2, 32, 24, 3, 44100},
      {"the DirectSound specifier on a render pin", false,
       Range(2, 16, 32, 8000, 192000, KSDATAFORMAT_SPECIFIER_DSOUND), 112, 2, 32, 24, 3, 44100},
      {"a range above the current rate: the nearest rate it admits", false, Range(2, 16, 32, 48000, 48000), 104, 2,
       32, 24, 3, 48000},
      {"capture, an open range", true, Range(2, 16, 32, 8000, 192000), 104, 2, 32, 24, 3, 44100},
      {"rates the device does not have", false, Range(2, 16, 32, 8000, 22050), 0},
      {"24 bits only: no container fits", false, Range(2, 24, 24, 8000, 192000), 0},
      {"the DirectSound specifier on a capture pin: its format would be refused", true,
       Range(2, 16, 32, 8000, 192000, KSDATAFORMAT_SPECIFIER_DSOUND), 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // A new client for each row keeps every intersection on a freshly opened filter.
    AudioStackClient client(row.capture ? capturePath_ : renderPath_);
    ASSERT_TRUE(client.IsOpen());
    std::vector<BYTE> format = client.Intersect(0, row.range);
    ASSERT_EQ(format.size(), row.size);
    if (row.size == 0) {
      EXPECT_EQ(client.LastError(), static_cast<DWORD>(ERROR_NO_MATCH));
      continue;
    }
    const WAVEFORMATEXTENSIBLE& wave = WaveOf(format);
    EXPECT_EQ(wave.Format.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
    EXPECT_EQ(wave.Format.nChannels, row.channels);
    EXPECT_EQ(wave.Format.wBitsPerSample, row.bits);
    EXPECT_EQ(wave.Samples.wValidBitsPerSample, row.validBits);
    EXPECT_EQ(wave.dwChannelMask, row.mask);
    EXPECT_EQ(wave.Format.nSamplesPerSec, row.rate);
    // For example, 32-bit stereo has an 8-byte block, so 8 * 44100 = 352800.
    EXPECT_EQ(wave.Format.nAvgBytesPerSec, wave.Format.nBlockAlign * row.rate);
  }
}

TEST_F(WaveFormatTest, IntersectionIntoATooSmallBufferIsRefused) {
  // The property request is built by hand here so that the output buffer can be made smaller than
  // the client would make it.
  HANDLE filter = CreateFileW(renderPath_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(filter, INVALID_HANDLE_VALUE);
  KSDATARANGE_AUDIO range = Range(2, 16, 32, 8000, 192000);
  // Layout: the pin property, then a multiple-item header, then one range.
  std::vector<BYTE> request(sizeof(KSP_PIN) + sizeof(KSMULTIPLE_ITEM) + sizeof(range));
  KSP_PIN pin{};
  pin.Property.Set = KSPROPSETID_Pin;
  pin.Property.Id = KSPROPERTY_PIN_DATAINTERSECTION;
  pin.Property.Flags = KSPROPERTY_TYPE_GET;
  // Size counts the item header and the range together; Count is 1.
  KSMULTIPLE_ITEM list{static_cast<ULONG>(sizeof(KSMULTIPLE_ITEM) + sizeof(range)), 1};
  std::memcpy(request.data(), &pin, sizeof(pin));
  std::memcpy(request.data() + sizeof(pin), &list, sizeof(list));
  std::memcpy(request.data() + sizeof(pin) + sizeof(list), &range, sizeof(range));
  // 100 bytes is four short of the 104-byte extensible format that this range yields on the render
  // pin.
  BYTE output[100];
  DWORD returned = 0;
  EXPECT_FALSE(DeviceIoControl(filter, IOCTL_KS_PROPERTY, request.data(), static_cast<DWORD>(request.size()), output,
                               sizeof(output), &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // The handle must be closed before TearDown's unload check.
  CloseHandle(filter);
}

// ---- proposals ----

TEST_F(WaveFormatTest, ProposalsOfThePcmPin) {
  // Starts from the default format and applies one change, so each row differs from the accepted
  // default in a single field.
  auto with = [](auto change) {
    Format format;
    change(format);
    return format;
  };
  const struct {
    const char* what;
    Format format;
    bool accepted;
  } rows[] = {
      {"16-bit stereo at the current rate", Format{}, true},
      {"32-bit extensible at another listed rate", with([](Format& f) { f.bits = 32, f.rate = 48000; }), true},
      {"plain stereo", with([](Format& f) { f.extensible = false; }), true},
      {"24-bit samples", with([](Format& f) { f.bits = 24; }), false},
      {"a rate not listed", with([](Format& f) { f.rate = 32000; }), false},
      {"bytes per second that disagree", with([](Format& f) { f.bytesPerSecond = 1000; }), false},
      {"the PCM tag with an extension", with([](Format& f) { f.extensible = false, f.cbSize = 22; }), false},
      {"3 channels on a stereo pin", with([](Format& f) { f.channels = 3; }), false},
      {"no wave part: the sub-format alone is proposed", with([](Format& f) { f.formatSize = 64; }), true},
      {"the DirectSound specifier", with([](Format& f) { f.specifier = KSDATAFORMAT_SPECIFIER_DSOUND; }), false},
      {"AC-3 on the PCM pin", with([](Format& f) { f.subFormat = KSDATAFORMAT_SUBTYPE_IEC61937_DOLBY_DIGITAL; }),
       false},
  };
  // One client serves every row, so each proposal runs on the same handle after the earlier ones.
  AudioStackClient client(renderPath_);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(client.ProposeFormat(0, row.format.Bytes()), row.accepted);
    if (!row.accepted) {
      EXPECT_EQ(client.LastError(), static_cast<DWORD>(ERROR_NO_MATCH));
    }
  }
  // Before Windows 8 only the current rate is taken.
  wavetest::SetOsVersion(machine_, 0x06010000);
  // The 48 kHz proposal accepted in the table is refused now, while the default at 44.1 kHz still
  // passes.
  EXPECT_FALSE(client.ProposeFormat(0, with([](Format& f) { f.rate = 48000; }).Bytes()));
  EXPECT_TRUE(client.ProposeFormat(0, Format{}.Bytes()));
}

// ---- creation and format changes ----

TEST_F(WaveFormatTest, PinCreationChecksTheFormatAndTheDevice) {
  AudioStackClient capture(capturePath_);
  Format dsound;
  dsound.specifier = KSDATAFORMAT_SPECIFIER_DSOUND;
  EXPECT_FALSE(capture.CreatePin(0, dsound.Bytes())) << "capture pins take the WAVEFORMATEX specifier only";
  EXPECT_EQ(capture.LastError(), static_cast<DWORD>(ERROR_NO_MATCH));
  Format shortFormat;
  // The header claims 80 bytes, fewer than the 82 needed for a WAVEFORMATEX.
  shortFormat.formatSize = 80;
  EXPECT_FALSE(capture.CreatePin(0, shortFormat.Bytes())) << "a format too short for its wave part";
  EXPECT_EQ(capture.LastError(), static_cast<DWORD>(ERROR_NO_MATCH));
  Format truncated;
  // 82 bytes hold the base wave format but not the 22-byte extension that the extensible tag and
  // cbSize promise.
  truncated.formatSize = 82;
  EXPECT_FALSE(capture.CreatePin(0, truncated.Bytes())) << "an extensible tag without its extension";

  // The same valid format is refused with the flag set and accepted once it is cleared, so the
  // refusal comes from the device state, not the format.
  wavetest::SetRebuildPending(machine_, true);
  EXPECT_FALSE(capture.CreatePin(0, Format{}.Bytes())) << "no pin while the filters are being rebuilt";
  EXPECT_EQ(capture.LastError(), static_cast<DWORD>(ERROR_NO_SYSTEM_RESOURCES));
  wavetest::SetRebuildPending(machine_, false);
  EXPECT_TRUE(capture.CreatePin(0, Format{}.Bytes()));
}

TEST_F(WaveFormatTest, FormatChangesOfAStoppedPinAndARunningOne) {
  auto with = [](auto change) {
    Format format;
    change(format);
    return format;
  };
  AudioStackClient render(renderPath_);
  // The pin starts at the default 44.1 kHz, which is the first value of expectedRate.
  ASSERT_TRUE(render.CreatePin(0, Format{}.Bytes()));
  const struct {
    const char* what;
    Format format;
    bool accepted;
  } rows[] = {
      {"32-bit stereo at 48 kHz", with([](Format& f) { f.bits = 32, f.rate = 48000; }), true},
      {"packed 24-bit samples", with([](Format& f) { f.bits = 24; }), false},
      {"a block too small for its samples", with([](Format& f) { f.bits = 32, f.blockAlign = 4; }), false},
      {"a rate below the range", with([](Format& f) { f.rate = 22050; }), false},
      {"one channel", with([](Format& f) { f.channels = 1; }), false},
      {"a format too short for its wave part", with([](Format& f) { f.formatSize = 80; }), false},
      {"16-bit plain stereo at 96 kHz", with([](Format& f) { f.extensible = false, f.rate = 96000; }), true},
  };
  ULONG expectedRate = 44100;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(render.SetPinFormat(row.format.Bytes()), row.accepted);
    // Only accepted rows move the expected rate. The last accepted row leaves it at 96000, which
    // the running check below relies on.
    if (row.accepted) expectedRate = row.format.rate;
    std::vector<BYTE> now = render.PinFormat();
    // The size is checked before WaveOf reads the wave part.
    ASSERT_GE(now.size(), sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEX));
    EXPECT_EQ(WaveOf(now).Format.nSamplesPerSec, expectedRate) << "a refused format leaves the last one";
  }

  // In the run state, a valid format is refused with ERROR_BAD_COMMAND and the pin keeps 96 kHz;
  // after stopping, the same format is taken.
  ASSERT_TRUE(render.SetState(KSSTATE_RUN));
  EXPECT_FALSE(render.SetPinFormat(Format{}.Bytes()));
  EXPECT_EQ(render.LastError(), static_cast<DWORD>(ERROR_BAD_COMMAND)) << "not while the pin runs";
  EXPECT_EQ(WaveOf(render.PinFormat()).Format.nSamplesPerSec, 96000u);
  ASSERT_TRUE(render.SetState(KSSTATE_STOP));
  EXPECT_TRUE(render.SetPinFormat(Format{}.Bytes()));
}

}  // namespace
