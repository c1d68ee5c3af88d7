// The version API: a loaded module's version block, written at build time by vl_version_info, read by the
// module's name and queried by path; blocks that are not well formed are refused without reading past them.
#include <sim/Modules.h>
#include <sim/VersionBlock.h>
#include <sim/Win32Process.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Win32TestSupport.h"

namespace {

// The Windows path the module is installed under for the suite. The tests load it from here and
// ask for its block both by bare name and by this full path.
constexpr const char16_t* kModule = u"C:\\Program Files\\Ostrand Test\\VersionModule.dll";

// Asks for the size first, then fills a buffer of exactly that size. The handle starts at 7, so
// the check for 0 proves the call wrote it. An empty answer means the size call failed, and
// GetLastError is left for the caller to report.
std::vector<unsigned char> ReadBlock(LPCWSTR name) {
  DWORD handle = 7;
  DWORD size = GetFileVersionInfoSizeW(name, &handle);
  EXPECT_EQ(handle, 0u);
  if (size == 0) return {};
  std::vector<unsigned char> block(size);
  EXPECT_TRUE(GetFileVersionInfoW(name, 0, size, block.data())) << GetLastError();
  return block;
}

// Answers a string value's text with its terminator dropped, or the marker "<missing>" when the
// path names no value.
std::u16string Text(const void* block, LPCWSTR path) {
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block, path, &value, &length)) return u"<missing>";
  EXPECT_GT(length, 0u);  // the terminating NUL counts
  return std::u16string(static_cast<const char16_t*>(value), length - 1);
}

class VersionInfoTest : public ::testing::Test {
 protected:
  // The module is installed once for the whole suite. Each test then takes its own load in SetUp
  // and frees it in TearDown.
  static void SetUpTestSuite() { ASSERT_TRUE(sim::InstallModule(VERSION_MODULE_FILE, kModule)); }
  void SetUp() override {
    module_ = LoadLibraryW(kModule);
    ASSERT_NE(module_, nullptr) << GetLastError();
  }
  void TearDown() override { FreeLibrary(module_); }
  HMODULE module_ = nullptr;
};

TEST_F(VersionInfoTest, ALoadedModulesBlockAnswersItsFixedInfoTranslationAndTexts) {
  // As the framework asks: the module's file name cut to its bare name, and also the full path.
  char16_t path[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(module_, path, MAX_PATH), 0u);
  std::u16string full(path);
  // The bare name is everything after the last backslash. Both the bare name and the full path
  // must yield the same block.
  for (std::u16string name : {full.substr(full.rfind(u'\\') + 1), full}) {
    std::vector<unsigned char> block = ReadBlock(name.c_str());
    ASSERT_FALSE(block.empty()) << GetLastError();

    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", &value, &length));
    // The "\\" path answers the fixed info, exactly one VS_FIXEDFILEINFO long. It is copied out
    // because a pointer into a byte vector need not be aligned for the struct.
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    VS_FIXEDFILEINFO fixed;
    std::memcpy(&fixed, value, sizeof fixed);
    EXPECT_EQ(fixed.dwSignature, DWORD(VS_FFI_SIGNATURE));
    EXPECT_EQ(fixed.dwFileVersionMS, 0x00010002u);
    EXPECT_EQ(fixed.dwFileVersionLS, 0x00030004u);
    EXPECT_EQ(fixed.dwProductVersionMS, 0x00050006u);
    EXPECT_EQ(fixed.dwProductVersionLS, 0x00000007u);
    EXPECT_EQ(fixed.dwFileType, DWORD(VFT_DLL));

    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &value, &length));
    ASSERT_EQ(length, 4u);
    const auto* translation = static_cast<const unsigned char*>(value);
    // The translation is a little-endian language word, 0x0409, then a code page word, 0x04B0,
    // read byte by byte. Together they form the "040904b0" name of the string table.
    EXPECT_EQ(translation[0] | translation[1] << 8, 0x0409);
    EXPECT_EQ(translation[2] | translation[3] << 8, 0x04B0);

    EXPECT_EQ(Text(block.data(), u"\\StringFileInfo\\040904b0\\CompanyName"), u"Ostrand Test");
    EXPECT_EQ(Text(block.data(), u"\\StringFileInfo\\040904b0\\ProductName"), u"Versi\u00f3n Module");
    // Both the table name and the key match regardless of letter case, including the case of the
    // hex digits.
    EXPECT_EQ(Text(block.data(), u"\\stringfileinfo\\040904B0\\PRODUCTVERSION"), u"5.6.0.7");
    EXPECT_EQ(Text(block.data(), u"\\StringFileInfo\\040904b0\\LegalCopyright"), u"<missing>");
    // A table of another language, 0407, is not found, even though the same key exists under
    // 040904b0.
    EXPECT_EQ(Text(block.data(), u"\\StringFileInfo\\040704b0\\ProductVersion"), u"<missing>");
  }
}

TEST_F(VersionInfoTest, ModulesWithoutAGoodBlockOrNotLoadedAreRefusedWithTheirReason) {
  std::u16string program = sim::ProgramPath();
  struct Row {
    std::u16string name;
    DWORD error;
  } rows[] = {
      // The program's own "#16" resource 1 is a few loose bytes, not a version block.
      {program.substr(program.rfind(u'\\') + 1), ERROR_INVALID_DATA},
      {program, ERROR_INVALID_DATA},
      {u"kernel32.dll", ERROR_RESOURCE_TYPE_NOT_FOUND},  // loaded, no version block
      {u"NotLoaded.dll", ERROR_MOD_NOT_FOUND},            // nothing is looked for on disk
      {u"", ERROR_INVALID_PARAMETER},
  };
  for (const Row& row : rows) {
    // The last error is cleared first, so the expected code can only come from this call.
    SetLastError(0);
    EXPECT_EQ(GetFileVersionInfoSizeW(row.name.c_str(), nullptr), 0u);
    EXPECT_EQ(GetLastError(), row.error) << win32test::Narrow(row.name);
    unsigned char buffer[512];
    // The fill call must refuse each name too, even with a buffer big enough for a small block.
    EXPECT_FALSE(GetFileVersionInfoW(row.name.c_str(), 0, sizeof buffer, buffer));
  }
  std::vector<unsigned char> block = ReadBlock(u"VersionModule.dll");
  ASSERT_FALSE(block.empty());
  SetLastError(0);
  // One byte less than the reported size is refused with ERROR_INSUFFICIENT_BUFFER.
  EXPECT_FALSE(GetFileVersionInfoW(u"VersionModule.dll", 0, static_cast<DWORD>(block.size() - 1), block.data()));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
}

// Where a node's header lies in a block: six bytes before its key.
size_t NodeOf(const std::vector<unsigned char>& block, std::u16string_view key) {
  // Scans even offsets from 6, matching each key character as two little-endian bytes. The first
  // match is answered minus the six-byte header of length, value length and type. For example, a
  // key found at 38 gives a node at 32. With no match, the test fails and 0 (the root) is
  // answered.
  for (size_t at = 6; at + key.size() * 2 <= block.size(); at += 2) {
    bool match = true;
    for (size_t i = 0; i < key.size() && match; ++i)
      match = block[at + 2 * i] == (key[i] & 0xFF) && block[at + 2 * i + 1] == (key[i] >> 8);
    if (match) return at - 6;
  }
  ADD_FAILURE() << "no node";
  return 0;
}

// Stores the low 16 bits, little-endian; higher bits of value are dropped, and at + 1 must lie
// inside the block.
void Put16(std::vector<unsigned char>& block, size_t at, size_t value) {
  block[at] = static_cast<unsigned char>(value & 0xFF);
  block[at + 1] = static_cast<unsigned char>(value >> 8);
}

TEST(VersionBlockTest, MalformedBlocksAreRefusedWithoutReadingPastTheirLength) {
  sim::VersionBlockText text;
  text.strings = {{u"CompanyName", u"Ostrand"}, {u"ProductVersion", u"1.0"}};
  std::vector<unsigned char> good;
  ASSERT_TRUE(sim::BuildVersionBlock(text, &good));
  ASSERT_EQ(good.size() % 4, 0u);
  // The root's first word is the block's whole length, and the size is a multiple of 4. The
  // spoilers below depend on both.
  ASSERT_EQ(good[0] | good[1] << 8, int(good.size()));

  struct Row {
    const char* fault;
    void (*spoil)(std::vector<unsigned char>&);
  } rows[] = {
      {"a root shorter than a header",
       [](std::vector<unsigned char>& b) { b.resize(4), Put16(b, 0, 4); }},
      {"a root cut inside its fixed info",
       [](std::vector<unsigned char>& b) { b.resize(60), Put16(b, 0, 60); }},
      {"a root key without its end",
       [](std::vector<unsigned char>& b) { b.resize(20), Put16(b, 0, 20); }},
      {"a child longer than its parent",
       [](std::vector<unsigned char>& b) { Put16(b, NodeOf(b, u"StringFileInfo"), b.size()); }},
      {"a text longer than its node",
       [](std::vector<unsigned char>& b) { Put16(b, NodeOf(b, u"CompanyName") + 2, 0x4000); }},
      {"a child of length zero",
       [](std::vector<unsigned char>& b) { Put16(b, NodeOf(b, u"040904b0"), 0); }},
      {"a node of an unknown type",
       [](std::vector<unsigned char>& b) { Put16(b, NodeOf(b, u"CompanyName") + 4, 7); }},
      {"another root key",
       [](std::vector<unsigned char>& b) { b[NodeOf(b, u"VS_VERSION_INFO") + 6] = 'W'; }},
  };
  // Each row spoils a fresh copy of the good block. The rows that cut the block also rewrite the
  // root length to the new size, so the only fault left is the one the row names.
  for (const Row& row : rows) {
    std::vector<unsigned char> block = good;
    row.spoil(block);
    // The vector ends where the block says it does, so the sanitizer build sees any read past it.
    void* value = nullptr;
    UINT length = 0;
    EXPECT_FALSE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040904b0\\CompanyName", &value, &length))
        << row.fault;
    // The fixed-info query needs a whole six-byte header, so it is skipped for the row cut to four
    // bytes.
    if (block.size() >= 6) {
      EXPECT_FALSE(VerQueryValueW(block.data(), u"\\", &value, &length)) << row.fault;
    }
  }
  void* value = nullptr;
  UINT length = 0;
  EXPECT_TRUE(VerQueryValueW(good.data(), u"\\StringFileInfo\\040904b0\\CompanyName", &value, &length));
  // "Ostrand" is seven characters plus its terminator, hence 8.
  EXPECT_EQ(length, 8u);
}

TEST(VersionBlockTest, VersionNumbersAreOneToFourNumbersUpTo65535) {
  struct Row {
    const char* text;
    bool ok;
    uint16_t numbers[4];
  } rows[] = {
      {"1.2.3.4", true, {1, 2, 3, 4}}, {"7", true, {7, 0, 0, 0}}, {"65535.0", true, {65535, 0, 0, 0}},
      {"65536", false, {}},            {"1..2", false, {}},       {"1.2.3.4.5", false, {}},
      {"", false, {}},                 {"1.", false, {}},         {"v1", false, {}},
  };
  for (const Row& row : rows) {
    // Prefilling with 9 means a success must write all four slots. Missing numbers become 0, so
    // "7" gives 7, 0, 0, 0.
    uint16_t numbers[4] = {9, 9, 9, 9};
    EXPECT_EQ(sim::ParseVersionNumbers(row.text, numbers), row.ok) << row.text;
    if (row.ok) {
      EXPECT_EQ(std::memcmp(numbers, row.numbers, sizeof numbers), 0) << row.text;
    }
  }
}

}  // namespace
