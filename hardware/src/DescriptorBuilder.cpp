/*
 * Builds the USB descriptors of a bus-powered device with one UAC2 audio function, made of audio
 * control, playback and capture streaming, and an optional MIDI streaming interface. It also
 * builds the language list and string descriptors. Each builder fills a Writer, which appends
 * little-endian fields and sets each descriptor's bLength when it ends. Total-length fields are
 * written as zero and patched once their contents exist. Configuration emits the header, an
 * interface association, audio control, both streaming interfaces and, if midiCables is nonzero,
 * MIDI streaming.
 */
#include <hardware/DescriptorBuilder.h>

#include <usbaudio.h>

namespace hw {

namespace {

// Appends descriptors; each descriptor's bLength is patched when it ends.
class Writer {
 public:
  // Begin records only one start, so descriptors cannot nest: each must End before the next Begin.
  void Begin(uint8_t type) {
    start_ = bytes_.size();
    U8(0);
    U8(type);
  }
  // bLength counts its own two header bytes, so an interface descriptor of nine pushed bytes gets
  // 9.
  void End() { bytes_[start_] = static_cast<uint8_t>(bytes_.size() - start_); }
  void U8(uint8_t value) { bytes_.push_back(value); }
  void U16(uint16_t value) {
    U8(static_cast<uint8_t>(value));
    U8(static_cast<uint8_t>(value >> 8));
  }
  void U32(uint32_t value) {
    U16(static_cast<uint16_t>(value));
    U16(static_cast<uint16_t>(value >> 16));
  }
  size_t Size() const { return bytes_.size(); }
  void PatchU16(size_t at, uint16_t value) {
    bytes_[at] = static_cast<uint8_t>(value);
    bytes_[at + 1] = static_cast<uint8_t>(value >> 8);
  }
  std::vector<uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
  size_t start_ = 0;
};

// Terminal ids of the audio function: USB stream in -> line out, line in -> USB stream out.
constexpr uint8_t kUsbInTerminal = 0x01;
constexpr uint8_t kLineInTerminal = 0x02;
constexpr uint8_t kLineOutTerminal = 0x03;
constexpr uint8_t kUsbOutTerminal = 0x04;
constexpr uint8_t kCategoryIoBox = 0x08;
constexpr uint32_t kFrontLeftRight = 0x3;

// Only stereo gets a spatial location mask; any other count reports no predefined positions.
uint32_t ChannelConfig(uint8_t channels) { return channels == 2 ? kFrontLeftRight : 0; }

void Interface(Writer& w, uint8_t number, uint8_t alternate, uint8_t endpoints, uint8_t subClass, uint8_t protocol) {
  w.Begin(USB_INTERFACE_DESCRIPTOR_TYPE);
  w.U8(number);
  w.U8(alternate);
  w.U8(endpoints);
  w.U8(USB_DEVICE_CLASS_AUDIO);
  w.U8(subClass);
  w.U8(protocol);
  w.U8(0);  // iInterface
  w.End();
}

void CsInterfaceBegin(Writer& w, uint8_t subtype) {
  w.Begin(USB_AUDIO_CS_INTERFACE);
  w.U8(subtype);
}

// Input terminals carry the clock id and a channel cluster (17 bytes); output terminals carry
// their source entity and then the clock id (12 bytes). Both name the clock selector as their
// clock.
void Terminal(Writer& w, uint8_t subtype, uint8_t id, uint16_t type, uint8_t source, uint8_t channels) {
  CsInterfaceBegin(w, subtype);
  w.U8(id);
  w.U16(type);
  w.U8(0);  // bAssocTerminal
  if (subtype == UAC_AC_INPUT_TERMINAL) {
    w.U8(kClockSelectorId);
    w.U8(channels);
    w.U32(ChannelConfig(channels));
    w.U8(0);  // iChannelNames
  } else {
    w.U8(source);
    w.U8(kClockSelectorId);
  }
  w.U16(0);  // bmControls
  w.U8(0);   // iTerminal
  w.End();
}

void AudioControl(Writer& w, const InterfaceOptions& o) {
  Interface(w, 0, 0, 0, USB_AUDIO_SUBCLASS_AUDIOCONTROL, USB_AUDIO_PROTOCOL_UAC2);
  const size_t header = w.Size();
  CsInterfaceBegin(w, UAC_AC_HEADER);
  w.U16(0x0200);  // bcdADC
  w.U8(kCategoryIoBox);
  w.U16(0);  // wTotalLength, patched below
  w.U8(0);   // bmControls
  w.End();

  CsInterfaceBegin(w, UAC2_AC_CLOCK_SOURCE);
  w.U8(kClockSourceId);
  w.U8(UAC2_CLOCK_INTERNAL_PROGRAMMABLE);
  w.U8(UAC2_CONTROL_PROGRAMMABLE | UAC2_CONTROL_READ_ONLY << 2);  // frequency settable, validity readable
  w.U8(0);  // bAssocTerminal
  w.U8(0);  // iClockSource
  w.End();

  // A selector with a single pin, the internal clock source.
  CsInterfaceBegin(w, UAC2_AC_CLOCK_SELECTOR);
  w.U8(kClockSelectorId);
  w.U8(1);  // bNrInPins
  w.U8(kClockSourceId);
  w.U8(UAC2_CONTROL_PROGRAMMABLE);
  w.U8(0);  // iClockSelector
  w.End();

  // Output terminals ignore the channels argument and input terminals ignore source, hence the
  // zeros.
  Terminal(w, UAC_AC_INPUT_TERMINAL, kUsbInTerminal, UAC_TERMINAL_USB_STREAMING, 0, o.channels);
  Terminal(w, UAC_AC_OUTPUT_TERMINAL, kLineOutTerminal, UAC_TERMINAL_LINE_CONNECTOR, kUsbInTerminal, 0);
  Terminal(w, UAC_AC_INPUT_TERMINAL, kLineInTerminal, UAC_TERMINAL_LINE_CONNECTOR, 0, o.channels);
  Terminal(w, UAC_AC_OUTPUT_TERMINAL, kUsbOutTerminal, UAC_TERMINAL_USB_STREAMING, kLineInTerminal, 0);
  w.PatchU16(header + 5, static_cast<uint16_t>(w.Size() - header));
}

// Alternate 0 has no endpoint, so selecting it uses no isochronous bandwidth. Alternate 1 owns the
// endpoint and every class-specific descriptor after it. The general descriptor's terminal id ties
// the stream to its terminal in audio control.
void AudioStreaming(Writer& w, const InterfaceOptions& o, UsbSpeed speed, uint8_t number, uint8_t terminal,
                    uint8_t endpoint) {
  Interface(w, number, 0, 0, USB_AUDIO_SUBCLASS_AUDIOSTREAMING, USB_AUDIO_PROTOCOL_UAC2);
  Interface(w, number, 1, 1, USB_AUDIO_SUBCLASS_AUDIOSTREAMING, USB_AUDIO_PROTOCOL_UAC2);

  CsInterfaceBegin(w, UAC_AS_GENERAL);
  w.U8(terminal);
  w.U8(0);  // bmControls
  w.U8(UAC_FORMAT_TYPE_I);
  w.U32(UAC2_FORMAT_PCM);
  w.U8(o.channels);
  w.U32(ChannelConfig(o.channels));
  w.U8(0);  // iChannelNames
  w.End();

  CsInterfaceBegin(w, UAC_AS_FORMAT_TYPE);
  w.U8(UAC_FORMAT_TYPE_I);
  w.U8(o.subslotBytes);
  w.U8(o.bitResolution);
  w.End();

  // Asynchronous: the device's own clock sets the pace. The capture endpoint is also the implicit
  // feedback source for playback.
  const bool in = (endpoint & 0x80) != 0;
  w.Begin(USB_ENDPOINT_DESCRIPTOR_TYPE);
  w.U8(endpoint);
  // Bit 7 of the address marks an IN endpoint, the capture one, which alone is flagged as implicit
  // feedback.
  w.U8(USB_ENDPOINT_TYPE_ISOCHRONOUS | USB_ENDPOINT_SYNC_ASYNCHRONOUS |
       (in ? USB_ENDPOINT_USAGE_IMPLICIT_FEEDBACK : USB_ENDPOINT_USAGE_DATA));
  // Sized for the largest sample rate at this speed, the same for both directions.
  w.U16(DescriptorBuilder::IsochronousPacketBytes(o, speed));
  w.U8(1);  // every frame at full speed, every microframe at high speed
  w.End();

  w.Begin(USB_AUDIO_CS_ENDPOINT);
  w.U8(UAC_EP_GENERAL);
  w.U8(0);   // bmAttributes
  w.U8(0);   // bmControls
  w.U8(0);   // bLockDelayUnits
  w.U16(0);  // wLockDelay
  w.End();
}

// Per cable: host -> embedded IN jack -> external OUT jack (MIDI out socket), and MIDI in socket ->
// external IN jack -> embedded OUT jack -> host.
uint8_t EmbeddedInJack(uint8_t cable) { return static_cast<uint8_t>(1 + cable * 4); }
// Each cable owns four consecutive jack ids from 1: cable 0 uses 1 to 4, cable 1 uses 5 to 8.
uint8_t ExternalOutJack(uint8_t cable) { return static_cast<uint8_t>(2 + cable * 4); }
uint8_t ExternalInJack(uint8_t cable) { return static_cast<uint8_t>(3 + cable * 4); }
uint8_t EmbeddedOutJack(uint8_t cable) { return static_cast<uint8_t>(4 + cable * 4); }

void InJack(Writer& w, uint8_t type, uint8_t id) {
  CsInterfaceBegin(w, USBMIDI_MIDI_IN_JACK);
  w.U8(type);
  w.U8(id);
  w.U8(0);  // iJack
  w.End();
}

void OutJack(Writer& w, uint8_t type, uint8_t id, uint8_t source) {
  CsInterfaceBegin(w, USBMIDI_MIDI_OUT_JACK);
  w.U8(type);
  w.U8(id);
  w.U8(1);  // bNrInputPins
  w.U8(source);
  w.U8(1);  // baSourcePin
  w.U8(0);  // iJack
  w.End();
}

// A nine-byte bulk endpoint descriptor, then its class-specific descriptor listing one embedded
// jack per cable, picked by the jack function.
void MidiEndpoint(Writer& w, uint8_t address, uint16_t packet, uint8_t cables, uint8_t (*jack)(uint8_t)) {
  w.Begin(USB_ENDPOINT_DESCRIPTOR_TYPE);
  w.U8(address);
  w.U8(USB_ENDPOINT_TYPE_BULK);
  w.U16(packet);
  w.U8(0);  // bInterval
  w.U8(0);  // bRefresh
  w.U8(0);  // bSynchAddress
  w.End();
  w.Begin(USB_AUDIO_CS_ENDPOINT);
  w.U8(USBMIDI_MS_GENERAL);
  w.U8(cables);
  for (uint8_t cable = 0; cable < cables; ++cable) w.U8(jack(cable));
  w.End();
}

void MidiStreaming(Writer& w, const InterfaceOptions& o, UsbSpeed speed) {
  Interface(w, kMidiInterface, 0, 2, USB_AUDIO_SUBCLASS_MIDISTREAMING, USB_AUDIO_PROTOCOL_UAC1);
  const size_t header = w.Size();
  CsInterfaceBegin(w, USBMIDI_MS_HEADER);
  w.U16(0x0100);  // bcdMSC
  w.U16(0);       // wTotalLength, patched below
  w.End();
  // Each cable adds two chains of two jacks, and each out jack names its in jack as the source.
  for (uint8_t cable = 0; cable < o.midiCables; ++cable) {
    InJack(w, USBMIDI_JACK_EMBEDDED, EmbeddedInJack(cable));
    OutJack(w, USBMIDI_JACK_EXTERNAL, ExternalOutJack(cable), EmbeddedInJack(cable));
    InJack(w, USBMIDI_JACK_EXTERNAL, ExternalInJack(cable));
    OutJack(w, USBMIDI_JACK_EMBEDDED, EmbeddedOutJack(cable), ExternalInJack(cable));
  }
  // Bulk max packet size: 512 bytes at high speed, 64 otherwise.
  const uint16_t packet = speed == UsbSpeed::High ? 512 : 64;
  // The host's OUT endpoint feeds the embedded IN jacks, and the IN endpoint drains the embedded
  // OUT jacks.
  MidiEndpoint(w, kMidiOutEndpoint, packet, o.midiCables, EmbeddedInJack);
  MidiEndpoint(w, kMidiInEndpoint, packet, o.midiCables, EmbeddedOutJack);
  // wTotalLength follows bLength, type, subtype and the two-byte bcdMSC, and counts from the
  // header through the last endpoint descriptor.
  w.PatchU16(header + 5, static_cast<uint16_t>(w.Size() - header));
}

}  // namespace

uint16_t DescriptorBuilder::IsochronousPacketBytes(const InterfaceOptions& options, UsbSpeed speed) {
  // One frame more than the nominal count per interval: 48000 Hz at 1000 intervals per second
  // gives 49 frames, and 2 channels of 3 bytes make 294 bytes.
  const uint32_t frames = kMaxSampleRate / IntervalsPerSecond(speed) + 1;
  return static_cast<uint16_t>(frames * options.channels * options.subslotBytes);
}

std::vector<uint8_t> DescriptorBuilder::Device(const InterfaceOptions& o, uint8_t configurationCount) {
  Writer w;
  w.Begin(USB_DEVICE_DESCRIPTOR_TYPE);
  w.U16(0x0200);  // bcdUSB
  // Miscellaneous / common class / interface association: the functions are described by their IADs.
  w.U8(USB_DEVICE_CLASS_MISCELLANEOUS);
  w.U8(0x02);
  w.U8(0x01);
  w.U8(64);  // bMaxPacketSize0
  w.U16(o.vendorId);
  w.U16(o.productId);
  w.U16(o.firmwareVersion);
  // String indices 1 to 3 must match the strings the caller serves; index 2 is also the function
  // name in the interface association.
  w.U8(1);  // iManufacturer
  w.U8(2);  // iProduct
  w.U8(3);  // iSerialNumber
  w.U8(configurationCount);
  w.End();
  return w.Take();
}

// Repeats the device's class fields for the other speed; the options are not needed.
std::vector<uint8_t> DescriptorBuilder::DeviceQualifier(const InterfaceOptions&, uint8_t configurationCount) {
  Writer w;
  w.Begin(USB_DEVICE_QUALIFIER_DESCRIPTOR_TYPE);
  w.U16(0x0200);
  w.U8(USB_DEVICE_CLASS_MISCELLANEOUS);
  w.U8(0x02);
  w.U8(0x01);
  w.U8(64);
  w.U8(configurationCount);
  w.U8(0);  // bReserved
  w.End();
  return w.Take();
}

std::vector<uint8_t> DescriptorBuilder::Configuration(const InterfaceOptions& o, UsbSpeed speed,
                                                      uint8_t descriptorType) {
  // Audio control, playback, capture and, with MIDI, a fourth interface; the association claims
  // all of them from interface 0.
  const bool midi = o.midiCables != 0;
  const uint8_t interfaces = midi ? 4 : 3;
  Writer w;
  // descriptorType lets one layout serve as either the configuration or the other-speed
  // configuration descriptor.
  w.Begin(descriptorType);
  w.U16(0);  // wTotalLength, patched below
  w.U8(interfaces);
  w.U8(1);  // bConfigurationValue
  w.U8(0);  // iConfiguration
  w.U8(USB_CONFIG_BUS_POWERED);
  w.U8(250);  // 500 mA
  w.End();

  w.Begin(USB_INTERFACE_ASSOCIATION_DESCRIPTOR_TYPE);
  w.U8(0);  // bFirstInterface
  w.U8(interfaces);
  w.U8(USB_DEVICE_CLASS_AUDIO);
  w.U8(0);  // bFunctionSubClass
  w.U8(USB_AUDIO_PROTOCOL_UAC2);
  w.U8(2);  // iFunction: the product name
  w.End();

  AudioControl(w, o);
  AudioStreaming(w, o, speed, kPlaybackInterface, kUsbInTerminal, kPlaybackEndpoint);
  AudioStreaming(w, o, speed, kCaptureInterface, kUsbOutTerminal, kCaptureEndpoint);
  if (midi) MidiStreaming(w, o, speed);
  // wTotalLength at offset 2 covers the whole buffer, every interface included.
  w.PatchU16(2, static_cast<uint16_t>(w.Size()));
  return w.Take();
}

// String descriptor zero: one language id, four bytes in all.
std::vector<uint8_t> DescriptorBuilder::LanguageList() {
  Writer w;
  w.Begin(USB_STRING_DESCRIPTOR_TYPE);
  w.U16(kStringLanguage);
  w.End();
  return w.Take();
}

std::vector<uint8_t> DescriptorBuilder::String(std::u16string_view text) {
  // bLength is one byte: at most 126 characters fit.
  if (text.size() > 126) text = text.substr(0, 126);
  Writer w;
  w.Begin(USB_STRING_DESCRIPTOR_TYPE);
  // Each UTF-16 code unit goes out little-endian, so n units make 2 + 2n bytes; 126 units give
  // 254.
  for (char16_t c : text) w.U16(c);
  w.End();
  return w.Take();
}

}  // namespace hw
