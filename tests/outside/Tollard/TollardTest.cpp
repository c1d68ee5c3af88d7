// Tollard through its exports, loaded as programs load it: by LoadLibraryW from a Windows path, every
// export found by name. Files live under the machine root; persistence is checked across unloading.
#include <sim/MachineRoot.h>
#include <sim/Modules.h>
#include <sim/Unicode.h>
#include <sim/WindowsPath.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Tollard.h"

namespace {

constexpr const char16_t* kLibrary = u"C:\\Program Files\\Ostrand\\Panel\\Tollard.dll";

const char* const kExports[] = {"OpenIniFile",   "WriteIniFile",   "CloseIniFile",   "DoesNodeExist",
                                "GetIniValueInt", "SetIniValueInt", "GetIniValueStr", "SetIniValueStr",
                                "GetKeyCount",    "GetKeyNameAt",   "GetArrayCount",  "SetArrayCount",
                                "GetArrayItemAt", "SetArrayItemAt", "RemoveArrayItemAt"};

// The library as a program holds it: the module and its exports, typed as Tollard.h declares them.
struct Library {
  HMODULE module = nullptr;
  decltype(&::OpenIniFile) Open = nullptr;
  decltype(&::WriteIniFile) Write = nullptr;
  decltype(&::CloseIniFile) Close = nullptr;
  decltype(&::DoesNodeExist) Exists = nullptr;
  decltype(&::GetIniValueInt) GetInt = nullptr;
  decltype(&::SetIniValueInt) SetInt = nullptr;
  decltype(&::GetIniValueStr) GetStr = nullptr;
  decltype(&::SetIniValueStr) SetStr = nullptr;
  decltype(&::GetKeyCount) KeyCount = nullptr;
  decltype(&::GetKeyNameAt) KeyName = nullptr;
  decltype(&::GetArrayCount) ArrayCount = nullptr;
  decltype(&::SetArrayCount) SetCount = nullptr;
  decltype(&::GetArrayItemAt) GetItem = nullptr;
  decltype(&::SetArrayItemAt) SetItem = nullptr;
  decltype(&::RemoveArrayItemAt) RemoveItem = nullptr;

  template <typename F>
  void Resolve(F& f, const char* name) {
    f = reinterpret_cast<F>(GetProcAddress(module, name));
  }
  bool Load(std::u16string_view path) {
    module = LoadLibraryW(std::u16string(path).c_str());
    if (module == nullptr) return false;
    Resolve(Open, "OpenIniFile");
    Resolve(Write, "WriteIniFile");
    Resolve(Close, "CloseIniFile");
    Resolve(Exists, "DoesNodeExist");
    Resolve(GetInt, "GetIniValueInt");
    Resolve(SetInt, "SetIniValueInt");
    Resolve(GetStr, "GetIniValueStr");
    Resolve(SetStr, "SetIniValueStr");
    Resolve(KeyCount, "GetKeyCount");
    Resolve(KeyName, "GetKeyNameAt");
    Resolve(ArrayCount, "GetArrayCount");
    Resolve(SetCount, "SetArrayCount");
    Resolve(GetItem, "GetArrayItemAt");
    Resolve(SetItem, "SetArrayItemAt");
    Resolve(RemoveItem, "RemoveArrayItemAt");
    return true;
  }
  void Unload() {
    if (module != nullptr) {
      EXPECT_TRUE(FreeLibrary(module));
    }
    module = nullptr;
  }
};

std::string HostPath(std::u16string_view windowsPath) {
  sim::MappedPath path;
  EXPECT_TRUE(sim::MapWindowsPath(windowsPath, path));
  return path.host;
}

std::string HostFileText(std::u16string_view windowsPath) {
  std::ifstream in(HostPath(windowsPath), std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A text by the callers' protocol: a 1024-byte buffer first, then one of the size asked for. `call` takes
// the buffer, its size and the needed-size output.
template <typename Call>
int Fetch(Call call, std::string& out, int* firstResult = nullptr) {
  char buffer[1024] = {};
  int needed = 0;
  int result = call(buffer, static_cast<int>(sizeof buffer), &needed);
  if (firstResult != nullptr) *firstResult = result;
  if (result != TOLLARD_BUFFER_TOO_SMALL) {
    out = buffer;
    return result;
  }
  std::vector<char> large(static_cast<size_t>(needed));
  result = call(large.data(), needed, &needed);
  out = large.data();
  return result;
}

// Each test has its own settings file under C:\ProgramData\TollardTest and a freshly loaded library.
class TollardTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(sim::InstallModule(TOLLARD_FILE, kLibrary)); }
  void SetUp() override {
    CreateDirectoryW(u"C:\\ProgramData\\TollardTest", nullptr);
    file_ = u"C:\\ProgramData\\TollardTest\\" +
            sim::Utf8ToUtf16(::testing::UnitTest::GetInstance()->current_test_info()->name()) + u".ini";
    path_ = sim::Utf16ToUtf8(file_);
    ASSERT_TRUE(lib_.Load(kLibrary));
  }
  void TearDown() override { lib_.Unload(); }

  int Str(int h, const char* key, std::string& out, int* firstResult = nullptr) {
    return Fetch([&](char* b, int n, int* needed) { return lib_.GetStr(h, key, "default", b, n, needed); }, out,
                 firstResult);
  }
  int Item(int h, const char* key, int index, std::string& out) {
    return Fetch([&](char* b, int n, int* needed) { return lib_.GetItem(h, key, index, b, n, needed); }, out);
  }
  // The item's text, or the result that refused it.
  std::string ItemText(int h, const char* key, int index) {
    std::string out;
    const int result = Item(h, key, index, out);
    return result == TOLLARD_OK ? out : "result " + std::to_string(result);
  }

  int Open() {
    int handle = -1;
    EXPECT_EQ(lib_.Open(path_.c_str(), "1_0_0", "Ostrand Panel", &handle), TOLLARD_OK);
    EXPECT_GT(handle, 0);
    return handle;
  }

  Library lib_;
  std::u16string file_;
  std::string path_;
};

TEST_F(TollardTest, EveryExportIsFoundByName) {
  for (const char* name : kExports) EXPECT_NE(GetProcAddress(lib_.module, name), nullptr) << name;
}

TEST_F(TollardTest, IntegersAndTheirDefaults) {
  int h = Open();
  int value = 0;
  EXPECT_EQ(lib_.GetInt(h, "RendererType", 1, &value), TOLLARD_DEFAULT_USED);
  EXPECT_EQ(value, 1);
  for (int stored : {0, 7, -12, INT_MAX, INT_MIN}) {
    ASSERT_EQ(lib_.SetInt(h, "RendererType", stored), TOLLARD_OK);
    EXPECT_EQ(lib_.GetInt(h, "RENDERERTYPE", 1, &value), TOLLARD_OK);
    EXPECT_EQ(value, stored);
  }
  ASSERT_EQ(lib_.SetStr(h, "Word", "twelve"), TOLLARD_OK);
  EXPECT_EQ(lib_.GetInt(h, "Word", 3, &value), TOLLARD_NOT_A_NUMBER);
  EXPECT_EQ(value, 3);
  ASSERT_EQ(lib_.SetStr(h, "Big", "4294967296"), TOLLARD_OK);  // beyond 32 bits
  EXPECT_EQ(lib_.GetInt(h, "Big", 3, &value), TOLLARD_NOT_A_NUMBER);
  ASSERT_EQ(lib_.SetStr(h, "Padded", " 42 "), TOLLARD_OK);
  EXPECT_EQ(lib_.GetInt(h, "Padded", 3, &value), TOLLARD_OK);
  EXPECT_EQ(value, 42);
}

TEST_F(TollardTest, TextsOfAnyLengthThroughTheRetry) {
  int h = Open();
  struct Row {
    size_t length;
    int firstResult;
  };
  const Row rows[] = {
      {0, TOLLARD_OK},
      {1023, TOLLARD_OK},  // with its terminator it fills the 1024-byte buffer exactly
      {1024, TOLLARD_BUFFER_TOO_SMALL},
      {5000, TOLLARD_BUFFER_TOO_SMALL},
  };
  for (const Row& row : rows) {
    std::string value(row.length, 'v');
    for (size_t i = 0; i < value.size(); i += 97) value[i] = static_cast<char>('a' + i % 26);
    ASSERT_EQ(lib_.SetStr(h, "Long", value.c_str()), TOLLARD_OK);
    std::string out;
    int first = 0;
    EXPECT_EQ(Str(h, "Long", out, &first), TOLLARD_OK) << row.length;
    EXPECT_EQ(first, row.firstResult) << row.length;
    EXPECT_EQ(out, value) << row.length;
  }
  // The size needed is reported with the terminator, and nothing is written to a short buffer.
  char small[8] = "keep";
  int needed = 0;
  EXPECT_EQ(lib_.GetStr(h, "Long", "", small, sizeof small, &needed), TOLLARD_BUFFER_TOO_SMALL);
  EXPECT_EQ(needed, 5001);
  EXPECT_STREQ(small, "keep");

  std::string out;
  EXPECT_EQ(Str(h, "Missing", out), TOLLARD_DEFAULT_USED);
  EXPECT_EQ(out, "default");
}

TEST_F(TollardTest, NonAsciiKeysAndValues) {
  int h = Open();
  const std::string key = "Fen\xC3\xAAtre\\\xD0\x9A\xD0\xBB\xD1\x8E\xD1\x87";  // "Fenêtre\Ключ"
  const std::string value = "\xE6\x97\xA5\xE6\x9C\xAC \xE2\x82\xAC \xF0\x9F\x8E\xB5 C:\\Path\\n";
  ASSERT_EQ(lib_.SetStr(h, key.c_str(), value.c_str()), TOLLARD_OK);
  std::string out;
  EXPECT_EQ(Str(h, key.c_str(), out), TOLLARD_OK);
  EXPECT_EQ(out, value);
  EXPECT_EQ(Fetch([&](char* b, int n, int* needed) { return lib_.KeyName(h, "Fen\xC3\xAAtre", 0, b, n, needed); }, out),
            TOLLARD_OK);
  EXPECT_EQ(out, "\xD0\x9A\xD0\xBB\xD1\x8E\xD1\x87");
}

TEST_F(TollardTest, KeysAndArrays) {
  int h = Open();
  ASSERT_EQ(lib_.SetInt(h, "Window\\Left", 10), TOLLARD_OK);
  ASSERT_EQ(lib_.SetInt(h, "window/top", 20), TOLLARD_OK);  // either separator, any case
  ASSERT_EQ(lib_.SetInt(h, "Window\\Frame\\Width", 640), TOLLARD_OK);
  ASSERT_EQ(lib_.SetInt(h, "Alpha", 1), TOLLARD_OK);
  EXPECT_EQ(lib_.Exists(h, "WINDOW"), 1);
  EXPECT_EQ(lib_.Exists(h, "Window\\Frame\\Width"), 1);
  EXPECT_EQ(lib_.Exists(h, "Window\\Right"), 0);

  auto names = [&](const char* key) {
    std::vector<std::string> list;
    int count = -1;
    EXPECT_EQ(lib_.KeyCount(h, key, &count), TOLLARD_OK) << key;
    for (int i = 0; i < count; ++i) {
      char name[64];
      int needed = 0;
      EXPECT_EQ(lib_.KeyName(h, key, i, name, sizeof name, &needed), TOLLARD_OK);
      list.push_back(name);
    }
    char name[64];
    int needed;
    EXPECT_EQ(lib_.KeyName(h, key, count, name, sizeof name, &needed), TOLLARD_OUT_OF_RANGE);
    return list;
  };
  EXPECT_EQ(names(""), (std::vector<std::string>{"Alpha", "Window"}));
  EXPECT_EQ(names("Window"), (std::vector<std::string>{"Frame", "Left", "top"}));
  int count = -1;
  EXPECT_EQ(lib_.KeyCount(h, "Nothing", &count), TOLLARD_DEFAULT_USED);
  EXPECT_EQ(count, 0);

  ASSERT_EQ(lib_.SetCount(h, "Recent", 2), TOLLARD_OK);
  ASSERT_EQ(lib_.SetItem(h, "Recent", 1, "second"), TOLLARD_OK);
  ASSERT_EQ(lib_.SetItem(h, "Recent", 2, "third"), TOLLARD_OK);  // appends
  EXPECT_EQ(lib_.SetItem(h, "Recent", 4, "gap"), TOLLARD_OUT_OF_RANGE);
  EXPECT_EQ(lib_.ArrayCount(h, "Recent", &count), TOLLARD_OK);
  EXPECT_EQ(count, 3);
  ASSERT_EQ(lib_.RemoveItem(h, "Recent", 0), TOLLARD_OK);  // later items move down
  std::string item;
  EXPECT_EQ(Item(h, "Recent", 0, item), TOLLARD_OK);
  EXPECT_EQ(item, "second");
  EXPECT_EQ(Item(h, "Recent", 1, item), TOLLARD_OK);
  EXPECT_EQ(item, "third");
  EXPECT_EQ(Item(h, "Recent", 2, item), TOLLARD_OUT_OF_RANGE);
  EXPECT_EQ(lib_.RemoveItem(h, "Recent", 2), TOLLARD_OUT_OF_RANGE);
  const std::string longItem(3000, 'i');
  ASSERT_EQ(lib_.SetItem(h, "Recent", 0, longItem.c_str()), TOLLARD_OK);
  EXPECT_EQ(Item(h, "Recent", 0, item), TOLLARD_OK);
  EXPECT_EQ(item, longItem);
  EXPECT_EQ(lib_.ArrayCount(h, "Nothing", &count), TOLLARD_DEFAULT_USED);
  EXPECT_EQ(lib_.SetCount(h, "Huge", TOLLARD_MAX_ARRAY_COUNT + 1), TOLLARD_INVALID_ARGUMENT);
}

// Values set and never written explicitly are on disk once the library is unloaded, in the documented
// text form, and a fresh load reads them back.
TEST_F(TollardTest, ChangesSurviveUnloadAndReload) {
  int h = Open();
  ASSERT_EQ(lib_.SetInt(h, "RendererType", 2), TOLLARD_OK);
  ASSERT_EQ(lib_.SetStr(h, "Skin", "Dark \xE2\x82\xAC\\ line\nbreak"), TOLLARD_OK);
  ASSERT_EQ(lib_.SetCount(h, "Recent", 2), TOLLARD_OK);
  ASSERT_EQ(lib_.SetItem(h, "Recent", 0, "C:\\a.skin"), TOLLARD_OK);
  ASSERT_EQ(lib_.SetInt(h, "Window\\Frame\\Width", 640), TOLLARD_OK);
  ASSERT_EQ(lib_.SetInt(h, "Window\\Left", 10), TOLLARD_OK);
  EXPECT_EQ(HostFileText(file_), "");  // nothing written yet
  lib_.Unload();

  EXPECT_EQ(HostFileText(file_),
            "; Tollard settings\n"
            "; Version=1_0_0\n"
            "; Product=Ostrand Panel\n"
            "Recent[]=2\n"
            "Recent[0]=C:\\\\a.skin\n"
            "RendererType=2\n"
            "Skin=Dark \xE2\x82\xAC\\\\ line\\nbreak\n"
            "[Window]\n"
            "Left=10\n"
            "[Window\\Frame]\n"
            "Width=640\n");

  ASSERT_TRUE(lib_.Load(kLibrary));
  h = Open();
  int value = 0;
  EXPECT_EQ(lib_.GetInt(h, "RendererType", 1, &value), TOLLARD_OK);
  EXPECT_EQ(value, 2);
  std::string text;
  EXPECT_EQ(Str(h, "Skin", text), TOLLARD_OK);
  EXPECT_EQ(text, "Dark \xE2\x82\xAC\\ line\nbreak");
  EXPECT_EQ(Item(h, "Recent", 0, text), TOLLARD_OK);
  EXPECT_EQ(text, "C:\\a.skin");
  EXPECT_EQ(lib_.GetInt(h, "Window/Frame/Width", 0, &value), TOLLARD_OK);
  EXPECT_EQ(value, 640);
}

// Another program sets a value and ends without unloading the library or closing the file: the value is
// on disk for the next run.
TEST_F(TollardTest, AProgramEndingWithoutUnloadingKeepsItsChanges) {
  std::string command = std::string("SIM_ROOT='") + sim::MachineRoot() + "' '" + TOLLARD_PEER + "' '" +
                        TOLLARD_FILE + "' '" + path_ + "' 'Peer\\Skin' 'Gr\xC3\xBCn'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  int h = Open();
  std::string text;
  EXPECT_EQ(Str(h, "peer\\skin", text), TOLLARD_OK);
  EXPECT_EQ(text, "Gr\xC3\xBCn");
}

TEST_F(TollardTest, HandlesShareAFileAndCloseWritesIt) {
  int first = Open(), second = Open();
  EXPECT_NE(first, second);
  ASSERT_EQ(lib_.SetInt(first, "Shared", 5), TOLLARD_OK);
  int value = 0;
  EXPECT_EQ(lib_.GetInt(second, "Shared", 0, &value), TOLLARD_OK);
  EXPECT_EQ(value, 5);
  EXPECT_EQ(lib_.Close(first, 0), TOLLARD_OK);
  EXPECT_NE(HostFileText(file_).find("Shared=5"), std::string::npos);
  EXPECT_EQ(lib_.GetInt(first, "Shared", 0, &value), TOLLARD_INVALID_HANDLE);

  // Discarding on the last handle drops what was not written.
  ASSERT_EQ(lib_.SetInt(second, "Dropped", 1), TOLLARD_OK);
  EXPECT_EQ(lib_.Close(second, TOLLARD_CLOSE_DISCARD), TOLLARD_OK);
  int third = Open();
  EXPECT_EQ(lib_.Exists(third, "Dropped"), 0);
  EXPECT_EQ(lib_.Exists(third, "Shared"), 1);
  EXPECT_EQ(lib_.Write(third), TOLLARD_OK);  // an unchanged file may be written too
  EXPECT_EQ(lib_.Close(third, 2), TOLLARD_INVALID_ARGUMENT);
}

TEST_F(TollardTest, ReadsHandWrittenFiles) {
  std::string host = HostPath(file_);
  std::ofstream(host, std::ios::binary) << "\xEF\xBB\xBF; a comment\r\n"
                                           "# another\r\n"
                                           "  Spaced  =  kept \r\n"
                                           "no equals sign\r\n"
                                           "Path=C:\\Program Files\\x\r\n"  // unknown escapes stay
                                           "List[1]=b\r\n"                      // items in any order
                                           "List[0]=a\r\n"
                                           "List[9999999]=beyond the cap\r\n"
                                           "[bad]section]\r\n"
                                           "Lost=1\r\n"
                                           "[Good]\r\n"
                                           "Found=1\r\n";
  int h = Open();
  std::string text;
  EXPECT_EQ(Str(h, "Spaced", text), TOLLARD_OK);
  EXPECT_EQ(text, "  kept ");
  EXPECT_EQ(Str(h, "Path", text), TOLLARD_OK);
  EXPECT_EQ(text, "C:\\Program Files\\x");
  int count = 0;
  EXPECT_EQ(lib_.ArrayCount(h, "List", &count), TOLLARD_OK);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(Item(h, "List", 0, text), TOLLARD_OK);
  EXPECT_EQ(text, "a");
  EXPECT_EQ(lib_.Exists(h, "Lost"), 0);
  EXPECT_EQ(lib_.Exists(h, "Good\\Found"), 1);
}

// Hand-made files that would make a document far larger than a file the library reads: they load within
// the limits (what passes them is skipped) and write back as a file the library can read again.
TEST_F(TollardTest, HandMadeFilesStayWithinTheLimits) {
  std::string arrays;
  for (int i = 0; i < 40; ++i) arrays += "k" + std::to_string(i) + "[]=65536\n";
  std::string deep = "[a";
  for (int i = 1; i < 30000; ++i) deep += "\\a";
  deep += "]\nk=1\n[b";
  for (int i = 1; i < 64; ++i) deep += "\\b";
  deep += "]\nk=1\n";
  std::string chain = "[c";
  for (int i = 1; i < 10000; ++i) chain += "\\c";
  chain += "]\nk=1\n[d]\nk=1\n";
  std::string deepestKey = "b";
  for (int i = 1; i < 64; ++i) deepestKey += "\\b";
  deepestKey += "\\k";
  struct Row {
    const char* what;
    std::string text;
    std::vector<std::pair<std::string, int>> exists;  // keys and what DoesNodeExist answers
    size_t writtenAtMost;
  };
  const Row rows[] = {
      // Empty items take no room: forty arrays of 2^16 of them write back as forty lines.
      {"forty arrays of 2^16 items", arrays, {{"k0", 1}, {"k1", 1}, {"k39", 1}}, 1000},
      // The writer would recurse once a level; keys go 64 names deep at most.
      {"sections 30,000 and 64 levels deep", deep, {{"a", 0}, {"b", 1}, {deepestKey, 0}}, 10000},
      // Each section's header repeats the names above it: 20 KB of header 10,000 levels deep would write
      // back as 100 MB.
      {"a header 10,000 levels deep", chain, {{"c", 0}, {"d\\k", 1}}, 1000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::ofstream(HostPath(file_), std::ios::binary | std::ios::trunc) << row.text;
    int h = Open();
    for (const auto& [key, exists] : row.exists) EXPECT_EQ(lib_.Exists(h, key.c_str()), exists) << key;
    ASSERT_EQ(lib_.SetInt(h, "Touched", 1), TOLLARD_OK);
    ASSERT_EQ(lib_.Close(h, 0), TOLLARD_OK);
    const std::string written = HostFileText(file_);
    EXPECT_LE(written.size(), row.writtenAtMost);
    h = Open();
    for (const auto& [key, exists] : row.exists) EXPECT_EQ(lib_.Exists(h, key.c_str()), exists) << key << ", read back";
    EXPECT_EQ(lib_.Close(h, TOLLARD_CLOSE_DISCARD), TOLLARD_OK);
  }
}

// An array keeps only the items that hold text: its count and an item of a high index cost a line each, in
// memory and in the file, and a count line takes the same time however long the array. (A count made every
// item, and each count line walked the whole array: the 100,000 count lines here took 10 s.)
TEST_F(TollardTest, ArraysKeepOnlyTheItemsThatHoldText) {
  std::string text = "[S]\nlast[65535]=B\na[0]=x\n";
  for (int i = 0; i < 100000; ++i) text += "a[]=65536\n";
  std::ofstream(HostPath(file_), std::ios::binary | std::ios::trunc) << text;
  int h = Open();
  int count = 0;
  EXPECT_EQ(lib_.ArrayCount(h, "S\\a", &count), TOLLARD_OK);
  EXPECT_EQ(count, 65536);
  EXPECT_EQ(ItemText(h, "S\\a", 0), "x");
  EXPECT_EQ(ItemText(h, "S\\last", 65535), "B");
  EXPECT_EQ(ItemText(h, "S\\last", 7), "");
  EXPECT_EQ(ItemText(h, "S\\last", 65536), "result " + std::to_string(TOLLARD_OUT_OF_RANGE));

  // Removing an item moves the later ones down, whether they hold text or not; an item set to an empty
  // text has no line in the file.
  ASSERT_EQ(lib_.SetItem(h, "S\\last", 3, "c"), TOLLARD_OK);
  ASSERT_EQ(lib_.SetItem(h, "S\\last", 4, "gone"), TOLLARD_OK);
  ASSERT_EQ(lib_.SetItem(h, "S\\last", 4, ""), TOLLARD_OK);
  ASSERT_EQ(lib_.RemoveItem(h, "S\\last", 0), TOLLARD_OK);
  ASSERT_EQ(lib_.SetCount(h, "S\\a", 70), TOLLARD_OK);
  ASSERT_EQ(lib_.Close(h, 0), TOLLARD_OK);
  EXPECT_EQ(HostFileText(file_),
            "; Tollard settings\n"
            "; Version=1_0_0\n"
            "; Product=Ostrand Panel\n"
            "[S]\n"
            "a[]=70\n"
            "a[0]=x\n"
            "last[]=65535\n"
            "last[2]=c\n"
            "last[65534]=B\n");

  h = Open();
  EXPECT_EQ(lib_.ArrayCount(h, "S\\last", &count), TOLLARD_OK);
  EXPECT_EQ(count, 65535);
  EXPECT_EQ(ItemText(h, "S\\last", 65534), "B");
  // Cutting the end takes the items that held text with it; growing again brings back empty ones.
  ASSERT_EQ(lib_.SetCount(h, "S\\last", 3), TOLLARD_OK);
  ASSERT_EQ(lib_.SetCount(h, "S\\last", 65535), TOLLARD_OK);
  EXPECT_EQ(ItemText(h, "S\\last", 65534), "");
  EXPECT_EQ(ItemText(h, "S\\last", 2), "c");
  EXPECT_EQ(lib_.Close(h, TOLLARD_CLOSE_DISCARD), TOLLARD_OK);
}

// Changes that would take the file past its limit are refused and leave everything as it was.
TEST_F(TollardTest, ChangesPastTheFileLimitAreRefused) {
  int h = Open();
  // A value of 9 MB takes more than half of the file's 16.
  const std::string large(9u << 20, 'x');
  ASSERT_EQ(lib_.SetStr(h, "First", large.c_str()), TOLLARD_OK);
  EXPECT_EQ(lib_.SetStr(h, "Second\\Large", large.c_str()), TOLLARD_INVALID_ARGUMENT);
  EXPECT_EQ(lib_.Exists(h, "Second"), 0) << "no key made for a refused change";
  ASSERT_EQ(lib_.SetCount(h, "A", 1), TOLLARD_OK);
  EXPECT_EQ(lib_.SetItem(h, "A", 0, large.c_str()), TOLLARD_INVALID_ARGUMENT);
  // Room comes back when the value shrinks.
  ASSERT_EQ(lib_.SetStr(h, "First", "small"), TOLLARD_OK);
  EXPECT_EQ(lib_.SetStr(h, "Large", large.c_str()), TOLLARD_OK);
  EXPECT_EQ(lib_.SetItem(h, "A", 0, large.c_str()), TOLLARD_INVALID_ARGUMENT);
  EXPECT_EQ(lib_.SetItem(h, "A", 0, "small"), TOLLARD_OK);
  EXPECT_EQ(lib_.Close(h, TOLLARD_CLOSE_DISCARD), TOLLARD_OK);
}

// Keys arriving in reverse name order: each goes into its place, and they are listed in order. (Inserting
// into a sorted list took time growing with the square of the count: 14 s for these.)
TEST_F(TollardTest, ManyKeysInReverseOrder) {
  constexpr int kKeys = 200000;
  std::string text;
  for (int i = kKeys - 1; i >= 0; --i) {
    char line[32];
    std::snprintf(line, sizeof line, "k%06d=%d\n", i, i);
    text += line;
  }
  std::ofstream(HostPath(file_), std::ios::binary | std::ios::trunc) << text;
  int h = Open();
  int count = 0;
  ASSERT_EQ(lib_.KeyCount(h, "", &count), TOLLARD_OK);
  EXPECT_EQ(count, kKeys);
  std::string name;
  for (int i : {0, 1, kKeys / 2, kKeys - 1}) {
    ASSERT_EQ(Fetch([&](char* b, int n, int* needed) { return lib_.KeyName(h, "", i, b, n, needed); }, name),
              TOLLARD_OK);
    char expected[16];
    std::snprintf(expected, sizeof expected, "k%06d", i);
    EXPECT_EQ(name, expected);
  }
  EXPECT_EQ(lib_.Close(h, TOLLARD_CLOSE_DISCARD), TOLLARD_OK);
}

// A key that holds nothing (a section header alone) exists, and still exists after the file is written.
TEST_F(TollardTest, AnEmptyKeyOutlivesARewrite) {
  std::ofstream(HostPath(file_), std::ios::binary | std::ios::trunc) << "[Empty]\n[Outer\\Inner]\n";
  int h = Open();
  for (const char* key : {"Empty", "Outer", "Outer\\Inner"}) EXPECT_EQ(lib_.Exists(h, key), 1) << key;
  ASSERT_EQ(lib_.SetInt(h, "Touched", 1), TOLLARD_OK);
  ASSERT_EQ(lib_.Close(h, 0), TOLLARD_OK);
  h = Open();
  for (const char* key : {"Empty", "Outer", "Outer\\Inner"}) EXPECT_EQ(lib_.Exists(h, key), 1) << key << ", read back";
  EXPECT_EQ(lib_.Close(h, TOLLARD_CLOSE_DISCARD), TOLLARD_OK);
}

TEST_F(TollardTest, BadArgumentsAndHandles) {
  int h = Open();
  for (const char* key : {"", "a\\\\b", "a\\", " a", "a ", "a=b", "a[0]", ";a", "#a", "a\tb"})
    EXPECT_EQ(lib_.SetInt(h, key, 1), TOLLARD_INVALID_ARGUMENT) << key;
  EXPECT_EQ(lib_.SetInt(h, nullptr, 1), TOLLARD_INVALID_ARGUMENT);
  EXPECT_EQ(lib_.SetStr(h, "a", nullptr), TOLLARD_INVALID_ARGUMENT);
  char buffer[4];
  int needed;
  EXPECT_EQ(lib_.GetStr(h, "a", "", buffer, -1, &needed), TOLLARD_INVALID_ARGUMENT);
  EXPECT_EQ(lib_.GetItem(h, "a", -1, buffer, 4, &needed), TOLLARD_INVALID_ARGUMENT);

  int value = 9;
  EXPECT_EQ(lib_.GetInt(h + 100, "a", 3, &value), TOLLARD_INVALID_HANDLE);
  EXPECT_EQ(value, 3);
  EXPECT_EQ(lib_.SetInt(0, "a", 1), TOLLARD_INVALID_HANDLE);
  EXPECT_EQ(lib_.Exists(h + 100, "a"), 0);  // a bool answer, whatever went wrong
  EXPECT_EQ(lib_.Write(h + 100), TOLLARD_INVALID_HANDLE);
  int handle = 7;
  EXPECT_EQ(lib_.Open(nullptr, "1", "p", &handle), TOLLARD_INVALID_ARGUMENT);
  EXPECT_EQ(handle, 0);
}

TEST_F(TollardTest, FileErrorsKeepTheChanges) {
  int handle = -1;
  ASSERT_EQ(lib_.Open("C:\\ProgramData\\NoSuchFolder\\x.ini", "1", "p", &handle), TOLLARD_OK);  // empty
  ASSERT_EQ(lib_.SetInt(handle, "Kept", 1), TOLLARD_OK);
  EXPECT_EQ(lib_.Write(handle), TOLLARD_FILE_ERROR);
  EXPECT_EQ(lib_.Close(handle, 0), TOLLARD_FILE_ERROR);
  int value = 0;
  EXPECT_EQ(lib_.GetInt(handle, "Kept", 0, &value), TOLLARD_OK);  // still open, nothing lost
  EXPECT_EQ(lib_.Close(handle, TOLLARD_CLOSE_DISCARD), TOLLARD_OK);

  EXPECT_EQ(lib_.Open("C:\\ProgramData", "1", "p", &handle), TOLLARD_FILE_ERROR);  // a folder
  EXPECT_EQ(handle, 0);
}

// ---- the broken builds for the tests of callers ----

TEST(BrokenTollardTest, OneExportMissing) {
  const char16_t* path = u"C:\\Program Files\\Ostrand\\Broken\\Tollard.dll";
  ASSERT_TRUE(sim::InstallModule(TOLLARD_MISSING_EXPORT_FILE, path));
  HMODULE module = LoadLibraryW(path);
  ASSERT_NE(module, nullptr);
  for (const char* name : kExports) {
    bool missing = std::string(name) == "RemoveArrayItemAt";
    EXPECT_EQ(GetProcAddress(module, name) == nullptr, missing) << name;
  }
  FreeLibrary(module);
}

TEST(BrokenTollardTest, WrongNeededSize) {
  const char16_t* path = u"C:\\Program Files\\Ostrand\\BadSize\\Tollard.dll";
  ASSERT_TRUE(sim::InstallModule(TOLLARD_BAD_NEEDED_SIZE_FILE, path));
  Library lib;
  ASSERT_TRUE(lib.Load(path));
  auto report = reinterpret_cast<void (*)(int, int)>(GetProcAddress(lib.module, "TollardTestReportNeededSize"));
  ASSERT_NE(report, nullptr);
  int h = 0;
  ASSERT_EQ(lib.Open("C:\\ProgramData\\BadSize.ini", "1", "p", &h), TOLLARD_OK);
  const std::string value(2000, 'x');
  ASSERT_EQ(lib.SetStr(h, "Long", value.c_str()), TOLLARD_OK);
  char buffer[1024];
  for (int reported : {0, -5, INT_MAX}) {
    report(1, reported);
    int needed = 1;
    EXPECT_EQ(lib.GetStr(h, "Long", "", buffer, sizeof buffer, &needed), TOLLARD_BUFFER_TOO_SMALL);
    EXPECT_EQ(needed, reported);
  }
  report(0, 0);
  int needed = 0;
  EXPECT_EQ(lib.GetStr(h, "Long", "", buffer, sizeof buffer, &needed), TOLLARD_BUFFER_TOO_SMALL);
  EXPECT_EQ(needed, 2001);
  EXPECT_EQ(lib.Close(h, TOLLARD_CLOSE_DISCARD), TOLLARD_OK);
  lib.Unload();
}

}  // namespace
