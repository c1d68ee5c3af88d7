#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>
#include <hardware/ConfigurationLayout.h>
#include <hardware/DescriptorEditor.h>
#include <hardware/DescriptorFile.h>
#include <hardware/EmulatedInterface.h>
#include <usbdlib.h>

#include "ToyHost.h"

namespace {

using hw::EmulatedInterface;
using hw::InterfaceOptions;
using hw::UsbSpeed;
using hwtest::ToyHost;

std::string DescriptorPath(const std::string& name) { return std::string(HW_DESCRIPTOR_DIR) + "/" + name; }

std::vector<uint8_t> ReadFile(const std::string& name) {
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(hw::DescriptorFile::Load(DescriptorPath(name), bytes, &error)) << error;
  return bytes;
}

uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

// The stream format as a host reads it from an interface descriptor on: the audio descriptors up to the
// first endpoint, bounded by wTotalLength.
struct HostView {
  int channels = -1;
  int subslot = -1;
  int endpoint = -1;
  bool feedback = false;
};
HostView ReadStream(std::vector<uint8_t>& config, PUSB_INTERFACE_DESCRIPTOR from) {
  HostView view;
  auto* c = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(config.data());
  auto* p = reinterpret_cast<UCHAR*>(from) + from->bLength;
  while (p < config.data() + c->wTotalLength) {
    const UCHAR length = p[0];
    if (length < 2 || p + length > config.data() + c->wTotalLength || p[1] == USB_INTERFACE_DESCRIPTOR_TYPE) break;
    if (p[1] == USB_AUDIO_CS_INTERFACE && p[2] == UAC_AS_GENERAL && length == 16) view.channels = p[10];
    if (p[1] == USB_AUDIO_CS_INTERFACE && p[2] == UAC_AS_FORMAT_TYPE && length == 6) view.subslot = p[4];
    if (p[1] == USB_ENDPOINT_DESCRIPTOR_TYPE) {
      view.endpoint = p[2];
      view.feedback = (p[2] & 0x80) && (p[3] & 0x01) && (p[3] & 0x10);
      break;
    }
    p += length;
  }
  return view;
}

TEST(ProductDescriptors, DeviceAndStringsAsTheHostReadsThem) {
  InterfaceOptions options;
  options.firmwareVersion = 0x1234;
  EmulatedInterface device(options);
  ToyHost host(device);

  const std::vector<uint8_t> dd = host.Descriptor(USB_DEVICE_DESCRIPTOR_TYPE, 0, 18);
  ASSERT_EQ(dd.size(), 18u);
  EXPECT_EQ(dd[1], USB_DEVICE_DESCRIPTOR_TYPE);
  EXPECT_EQ(U16(dd, 8), hw::kProductVendorId);
  EXPECT_EQ(U16(dd, 10), hw::kProductProductId);
  EXPECT_EQ(U16(dd, 12), 0x1234) << "bcdDevice carries the firmware version";
  EXPECT_EQ(dd[17], 1) << "one configuration";
  EXPECT_EQ(host.Descriptor(USB_DEVICE_DESCRIPTOR_TYPE, 0, 8).size(), 8u) << "answers are cut to wLength";

  const std::vector<uint8_t> languages = host.Descriptor(USB_STRING_DESCRIPTOR_TYPE, 0, 255);
  ASSERT_EQ(languages.size(), 4u);
  EXPECT_EQ(U16(languages, 2), 0x0409);

  // The header first, then the whole text, as a host learns a string's length.
  const std::vector<uint8_t> head = host.Descriptor(USB_STRING_DESCRIPTOR_TYPE, dd[15], 4, 0x0409);
  ASSERT_EQ(head.size(), 4u);
  const std::vector<uint8_t> product = host.Descriptor(USB_STRING_DESCRIPTOR_TYPE, dd[15], head[0] + 4, 0x0409);
  ASSERT_EQ(product.size(), head[0]);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(product.data() + 2), (product.size() - 2) / 2),
            u"Tarvix");
  const std::vector<uint8_t> maker = host.Descriptor(USB_STRING_DESCRIPTOR_TYPE, dd[14], 255, 0x0409);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(maker.data() + 2), (maker.size() - 2) / 2), u"Ostrand");

  EXPECT_TRUE(host.Descriptor(USB_STRING_DESCRIPTOR_TYPE, dd[15], 255, 0x0407).empty()) << "one language only";
  EXPECT_TRUE(host.Descriptor(USB_STRING_DESCRIPTOR_TYPE, 9, 255, 0x0409).empty());
  EXPECT_EQ(host.Descriptor(USB_DEVICE_QUALIFIER_DESCRIPTOR_TYPE, 0, 10).size(), 10u);
}

TEST(ProductDescriptors, ConfigurationWalksAsTheDriverExpectsAtBothSpeeds) {
  struct Row {
    UsbSpeed speed;
    uint16_t packetBytes;  // (96 kHz per interval + 1 sample) x 2 channels x 4 bytes
  };
  for (const Row row : {Row{UsbSpeed::Full, 776}, Row{UsbSpeed::High, 104}}) {
    InterfaceOptions options;
    options.speed = row.speed;
    EmulatedInterface device(options);
    ToyHost host(device);
    const std::vector<uint8_t> header = host.Descriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 9);
    ASSERT_EQ(header.size(), 9u);
    std::vector<uint8_t> config = host.Descriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, U16(header, 2));
    ASSERT_EQ(config.size(), U16(header, 2));
    EXPECT_EQ(config[4], 3) << "three interfaces without MIDI";

    auto* c = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(config.data());
    PUSB_INTERFACE_DESCRIPTOR control = USBD_ParseConfigurationDescriptorEx(c, c, 0, 0, -1, -1, -1);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->bInterfaceClass, 1);
    EXPECT_EQ(control->bInterfaceSubClass, 1);
    EXPECT_EQ(control->bInterfaceProtocol, 0x20);

    for (uint8_t number : {hw::kPlaybackInterface, hw::kCaptureInterface}) {
      PUSB_INTERFACE_DESCRIPTOR idle = USBD_ParseConfigurationDescriptorEx(c, c, number, 0, -1, -1, -1);
      ASSERT_NE(idle, nullptr);
      EXPECT_EQ(idle->bNumEndpoints, 0);
      PUSB_INTERFACE_DESCRIPTOR active = USBD_ParseConfigurationDescriptorEx(c, c, number, 1, 1, 2, -1);
      ASSERT_NE(active, nullptr);
      EXPECT_EQ(active->bNumEndpoints, 1);
      const HostView view = ReadStream(config, active);
      EXPECT_EQ(view.channels, 2);
      EXPECT_EQ(view.subslot, 4);
      EXPECT_EQ(view.endpoint, number == hw::kPlaybackInterface ? hw::kPlaybackEndpoint : hw::kCaptureEndpoint);
      EXPECT_FALSE(view.feedback) << "rate adaptation is implicit: no explicit feedback endpoint";
      auto* endpoint = reinterpret_cast<PUSB_ENDPOINT_DESCRIPTOR>(
          USBD_ParseDescriptors(c, c->wTotalLength, active, USB_ENDPOINT_DESCRIPTOR_TYPE));
      ASSERT_NE(endpoint, nullptr);
      EXPECT_EQ(static_cast<uint16_t>(endpoint->wMaxPacketSize), row.packetBytes);
      EXPECT_EQ(endpoint->bmAttributes & 0x03, USB_ENDPOINT_TYPE_ISOCHRONOUS);
      EXPECT_EQ(endpoint->bInterval, 1);
    }
    EXPECT_EQ(USBD_ParseConfigurationDescriptorEx(c, c, 3, -1, -1, -1, -1), nullptr);

    const hw::ConfigurationLayout layout = hw::ConfigurationLayout::Parse(config.data(), config.size());
    EXPECT_FALSE(layout.Damaged());
    EXPECT_EQ(layout.ClockSources(), std::vector<uint8_t>{hw::kClockSourceId});
    ASSERT_EQ(layout.ClockSelectors().size(), 1u);
    EXPECT_EQ(layout.ClockSelectors()[0].id, hw::kClockSelectorId);
    EXPECT_EQ(layout.ClockSelectors()[0].sources, std::vector<uint8_t>{hw::kClockSourceId});

    // The other speed's form: type 7 and the other packet size.
    const std::vector<uint8_t> other = host.Descriptor(USB_OTHER_SPEED_CONFIGURATION_DESCRIPTOR_TYPE, 0, 1024);
    ASSERT_FALSE(other.empty());
    EXPECT_EQ(other[1], USB_OTHER_SPEED_CONFIGURATION_DESCRIPTOR_TYPE);
    const size_t at = hw::DescriptorEditor::Find(other, USB_ENDPOINT_DESCRIPTOR_TYPE);
    ASSERT_NE(at, hw::DescriptorEditor::kNotFound);
    EXPECT_EQ(U16(other, at + 4), row.packetBytes == 776 ? 104 : 776);
  }
}

TEST(ProductDescriptors, MidiFunctionWhenEnabled) {
  for (UsbSpeed speed : {UsbSpeed::Full, UsbSpeed::High}) {
    InterfaceOptions options;
    options.speed = speed;
    options.midiCables = 2;
    EmulatedInterface device(options);
    std::vector<uint8_t> config = device.ConfigurationDescriptor();
    EXPECT_EQ(config[4], 4);
    const hw::ConfigurationLayout layout = hw::ConfigurationLayout::Parse(config.data(), config.size());
    ASSERT_FALSE(layout.Damaged());
    const hw::InterfaceSetting* midi = layout.Find(hw::kMidiInterface, 0);
    ASSERT_NE(midi, nullptr);
    EXPECT_TRUE(midi->IsMidiStreaming());
    ASSERT_EQ(midi->endpoints.size(), 2u);
    EXPECT_EQ(midi->endpoints[0].address, hw::kMidiOutEndpoint);
    EXPECT_EQ(midi->endpoints[1].address, hw::kMidiInEndpoint);
    for (const hw::EndpointInfo& e : midi->endpoints) {
      EXPECT_EQ(e.TransferType(), USB_ENDPOINT_TYPE_BULK);
      EXPECT_EQ(e.MaxPacketBytes(), speed == UsbSpeed::High ? 512u : 64u);
    }
    // Each MIDI endpoint names one embedded jack per cable (the first two class endpoints are the audio ones).
    const size_t general = hw::DescriptorEditor::Find(config, USB_AUDIO_CS_ENDPOINT, USBMIDI_MS_GENERAL, 2);
    ASSERT_NE(general, hw::DescriptorEditor::kNotFound);
    EXPECT_EQ(config[general + 3], 2);
  }
}

// Real devices' descriptors: each walks cleanly and shows the layout its table row records.
TEST(RealDescriptors, WalkCleanly) {
  struct Row {
    const char* name;
    uint8_t controlInterface;
    uint8_t streamInterface;
    uint8_t alternates;  // besides the idle one
    uint8_t outEndpoint;
    uint8_t feedbackEndpoint;
    uint8_t clockSource;
  };
  const Row rows[] = {
      {"capture-a", 0, 1, 3, 0x01, 0x81, 0x29},
      {"capture-b", 1, 2, 4, 0x03, 0x84, 0x01},
      {"capture-c", 0, 1, 4, 0x02, 0x82, 0x01},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<uint8_t> dd = ReadFile(std::string(row.name) + ".device.bin");
    ASSERT_EQ(dd.size(), 18u);
    EXPECT_EQ(dd[1], USB_DEVICE_DESCRIPTOR_TYPE);
    std::vector<uint8_t> exact = ReadFile(std::string(row.name) + ".config.bin");
    ASSERT_EQ(U16(exact, 2), exact.size());

    const hw::ConfigurationLayout layout = hw::ConfigurationLayout::Parse(exact.data(), exact.size());
    EXPECT_FALSE(layout.Damaged());
    EXPECT_TRUE(layout.IsAudioInterface(row.controlInterface));
    EXPECT_EQ(layout.ClockSources(), std::vector<uint8_t>{row.clockSource});
    for (uint8_t alt = 1; alt <= row.alternates; ++alt) {
      const hw::InterfaceSetting* s = layout.Find(row.streamInterface, alt);
      ASSERT_NE(s, nullptr) << int(alt);
      ASSERT_EQ(s->endpoints.size(), 2u);
      EXPECT_EQ(s->endpoints[0].address, row.outEndpoint);
      EXPECT_FALSE(s->endpoints[0].IsFeedback());
      EXPECT_EQ(s->endpoints[1].address, row.feedbackEndpoint);
      EXPECT_TRUE(s->endpoints[1].IsFeedback());
      EXPECT_EQ(s->format.channels, 2);
    }
    EXPECT_EQ(layout.Find(row.streamInterface, row.alternates + 1), nullptr);

    // Every interface descriptor a library walk finds is one the layout knows.
    auto* c = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(exact.data());
    size_t found = 0;
    for (PUSB_INTERFACE_DESCRIPTOR i = USBD_ParseConfigurationDescriptorEx(c, c, -1, -1, -1, -1, -1); i != nullptr;
         i = USBD_ParseConfigurationDescriptorEx(c, reinterpret_cast<UCHAR*>(i) + i->bLength, -1, -1, -1, -1, -1)) {
      EXPECT_NE(layout.Find(i->bInterfaceNumber, i->bAlternateSetting), nullptr);
      ++found;
    }
    EXPECT_EQ(found, layout.Settings().size());
  }
}

TEST(RealDescriptors, MalformedVariantsStopInsideTheData) {
  struct Row {
    const char* name;
    bool damaged;
    size_t lastReachable;  // walks never return a descriptor at or after this offset
  };
  const Row rows[] = {
      {"bad-blength0", true, 177},
      {"bad-truncated-tail", true, 329},  // the cut endpoint starts 4 bytes before the end
      {"bad-total-length", false, 336},  // walks cleanly; a device sending it answers short
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<uint8_t> exact = ReadFile(std::string(row.name) + ".config.bin");
    const hw::ConfigurationLayout layout = hw::ConfigurationLayout::Parse(exact.data(), exact.size());
    EXPECT_EQ(layout.Damaged(), row.damaged);
    // The library walk is bounded by wTotalLength alone, so give it no more than the file holds.
    auto* c = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(exact.data());
    const ULONG total = std::min<ULONG>(c->wTotalLength, static_cast<ULONG>(exact.size()));
    size_t last = 0;
    for (LONG type : {USB_INTERFACE_DESCRIPTOR_TYPE, USB_ENDPOINT_DESCRIPTOR_TYPE, USB_AUDIO_CS_INTERFACE}) {
      for (PUSB_COMMON_DESCRIPTOR d = USBD_ParseDescriptors(c, total, c, type); d != nullptr;
           d = USBD_ParseDescriptors(c, total, reinterpret_cast<UCHAR*>(d) + d->bLength, type)) {
        last = std::max<size_t>(last, reinterpret_cast<UCHAR*>(d) - exact.data());
      }
    }
    EXPECT_LT(last, row.lastReachable);
  }
}

TEST(RealDescriptors, DevicePresentsALoadedConfiguration) {
  EmulatedInterface device;
  ToyHost host(device);
  std::string error;
  ASSERT_TRUE(device.LoadConfigurationFile(DescriptorPath("capture-a.config.bin"), &error)) << error;
  const std::vector<uint8_t> file = ReadFile("capture-a.config.bin");
  EXPECT_EQ(host.Descriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, U16(file, 2)), file);

  // Stream on its alternate setting 1: the feedback endpoint reports 6 samples per microframe (16.16).
  ASSERT_TRUE(host.SetConfiguration(file[5]));
  ASSERT_TRUE(host.SetInterface(1, 1));
  uint8_t feedback[4] = {};
  const hw::PacketResult result = host.InPacket(0x81, feedback, sizeof(feedback));
  EXPECT_EQ(result.status, hw::PacketStatus::Ok);
  EXPECT_EQ(result.length, 4u);
  EXPECT_EQ(feedback[0] | feedback[1] << 8 | feedback[2] << 16 | feedback[3] << 24, 6 << 16);
  // Its clock source is 0x29 behind selector 0x28, as on the product.
  EXPECT_TRUE(host.SetRate(96000));
  EXPECT_EQ(device.SampleRate(), 96000u);

  // A file whose wTotalLength overstates its data gives a short answer.
  ASSERT_TRUE(device.LoadConfigurationFile(DescriptorPath("bad-total-length.config.bin")));
  const std::vector<uint8_t> header = host.Descriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 9);
  EXPECT_EQ(host.Descriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, U16(header, 2)).size(), U16(header, 2) - 16u);
}

// One dump in the forms tools print: the same 52 bytes each time. The first line holds a ':' (0x3a) that
// shows in every ASCII column, and lines 2 and 3 are equal, so hexdump folds the third into '*'.
TEST(DescriptorFiles, EveryHexFormToolsPrintGivesTheSameBytes) {
  std::vector<uint8_t> expected = {0x09, 0x02, 0x3a, 0x00, 0x02, 0x01, 0x00, 0x80,
                                   0x32, 0x08, 0x0b, 0x00, 0x02, 0x01, 0x00, 0x20};
  expected.resize(48);
  expected.insert(expected.end(), {0x09, 0x04, 0x00, 0x00});
  struct Row {
    const char* form;
    const char* text;
  };
  const Row rows[] = {
      {"xxd",
       "00000000: 0902 3a00 0201 0080 3208 0b00 0201 0020  ..:.....2...... \n"
       "00000010: 0000 0000 0000 0000 0000 0000 0000 0000  ................\n"
       "00000020: 0000 0000 0000 0000 0000 0000 0000 0000  ................\n"
       "00000030: 0904 0000                                ....\n"},
      {"xxd -p",
       "09023a000201008032080b00020100200000000000000000000000000000\n"
       "00000000000000000000000000000000000009040000\n"},
      // The offsets carry no ':', the ASCII column is in bars, and the length closes the dump.
      {"hexdump -C",
       "00000000  09 02 3a 00 02 01 00 80  32 08 0b 00 02 01 00 20  |..:.....2...... |\n"
       "00000010  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  |................|\n"
       "*\n"
       "00000030  09 04 00 00                                       |....|\n"
       "00000034\n"},
      {"C array",
       "unsigned char config[] = {\n"
       "  0x09, 0x02, 0x3a, 0x00, 0x02, 0x01, 0x00, 0x80, 0x32, 0x08, 0x0b, 0x00,  // configuration\n"
       "  0x02, 0x01, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,\n"
       "  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,\n"
       "  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,\n"
       "  0x09, 0x04, 0x00, 0x00 /* interface */ };\n"
       "unsigned int config_len = 52;\n"},
      {"lsusb",
       "Bus 001 Device 004: ID 1234:5678 Maker Interface\n"
       "  ** UNRECOGNIZED:  09 02 3a 00 02 01 00 80 32 08 0b 00 02 01 00 20\n"
       "  ** UNRECOGNIZED:  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
       "  ** UNRECOGNIZED:  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
       "  ** UNRECOGNIZED:  09 04 00 00\n"},
      // A protocol analyser's hex dump: offsets without ':', an ASCII column after a gap, CR LF lines.
      {"analyser, offsets",
       "0000  09 02 3a 00 02 01 00 80 32 08 0b 00 02 01 00 20   ..:.....2.......\r\n"
       "0010  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00   ................\r\n"
       "0020  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00   ................\r\n"
       "0030  09 04 00 00                                       ....\r\n"},
      {"analyser, labels",
       "Data (HexDump)           : 09 02 3a 00 02 01 00 80 32 08 0b 00 02 01 00 20   ..:.....2.......\n"
       "                         : 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00   ................\n"
       "                         : 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00   ................\n"
       "                         : 09 04 00 00                                       ....\n"},
  };
  for (const Row& row : rows) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(hw::DescriptorFile::ParseHex(row.text, bytes, &error)) << row.form << ": " << error;
    EXPECT_EQ(bytes, expected) << row.form;
  }
}

// Text that is not a whole dump is refused with the line that is wrong, and nothing is kept.
TEST(DescriptorFiles, TextThatCannotBeReadIsRefusedWithItsLine) {
  struct Row {
    const char* text;
    const char* error;
  };
  const Row rows[] = {
      {"no descriptor here", "no hex bytes"},
      {"09 02 50\n9 02 50", "line 2: \"9\" is not a whole hex byte"},
      {"09 02 0x 50", "line 1: \"0x\" is not a whole hex byte"},
      {"09 02 5G 01", "line 1: text \"5G\" straight after the bytes"},
      // An xxd line lost: the next offset says where the reader is.
      {"00000000: 0902 3a00\n00000008: 0904 0000", "line 2: offset 8 where 4 bytes were read"},
      {"0000  09 02\n0002  09 04\n0000  00 00", "line 3: offset 0 where 4 bytes were read"},
      // hexdump's '*' must lie between two lines whose offsets it bridges with whole copies.
      {"*\n00000010  00", "line 1: '*' without a line above it to repeat"},
      // od -An prints no offsets: nothing says how far its '*' repeats the line above.
      {" 09 02 3a 00\n*\n 00 00",
       "line 2: '*' in a dump without offsets: how many times the line above repeats is unknown"},
      {"00000000  09 02 3a\n*\n00000004  00", "line 3: offset does not follow the repeated line"},
      {"00000000  09 02\n*", "line 2: '*' with no offset after it"},
      {"00000000  09 02\n09 04", "line 2: bytes without the offset the lines above carry"},
      // od and plain hexdump print octal offsets and byte-swapped words: not a byte dump.
      {"0000000 0209 0150", "line 1: an offset of an odd number of digits (octal or word dumps are not byte dumps)"},
      {"00000000  09\n*\nffffffff  00", "line 3: offset beyond any descriptor dump"},
  };
  for (const Row& row : rows) {
    std::vector<uint8_t> bytes = {0xAA};
    std::string error;
    EXPECT_FALSE(hw::DescriptorFile::ParseHex(row.text, bytes, &error)) << row.text;
    EXPECT_TRUE(bytes.empty()) << row.text;
    EXPECT_EQ(error, row.error) << row.text;
  }
}

std::string ReadText(const std::string& name) {
  std::ifstream file(DescriptorPath(name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Every line's first `width` characters (the offset) replaced by a label, as analysers without offsets
// print them.
std::string Relabelled(const std::string& dump, size_t width) {
  std::string out;
  for (size_t at = 0; at < dump.size();) {
    const size_t end = dump.find('\n', at);
    out += "Data (HexDump) :" + dump.substr(at + width, end - at - width + 1);
    at = end + 1;
  }
  return out;
}

// Real tools' dumps of a configuration whose bytes print as marks a reader could take for its own: '{', '}',
// '|', "//", '#', and lines whose ASCII column looks like hex. Each reads back as the binary it was made from.
TEST(DescriptorFiles, RealDumpsWithMarksAndHexLikeTextInTheirAsciiColumnsReadWhole) {
  const std::vector<uint8_t> binary = ReadFile("marks.config.bin");
  ASSERT_EQ(binary.size(), 311u);
  for (const char* name : {"marks.xxd", "marks.xxd-g1", "marks.hexdump", "marks.analyser"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadFile(name), binary);
  }
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(hw::DescriptorFile::ParseHex(Relabelled(ReadText("marks.analyser"), 4), bytes, &error)) << error;
  EXPECT_EQ(bytes, binary);
}

// Where a line's bytes end cannot be told from its own characters, its position decides, and a line no position
// decides is refused with its number.
TEST(DescriptorFiles, AnAsciiColumnIsToldApartByItsPositionOrTheLineIsRefused) {
  struct Row {
    const char* what;
    std::string text;
    std::vector<uint8_t> bytes;  // empty: refused with `error`
    const char* error;
  };
  const std::string xxd = ReadText("marks.xxd");
  const std::string analyser = ReadText("marks.analyser");
  std::string longLine = analyser;  // a byte more on line 2 than the column it shares with the others
  longLine.insert(longLine.find("  ........ ..$...."), " 00 11");
  const Row rows[] = {
      // Padded to the width of a full line, the column stands after a gap no pair of bytes has.
      {"a short line, padded", "0000  30 31 20 32 33                                      01 23",
       {0x30, 0x31, 0x20, 0x32, 0x33}, ""},
      {"xxd, one short line", "00000000: 3031 2032 337b 41                        01 23{A",
       {0x30, 0x31, 0x20, 0x32, 0x33, 0x7b, 0x41}, ""},
      {"an array's brace", "const uint8_t d[] = { 0x09, 0x7b, 0x3d };", {0x09, 0x7b, 0x3d}, ""},
      // One blank more than between the bytes: a group gap or the column; nothing on the line tells.
      {"a gap one wider", "0000  30 31 20 32 33  01 23", {},
       "line 1: cannot tell whether \"01\" after the wider gap is a byte or the ASCII column"},
      {"xxd, unpadded", "00000000: 3031 2032 3334 35  01 2345", {},
       "line 1: cannot tell whether \"01\" after the wider gap is a byte or the ASCII column"},
      {"a line longer than the others", longLine, {}, "line 2: \"11\" runs into the ASCII column the other lines show"},
      // A line of the real dump lost: the next offset says so, whatever the ASCII columns hold.
      {"xxd, line 5 lost", xxd.substr(0, xxd.find("00000040")) + xxd.substr(xxd.find("00000050")), {},
       "line 5: offset 80 where 64 bytes were read"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_EQ(hw::DescriptorFile::ParseHex(row.text, bytes, &error), !row.bytes.empty()) << error;
    EXPECT_EQ(bytes, row.bytes);
    EXPECT_EQ(error, row.error);
  }
}

TEST(DescriptorFiles, TextAndBinaryFilesGiveTheSameBytes) {
  const std::vector<uint8_t> binary = ReadFile("capture-c.config.bin");
  // Named for this process: another run of the suite may write its own at the same time.
  const std::string path = testing::TempDir() + "/capture-c-" + std::to_string(getpid()) + ".hex";
  {
    std::ofstream text(path);
    for (size_t i = 0; i < binary.size(); ++i) {
      char token[8];
      std::snprintf(token, sizeof(token), "%02X%c", binary[i], i % 16 == 15 ? '\n' : ' ');
      text << token;
    }
  }
  std::vector<uint8_t> loaded;
  ASSERT_TRUE(hw::DescriptorFile::Load(path, loaded));
  EXPECT_EQ(loaded, binary);
  std::string error;
  EXPECT_FALSE(hw::DescriptorFile::Load(testing::TempDir() + "/missing.bin", loaded, &error));
  EXPECT_FALSE(error.empty());
  std::remove(path.c_str());
}

// The product's own descriptors with one fault each.
TEST(DescriptorFaults, ProductVariants) {
  EmulatedInterface device;
  ToyHost host(device);

  std::vector<uint8_t> zeroSubslot = device.ConfigurationDescriptor();
  EXPECT_EQ(hw::DescriptorEditor::ZeroSubslotSize(zeroSubslot), 2u);
  device.SetConfigurations({zeroSubslot});
  host.StartStreams(48000);
  EXPECT_EQ(device.AlternateSetting(hw::kCaptureInterface), 1);
  EXPECT_TRUE(host.Interval(nullptr).empty()) << "a stream without a usable format sends nothing";

  std::vector<uint8_t> zeroLength = device.ConfigurationDescriptor();
  std::vector<uint8_t> product = EmulatedInterface().ConfigurationDescriptor();
  const size_t captureAlt1 = hw::DescriptorEditor::Find(product, USB_INTERFACE_DESCRIPTOR_TYPE, -1, 4);
  ASSERT_EQ(product[captureAlt1 + 2], hw::kCaptureInterface);
  ASSERT_EQ(product[captureAlt1 + 3], 1);
  hw::DescriptorEditor::ZeroLength(product, captureAlt1);
  device.SetConfigurations({product});
  EXPECT_TRUE(host.SetConfiguration(1));
  EXPECT_TRUE(host.SetInterface(hw::kPlaybackInterface, 1)) << "what precedes the damage still works";
  EXPECT_FALSE(host.SetInterface(hw::kCaptureInterface, 1)) << "what follows it does not exist";

  device.SetConfigurationCount(5);
  const std::vector<uint8_t> dd = host.Descriptor(USB_DEVICE_DESCRIPTOR_TYPE, 0, 18);
  EXPECT_EQ(dd[17], 5);
  const std::vector<uint8_t> fifth = host.Descriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, 4, 9);
  ASSERT_EQ(fifth.size(), 9u);
  EXPECT_EQ(fifth[5], 5);
  EXPECT_TRUE(host.Descriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, 5, 9).empty());
  EXPECT_TRUE(host.SetConfiguration(5));
  EXPECT_EQ(device.ConfigurationValue(), 5);
}

TEST(DescriptorFaults, ShortAndWrongTypeReadsThenRecovery) {
  EmulatedInterface device;
  ToyHost host(device);
  device.InjectDescriptorReadFault(USB_DEVICE_DESCRIPTOR_TYPE, EmulatedInterface::DescriptorReadFault::Short, 10);
  for (int attempt = 0; attempt < 10; ++attempt) {
    EXPECT_EQ(host.Descriptor(USB_DEVICE_DESCRIPTOR_TYPE, 0, 18).size(), 17u) << attempt;
  }
  EXPECT_EQ(host.Descriptor(USB_DEVICE_DESCRIPTOR_TYPE, 0, 18).size(), 18u);

  device.InjectDescriptorReadFault(USB_CONFIGURATION_DESCRIPTOR_TYPE, EmulatedInterface::DescriptorReadFault::WrongType,
                                   1);
  EXPECT_NE(host.Descriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 9)[1], USB_CONFIGURATION_DESCRIPTOR_TYPE);
  EXPECT_EQ(host.Descriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 9)[1], USB_CONFIGURATION_DESCRIPTOR_TYPE);
  EXPECT_EQ(host.Descriptor(USB_DEVICE_DESCRIPTOR_TYPE, 0, 18)[1], USB_DEVICE_DESCRIPTOR_TYPE)
      << "a fault hits only its own type";
}

}  // namespace
