/*
 * Gives each test a new TestDevice that must report ready, and on teardown expects the unload to
 * leave no pool by tag. All user-mode calls go through kernel::UserCreateFile and
 * kernel::UserDeviceIoControl with caller_, so a test that changes caller_ changes how every later
 * open and request is seen. Property and CreatePin build the byte layouts a client sends: a
 * KSPROPERTY with its tail bytes, and a create name that carries a KSPIN_CONNECT followed by a
 * data format.
 */
#include "KsFixture.h"

#include <km/Verifier.h>

#include <sim/HandleTable.h>

#include <cstring>

namespace kstest {

void KsFixture::SetUp() {
  device_ = std::make_unique<TestDevice>();
  ASSERT_TRUE(device_->Ready());
}

void KsFixture::TearDown() { EXPECT_TRUE(device_->Unload()) << "no pool left by tag"; }

std::u16string KsFixture::PathOf(const GUID& category, size_t index) const {
  std::vector<std::u16string> paths = kernel::DeviceInterfacePaths(category);
  // An index past the last interface of the category gives an empty path.
  return index < paths.size() ? paths[index] : std::u16string();
}

NTSTATUS KsFixture::Open(const std::u16string& path, HANDLE* handle, ULONG share) {
  return kernel::UserCreateFile(path, nullptr, GENERIC_READ | GENERIC_WRITE, share, caller_, handle);
}

HANDLE KsFixture::OpenControl() {
  HANDLE handle = nullptr;
  // This is EXPECT, not ASSERT: a failed open is reported, and the test goes on with whatever
  // handle the open left, starting from null.
  EXPECT_EQ(Open(PathOf(KSCATEGORY_TOPOLOGY), &handle), STATUS_SUCCESS);
  return handle;
}

HANDLE KsFixture::OpenStream() {
  HANDLE handle = nullptr;
  EXPECT_EQ(Open(PathOf(KSCATEGORY_CAPTURE), &handle), STATUS_SUCCESS);
  return handle;
}

void KsFixture::Close(HANDLE handle) { EXPECT_TRUE(sim::CloseHandle(handle)); }

Answer KsFixture::Control(HANDLE handle, ULONG code, void* input, ULONG inputLength, void* output,
                          ULONG outputLength) {
  Answer answer{};
  answer.status =
      kernel::UserDeviceIoControl(handle, code, input, inputLength, output, outputLength, caller_, &answer.information);
  return answer;
}

// The request is the KSPROPERTY header followed by extra. For example, 8 extra bytes give a
// 32-byte request, the size KSP_PIN and KSP_NODE need.
Answer KsFixture::Property(HANDLE handle, const GUID& set, ULONG id, ULONG flags, void* data, ULONG dataLength,
                           const std::vector<UCHAR>& extra) {
  std::vector<UCHAR> request(sizeof(KSPROPERTY) + extra.size());
  KSPROPERTY header{};
  header.Set = set;
  header.Id = id;
  header.Flags = flags;
  std::memcpy(request.data(), &header, sizeof(header));
  if (!extra.empty()) std::memcpy(request.data() + sizeof(header), extra.data(), extra.size());
  return Control(handle, IOCTL_KS_PROPERTY, request.data(), static_cast<ULONG>(request.size()), data, dataLength);
}

std::vector<UCHAR> KsFixture::PcmFormat(ULONG rate) {
  std::vector<UCHAR> format(sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEXTENSIBLE));
  KSDATAFORMAT header{};
  header.FormatSize = static_cast<ULONG>(format.size());
  header.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
  header.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  header.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
  WAVEFORMATEXTENSIBLE wave{};
  // Two channels of 32-bit containers give a block align of 8 bytes and rate * 8 bytes per second,
  // for example 384000 at 48000 Hz. 24 of the 32 bits are valid.
  wave.Format = {WAVE_FORMAT_EXTENSIBLE, 2, rate, rate * 8, 8, 32, WAVEFORMATEXTENSIBLE_EXTRA};
  wave.Samples.wValidBitsPerSample = 24;
  wave.dwChannelMask = KSAUDIO_SPEAKER_STEREO;
  wave.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  std::memcpy(format.data(), &header, sizeof(header));
  std::memcpy(format.data() + sizeof(header), &wave, sizeof(wave));
  return format;
}

NTSTATUS KsFixture::CreatePin(HANDLE filter, ULONG pinId, const std::vector<UCHAR>& format, HANDLE* pin,
                              ACCESS_MASK access) {
  KSPIN_CONNECT connect{};
  connect.Interface.Set = KSINTERFACESETID_Standard;
  connect.Interface.Id = KSINTERFACE_STANDARD_STREAMING;
  connect.Medium.Set = KSMEDIUMSETID_Standard;
  connect.Medium.Id = KSMEDIUM_STANDARD_DEVIO;
  connect.PinId = pinId;
  connect.Priority = {KSPRIORITY_NORMAL, 1};
  // The name holds whole WCHARs: an odd record length gets a padding byte.
  std::vector<UCHAR> records((sizeof(connect) + format.size() + 1) & ~size_t{1});
  std::memcpy(records.data(), &connect, sizeof(connect));
  std::memcpy(records.data() + sizeof(connect), format.data(), format.size());
  std::u16string name = KSSTRING_Pin;
  name += u'\\';
  // The name is KSSTRING_Pin, a backslash, then the records read as char16_t units; the even
  // record length means no byte is dropped. The pin opens relative to the filter handle with share
  // 0.
  name.append(reinterpret_cast<const char16_t*>(records.data()), records.size() / sizeof(char16_t));
  return kernel::UserCreateFile(name, filter, access, 0, caller_, pin);
}

NTSTATUS KsFixture::SetState(HANDLE pin, KSSTATE state) {
  return Property(pin, KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, KSPROPERTY_TYPE_SET, &state,
                  sizeof(state))
      .status;
}

PKSPIN KsFixture::StreamPin(ULONG pinId) const { return FirstStreamPin(Device(), pinId); }

}  // namespace kstest
