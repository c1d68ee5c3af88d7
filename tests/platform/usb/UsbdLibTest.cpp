/*
 * Tests the USBD descriptor-parsing and configuration-request helpers against one hand-built
 * configuration descriptor. Golden builds the bytes. Config reinterprets a byte vector as that
 * descriptor. OffsetOf turns a returned pointer back into a byte offset, so each table row can
 * name its expected result as a number. The parse tests cover the search criteria, where a walk
 * may start and end, and single damaged fields. The request tests check the URB's packed layout,
 * its pool tag accounting, and refusal of lists that are empty or do not point at interfaces.
 */
#include <km/Pool.h>
#include <km/Verifier.h>
#include <usbdlib.h>

#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A small configuration: AudioControl interface 0; AudioStreaming interface 1 (alt 0 empty, alt 1 with an
// isochronous OUT endpoint); a HID interface 2 with an interrupt IN endpoint.
std::vector<UCHAR> Golden() {
  std::vector<UCHAR> bytes = {
      9, 2, 0, 0, 3, 1, 0, 0x80, 50,               // 0: configuration, wTotalLength patched below
      9, 4, 0, 0, 0, 1, 1, 0x20, 0,                // 9: interface 0 alt 0
      9, 0x24, 1, 0, 2, 8, 9, 0, 0,                // 18: AC header
      9, 4, 1, 0, 0, 1, 2, 0x20, 0,                // 27: interface 1 alt 0
      9, 4, 1, 1, 1, 1, 2, 0x20, 0,                // 36: interface 1 alt 1
      6, 0x24, 2, 1, 4, 24,                        // 45: format type I
      7, 5, 0x01, 0x05, 0x08, 0x03, 1,             // 51: endpoint OUT
      9, 4, 2, 0, 1, 3, 0, 0, 0,                   // 58: interface 2 alt 0 (HID)
      7, 5, 0x83, 0x03, 0x40, 0x00, 8,             // 67: endpoint IN
  };
  // wTotalLength is written little-endian from the vector's own size, so it stays right when
  // descriptors are added above. For the 74 bytes listed, byte 2 is 74 and byte 3 is 0.
  bytes[2] = static_cast<UCHAR>(bytes.size());
  bytes[3] = static_cast<UCHAR>(bytes.size() >> 8);
  return bytes;
}

PUSB_CONFIGURATION_DESCRIPTOR Config(std::vector<UCHAR>& bytes) {
  return reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(bytes.data());
}

// A null result maps to -1, so a row can expect "not found" next to real offsets.
ptrdiff_t OffsetOf(const std::vector<UCHAR>& bytes, const void* found) {
  return found == nullptr ? -1 : static_cast<const UCHAR*>(found) - bytes.data();
}

TEST(UsbdParse, FindsInterfacesByEveryCriterion) {
  struct Row {
    const char* what;
    size_t start;
    LONG number, alternate, cls, subClass, protocol;
    ptrdiff_t expected;
  };
  // -1 in the number, alternate, class, subclass or protocol column leaves that field unmatched,
  // so the first row finds the first interface at 9. A search from 37 has already passed both
  // interface-1 descriptors, and the next interface (58) is number 2, so it finds nothing. A
  // search from 36 shows that the start itself is checked. Subclass 2 with protocol 0x20 skips
  // interface 0, whose subclass is 1, and lands on 27.
  const Row rows[] = {
      {"first interface", 0, -1, -1, -1, -1, -1, 9},
      {"by number", 0, 1, -1, -1, -1, -1, 27},
      {"by number and alternate", 0, 1, 1, -1, -1, -1, 36},
      {"by class", 0, -1, -1, 3, -1, -1, 58},
      {"by subclass and protocol", 0, -1, -1, 1, 2, 0x20, 27},
      {"from a later start", 37, 1, -1, -1, -1, -1, -1},
      {"start on the match itself", 36, 1, 1, -1, -1, -1, 36},
      {"no such alternate", 0, 2, 1, -1, -1, -1, -1},
      {"no such protocol", 0, -1, -1, 1, 1, 0, -1},
  };
  std::vector<UCHAR> bytes = Golden();
  for (const Row& row : rows) {
    PUSB_INTERFACE_DESCRIPTOR found = USBD_ParseConfigurationDescriptorEx(
        Config(bytes), bytes.data() + row.start, row.number, row.alternate, row.cls, row.subClass, row.protocol);
    EXPECT_EQ(OffsetOf(bytes, found), row.expected) << row.what;
  }
}

TEST(UsbdParse, DescriptorsByTypeStayInsideTheBuffer) {
  std::vector<UCHAR> bytes = Golden();
  // Type 5 (endpoint) from the start finds the OUT endpoint at 51, and from 58 finds the HID
  // endpoint at 67.
  EXPECT_EQ(OffsetOf(bytes, USBD_ParseDescriptors(bytes.data(), bytes.size(), bytes.data(), 5)), 51);
  EXPECT_EQ(OffsetOf(bytes, USBD_ParseDescriptors(bytes.data(), bytes.size(), bytes.data() + 52, 5)), -1)
      << "a start inside a descriptor walks from there; byte 52 reads as a 1-byte length and ends the walk";
  EXPECT_EQ(OffsetOf(bytes, USBD_ParseDescriptors(bytes.data(), bytes.size(), bytes.data() + 58, 5)), 67);
  // A start at the buffer's end has nothing left to read.
  EXPECT_EQ(USBD_ParseDescriptors(bytes.data(), bytes.size(), bytes.data() + bytes.size(), 5), nullptr);
  EXPECT_EQ(USBD_ParseDescriptors(bytes.data() + 9, bytes.size() - 9, bytes.data(), 2), nullptr)
      << "start before the buffer";
  // No descriptor of type 0x30 exists, so the walk runs to the end and answers null.
  EXPECT_EQ(USBD_ParseDescriptors(bytes.data(), bytes.size(), bytes.data(), 0x30), nullptr);
}

// Single-field damage; each row says how far a search for the HID interface (class 3) still gets.
TEST(UsbdParse, DamagedDescriptorsEndTheWalk) {
  struct Row {
    const char* what;
    size_t offset;  // byte to change
    UCHAR value;
    USHORT totalLength;  // 0: keep
    ptrdiff_t expected;
  };
  // Every row searches for class 3, whose interface sits at 58. Byte 58 set to 200 reaches far
  // past the 74 bytes. wTotalLength 62 cuts into the 9-byte interface at 58. Byte 67 lies after
  // the match, so the walk returns 58 before it reads the damage.
  const Row rows[] = {
      {"bLength 0 before the match", 45, 0, 0, -1},
      {"bLength 1 before the match", 51, 1, 0, -1},
      {"bLength crossing wTotalLength", 58, 200, 0, -1},
      {"interface descriptor too short to be one", 58, 8, 0, -1},
      {"wTotalLength ends just before the match", 0, 9, 58, -1},
      {"wTotalLength ends inside the match", 0, 9, 62, -1},
      {"damage after the match is never reached", 67, 0, 0, 58},
  };
  for (const Row& row : rows) {
    std::vector<UCHAR> bytes = Golden();
    bytes[row.offset] = row.value;
    // A totalLength of 0 in a row means the patched wTotalLength from Golden stays.
    if (row.totalLength != 0) Config(bytes)->wTotalLength = row.totalLength;
    // An exact-size copy, so any read past the end shows under the address sanitizer.
    std::vector<UCHAR> exact(bytes.begin(), bytes.end());
    PUSB_INTERFACE_DESCRIPTOR found =
        USBD_ParseConfigurationDescriptorEx(Config(exact), exact.data(), -1, -1, 3, -1, -1);
    EXPECT_EQ(OffsetOf(exact, found), row.expected) << row.what;
  }
}

TEST(UsbdConfigurationRequest, BuildsOneRecordPerListedInterface) {
  std::vector<UCHAR> bytes = Golden();
  USBD_INTERFACE_LIST_ENTRY list[4] = {};
  const LONG numbers[] = {0, 1, 2};
  for (int i = 0; i < 3; ++i) {
    // Interface 1 is taken at alternate 1, the setting with the isochronous endpoint, so the three
    // records carry 0, 1 and 1 pipes. The fourth list entry stays zeroed and ends the list.
    const LONG alternate = numbers[i] == 1 ? 1 : 0;
    list[i].InterfaceDescriptor =
        USBD_ParseConfigurationDescriptorEx(Config(bytes), bytes.data(), numbers[i], alternate, -1, -1, -1);
    ASSERT_NE(list[i].InterfaceDescriptor, nullptr);
  }
  PURB urb = USBD_CreateConfigurationRequestEx(Config(bytes), list);
  ASSERT_NE(urb, nullptr);
  // 40 fixed bytes, then 24 per interface plus 24 per pipe.
  EXPECT_EQ(urb->UrbHeader.Length, 40 + 24 + 48 + 48);
  EXPECT_EQ(urb->UrbHeader.Function, URB_FUNCTION_SELECT_CONFIGURATION);
  EXPECT_EQ(urb->UrbSelectConfiguration.ConfigurationDescriptor, Config(bytes));
  EXPECT_EQ(list[0].Interface, &urb->UrbSelectConfiguration.Interface);
  const ULONG pipes[] = {0, 1, 1};
  // The cursor advances by each record's Length, which checks that the records are packed back to
  // back in list order with no gaps.
  auto* cursor = reinterpret_cast<UCHAR*>(&urb->UrbSelectConfiguration.Interface);
  for (int i = 0; i < 3; ++i) {
    PUSBD_INTERFACE_INFORMATION info = list[i].Interface;
    EXPECT_EQ(reinterpret_cast<UCHAR*>(info), cursor) << i;
    EXPECT_EQ(info->Length, GET_USBD_INTERFACE_SIZE(pipes[i])) << i;
    EXPECT_EQ(info->InterfaceNumber, numbers[i]) << i;
    EXPECT_EQ(info->AlternateSetting, numbers[i] == 1 ? 1 : 0) << i;
    EXPECT_EQ(info->NumberOfPipes, pipes[i]) << i;
    for (ULONG p = 0; p < pipes[i]; ++p) {
      EXPECT_EQ(info->Pipes[p].MaximumTransferSize, USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE);
    }
    cursor += info->Length;
  }
  ExFreePool(urb);
}

TEST(UsbdConfigurationRequest, ComesFromPoolAndFailsCleanlyWithout) {
  constexpr ULONG kTag = 0x44425355;  // "USBD"
  std::vector<UCHAR> bytes = Golden();
  // One filled entry followed by a zeroed one that terminates the list.
  USBD_INTERFACE_LIST_ENTRY list[2] = {};
  list[0].InterfaceDescriptor = USBD_ParseConfigurationDescriptorEx(Config(bytes), bytes.data(), 0, 0, -1, -1, -1);
  PURB urb = USBD_CreateConfigurationRequestEx(Config(bytes), list);
  ASSERT_NE(urb, nullptr);
  // The URB is the only block under the tag while it lives, and freeing it brings the count back
  // to 0.
  EXPECT_EQ(kernel::PoolUsageOfTag(kTag).blocks, 1u);
  ExFreePool(urb);
  EXPECT_EQ(kernel::PoolUsageOfTag(kTag).blocks, 0u);
  // The next allocation under the tag fails, and the request must then answer null.
  kernel::FailNextAllocations(kTag, 1);
  EXPECT_EQ(USBD_CreateConfigurationRequestEx(Config(bytes), list), nullptr);
}

TEST(UsbdConfigurationRequest, RefusesEmptyOrForeignLists) {
  std::vector<UCHAR> bytes = Golden();
  USBD_INTERFACE_LIST_ENTRY empty[1] = {};
  // A list whose first entry is already null holds no interface, so the request is refused.
  EXPECT_EQ(USBD_CreateConfigurationRequestEx(Config(bytes), empty), nullptr);
  USBD_INTERFACE_LIST_ENTRY notAnInterface[2] = {};
  // Offset 18 is the AC header, a class-specific descriptor rather than an interface descriptor.
  notAnInterface[0].InterfaceDescriptor = reinterpret_cast<PUSB_INTERFACE_DESCRIPTOR>(bytes.data() + 18);
  EXPECT_EQ(USBD_CreateConfigurationRequestEx(Config(bytes), notAnInterface), nullptr);
}

}  // namespace
