// Descriptor walks over real devices' configurations and over the product's own with single-field damage.
// Every blob lives in a vector of exactly its size, so the sanitizer build catches any read outside it.
#include <UsbDescriptorWalk.h>
#include <gtest/gtest.h>
#include <hardware/DescriptorBuilder.h>
#include <hardware/DescriptorEditor.h>
#include <hardware/DescriptorFile.h>
#include <usbaudio.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Load(const std::string& name) {
  Bytes bytes;
  std::string error;
  EXPECT_TRUE(hw::DescriptorFile::Load(std::string(DESCRIPTOR_DIR) + "/" + name, bytes, &error)) << error;
  return bytes;
}

Bytes Product(hw::UsbSpeed speed = hw::UsbSpeed::High) {
  return hw::DescriptorBuilder::Configuration(hw::InterfaceOptions{}, speed);
}

UsbDescriptorWalk Walk(const Bytes& bytes) { return UsbDescriptorWalk(bytes.data(), static_cast<ULONG>(bytes.size())); }

// What one endpoint's format reads as; `status` 0 for success.
struct Expected {
  NTSTATUS status;
  ULONG input;
  ULONG feedback;
  ULONG hasFormat;
  ULONG channels;
  ULONG slot;
};

void ExpectFormat(const Bytes& bytes, ULONG interfaceNumber, ULONG alternate, ULONG endpoint, const Expected& e) {
  SCOPED_TRACE(testing::Message() << "interface " << interfaceNumber << " alt " << alternate << " endpoint "
                                  << endpoint);
  const UsbDescriptorWalk walk = Walk(bytes);
  const USB_INTERFACE_DESCRIPTOR* setting = walk.FindSetting(interfaceNumber, alternate, -1);
  ASSERT_NE(setting, nullptr);
  UsbStreamFormat format;
  EXPECT_EQ(walk.ParseStreamFormat(setting, endpoint, &format), e.status);
  EXPECT_EQ(format.isInput, e.input);
  EXPECT_EQ(format.isFeedback, e.feedback);
  EXPECT_EQ(format.hasFormat, e.hasFormat);
  EXPECT_EQ(format.channels, e.channels);
  EXPECT_EQ(format.bytesPerSlot, e.slot);
}

TEST(UsbDescriptorWalk, ProductConfigurationAtBothSpeeds) {
  for (hw::UsbSpeed speed : {hw::UsbSpeed::Full, hw::UsbSpeed::High}) {
    const Bytes bytes = Product(speed);
    EXPECT_TRUE(Walk(bytes).IsWellFormed());
    // Playback on interface 1, capture on interface 2: two channels in 4-byte subslots each.
    ExpectFormat(bytes, 1, 1, 0, {STATUS_SUCCESS, 0, 0, 1, 2, 4});
    ExpectFormat(bytes, 2, 1, 0, {STATUS_SUCCESS, 1, 0, 1, 2, 4});
    // The idle settings have no endpoint of their own.
    ExpectFormat(bytes, 1, 0, 0, {STATUS_UNSUCCESSFUL, 0, 0, 0, 0, 0});
    // A second endpoint that the setting does not have is not looked for in the next interface; the
    // class-specific descriptors before the first endpoint belong to that one.
    ExpectFormat(bytes, 1, 1, 1, {STATUS_UNSUCCESSFUL, 0, 0, 0, 0, 0});
  }
}

// Output-only devices with explicit feedback, several alternates, HID and DFU interfaces: every file walks
// to its end, its streaming settings read as their layout says, and the interfaces that are not audio
// streaming are refused.
TEST(UsbDescriptorWalk, RealDevices) {
  struct Row {
    const char* file;
    ULONG interfaceNumber;
    ULONG alternate;
    ULONG endpoint;
    Expected expected;
  };
  const Row rows[] = {
      {"capture-a", 1, 1, 0, {STATUS_SUCCESS, 0, 0, 1, 2, 4}},
      {"capture-a", 1, 1, 1, {STATUS_SUCCESS, 1, 1, 0, 0, 0}},  // feedback IN: no format of its own
      {"capture-a", 1, 2, 0, {STATUS_SUCCESS, 0, 0, 1, 2, 2}},
      {"capture-a", 1, 3, 0, {STATUS_SUCCESS, 0, 0, 1, 2, 4}},
      {"capture-a", 0, 0, 0, {STATUS_UNSUCCESSFUL, 0, 0, 0, 0, 0}},  // audio control
      {"capture-a", 2, 0, 0, {STATUS_UNSUCCESSFUL, 0, 0, 0, 0, 0}},  // DFU
      {"capture-a", 3, 0, 0, {STATUS_UNSUCCESSFUL, 0, 0, 0, 0, 0}},  // HID
      {"capture-b", 2, 1, 0, {STATUS_SUCCESS, 0, 0, 1, 2, 2}},
      {"capture-b", 2, 2, 0, {STATUS_SUCCESS, 0, 0, 1, 2, 3}},
      {"capture-b", 2, 4, 1, {STATUS_SUCCESS, 1, 1, 0, 0, 0}},
      {"capture-b", 0, 0, 0, {STATUS_UNSUCCESSFUL, 0, 0, 0, 0, 0}},  // HID
      // Its OUT endpoint is serviced every second microframe (bInterval 2): the transport cannot pace it,
      // so no format is offered there.
      {"capture-c", 1, 1, 0, {STATUS_SUCCESS, 0, 0, 0, 2, 4}},
      {"capture-c", 1, 4, 1, {STATUS_SUCCESS, 1, 1, 0, 0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    const Bytes bytes = Load(std::string(row.file) + ".config.bin");
    ASSERT_FALSE(bytes.empty());
    EXPECT_TRUE(Walk(bytes).IsWellFormed());
    ExpectFormat(bytes, row.interfaceNumber, row.alternate, row.endpoint, row.expected);
  }
}

TEST(UsbDescriptorWalk, MalformedFilesAreRefusedWithinTheirBytes) {
  for (const char* file : {"bad-blength0", "bad-truncated-tail", "bad-total-length"}) {
    SCOPED_TRACE(file);
    const Bytes bytes = Load(std::string(file) + ".config.bin");
    const UsbDescriptorWalk walk = Walk(bytes);
    EXPECT_FALSE(walk.IsWellFormed());
    // Walks still stop at the damage instead of reading past it.
    size_t visited = 0;
    for (const USB_COMMON_DESCRIPTOR* d = walk.Next(nullptr); d != nullptr; d = walk.Next(d)) ++visited;
    EXPECT_GT(visited, 0u);
    for (ULONG alternate = 0; alternate <= 4; ++alternate) {
      if (const USB_INTERFACE_DESCRIPTOR* setting = walk.FindSetting(2, alternate, -1)) {
        UsbStreamFormat format;
        for (ULONG endpoint = 0; endpoint < 3; ++endpoint) walk.ParseStreamFormat(setting, endpoint, &format);
      }
    }
  }
}

// The product's configuration with one field damaged. Rows that keep the chain intact still walk; the
// format of the playback endpoint shows what the damage does to it.
TEST(UsbDescriptorWalk, SingleFieldDamage) {
  const Bytes golden = Product();
  // Playback's streaming setting 1/1, then its general, format and endpoint descriptors.
  const size_t setting = hw::DescriptorEditor::Find(golden, USB_INTERFACE_DESCRIPTOR_TYPE, -1, 2);
  ASSERT_NE(setting, hw::DescriptorEditor::kNotFound);
  ASSERT_EQ(golden[setting + 2], 1);
  ASSERT_EQ(golden[setting + 3], 1);
  const size_t general = setting + golden[setting];
  const size_t format = general + golden[general];
  const size_t endpoint = format + golden[format];
  ASSERT_EQ(golden[general + 2], UAC_AS_GENERAL);
  ASSERT_EQ(golden[format + 2], UAC_AS_FORMAT_TYPE);
  ASSERT_EQ(golden[endpoint + 1], USB_ENDPOINT_DESCRIPTOR_TYPE);

  struct Row {
    const char* what;
    void (*damage)(Bytes& bytes, size_t general, size_t format, size_t endpoint, size_t setting);
    bool wellFormed;
    Expected playback;
  };
  const Row rows[] = {
      {"intact", [](Bytes&, size_t, size_t, size_t, size_t) {}, true, {STATUS_SUCCESS, 0, 0, 1, 2, 4}},
      {"subslot 0", [](Bytes& b, size_t, size_t, size_t, size_t) { hw::DescriptorEditor::ZeroSubslotSize(b); },
       true, {STATUS_UNSUCCESSFUL, 0, 0, 0, 2, 0}},
      {"subslot 5", [](Bytes& b, size_t, size_t f, size_t, size_t) { b[f + 4] = 5; }, true,
       {STATUS_UNSUCCESSFUL, 0, 0, 0, 2, 0}},
      // A general descriptor that is not the 16-byte form gives no channels (and here breaks the chain).
      {"general 15 bytes", [](Bytes& b, size_t g, size_t, size_t, size_t) { b[g] = 15; }, false,
       {STATUS_UNSUCCESSFUL, 0, 0, 0, 0, 0}},
      {"format type 2", [](Bytes& b, size_t, size_t f, size_t, size_t) { b[f + 3] = UAC_FORMAT_TYPE_II; }, true,
       {STATUS_SUCCESS, 0, 0, 0, 2, 0}},
      {"class-specific header cut to 2", [](Bytes& b, size_t g, size_t, size_t, size_t) { b[g] = 2; }, false,
       {STATUS_UNSUCCESSFUL, 0, 0, 0, 0, 0}},
      // One packet every 2^(bInterval-1) microframes: only every microframe is streamed.
      {"bInterval 4", [](Bytes& b, size_t, size_t, size_t e, size_t) { b[e + 6] = 4; }, true,
       {STATUS_SUCCESS, 0, 0, 0, 2, 4}},
      {"bInterval 0", [](Bytes& b, size_t, size_t, size_t e, size_t) { b[e + 6] = 0; }, true,
       {STATUS_SUCCESS, 0, 0, 0, 2, 4}},
      {"endpoint bLength 6", [](Bytes& b, size_t, size_t, size_t e, size_t) { b[e] = 6; }, false,
       {STATUS_UNSUCCESSFUL, 0, 0, 1, 2, 4}},
      {"bLength 0", [](Bytes& b, size_t, size_t f, size_t, size_t) { hw::DescriptorEditor::ZeroLength(b, f); },
       false, {STATUS_UNSUCCESSFUL, 0, 0, 0, 2, 0}},
      {"bLength 1", [](Bytes& b, size_t, size_t f, size_t, size_t) { b[f] = 1; }, false,
       {STATUS_UNSUCCESSFUL, 0, 0, 0, 2, 0}},
      {"foreign descriptor type", [](Bytes& b, size_t, size_t f, size_t, size_t) { b[f + 1] = 0x21; }, true,
       {STATUS_UNSUCCESSFUL, 0, 0, 0, 2, 0}},
      {"interface class HID", [](Bytes& b, size_t, size_t, size_t, size_t s) { b[s + 5] = 3; }, true,
       {STATUS_UNSUCCESSFUL, 0, 0, 0, 0, 0}},
      {"interface subclass control", [](Bytes& b, size_t, size_t, size_t, size_t s) { b[s + 6] = 1; }, true,
       {STATUS_UNSUCCESSFUL, 0, 0, 0, 0, 0}},
      {"total length short by one", [](Bytes& b, size_t, size_t, size_t, size_t) {
         hw::DescriptorEditor::SetTotalLength(b, static_cast<uint16_t>(b.size() - 1));
       }, false, {STATUS_SUCCESS, 0, 0, 1, 2, 4}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Bytes bytes = golden;
    row.damage(bytes, general, format, endpoint, setting);
    EXPECT_EQ(Walk(bytes).IsWellFormed(), row.wellFormed);
    const UsbDescriptorWalk walk = Walk(bytes);
    const USB_INTERFACE_DESCRIPTOR* playback = walk.FindSetting(1, 1, -1);
    ASSERT_NE(playback, nullptr);
    UsbStreamFormat parsed;
    EXPECT_EQ(walk.ParseStreamFormat(playback, 0, &parsed), row.playback.status);
    EXPECT_EQ(parsed.hasFormat, row.playback.hasFormat);
    EXPECT_EQ(parsed.channels, row.playback.channels);
    EXPECT_EQ(parsed.bytesPerSlot, row.playback.slot);
  }
}

TEST(UsbDescriptorWalk, TruncatedHeadersAreNotConfigurations) {
  const Bytes golden = Product();
  for (size_t length : {0, 1, 2, 8}) {
    Bytes bytes(golden.begin(), golden.begin() + length);
    const UsbDescriptorWalk walk = Walk(bytes);
    EXPECT_EQ(walk.Configuration(), nullptr) << length;
    EXPECT_FALSE(walk.IsWellFormed());
    EXPECT_EQ(walk.Next(nullptr), nullptr);
    EXPECT_EQ(walk.FindSetting(1, 1, -1), nullptr);
  }
}

}  // namespace
