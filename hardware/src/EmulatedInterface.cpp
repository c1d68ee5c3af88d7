/*
 * Emulates a USB Audio Class 2 interface with MIDI for tests, all behind one mutex. Control
 * requests drive the configuration, the alternate settings, the sample rate and the clock
 * selector. After each such change, Rebind works out from the selected settings which playback,
 * capture, feedback and MIDI endpoints are live. RunIntervals then plays each bus interval: the
 * converters run once per interval, moving FIFO frames onto the analog line and producing capture
 * frames, and isochronous packets are served in between. Bulk traffic goes to MidiFunction, and
 * the remaining setters inject faults, signals and buffer sizes and read back counters.
 */
#include <hardware/EmulatedInterface.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include <hardware/DescriptorBuilder.h>
#include <hardware/DescriptorFile.h>
#include <hardware/SampleWire.h>
#include <usbaudio.h>

namespace hw {

namespace {

// A stall carries no data; an ack is a successful status stage with zero bytes.
constexpr ControlResult kStall{true, 0};
constexpr ControlResult kAck{false, 0};

// Copies the reply into the host buffer cut to wLength, so a host asking for fewer bytes gets a
// prefix: a 9-byte reply with wLength 4 returns length 4.
ControlResult Answer(const uint8_t* bytes, size_t size, const SetupPacket& setup, uint8_t* data) {
  const uint32_t length = static_cast<uint32_t>(std::min<size_t>(size, setup.wLength));
  if (length != 0) std::memcpy(data, bytes, length);
  return {false, length};
}

// A rate is accepted only if it appears exactly in kSampleRates.
bool IsSupportedRate(uint32_t rate) {
  return std::find(std::begin(kSampleRates), std::end(kSampleRates), rate) != std::end(kSampleRates);
}

// Writes value little-endian, as USB fields are laid out.
void PutU32(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Two bindings match when address and packet size match; other endpoint fields do not force a
// stream reset.
bool SameBinding(const EndpointInfo& a, const EndpointInfo& b) {
  return a.address == b.address && a.wMaxPacketSize == b.wMaxPacketSize;
}

bool SameFormat(const StreamFormat& a, const StreamFormat& b) {
  return a.channels == b.channels && a.subslotBytes == b.subslotBytes && a.bitResolution == b.bitResolution;
}

// The top bits a converter of `bits` bits keeps (Quantize: 0 keeps them all).
uint8_t KeptBits(uint8_t bits) { return bits == 0 || bits >= 32 ? 32 : bits; }

// The bits of a played sample that can be other than 0: the subslot's, at most the converter's.
uint8_t PlayedBits(const StreamFormat& format) {
  // For example, a 24-bit converter in 2-byte subslots gives min(24, 16) = 16 bits.
  return std::min<uint8_t>(KeptBits(format.bitResolution), static_cast<uint8_t>(8 * format.subslotBytes));
}

}  // namespace

EmulatedInterface::EmulatedInterface(const InterfaceOptions& options) : options_(options) {
  // An unsupported initial rate falls back to 48000 rather than leaving the clock unconfigured.
  clock_.Configure(IsSupportedRate(options_.initialRate) ? options_.initialRate : 48000,
                   IntervalsPerSecond(options_.speed));
  // The device descriptor announces one configuration, matching the single built-in configuration
  // pushed next.
  device_ = DescriptorBuilder::Device(options_, 1);
  configurations_.push_back(DescriptorBuilder::Configuration(options_, options_.speed));
  layouts_.push_back(ConfigurationLayout::Parse(configurations_[0].data(), configurations_[0].size()));
  // The line needs at least one channel even if the options ask for none.
  lineChannels_ = std::max<uint32_t>(options_.channels, 1);
  // The loop delay is the sum of the converter delays listed for the current rate, or 0 for a rate
  // missing from the table.
  loopbackDelay_ = ConverterLoopDelay(clock_.Rate());
  ResetLine();
}

uint32_t EmulatedInterface::ConverterLoopDelay(uint32_t rate) {
  for (const ConverterDelays& row : kConverterDelays)
    if (row.rate == rate) return row.playback + row.capture;
  return 0;
}

void EmulatedInterface::ResetLine() {
  lineBits_ = 0;
  // The line is sized for two intervals at the highest rate plus two frames, and its accumulated
  // resolution starts over.
  line_.Reset(lineChannels_, loopbackDelay_, 2 * kMaxSampleRate / IntervalsPerSecond(options_.speed) + 2);
}

// A bus reset deconfigures the device, returns every interface to alternate 0 and the selector to
// pin 1, then drops all stream bindings through Rebind.
void EmulatedInterface::BusReset() {
  std::lock_guard lock(mutex_);
  activeConfiguration_ = -1;
  std::fill(std::begin(alternates_), std::end(alternates_), 0);
  selector_ = 1;
  Rebind();
}

// ---- Control ----

ControlResult EmulatedInterface::Control(const SetupPacket& setup, uint8_t* data) {
  // The hook and rate are copied under the lock so a concurrent OnRateTaken cannot change them
  // mid-call; the hook runs only when this request set a rate.
  std::function<void(uint32_t)> hook;
  uint32_t rate = 0;
  ControlResult result{};
  {
    std::lock_guard lock(mutex_);
    // Cleared per request so a rate accepted by an earlier request does not fire the hook again.
    rateTaken_ = 0;
    result = ControlLocked(setup, data);
    rate = rateTaken_;
    if (rate != 0) hook = onRateTaken_;
  }
  // Outside the lock: the hook may reach this device, or the machine, in any way.
  if (hook) hook(rate);
  return result;
}

void EmulatedInterface::OnRateTaken(std::function<void(uint32_t rate)> hook) {
  std::lock_guard lock(mutex_);
  onRateTaken_ = std::move(hook);
}

ControlResult EmulatedInterface::ControlLocked(const SetupPacket& setup, uint8_t* data) {
  // Bits 6..5 of bmRequestType give the type, bits 4..0 the recipient; vendor requests and class
  // requests to other recipients stall.
  const uint8_t type = (setup.bmRequestType >> 5) & 0x3;
  const uint8_t recipient = setup.bmRequestType & 0x1F;
  if (type == BMREQUEST_STANDARD) return Standard(setup, data);
  if (type == BMREQUEST_CLASS && recipient == BMREQUEST_TO_INTERFACE) return ClassInterface(setup, data);
  return kStall;
}

ControlResult EmulatedInterface::Standard(const SetupPacket& setup, uint8_t* data) {
  const bool in = (setup.bmRequestType & 0x80) != 0;
  const uint8_t recipient = setup.bmRequestType & 0x1F;
  const ConfigurationLayout* layout = ActiveLayout();
  // The low byte of wValue carries the configuration value or alternate setting; the low byte of
  // wIndex carries the interface number.
  const uint8_t low = static_cast<uint8_t>(setup.wValue);
  const uint8_t interfaceNumber = static_cast<uint8_t>(setup.wIndex);
  switch (setup.bRequest) {
    case USB_REQUEST_GET_DESCRIPTOR:
      if (in && recipient == BMREQUEST_TO_DEVICE) return GetDescriptor(setup, data);
      break;
    case USB_REQUEST_SET_CONFIGURATION:
      if (in || recipient != BMREQUEST_TO_DEVICE) break;
      // Configuration value 0 returns the device to the addressed state, with no active layout.
      if (low == 0) {
        activeConfiguration_ = -1;
      } else {
        auto found = std::find_if(layouts_.begin(), layouts_.end(),
                                  [&](const ConfigurationLayout& l) { return l.ConfigurationValue() == low; });
        // An unknown configuration value stalls and leaves the current configuration in place.
        if (found == layouts_.end()) break;
        activeConfiguration_ = static_cast<int>(found - layouts_.begin());
      }
      // Each configuration change, including to 0, resets every alternate to 0 before the
      // endpoints are rebound.
      std::fill(std::begin(alternates_), std::end(alternates_), 0);
      Rebind();
      return kAck;
    case USB_REQUEST_GET_CONFIGURATION:
      if (in && recipient == BMREQUEST_TO_DEVICE) {
        const uint8_t value = layout != nullptr ? layout->ConfigurationValue() : 0;
        return Answer(&value, 1, setup, data);
      }
      break;
    case USB_REQUEST_SET_INTERFACE:
      if (in || recipient != BMREQUEST_TO_INTERFACE || layout == nullptr) break;
      // The pair of interface number and alternate must exist in the active layout, otherwise the
      // request stalls and nothing changes.
      if (layout->Find(interfaceNumber, low) == nullptr) break;
      alternates_[interfaceNumber] = low;
      Rebind();
      return kAck;
    case USB_REQUEST_GET_INTERFACE:
      if (in && recipient == BMREQUEST_TO_INTERFACE && layout != nullptr && layout->HasInterface(interfaceNumber)) {
        return Answer(&alternates_[interfaceNumber], 1, setup, data);
      }
      break;
    case USB_REQUEST_GET_STATUS:
      if (in) {
        // Every recipient reports two zero bytes: not self-powered, no remote wakeup, no halt.
        const uint8_t status[2] = {0, 0};
        return Answer(status, 2, setup, data);
      }
      break;
    case USB_REQUEST_CLEAR_FEATURE:
    case USB_REQUEST_SET_FEATURE:
      if (in) break;
      // Remote wakeup is acknowledged, but no state is kept for it.
      if (recipient == BMREQUEST_TO_DEVICE && setup.wValue == USB_FEATURE_REMOTE_WAKEUP) return kAck;
      // Endpoint halt is acknowledged only for endpoint 0 or an endpoint in a currently selected
      // alternate; any other endpoint stalls.
      if (recipient == BMREQUEST_TO_ENDPOINT && setup.wValue == USB_FEATURE_ENDPOINT_STALL &&
          EndpointSelected(static_cast<uint8_t>(setup.wIndex))) {
        return kAck;
      }
      break;
    case USB_REQUEST_SET_ADDRESS:
      // The address is acknowledged but not stored: routing by address is outside this class.
      if (!in && recipient == BMREQUEST_TO_DEVICE) return kAck;
      break;
    default:
      break;
  }
  return kStall;
}

ControlResult EmulatedInterface::GetDescriptor(const SetupPacket& setup, uint8_t* data) {
  const uint8_t type = static_cast<uint8_t>(setup.wValue >> 8);
  const std::vector<uint8_t> bytes = DescriptorBytes(type, static_cast<uint8_t>(setup.wValue), setup.wIndex);
  // A descriptor that does not exist yields an empty vector and therefore a stall.
  if (bytes.empty()) return kStall;
  ControlResult result = Answer(bytes.data(), bytes.size(), setup, data);
  // Only the first entry for this type with a count left is used, and it spends one count per
  // request. Short drops the last byte of what was sent; WrongType rewrites bDescriptorType to
  // type + 1 when at least two bytes went out.
  for (ReadFault& fault : readFaults_) {
    if (fault.type != type || fault.count == 0) continue;
    --fault.count;
    if (fault.kind == DescriptorReadFault::Short && result.length != 0) --result.length;
    if (fault.kind == DescriptorReadFault::WrongType && result.length >= 2) data[1] = static_cast<uint8_t>(type + 1);
    break;
  }
  return result;
}

std::vector<uint8_t> EmulatedInterface::DescriptorBytes(uint8_t type, uint8_t index, uint16_t language) const {
  const auto count = static_cast<uint8_t>(configurations_.size());
  switch (type) {
    case USB_DEVICE_DESCRIPTOR_TYPE:
      return device_;
    case USB_CONFIGURATION_DESCRIPTOR_TYPE:
      // The wValue low byte is a zero-based index into the stored configurations, not a
      // bConfigurationValue.
      if (index < configurations_.size()) return configurations_[index];
      return {};
    case USB_STRING_DESCRIPTOR_TYPE:
      // String 0 is the language list and is served whatever wIndex holds; strings 1 to 3 exist
      // only in kStringLanguage.
      if (index == 0) return DescriptorBuilder::LanguageList();
      if (language != kStringLanguage) return {};
      if (index == 1) return DescriptorBuilder::String(options_.manufacturer);
      if (index == 2) return DescriptorBuilder::String(options_.product);
      if (index == 3) return DescriptorBuilder::String(options_.serialNumber);
      return {};
    case USB_DEVICE_QUALIFIER_DESCRIPTOR_TYPE:
      // The qualifier reports the number of stored configurations.
      return DescriptorBuilder::DeviceQualifier(options_, count);
    case USB_OTHER_SPEED_CONFIGURATION_DESCRIPTOR_TYPE:
      // Other-speed configurations are built only for the built-in set and are produced for the
      // opposite speed, with the requested type passed in as their descriptor type.
      if (!builtIn_ || index >= count) return {};
      return DescriptorBuilder::Configuration(
          options_, options_.speed == UsbSpeed::High ? UsbSpeed::Full : UsbSpeed::High, type);
    default:
      return {};
  }
}

ControlResult EmulatedInterface::ClassInterface(const SetupPacket& setup, uint8_t* data) {
  const ConfigurationLayout* layout = ActiveLayout();
  if (layout == nullptr) return kStall;
  const uint8_t interfaceNumber = static_cast<uint8_t>(setup.wIndex);
  // For an entity request, the high byte of wIndex names the entity and the low byte names the
  // interface.
  const uint8_t entity = static_cast<uint8_t>(setup.wIndex >> 8);
  // Requests reach the audio function's entities whichever of its interfaces they name; only master
  // controls (channel 0) exist.
  if (entity == 0 || !layout->IsAudioInterface(interfaceNumber) || (setup.wValue & 0xFF) != 0) return kStall;
  // Clock sources are checked before selectors; an entity that is neither stalls.
  const auto& sources = layout->ClockSources();
  if (std::find(sources.begin(), sources.end(), entity) != sources.end()) return ClockSourceRequest(setup, data);
  for (const ClockSelector& selector : layout->ClockSelectors()) {
    if (selector.id == entity) return ClockSelectorRequest(setup, data, selector);
  }
  return kStall;
}

ControlResult EmulatedInterface::ClockSourceRequest(const SetupPacket& setup, uint8_t* data) {
  const bool in = (setup.bmRequestType & 0x80) != 0;
  const uint8_t control = static_cast<uint8_t>(setup.wValue >> 8);
  // A GET returns the clock's current rate; a SET must carry exactly four little-endian bytes with
  // a listed rate.
  if (control == UAC2_CS_SAM_FREQ_CONTROL && setup.bRequest == UAC2_REQUEST_CUR) {
    if (in) {
      uint8_t rate[4];
      PutU32(rate, clock_.Rate());
      return Answer(rate, sizeof(rate), setup, data);
    }
    if (setup.wLength != 4) return kStall;
    const uint32_t rate = data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24;
    if (!IsSupportedRate(rate)) return kStall;
    SetRate(rate);
    // Recorded so that Control calls the rate hook after the lock is released.
    rateTaken_ = rate;
    // The returned length is the four bytes consumed from the host's data stage.
    return {false, 4};
  }
  if (control == UAC2_CS_SAM_FREQ_CONTROL && setup.bRequest == UAC2_REQUEST_RANGE && in) {
    constexpr size_t kRates = std::size(kSampleRates);
    // Layout 3 range block: a 2-byte count, then for each rate a 12-byte triple of minimum,
    // maximum and resolution. Min and max are both that rate and the resolution is 0, so with 5
    // rates the block is 62 bytes, and a host asking for 2 bytes learns only the count.
    uint8_t block[2 + kRates * sizeof(UAC2_RANGE_LAYOUT3_SUBRANGE)] = {static_cast<uint8_t>(kRates), 0};
    for (size_t i = 0; i < kRates; ++i) {
      PutU32(block + 2 + 12 * i, kSampleRates[i]);
      PutU32(block + 6 + 12 * i, kSampleRates[i]);
      PutU32(block + 10 + 12 * i, 0);
    }
    return Answer(block, sizeof(block), setup, data);
  }
  if (control == UAC2_CS_CLOCK_VALID_CONTROL && setup.bRequest == UAC2_REQUEST_CUR && in) {
    // The clock is always reported valid.
    const uint8_t valid = 1;
    return Answer(&valid, 1, setup, data);
  }
  return kStall;
}

ControlResult EmulatedInterface::ClockSelectorRequest(const SetupPacket& setup, uint8_t* data,
                                                      const ClockSelector& selector) {
  if ((setup.wValue >> 8) != UAC2_CX_CLOCK_SELECTOR_CONTROL || setup.bRequest != UAC2_REQUEST_CUR) return kStall;
  // A GET returns the current pin whatever wLength is, up to the one byte.
  if ((setup.bmRequestType & 0x80) != 0) return Answer(&selector_, 1, setup, data);
  // Pins count from 1; 0 selects nothing.
  if (setup.wLength != 1 || data[0] == 0 || data[0] > selector.sources.size()) return kStall;
  selector_ = data[0];
  return {false, 1};
}

bool EmulatedInterface::EndpointSelected(uint8_t address) const {
  // Either direction of endpoint 0 counts as selected, even when the device is not configured.
  if ((address & 0x0F) == 0) return true;
  const ConfigurationLayout* layout = ActiveLayout();
  if (layout == nullptr) return false;
  for (const InterfaceSetting& setting : layout->Settings()) {
    // Only the currently selected alternate of each interface contributes endpoints.
    if (alternates_[setting.interfaceNumber] != setting.alternate) continue;
    for (const EndpointInfo& endpoint : setting.endpoints) {
      if (endpoint.address == address) return true;
    }
  }
  return false;
}

const ConfigurationLayout* EmulatedInterface::ActiveLayout() const {
  return activeConfiguration_ < 0 ? nullptr : &layouts_[static_cast<size_t>(activeConfiguration_)];
}

// ---- Stream bindings ----

void EmulatedInterface::Rebind() {
  // Each role starts inactive, so a role with no endpoint in any selected setting ends up unbound.
  AudioEndpoint playback;
  AudioEndpoint capture;
  AudioEndpoint feedback;
  uint8_t midiOut = 0;
  uint8_t midiIn = 0;
  uint32_t midiInBytes = 0;
  if (const ConfigurationLayout* layout = ActiveLayout()) {
    for (const InterfaceSetting& setting : layout->Settings()) {
      if (alternates_[setting.interfaceNumber] != setting.alternate) continue;
      for (const EndpointInfo& endpoint : setting.endpoints) {
        // For MIDI, the first IN and the first OUT bulk or interrupt endpoint found win, and later
        // ones are ignored.
        if (setting.IsMidiStreaming() && endpoint.IsBulkOrInterrupt()) {
          if (endpoint.IsIn() && midiIn == 0) {
            midiIn = endpoint.address;
            midiInBytes = endpoint.MaxPacketBytes();
          } else if (!endpoint.IsIn() && midiOut == 0) {
            midiOut = endpoint.address;
          }
        } else if (setting.interfaceSubClass == USB_AUDIO_SUBCLASS_AUDIOSTREAMING && endpoint.IsIsochronous()) {
          // A feedback endpoint takes the feedback role before its direction is checked; otherwise
          // IN is capture and OUT is playback, the first of each kept.
          AudioEndpoint& slot = endpoint.IsFeedback() ? feedback : endpoint.IsIn() ? capture : playback;
          if (!slot.active) {
            const uint32_t frameBytes = setting.format.Usable() ? setting.format.FrameBytes() : 0;
            // maxFrames is the number of whole frames that fit in a packet: 196 bytes at 6 bytes
            // per frame (2 channels of 3 bytes) gives 32. An unusable format gives 0.
            const uint32_t maxFrames = frameBytes != 0 ? endpoint.MaxPacketBytes() / frameBytes : 0;
            slot = AudioEndpoint{true, endpoint, setting.format, maxFrames};
          }
        }
      }
    }
  }

  // The playback FIFO is reset only when the stream appears or its address, packet size or format
  // changes, so reselecting the same setting keeps queued audio.
  const bool playbackChanged = playback.active != playback_.active ||
                               (playback.active && (!SameBinding(playback.endpoint, playback_.endpoint) ||
                                                    !SameFormat(playback.format, playback_.format)));
  playback_ = playback;
  // A stream that goes away is not reset; its FIFO is reset when a stream is bound again.
  if (playbackChanged && playback_.active) ResetPlayback();

  const bool captureChanged = capture.active != capture_.active ||
                              (capture.active && (!SameBinding(capture.endpoint, capture_.endpoint) ||
                                                  !SameFormat(capture.format, capture_.format)));
  capture_ = capture;
  if (captureChanged && capture_.active) {
    // A newly started capture restarts the generator, dates its start at the current tick and
    // marks the first packet as not yet seen.
    generator_.Restart();
    // The stream starts with the next interval (a request never comes inside one: an interval runs whole
    // under the lock).
    captureStats_.startTick = tick_;
    captureStats_.firstPacketTick = UINT64_MAX;
    captureTaken_ = true;
  }
  feedback_ = feedback;

  if (midiOut != 0 && midiIn != 0) {
    // Custom descriptors get all 16 cable numbers; the built-in ones get the configured count.
    const uint8_t cables = builtIn_ ? options_.midiCables : 16;
    // Rebinding happens only when an endpoint changes, so a rebind that keeps the same endpoints
    // keeps queued MIDI and the cable count.
    if (!midi_.Owns(midiOut) || !midi_.Owns(midiIn)) midi_.Bind(midiOut, midiIn, midiInBytes, cables);
  } else if (midi_.Bound()) {
    midi_.Unbind();
  }

  // The analog loop carries as many channels as the playback stream plays.
  const uint32_t channels = playback_.active && playback_.format.Usable() ? playback_.format.channels : lineChannels_;
  if (channels != lineChannels_) {
    lineChannels_ = channels;
    // A channel change rebuilds the line, dropping its delayed samples and its accumulated
    // resolution.
    ResetLine();
  }
}

// One millisecond of frames, for example 48 at 48000.
uint32_t EmulatedInterface::DefaultStartDelay() const { return clock_.Rate() / 1000; }

void EmulatedInterface::ResetPlayback() {
  const uint32_t startDelay = startDelayOverride_ != 0 ? startDelayOverride_ : DefaultStartDelay();
  const uint32_t capacity =
      capacityOverride_ != 0 ? capacityOverride_ : clock_.MaxPerMillisecond() + 1 + clock_.Rate() / 250;
  // An unusable format gives the FIFO no channels.
  fifo_.Reset(playback_.format.Usable() ? playback_.format.channels : 0, capacity, startDelay);
}

void EmulatedInterface::SetRate(uint32_t rate) {
  clock_.Configure(rate, IntervalsPerSecond(options_.speed));
  // The converters restart at a new rate; what was queued for the old one is gone, and their delays are
  // those of the new rate.
  if (playback_.active) ResetPlayback();
  // An explicitly set loop delay is kept across rate changes; otherwise the line is rebuilt only
  // when the table gives a different delay for the new rate.
  if (!loopbackDelaySet_ && ConverterLoopDelay(rate) != loopbackDelay_) {
    loopbackDelay_ = ConverterLoopDelay(rate);
    ResetLine();
  }
}

// ---- Intervals ----

void EmulatedInterface::RunIntervals(uint32_t intervals, IsochronousPacket* packets, size_t count) {
  std::lock_guard lock(mutex_);
  // Packets must be sorted by interval: i only moves forward, so a packet for an earlier interval
  // found later stops serving.
  size_t i = 0;
  for (uint32_t interval = 0; interval < intervals; ++interval) {
    // Each interval opens the clock's next frame count, serves its packets, then makes sure the
    // converters ran.
    BeginInterval();
    for (; i < count && packets[i].interval == interval; ++i) {
      IsochronousPacket& packet = packets[i];
      // Bit 7 of the endpoint address selects the IN handler.
      packet.result = (packet.endpoint & 0x80) != 0 ? IsochronousIn(packet.endpoint, packet.data, packet.length)
                                                    : IsochronousOut(packet.endpoint, packet.data, packet.length);
    }
    FinishInterval();
  }
  // A packet out of order or past the last interval is not served.
  for (; i < count; ++i) packets[i].result = {PacketStatus::NoResponse, 0};
}

void EmulatedInterface::BeginInterval() {
  // The frame count varies from interval to interval with the clock, so fractional rates and drift
  // average out.
  intervalFrames_ = clock_.NextInterval();
  intervalStartTick_ = tick_;
  convertersRun_ = false;
  captureTaken_ = false;
  ++intervals_;
}

void EmulatedInterface::FinishInterval() {
  // With no IN packet in this interval the converters still run here, so the line and the tick
  // keep moving.
  if (!convertersRun_) RunConverters();
  // An active capture whose interval got no IN packet counts those frames as lost to the host.
  if (capture_.active && !captureTaken_) captureStats_.framesNotCollected += intervalFrames_;
}

void EmulatedInterface::RunConverters() {
  const uint32_t frames = intervalFrames_;
  // The playback converter plays straight into the line; the FIFO holds its frames at its resolution.
  int32_t* line = line_.Span(tick_);
  const bool playing = playback_.active && playback_.format.Usable();
  if (playing && fifo_.Channels() == lineChannels_) {
    fifo_.Play(tick_, frames, line);
  } else {
    std::fill_n(line, static_cast<size_t>(frames) * lineChannels_, 0);
    if (playing) {
      // Another channel count than the line's: its frames as they come, as far as the line's reach.
      played_.assign(static_cast<size_t>(frames) * std::max(lineChannels_, fifo_.Channels()), 0);
      fifo_.Play(tick_, frames, played_.data());
      std::copy_n(played_.begin(), static_cast<size_t>(frames) * lineChannels_, line);
    }
  }
  line_.Written(tick_, frames);
  // lineBits_ only grows until the line is reset, remembering the finest resolution played into
  // it.
  if (playing) lineBits_ = std::max(lineBits_, PlayedBits(playback_.format));

  // A stream selected in the middle of an interval starts with the next one.
  capturedFrom_ = nullptr;
  // Frames are produced only once tick_ reaches the start tick that Rebind recorded.
  if (capture_.active && capture_.format.Usable() && tick_ >= captureStats_.startTick) {
    const uint32_t channels = capture_.format.channels;
    const uint8_t bits = capture_.format.bitResolution;
    // The line is used directly only when channels match, the delay has been reached so delayed
    // samples exist, and the capture converter keeps at least as many bits as were played, which
    // makes quantizing unneeded.
    if (source_ == CaptureSource::Loopback && channels == lineChannels_ && tick_ >= line_.Delay() &&
        KeptBits(bits) >= lineBits_) {
      // The line carries nothing finer than the capture converter takes: its packet is coded from the line.
      capturedFrom_ = line_.Heard(tick_);
    } else {
      // Otherwise the frames are rendered into captured_ and quantized to the capture resolution,
      // so a narrower capture converter drops the low bits of what was played.
      captured_.resize(static_cast<size_t>(frames) * channels);
      switch (source_) {
        case CaptureSource::Silence:
          std::fill(captured_.begin(), captured_.end(), 0);
          break;
        case CaptureSource::Loopback:
          line_.Read(tick_, frames, channels, captured_.data());
          break;
        case CaptureSource::Generator:
          generator_.Generate(clock_.Rate(), channels, bits, frames, captured_.data());
          break;
      }
      QuantizeSamples(captured_.data(), captured_.size(), bits);
      capturedFrom_ = captured_.data();
    }
    captureStats_.framesProduced += frames;
  }
  // The tick counts frames, not intervals.
  tick_ += frames;
  convertersRun_ = true;
}

PacketResult EmulatedInterface::IsochronousOut(uint8_t endpoint, const uint8_t* data, uint32_t length) {
  // Packets for any other endpoint get no response, as an unbound endpoint would.
  if (!playback_.active || endpoint != playback_.endpoint.address) return {PacketStatus::NoResponse, 0};
  const StreamFormat& format = playback_.format;
  // A format that cannot be framed is accepted and thrown away.
  if (!format.Usable()) return {PacketStatus::Ok, length};
  // A trailing partial frame is dropped: 289 bytes at 6 bytes per frame give 48 frames.
  const uint32_t frames = length / format.FrameBytes();
  if (!recorder_.Active()) {
    // Without a recording, wire bytes go straight to the FIFO, which decodes and quantizes them
    // itself.
    fifo_.PushWire(data, frames, format.subslotBytes, format.bitResolution, intervalStartTick_);
    return {PacketStatus::Ok, length};
  }
  // The recording keeps the samples as sent; the FIFO, what the converter plays.
  received_.resize(static_cast<size_t>(frames) * format.channels);
  DecodeSamples(data, received_.size(), format.subslotBytes, received_.data());
  recorder_.Append(received_.data(), frames, format.channels);
  QuantizeSamples(received_.data(), received_.size(), format.bitResolution);
  fifo_.Push(received_.data(), frames, intervalStartTick_);
  return {PacketStatus::Ok, length};
}

bool EmulatedInterface::TakeInFault(InPacketFault& kind) {
  bool burst = false;
  // A burst first lets inFaultSkip_ packets pass, then faults the next inFaultCount_ packets.
  if (inFaultCount_ != 0) {
    if (inFaultSkip_ != 0) {
      --inFaultSkip_;
    } else {
      --inFaultCount_;
      kind = inFaultKind_;
      burst = true;
    }
  }
  if (scatteredOneIn_ == 0) return burst;
  // A 32-bit xorshift, drawn for every packet: cheap, and the same losses for the same seed whatever a burst
  // does meanwhile.
  scatteredState_ ^= scatteredState_ << 13;
  scatteredState_ ^= scatteredState_ >> 17;
  scatteredState_ ^= scatteredState_ << 5;
  // The burst's kind takes precedence; the scattered draw still advances, keeping its sequence
  // fixed.
  if (burst || scatteredState_ % scatteredOneIn_ != 0) return burst;
  kind = scatteredKind_;
  return true;
}

PacketResult EmulatedInterface::IsochronousIn(uint8_t endpoint, uint8_t* buffer, uint32_t capacity) {
  // Running the converters first gives the capture packet this interval's frames.
  if (!convertersRun_) RunConverters();

  if (feedback_.active && endpoint == feedback_.endpoint.address) {
    // 10.14 in 3 bytes at full speed, 16.16 in 4 bytes at high speed.
    const bool high = options_.speed == UsbSpeed::High;
    uint8_t value[4];
    // The fraction bit count selects the format: 14 fraction bits at full speed, 16 at high speed.
    PutU32(value, clock_.SamplesPerInterval(high ? 16 : 14));
    const uint32_t size = high ? 4 : 3;
    const uint32_t length = std::min(size, capacity);
    std::memcpy(buffer, value, length);
    // A buffer shorter than the value gets the leading bytes and an overrun status.
    return {length < size ? PacketStatus::Overrun : PacketStatus::Ok, length};
  }
  if (!capture_.active || endpoint != capture_.endpoint.address) return {PacketStatus::NoResponse, 0};
  // Only the first capture IN packet of an interval carries data; later ones get zero bytes.
  if (captureTaken_) return {PacketStatus::Ok, 0};
  captureTaken_ = true;
  // The first packet's tick is kept once per stream start, measured from the interval start.
  if (captureStats_.firstPacketTick == UINT64_MAX) captureStats_.firstPacketTick = intervalStartTick_;

  InPacketFault fault;
  // A faulted packet still counts as taken, so those frames count neither as sent nor as not
  // collected.
  if (TakeInFault(fault)) {
    if (fault == InPacketFault::Empty) {
      ++captureStats_.emptyPackets;
      return {PacketStatus::Ok, 0};
    }
    ++captureStats_.crcPackets;
    return {PacketStatus::CrcError, 0};
  }
  const StreamFormat& format = capture_.format;
  if (!format.Usable()) return {PacketStatus::Ok, 0};

  const uint32_t frameBytes = format.FrameBytes();
  // Frames beyond what the endpoint's packet size allows are dropped and counted as clipped.
  const uint32_t frames = std::min(intervalFrames_, capture_.maxFrames);
  captureStats_.framesClipped += intervalFrames_ - frames;
  const uint32_t bytes = frames * frameBytes;
  const uint32_t sent = std::min(bytes, capacity);
  // With a short buffer only whole subslots are coded: 100 bytes of room at 3-byte subslots gives
  // 33 subslots and 99 bytes.
  const uint32_t subslots = sent == bytes ? frames * format.channels : sent / format.subslotBytes;
  // captured_ is the fallback when the converters produced no capture frames this interval.
  EncodeSamples(capturedFrom_ != nullptr ? capturedFrom_ : captured_.data(), subslots, format.subslotBytes, buffer);
  // A truncated packet counts as neither sent nor clipped.
  if (sent < bytes) return {PacketStatus::Overrun, sent - sent % format.subslotBytes};
  // Zero-frame packets are not counted as sent packets.
  if (frames != 0) ++captureStats_.packetsSent;
  captureStats_.framesSent += frames;
  return {PacketStatus::Ok, bytes};
}

// ---- Bulk ----

BulkResult EmulatedInterface::BulkOut(uint8_t endpoint, const uint8_t* data, uint32_t length) {
  std::lock_guard lock(mutex_);
  return midi_.Receive(endpoint, data, length);
}

BulkResult EmulatedInterface::BulkIn(uint8_t endpoint, uint8_t* buffer, uint32_t capacity) {
  std::lock_guard lock(mutex_);
  return midi_.Send(endpoint, buffer, capacity);
}

// ---- Descriptors ----

void EmulatedInterface::SetConfigurations(std::vector<std::vector<uint8_t>> configurations) {
  std::lock_guard lock(mutex_);
  // Layouts are reparsed so requests and Rebind see the new descriptors; the stored bytes are
  // served as they are.
  configurations_ = std::move(configurations);
  layouts_.clear();
  for (const auto& bytes : configurations_) layouts_.push_back(ConfigurationLayout::Parse(bytes.data(), bytes.size()));
  // Custom configurations disable the other-speed descriptor and the built-in MIDI cable count.
  builtIn_ = false;
  // A device descriptor set through SetDeviceDescriptor is kept; otherwise one is rebuilt
  // announcing the new configuration count.
  if (!deviceReplaced_) device_ = DescriptorBuilder::Device(options_, static_cast<uint8_t>(configurations_.size()));
  // The device is deconfigured, as every old configuration index may now be wrong.
  activeConfiguration_ = -1;
  std::fill(std::begin(alternates_), std::end(alternates_), 0);
  Rebind();
}

void EmulatedInterface::SetConfigurationCount(uint8_t count) {
  std::vector<std::vector<uint8_t>> configurations;
  for (uint8_t i = 0; i < count; ++i) {
    configurations.push_back(DescriptorBuilder::Configuration(options_, options_.speed));
    // Copies are numbered 1..count so each can be selected by its own value; a count of 0 leaves
    // no configurations.
    configurations.back()[5] = static_cast<uint8_t>(i + 1);  // bConfigurationValue
  }
  SetConfigurations(std::move(configurations));
}

bool EmulatedInterface::LoadConfigurationFile(const std::string& path, std::string* error) {
  std::vector<uint8_t> bytes;
  if (!DescriptorFile::Load(path, bytes, error)) return false;
  // A loaded file becomes the only configuration.
  SetConfigurations({std::move(bytes)});
  return true;
}

std::vector<uint8_t> EmulatedInterface::ConfigurationDescriptor(size_t index) const {
  std::lock_guard lock(mutex_);
  return index < configurations_.size() ? configurations_[index] : std::vector<uint8_t>{};
}

size_t EmulatedInterface::ConfigurationCount() const {
  std::lock_guard lock(mutex_);
  return configurations_.size();
}

void EmulatedInterface::SetDeviceDescriptor(std::vector<uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  device_ = std::move(bytes);
  // From here on, SetConfigurations leaves the device descriptor as set.
  deviceReplaced_ = true;
}

std::vector<uint8_t> EmulatedInterface::DeviceDescriptor() const {
  std::lock_guard lock(mutex_);
  return device_;
}

void EmulatedInterface::InjectDescriptorReadFault(uint8_t descriptorType, DescriptorReadFault kind, uint32_t count) {
  std::lock_guard lock(mutex_);
  // Entries accumulate, and GetDescriptor spends them in the order they were injected.
  readFaults_.push_back({descriptorType, kind, count});
}

// ---- State, clock, signals, checks ----

uint8_t EmulatedInterface::ConfigurationValue() const {
  std::lock_guard lock(mutex_);
  const ConfigurationLayout* layout = ActiveLayout();
  return layout != nullptr ? layout->ConfigurationValue() : 0;
}

uint8_t EmulatedInterface::AlternateSetting(uint8_t interfaceNumber) const {
  std::lock_guard lock(mutex_);
  return alternates_[interfaceNumber];
}

uint32_t EmulatedInterface::SampleRate() const {
  std::lock_guard lock(mutex_);
  return clock_.Rate();
}

uint8_t EmulatedInterface::ClockSelectorValue() const {
  std::lock_guard lock(mutex_);
  return selector_;
}

void EmulatedInterface::SetDriftPpm(int32_t ppm) {
  std::lock_guard lock(mutex_);
  clock_.SetDriftPpm(ppm);
}

uint64_t EmulatedInterface::Tick() const {
  std::lock_guard lock(mutex_);
  return tick_;
}

uint64_t EmulatedInterface::Intervals() const {
  std::lock_guard lock(mutex_);
  return intervals_;
}

void EmulatedInterface::SetCaptureSource(CaptureSource source) {
  std::lock_guard lock(mutex_);
  source_ = source;
}

void EmulatedInterface::GenerateRamp() {
  std::lock_guard lock(mutex_);
  generator_.SetRamp();
  source_ = CaptureSource::Generator;
}

void EmulatedInterface::GenerateSine(double frequency, double amplitude) {
  std::lock_guard lock(mutex_);
  generator_.SetSine(frequency, amplitude);
  source_ = CaptureSource::Generator;
}

void EmulatedInterface::SetLoopbackDelay(uint32_t frames) {
  std::lock_guard lock(mutex_);
  loopbackDelay_ = frames;
  loopbackDelaySet_ = true;
  // An explicit delay overrides the rate table from now on and clears the line at once.
  ResetLine();
}

uint32_t EmulatedInterface::LoopbackDelay() const {
  std::lock_guard lock(mutex_);
  return loopbackDelay_;
}

void EmulatedInterface::SetPlaybackBuffer(uint32_t capacityFrames, uint32_t startDelayFrames) {
  std::lock_guard lock(mutex_);
  // Zero in either field means the default; the values take effect at the next playback reset, not
  // now.
  capacityOverride_ = capacityFrames;
  startDelayOverride_ = startDelayFrames;
}

PlaybackStats EmulatedInterface::Playback() const {
  std::lock_guard lock(mutex_);
  return fifo_.Stats();
}

void EmulatedInterface::RecordPlayback(size_t maxFrames) {
  std::lock_guard lock(mutex_);
  recorder_.Start(options_.channels, maxFrames);
}

std::vector<int32_t> EmulatedInterface::Recording() const {
  std::lock_guard lock(mutex_);
  return recorder_.Samples();
}

uint64_t EmulatedInterface::RecordingDropped() const {
  std::lock_guard lock(mutex_);
  return recorder_.FramesDropped();
}

CaptureStats EmulatedInterface::Capture() const {
  std::lock_guard lock(mutex_);
  return captureStats_;
}

void EmulatedInterface::InjectInPacketFault(InPacketFault kind, uint32_t count, uint32_t afterPackets) {
  std::lock_guard lock(mutex_);
  inFaultKind_ = kind;
  // A new burst replaces any unfinished one.
  inFaultCount_ = count;
  inFaultSkip_ = afterPackets;
}

void EmulatedInterface::InjectScatteredInPacketFaults(InPacketFault kind, uint32_t oneIn, uint32_t seed) {
  std::lock_guard lock(mutex_);
  scatteredKind_ = kind;
  // oneIn of 0 turns scattered faults off; 1 faults every packet not already in a burst.
  scatteredOneIn_ = oneIn;
  // Seed 0 becomes 1, since the xorshift would otherwise stay at 0.
  scatteredState_ = seed == 0 ? 1 : seed;
}

void EmulatedInterface::QueueMidiInput(const MidiPacket& packet) {
  std::lock_guard lock(mutex_);
  midi_.QueueInput(packet);
}

std::vector<MidiPacket> EmulatedInterface::TakeMidiOutput() {
  std::lock_guard lock(mutex_);
  return midi_.TakeReceived();
}

std::vector<uint32_t> EmulatedInterface::TakeMidiOutputLengths() {
  std::lock_guard lock(mutex_);
  return midi_.TakeReceivedLengths();
}

void EmulatedInterface::SetMidiLoopback(bool on) {
  std::lock_guard lock(mutex_);
  midi_.SetLoopback(on);
}

void EmulatedInterface::HoldMidiOutput(bool on) {
  std::lock_guard lock(mutex_);
  midi_.HoldOutput(on);
}

MidiStats EmulatedInterface::Midi() const {
  std::lock_guard lock(mutex_);
  return midi_.Stats();
}

}  // namespace hw
