/*
 * Exercises the shared registry store through the RegistryTest fixture. The fixture gives each
 * test its own key under Software\Tests, named after the test, and checks in TearDown that every
 * key handle opened was closed. Helper methods wrap create, open, query and enumeration so tests
 * can compare status, type and raw bytes. The tests cover the 32-bit view, case rules, exact value
 * bytes, size probes, ordering, deletion, access rights, bad input and text import. Through
 * PeerProcess they also cover sharing between processes and refusing an unreadable file, and the
 * last test ties store handles to the machine handle table.
 */
#include <sim/HandleTable.h>
#include <sim/MachineRoot.h>
#include <sim/RegistryKeyHandle.h>
#include <sim/RegistryStore.h>
#include <sim/Unicode.h>
#include <winnt.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "PeerProcess.h"

namespace {

using sim::RegHandle;
using sim::RegStatus;
using sim::RegView;

// Copies size raw bytes so expected values can be written as string literals. The literal's own
// terminating nul lies past size and is left out, so Bytes("\5\0\0\0", 4) is the little-endian
// DWORD 5.
std::vector<uint8_t> Bytes(const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  return std::vector<uint8_t>(p, p + size);
}

// UTF-16 text as value bytes, `size` in characters (terminators included).
std::vector<uint8_t> Units(const char16_t* text, size_t size) { return Bytes(text, size * 2); }

// The outcome of one query. type and data are meaningful only when status is Ok, because Query
// returns early otherwise.
struct Stored {
  RegStatus status;
  uint32_t type;
  std::vector<uint8_t> data;
};

// Every test works below its own key and must close every handle it opens.
class RegistryTest : public ::testing::Test {
 protected:
  sim::RegistryStore& store = sim::RegistryStore::Instance();
  std::u16string base;
  // The count of open key handles at SetUp. A test that ends with a different count has leaked a
  // handle.
  size_t openAtStart = 0;

  void SetUp() override {
    // For DeletingKeys, base is \Registry\Machine\Software\Tests\DeletingKeys, so tests sharing
    // the one store do not see each other's keys.
    base = u"\\Registry\\Machine\\Software\\Tests\\" +
           sim::Utf8ToUtf16(::testing::UnitTest::GetInstance()->current_test_info()->name());
    openAtStart = store.OpenKeyCount();
  }
  void TearDown() override { EXPECT_EQ(store.OpenKeyCount(), openAtStart) << "a key handle leaked"; }

  // A failure is reported but not fatal. The returned key is then 0, which the store refuses as a
  // handle.
  RegHandle Create(std::u16string_view path, RegView view = RegView::Native, uint32_t access = KEY_ALL_ACCESS) {
    RegHandle key = 0;
    EXPECT_EQ(store.CreateKey(0, path, access, view, key), RegStatus::Ok) << sim::Utf16ToUtf8(path);
    return key;
  }
  RegStatus Open(std::u16string_view path, RegHandle& key, RegView view = RegView::Native,
                 uint32_t access = KEY_READ) {
    return store.OpenKey(0, path, access, view, key);
  }
  void Close(RegHandle key) { EXPECT_EQ(store.CloseKey(key), RegStatus::Ok); }

  // ASSERT inside a void helper returns only from the helper, not from the calling test.
  void SetDword(RegHandle key, std::u16string_view name, DWORD value) {
    ASSERT_EQ(store.SetValue(key, name, REG_DWORD, &value, 4), RegStatus::Ok);
  }
  // Reads in two steps. A call with no buffer learns the type and size, then a buffer of exactly
  // that size is filled; an empty value passes the second call with size 0.
  Stored Query(RegHandle key, std::u16string_view name) {
    sim::RegValueInfo info;
    Stored out{store.QueryValue(key, name, info, nullptr, 0), 0, {}};
    if (out.status != RegStatus::Ok) return out;
    out.type = info.type;
    out.data.resize(info.size);
    out.status = store.QueryValue(key, name, info, out.data.data(), info.size);
    return out;
  }
  // The DWORD at path/name, or ~0 when it cannot be read.
  DWORD ReadDword(std::u16string_view path, std::u16string_view name, RegView view = RegView::Native) {
    RegHandle key;
    if (Open(path, key, view) != RegStatus::Ok) return ~DWORD{0};
    Stored value = Query(key, name);
    Close(key);
    DWORD v = ~DWORD{0};
    // Any value that is not exactly 4 bytes, such as a 2-byte REG_DWORD, also yields ~0.
    if (value.status == RegStatus::Ok && value.data.size() == 4) std::memcpy(&v, value.data.data(), 4);
    return v;
  }
  // The index passed is the number of names gathered so far, and the loop ends at the first status
  // other than Ok.
  std::vector<std::u16string> SubKeys(RegHandle key) {
    std::vector<std::u16string> names;
    std::u16string name;
    while (store.EnumKey(key, static_cast<uint32_t>(names.size()), name) == RegStatus::Ok) names.push_back(name);
    return names;
  }
  // A null buffer makes each call a size probe, which answers Ok with the name and size even when
  // the value has data.
  std::vector<std::u16string> ValueNames(RegHandle key) {
    std::vector<std::u16string> names;
    sim::RegValueInfo info;
    while (store.EnumValue(key, static_cast<uint32_t>(names.size()), info, nullptr, 0) == RegStatus::Ok)
      names.push_back(info.name);
    return names;
  }
};

TEST_F(RegistryTest, The32BitViewLivesUnderWow6432Node) {
  const std::u16string app = base + u"\\App";
  // The Wow32 view stores base\App under this path, with Wow6432Node inserted right after
  // Software.
  const std::u16string redirected = u"\\Registry\\Machine\\Software\\Wow6432Node\\Tests\\" +
                                    sim::Utf8ToUtf16(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                                    u"\\App";
  RegHandle key = Create(app, RegView::Wow32);
  SetDword(key, u"Bits", 32);
  Close(key);

  EXPECT_EQ(ReadDword(redirected, u"Bits"), 32u) << "the native view reaches it by the explicit path";
  // The native view finds nothing at the plain path because the key exists only under Wow6432Node.
  EXPECT_EQ(Open(app, key), RegStatus::NotFound) << "and not by the plain path";
  EXPECT_EQ(ReadDword(redirected, u"Bits", RegView::Wow32), 32u) << "an explicit path is not redirected twice";

  key = Create(app);
  SetDword(key, u"Bits", 64);
  Close(key);
  EXPECT_EQ(ReadDword(app, u"Bits"), 64u);
  EXPECT_EQ(ReadDword(app, u"Bits", RegView::Wow32), 32u) << "the two views keep apart";

  // The view applies to the whole path of a relative open.
  RegHandle machine;
  ASSERT_EQ(Open(u"\\Registry\\Machine", machine), RegStatus::Ok);
  // relative is Software\Tests\<test name>\App. Opened in Wow32 from the Machine handle it is
  // still redirected, so it reads 32, the byte 0x20.
  std::u16string relative = app.substr(std::u16string(u"\\Registry\\Machine\\").size());
  ASSERT_EQ(store.OpenKey(machine, relative, KEY_READ, RegView::Wow32, key), RegStatus::Ok);
  EXPECT_EQ(Query(key, u"Bits").data, Bytes("\x20\0\0\0", 4));
  Close(key);
  Close(machine);

  // Opening Software itself in the 32-bit view lands on Wow6432Node.
  ASSERT_EQ(Open(u"\\Registry\\Machine\\SOFTWARE", key, RegView::Wow32), RegStatus::Ok);
  sim::RegKeyInfo info;
  ASSERT_EQ(store.QueryKey(key, info), RegStatus::Ok);
  // Opened as SOFTWARE, the key reports the stored case, Software.
  EXPECT_EQ(info.path, u"\\Registry\\Machine\\Software\\Wow6432Node");
  Close(key);

  // Only HKLM\Software is redirected: System and the user's keys are shared by both views.
  for (std::u16string shared : {std::u16string(u"\\Registry\\Machine\\System\\Tests\\Shared"),
                                std::u16string(sim::RegRootPath(sim::RegRoot::CurrentUser)) + u"\\Software\\Shared"}) {
    // Written through Wow32 and read back through the native view at the same path, so no
    // redirection took place.
    key = Create(shared, RegView::Wow32);
    SetDword(key, u"Bits", 32);
    Close(key);
    EXPECT_EQ(ReadDword(shared, u"Bits"), 32u) << sim::Utf16ToUtf8(shared);
  }
}

TEST_F(RegistryTest, NamesIgnoreCaseAndKeepTheirFirstCase) {
  bool created = false;
  RegHandle key;
  ASSERT_EQ(store.CreateKey(0, base + u"\\MixedCase", KEY_ALL_ACCESS, RegView::Native, key, &created), RegStatus::Ok);
  EXPECT_TRUE(created);
  Close(key);
  // The same key reached with different case: created comes back false, and the path keeps the
  // case from the first creation.
  ASSERT_EQ(store.CreateKey(0, sim::Upcase(base) + u"\\mixedcase", KEY_ALL_ACCESS, RegView::Native, key, &created),
            RegStatus::Ok);
  EXPECT_FALSE(created);
  sim::RegKeyInfo info;
  ASSERT_EQ(store.QueryKey(key, info), RegStatus::Ok);
  EXPECT_EQ(info.path, base + u"\\MixedCase");

  SetDword(key, u"ValueName", 1);
  SetDword(key, u"VALUENAME", 2);  // the same value
  SetDword(key, u"", 3);           // the default value
  sim::RegValueInfo value;
  ASSERT_EQ(store.QueryValue(key, u"valuename", value, nullptr, 0), RegStatus::Ok);
  EXPECT_EQ(value.name, u"ValueName");
  EXPECT_EQ(Query(key, u"valueNAME").data, Bytes("\2\0\0\0", 4));
  EXPECT_EQ(Query(key, u"").data, Bytes("\3\0\0\0", 4));
  // Three sets produced only two names. They are listed in the order first set, each keeping the
  // case it was first set with.
  EXPECT_EQ(ValueNames(key), (std::vector<std::u16string>{u"ValueName", u""}));
  Close(key);

  RegHandle parent;
  ASSERT_EQ(Open(base, parent, RegView::Native, KEY_READ), RegStatus::Ok);
  EXPECT_EQ(SubKeys(parent), std::vector<std::u16string>{u"MixedCase"});
  Close(parent);
}

// Values whose bytes the readable text forms cannot hold, beside ordinary ones: the store keeps bytes and
// type exactly, in memory and through its file.
struct TypedValue {
  const char16_t* name;
  uint32_t type;
  std::vector<uint8_t> data;
};
// The function-local static builds one table on first use, and both round-trip tests use it.
const std::vector<TypedValue>& TypedValues() {
  static const std::vector<TypedValue> values = {
      {u"none", REG_NONE, {}},
      {u"none with bytes", REG_NONE, {1, 2, 3}},
      {u"sz", REG_SZ, Units(u"text \"quoted\" \\ back", 21)},
      {u"sz empty", REG_SZ, Units(u"", 1)},
      {u"sz unterminated", REG_SZ, Units(u"abc", 3)},
      {u"sz inner nul", REG_SZ, Units(u"a\0b", 4)},
      {u"sz odd size", REG_SZ, {0x61, 0x00, 0x62}},
      {u"sz controls", REG_SZ, Units(u"line\nnext\ttab\u0001", 15)},
      {u"sz beyond ascii", REG_SZ, Units(u"caf\u00e9 \U0001F3B5", 8)},
      {u"sz lone surrogate", REG_SZ, Units(u"\xD800x", 3)},
      {u"expand", REG_EXPAND_SZ, Units(u"%SystemRoot%\\x", 15)},
      {u"binary", REG_BINARY, {0x00, 0xFF, 0x10}},
      {u"binary empty", REG_BINARY, {}},
      {u"dword", REG_DWORD, {0x78, 0x56, 0x34, 0x12}},
      {u"dword short", REG_DWORD, {0x01, 0x02}},
      {u"multi", REG_MULTI_SZ, Units(u"one\0two\0", 9)},
      {u"multi empty", REG_MULTI_SZ, Units(u"", 1)},
      {u"multi empty item", REG_MULTI_SZ, Units(u"a\0\0b\0", 6)},
      {u"multi unterminated", REG_MULTI_SZ, Units(u"a\0b", 3)},
      {u"qword", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 0x80}},
      {u"qword long", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {u"custom type", 0x12345, {0xAB}},
      {u"name \"quoted\"\n=\\", REG_DWORD, {1, 0, 0, 0}},
  };
  return values;
}

TEST_F(RegistryTest, EveryValueTypeRoundTrips) {
  RegHandle key = Create(base);
  for (const TypedValue& v : TypedValues())
    ASSERT_EQ(store.SetValue(key, v.name, v.type, v.data.data(), static_cast<uint32_t>(v.data.size())),
              RegStatus::Ok);
  // Each entry must come back with its exact type and bytes, including forms that plain text
  // cannot express, such as an odd-sized REG_SZ or a 9-byte REG_QWORD.
  for (const TypedValue& v : TypedValues()) {
    Stored got = Query(key, v.name);
    ASSERT_EQ(got.status, RegStatus::Ok) << sim::Utf16ToUtf8(v.name);
    EXPECT_EQ(got.type, v.type) << sim::Utf16ToUtf8(v.name);
    EXPECT_EQ(got.data, v.data) << sim::Utf16ToUtf8(v.name);
  }
  Close(key);
}

TEST_F(RegistryTest, QueriesAnswerSizeProbes) {
  RegHandle key = Create(base);
  const uint8_t ten[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  ASSERT_EQ(store.SetValue(key, u"Ten", REG_BINARY, ten, 10), RegStatus::Ok);
  ASSERT_EQ(store.SetValue(key, u"Empty", REG_BINARY, nullptr, 0), RegStatus::Ok);

  sim::RegValueInfo info;
  // A probe with no buffer answers Ok with the size and type, and "ten" finds Ten because value
  // names ignore case.
  ASSERT_EQ(store.QueryValue(key, u"ten", info, nullptr, 0), RegStatus::Ok);
  EXPECT_EQ(info.size, 10u);
  EXPECT_EQ(info.type, static_cast<uint32_t>(REG_BINARY));
  uint8_t buffer[10];
  std::memset(buffer, 0xEE, sizeof buffer);
  // Clearing info first shows that the MoreData call itself fills in the size.
  info = {};
  ASSERT_EQ(store.QueryValue(key, u"Ten", info, buffer, 9), RegStatus::MoreData);
  EXPECT_EQ(info.size, 10u) << "the size needed comes with MoreData";
  EXPECT_EQ(buffer[0], 0xEE) << "nothing is copied when it does not fit";
  ASSERT_EQ(store.QueryValue(key, u"Ten", info, buffer, 10), RegStatus::Ok);
  EXPECT_EQ(std::memcmp(buffer, ten, 10), 0);

  // EnumValue follows the same rule. Index 0 is Ten, the first value set, and 3 bytes are too few
  // for it; index 1 is the empty value, which fits a zero-size buffer.
  ASSERT_EQ(store.EnumValue(key, 0, info, buffer, 3), RegStatus::MoreData);
  EXPECT_EQ(info.name, u"Ten");
  EXPECT_EQ(info.size, 10u);
  ASSERT_EQ(store.EnumValue(key, 1, info, buffer, 0), RegStatus::Ok);
  EXPECT_EQ(info.size, 0u);
  EXPECT_EQ(store.EnumValue(key, 2, info, nullptr, 0), RegStatus::NoMoreItems);
  EXPECT_EQ(store.QueryValue(key, u"Missing", info, nullptr, 0), RegStatus::NotFound);
  Close(key);
}

TEST_F(RegistryTest, EnumerationOrderIsStable) {
  RegHandle key = Create(base);
  for (std::u16string_view name : {u"b", u"C", u"a", u"B2"}) {
    RegHandle sub;
    ASSERT_EQ(store.CreateKey(key, name, KEY_READ, RegView::Native, sub), RegStatus::Ok);
    Close(sub);
  }
  // Sub-keys by case-insensitive name, values by first setting.
  EXPECT_EQ(SubKeys(key), (std::vector<std::u16string>{u"a", u"b", u"B2", u"C"}));
  std::u16string name;
  // Four sub-keys occupy indices 0 to 3, so index 4 is past the end.
  EXPECT_EQ(store.EnumKey(key, 4, name), RegStatus::NoMoreItems);
  for (std::u16string_view value : {u"z", u"y", u"x"}) SetDword(key, value, 1);
  SetDword(key, u"Y", 2);  // overwriting keeps the place
  EXPECT_EQ(ValueNames(key), (std::vector<std::u16string>{u"z", u"y", u"x"}));
  // Deleting Z removes z, the first value set, and the others keep their relative order.
  ASSERT_EQ(store.DeleteValue(key, u"Z"), RegStatus::Ok);
  EXPECT_EQ(ValueNames(key), (std::vector<std::u16string>{u"y", u"x"}));
  EXPECT_EQ(store.DeleteValue(key, u"z"), RegStatus::NotFound);

  const uint8_t five[5] = {};
  ASSERT_EQ(store.SetValue(key, u"longer name", REG_BINARY, five, 5), RegStatus::Ok);
  sim::RegKeyInfo info;
  ASSERT_EQ(store.QueryKey(key, info), RegStatus::Ok);
  EXPECT_EQ(info.path, base);
  EXPECT_EQ(info.subKeys, 4u);
  // The longest sub-key name is B2, hence 2. The longest value name is "longer name" with 11
  // characters, and its 5 bytes are the largest data. values counts y, x and "longer name".
  EXPECT_EQ(info.maxSubKeyNameLength, 2u);
  EXPECT_EQ(info.values, 3u);
  EXPECT_EQ(info.maxValueNameLength, 11u);
  EXPECT_EQ(info.maxValueSize, 5u);
  Close(key);
}

TEST_F(RegistryTest, DeletingKeys) {
  RegHandle parent = Create(base);
  RegHandle child = Create(base + u"\\Child");
  SetDword(child, u"v", 1);
  // A key that still has a sub-key cannot be deleted; parent is deleted once Child is gone.
  EXPECT_EQ(store.DeleteKey(parent), RegStatus::HasSubKeys);

  RegHandle reader;
  ASSERT_EQ(Open(base + u"\\Child", reader, RegView::Native, KEY_READ), RegStatus::Ok);
  // reader holds only KEY_READ, so deletion is refused for lack of access even though Child has no
  // sub-keys.
  EXPECT_EQ(store.DeleteKey(reader), RegStatus::AccessDenied) << "deleting needs DELETE access";
  ASSERT_EQ(store.DeleteKey(child), RegStatus::Ok);

  // Every handle of a deleted key says so until it is closed.
  sim::RegValueInfo info;
  std::u16string name;
  sim::RegKeyInfo keyInfo;
  DWORD one = 1;
  // The handle that deleted the key and the other open handle both keep returning KeyDeleted, yet
  // closing them still succeeds and keeps the open count balanced.
  EXPECT_EQ(store.QueryValue(reader, u"v", info, nullptr, 0), RegStatus::KeyDeleted);
  EXPECT_EQ(store.EnumKey(reader, 0, name), RegStatus::KeyDeleted);
  EXPECT_EQ(store.QueryKey(child, keyInfo), RegStatus::KeyDeleted);
  EXPECT_EQ(store.SetValue(child, u"v", REG_DWORD, &one, 4), RegStatus::KeyDeleted);
  EXPECT_EQ(store.DeleteKey(child), RegStatus::KeyDeleted);
  Close(reader);
  Close(child);
  RegHandle gone;
  EXPECT_EQ(Open(base + u"\\Child", gone), RegStatus::NotFound);
  EXPECT_EQ(SubKeys(parent), std::vector<std::u16string>{});
  ASSERT_EQ(store.DeleteKey(parent), RegStatus::Ok) << "empty now";
  Close(parent);

  // The root keys refuse deletion even through a KEY_ALL_ACCESS handle. Only "not Ok" is checked,
  // not a particular status.
  for (std::u16string_view root : {u"\\Registry", u"\\Registry\\Machine", u"\\Registry\\User"}) {
    RegHandle key;
    ASSERT_EQ(Open(root, key, RegView::Native, KEY_ALL_ACCESS), RegStatus::Ok);
    EXPECT_NE(store.DeleteKey(key), RegStatus::Ok) << sim::Utf16ToUtf8(root);
    Close(key);
  }
}

TEST_F(RegistryTest, HandlesCarryTheirAccess) {
  Close(Create(base + u"\\Sub"));
  struct Row {
    uint32_t access;
    bool query, set, enumerate;
  };
  const Row rows[] = {
      {KEY_READ, true, false, true},
      {KEY_WRITE, false, true, false},
      {KEY_QUERY_VALUE, true, false, false},
      {KEY_SET_VALUE | KEY_WOW64_64KEY, false, true, false},  // the view bits grant nothing
      {GENERIC_READ, true, false, true},
      {GENERIC_WRITE, false, true, false},
      {GENERIC_ALL, true, true, true},
      {MAXIMUM_ALLOWED, true, true, true},
  };
  for (const Row& row : rows) {
    RegHandle key;
    ASSERT_EQ(Open(base, key, RegView::Native, row.access), RegStatus::Ok);
    DWORD one = 1;
    sim::RegValueInfo info;
    std::u16string name;
    // Maps a row's flag to the status expected for that operation.
    auto expect = [](bool allowed) { return allowed ? RegStatus::Ok : RegStatus::AccessDenied; };
    EXPECT_EQ(store.SetValue(key, u"v", REG_DWORD, &one, 4), expect(row.set)) << std::hex << row.access;
    // With set access, the value is deleted and written again, so DeleteValue is checked under the
    // same handle and v is left in place for the query.
    if (row.set) {
      EXPECT_EQ(store.DeleteValue(key, u"v"), RegStatus::Ok);
      EXPECT_EQ(store.SetValue(key, u"v", REG_DWORD, &one, 4), RegStatus::Ok);
    }
    // The query is checked only as AccessDenied or not, because v does not exist until a row with
    // set access has written it. The first row, KEY_READ, gets NotFound.
    EXPECT_EQ(store.QueryValue(key, u"v", info, nullptr, 0) == RegStatus::AccessDenied, !row.query)
        << std::hex << row.access;
    // Index 0 is Sub, created at the start, so a handle that may enumerate gets Ok.
    EXPECT_EQ(store.EnumKey(key, 0, name), expect(row.enumerate)) << std::hex << row.access;
    Close(key);
  }
}

TEST_F(RegistryTest, RefusesBadHandlesAndNames) {
  RegHandle key = Create(base);
  // open counts the fixture's earlier handles plus key, so closing key must lower it by one.
  const size_t open = store.OpenKeyCount();
  Close(key);
  EXPECT_EQ(store.OpenKeyCount(), open - 1);
  // A closed handle and the value 0 are both refused as handles, including as the parent of a
  // relative open.
  EXPECT_EQ(store.CloseKey(key), RegStatus::InvalidHandle) << "closing twice";
  sim::RegValueInfo info;
  EXPECT_EQ(store.QueryValue(key, u"v", info, nullptr, 0), RegStatus::InvalidHandle);
  EXPECT_EQ(store.QueryValue(0, u"v", info, nullptr, 0), RegStatus::InvalidHandle);
  RegHandle sub;
  EXPECT_EQ(store.OpenKey(key, u"x", KEY_READ, RegView::Native, sub), RegStatus::InvalidHandle);

  struct Row {
    std::u16string path;
    RegStatus open, create;
  };
  // Names are checked before lookup. A 256-character component, a tab or a lone surrogate is
  // InvalidName for both calls, while a valid but missing key is NotFound to open and Ok to
  // create.
  const Row rows[] = {
      {u"Registry\\Machine", RegStatus::InvalidName, RegStatus::InvalidName},  // relative without a parent
      {u"", RegStatus::InvalidName, RegStatus::InvalidName},
      {u"\\Other\\Key", RegStatus::NotFound, RegStatus::NotFound},
      {u"\\Registry\\Other", RegStatus::NotFound, RegStatus::AccessDenied},  // only the two hives
      {base + u"\\" + std::u16string(256, u'k'), RegStatus::InvalidName, RegStatus::InvalidName},
      {base + u"\\tab\there", RegStatus::InvalidName, RegStatus::InvalidName},
      {base + u"\\lone\xD800", RegStatus::InvalidName, RegStatus::InvalidName},
      {base + u"\\Missing", RegStatus::NotFound, RegStatus::Ok},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(store.OpenKey(0, row.path, KEY_READ, RegView::Native, sub), row.open) << sim::Utf16ToUtf8(row.path);
    EXPECT_EQ(store.CreateKey(0, row.path, KEY_READ, RegView::Native, sub), row.create) << sim::Utf16ToUtf8(row.path);
    // Only a successful create holds a handle, and the count check after the loop confirms the
    // failed calls hold nothing.
    if (row.create == RegStatus::Ok) Close(sub);
  }
  EXPECT_EQ(store.OpenKeyCount(), open - 1) << "failed opens hold nothing";

  key = Create(base);
  // A value name of 16383 characters is accepted; one more character gives InvalidName.
  std::u16string longest(16383, u'v');
  DWORD one = 1;
  EXPECT_EQ(store.SetValue(key, longest, REG_DWORD, &one, 4), RegStatus::Ok);
  EXPECT_EQ(store.SetValue(key, longest + u'v', REG_DWORD, &one, 4), RegStatus::InvalidName);
  // A null data pointer with a non-zero size gives InvalidParameter.
  EXPECT_EQ(store.SetValue(key, u"v", REG_DWORD, nullptr, 4), RegStatus::InvalidParameter);
  Close(key);
}

TEST_F(RegistryTest, SeedsFromText) {
  // The text form used here: a line starting with a semicolon is a comment, and [path] selects a
  // key either by hive name or by \Registry path. @ names the default value, and blanks around a
  // line and CRLF line endings are accepted.
  const std::string text =
      "; values of every form\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Tests\\SeedsFromText\\Driver]\n"
      "\"SoftwarePath\"=\"C:\\\\Program Files\\\\Ostrand\"\n"
      "@=\"default \\\"quoted\\\" \\u00e9\"\n"
      "  \"Delay\"=dword:5  \n"
      "\"Big\"=qword:100000000\n"
      "\"Expand\"=expand:\"%SystemRoot%\"\n"
      "\"List\"=multi:\"one\",\"two\"\n"
      "\"Blob\"=hex:00,ff\n"
      "\"Raw\"=hex(b):01,02\n"
      "\n"
      "[HKEY_CURRENT_USER\\Software\\Tests\\SeedsFromText]\r\n"
      "\"User\"=dword:00000001\r\n"
      "[\\Registry\\Machine\\Software\\Tests\\SeedsFromText\\Empty]\n";
  std::string error;
  ASSERT_EQ(store.Import(text, &error), RegStatus::Ok) << error;

  RegHandle key;
  // Import created Driver, so opening it as driver shows that lookup ignores case.
  ASSERT_EQ(Open(base + u"\\driver", key), RegStatus::Ok);
  // The path decodes to 24 characters, with each doubled backslash turned into one, and the
  // terminator makes 25.
  EXPECT_EQ(Query(key, u"SoftwarePath").data, Units(u"C:\\Program Files\\Ostrand", 25));
  EXPECT_EQ(Query(key, u"").data, Units(u"default \"quoted\" \u00e9", 19));
  EXPECT_EQ(Query(key, u"Delay").data, Bytes("\5\0\0\0", 4));
  // dword and qword take hex digits: qword:100000000 is 2^32, stored little-endian with 1 in byte
  // 4.
  EXPECT_EQ(Query(key, u"Big").data, Bytes("\0\0\0\0\1\0\0\0", 8));
  EXPECT_EQ(Query(key, u"Big").type, static_cast<uint32_t>(REG_QWORD));
  EXPECT_EQ(Query(key, u"Expand").type, static_cast<uint32_t>(REG_EXPAND_SZ));
  EXPECT_EQ(Query(key, u"List").data, Units(u"one\0two\0", 9));
  EXPECT_EQ(Query(key, u"Blob").data, Bytes("\0\xff", 2));
  // hex(b) takes the type from the hex number in parentheses, 0xb being REG_QWORD, and stores the
  // bytes as given, so a 2-byte value carries that type.
  EXPECT_EQ(Query(key, u"Raw").type, static_cast<uint32_t>(REG_QWORD));
  EXPECT_EQ(Query(key, u"Raw").data, Bytes("\1\2", 2));
  Close(key);
  std::u16string user(sim::RegRootPath(sim::RegRoot::CurrentUser));
  EXPECT_EQ(ReadDword(user + u"\\Software\\Tests\\SeedsFromText", u"User"), 1u);
  // A key line with no values under it still creates the key.
  ASSERT_EQ(Open(base + u"\\Empty", key), RegStatus::Ok);
  Close(key);
}

TEST_F(RegistryTest, MalformedSeedChangesNothing) {
  struct Row {
    const char* text;
    const char* line;
  };
  const Row rows[] = {
      {"\"v\"=dword:1\n", "line 1:"},  // a value before any key
      {"[Software\\x]\n", "line 1:"},   // neither \Registry nor a root name
      {"[\\Other\\x]\n", "line 1:"},
      {"[HKEY_LOCAL_MACHINE\\a\\\x01]\n", "line 1:"},
      {"[HKEY_LOCAL_MACHINE\\x\n", "line 1:"},
      {"\"v\"=dword:123456789\n", "line 2:"},  // nine digits
      {"\"v\"=dword:\n", "line 2:"},
      {"\"v\"=qword:12345678901234567\n", "line 2:"},
      {"\"v\"=hex:0,1\n", "line 2:"},
      {"\"v\"=hex:00 01\n", "line 2:"},
      {"\"v\"=hex(zz):00\n", "line 2:"},
      {"\"v\"=\"unterminated\n", "line 2:"},
      {"\"v\"=\"bad \\q escape\"\n", "line 2:"},
      {"\"v\"=\"\\u12\"\n", "line 2:"},
      {"\"v\"=multi:\"a\",\"\"\n", "line 2:"},  // an empty item would end the list
      {"\"v\"=\"x\" trailing\n", "line 2:"},
      {"\"v\" \"x\"\n", "line 2:"},
      {"v=dword:1\n", "line 2:"},
      {"\"v\"=word:1\n", "line 2:"},
  };
  for (const Row& row : rows) {
    // Each text starts with a good key line, which must not survive the bad line after it.
    std::string text = std::string(row.line) == "line 1:" ? row.text
                                                          : "[HKEY_LOCAL_MACHINE\\Software\\Tests\\Malformed]\n" +
                                                                std::string(row.text);
    std::string error;
    // Import is all-or-nothing. The error starts with the failing line's number, and the Malformed
    // key from a good first line is never created.
    EXPECT_EQ(store.Import(text, &error), RegStatus::InvalidParameter) << row.text;
    // rfind starting at position 0 works as a prefix test.
    EXPECT_EQ(error.rfind(row.line, 0), 0u) << row.text << " gave " << error;
    RegHandle key;
    EXPECT_EQ(Open(u"\\Registry\\Machine\\Software\\Tests\\Malformed", key), RegStatus::NotFound) << row.text;
  }
}

TEST_F(RegistryTest, ProcessesShareTheStore) {
  RegHandle key = Create(base);
  SetDword(key, u"FromParent", 7);
  // Run fails the test itself if the peer exits with a non-zero code. The export writes a DWORD as
  // eight hex digits.
  EXPECT_NE(simtest::PeerProcess::Run({"export", sim::Utf16ToUtf8(base)}).find("\"FromParent\"=dword:00000007"),
            std::string::npos);

  // A change by another process is seen at the next call, also through a handle opened before it.
  simtest::PeerProcess::Run(
      {"import", "[\\Registry\\Machine\\Software\\Tests\\ProcessesShareTheStore]\n\"FromPeer\"=dword:9\n"
                 "\"FromParent\"=dword:8\n"});
  // key was opened before the peer's import, yet the next queries see both the new value and the
  // overwritten one.
  EXPECT_EQ(Query(key, u"FromPeer").data, Bytes("\x09\0\0\0", 4));
  EXPECT_EQ(Query(key, u"FromParent").data, Bytes("\x08\0\0\0", 4));
  Close(key);
}

TEST_F(RegistryTest, ValuesSurviveTheFileExactly) {
  RegHandle key = Create(base);
  for (const TypedValue& v : TypedValues())
    ASSERT_EQ(store.SetValue(key, v.name, v.type, v.data.data(), static_cast<uint32_t>(v.data.size())),
              RegStatus::Ok);
  std::string mine;
  ASSERT_EQ(store.Export(base, mine), RegStatus::Ok);
  EXPECT_EQ(simtest::PeerProcess::Run({"export", sim::Utf16ToUtf8(base)}), mine) << "the peer read the same";

  // After another process's write this process reloads everything from the file.
  simtest::PeerProcess::Run({"import", "[\\Registry\\Machine\\Software\\Tests\\Touched]\n"});
  // After the reload, each value must still match exactly, so the file form loses nothing that the
  // in-memory form held.
  for (const TypedValue& v : TypedValues()) {
    Stored got = Query(key, v.name);
    ASSERT_EQ(got.status, RegStatus::Ok) << sim::Utf16ToUtf8(v.name);
    EXPECT_EQ(got.type, v.type) << sim::Utf16ToUtf8(v.name);
    EXPECT_EQ(got.data, v.data) << sim::Utf16ToUtf8(v.name);
  }
  Close(key);
}

TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
  constexpr int kEach = 150;
  const std::string path = sim::Utf16ToUtf8(base);
  RegHandle key = Create(base);
  {
    // The peer starts filling before this process begins its own writes to the same key, so the
    // two sets of writes can overlap.
    simtest::PeerProcess peer({"fill", path, "peer", std::to_string(kEach)}, {});
    for (int i = 0; i < kEach; ++i) SetDword(key, u"parent" + sim::Utf8ToUtf16(std::to_string(i)), i);
    // Waiting inside the block ensures the peer has finished before the count is read.
    ASSERT_EQ(peer.Wait(), 0) << peer.Output();
  }
  sim::RegKeyInfo info;
  ASSERT_EQ(store.QueryKey(key, info), RegStatus::Ok);
  // 300 values means all 150 from each writer arrived and none was lost.
  EXPECT_EQ(info.values, 2u * kEach);
  // peer149 is the peer's last value, 149, which is 0x95.
  EXPECT_EQ(Query(key, u"peer149").data, Bytes("\x95\0\0\0", 4));
  EXPECT_EQ(Query(key, u"parent0").data, Bytes("\0\0\0\0", 4));
  Close(key);
}

TEST(RegistryFile, AnUnreadableStoreIsReportedAndKept) {
  namespace fs = std::filesystem;
  // A separate machine root below the usual one keeps the corrupt file away from the store the
  // other tests use.
  const std::string root = sim::MachineRoot() + "/corrupt-root";
  fs::create_directories(root + "/registry");
  // The second line is not a value line, so the file cannot be loaded.
  const std::string garbage = "[\\Registry\\Machine]\nthis is no value line\n";
  std::ofstream(root + "/registry/registry.txt") << garbage;
  for (std::vector<std::string> args : {std::vector<std::string>{"export", "\\Registry"},
                                        std::vector<std::string>{"import", "[\\Registry\\Machine\\X]\n"}}) {
    // Setting the root variable points the peer at the corrupt root instead of the shared one.
    simtest::PeerProcess peer(args, {{sim::kRootVariable, root}});
    // Both reading and writing must fail rather than start over from an empty store.
    EXPECT_NE(peer.Wait(), 0) << args[0];
  }
  std::ifstream in(root + "/registry/registry.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), garbage)
      << "never overwritten by a fresh store";
}

}  // namespace

namespace {

TEST_F(RegistryTest, KeysLiveInTheMachinesHandleTable) {
  const size_t handles = sim::OpenHandleCount();
  RegHandle stored = Create(base);
  // InsertKeyHandle wraps the store handle in an entry of the machine handle table, adding one
  // open handle.
  HANDLE handle = sim::InsertKeyHandle(stored);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(sim::OpenHandleCount(), handles + 1);
  {
    sim::KeyReference key;
    // Acquire takes a reference that lasts until key leaves the block.
    ASSERT_EQ(key.Acquire(handle), STATUS_SUCCESS);
    EXPECT_EQ(key.Key(), stored);
    // A handle closed while a call still uses its key keeps the store handle until that call is done.
    EXPECT_TRUE(sim::CloseHandle(handle));
    // The store handle is still open after CloseHandle because key's reference holds it.
    EXPECT_EQ(store.OpenKeyCount(), openAtStart + 1);
    SetDword(key.Key(), u"StillUsable", 1);
  }
  EXPECT_EQ(store.OpenKeyCount(), openAtStart) << "the last reference closed the store handle";
  EXPECT_EQ(sim::OpenHandleCount(), handles);

  sim::KeyReference key;
  // The closed handle is refused, and Key stays 0.
  EXPECT_EQ(key.Acquire(handle), STATUS_INVALID_HANDLE);
  EXPECT_EQ(key.Key(), 0u);
  static const sim::ObjectType kOther = {"Other", false};
  void* other = sim::CreateObject(&kOther, 8, nullptr);
  HANDLE otherHandle = sim::InsertHandle(other);
  sim::DereferenceObject(other);
  // An object of another type in the same table makes Acquire fail with a type mismatch rather
  // than being read as a key.
  EXPECT_EQ(key.Acquire(otherHandle), STATUS_OBJECT_TYPE_MISMATCH);
  EXPECT_TRUE(sim::CloseHandle(otherHandle));
}

}  // namespace
