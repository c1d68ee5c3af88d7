// Registry keys read through the machine's store: values into variants, sub-keys by exact name, both
// registry views, and no system handle left open by any call.
#include "Utilities/RegistryKey.h"

#include <sim/RegistryStore.h>
#include <sim/Win32Process.h>

#include <gtest/gtest.h>

#include <string>

#include "Utilities/Storage/StringArrayT.h"

namespace {

using VL::LRegistryKey;
using VL::VariantEx;
using WideString = VL::StringT<WCHAR, char>;

constexpr const char16_t* kKey = u"Software\\Ostrand\\RegistryKeyTest";

// Values in both views; the 32-bit view's Software is Software\Wow6432Node. The binary element record is
// {u32 length with its 12-byte header, u32 0, u32 type 2 (32-bit integer), the value 42}.
constexpr const char* kSeed = R"([HKEY_LOCAL_MACHINE\Software\Ostrand\RegistryKeyTest]
"Text"="Gr\u00FC\u00DFe \u20AC \uD834\uDD1E"
"Empty"=""
"Count"=dword:00000007
"Record"=hex:10,00,00,00,00,00,00,00,02,00,00,00,2a,00,00,00
"Truncated"=hex:10,00,00,00,00,00,00,00,02,00,00,00,2a
"View"="64-bit"
"Unterminated"=hex(1):41,00,42,00
"EmbeddedNul"=hex(1):41,00,00,00,42,00,00,00
[HKEY_LOCAL_MACHINE\Software\Ostrand\RegistryKeyTest\Product]
"Code"="{1234}"
[HKEY_LOCAL_MACHINE\Software\Ostrand\RegistryKeyTest\Other]
[HKEY_LOCAL_MACHINE\Software\Wow6432Node\Ostrand\RegistryKeyTest]
"View"="32-bit"
)";

class RegistryKeyTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    ASSERT_EQ(sim::RegistryStore::Instance().Import(kSeed, &error), sim::RegStatus::Ok) << error;
  }
  void SetUp() override { openKeys_ = sim::RegistryStore::Instance().OpenKeyCount(); }
  void TearDown() override {
    EXPECT_EQ(sim::RegistryStore::Instance().OpenKeyCount(), openKeys_) << "a key was left open";
    sim::SetThirtyTwoBitProcess(false);
  }

  static VL::ConstRCPtr<LRegistryKey> Key(int view64 = 0) {
    return LRegistryKey::Create(LRegistryKey::kLocalMachine, WideString(kKey), view64);
  }
  // The value's UTF-8 text, or a marker when the query failed or gave no text.
  static std::string Text(const char16_t* name, int view64 = 0) {
    VariantEx value;
    if (Key(view64)->QueryValue(WideString(name), value) != S_OK) return "<failed>";
    if (value.GetType() != 9) return "<type " + std::to_string(value.GetType()) + ">";
    return value.GetString();
  }

  size_t openKeys_ = 0;
};

TEST_F(RegistryKeyTest, TextValues) {
  struct Row {
    const char16_t* name;
    std::string text;
  };
  const Row rows[] = {
      {u"Text", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9D\x84\x9E"},  // UTF-8 of the UTF-16 text
      {u"Empty", ""},
      {u"Unterminated", "AB"},  // no NUL in the data: all of it
      {u"EmbeddedNul", "A"},    // up to the first NUL
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name, row.name + std::char_traits<char16_t>::length(row.name)));
    EXPECT_EQ(Text(row.name), row.text);
  }
}

TEST_F(RegistryKeyTest, OtherTypesAreElementRecordsOrFail) {
  VariantEx value;
  ASSERT_EQ(Key()->QueryValue(WideString(u"Record"), value), S_OK);
  EXPECT_EQ(value.GetType(), 2);
  EXPECT_EQ(value.ToInt32(), 42);

  // Data that are no element record fail and leave the output as it was.
  for (const char16_t* name : {u"Count", u"Truncated", u"Missing"}) {
    VariantEx out;
    out.SetString(WideString(u"unchanged"));
    EXPECT_EQ(Key()->QueryValue(WideString(name), out), E_FAIL);
    EXPECT_EQ(out.ToString(), WideString(u"unchanged"));
  }
  VariantEx out;
  EXPECT_EQ(LRegistryKey::Create(LRegistryKey::kLocalMachine, WideString(u"Software\\NoSuchKey"), 0)
                ->QueryValue(WideString(u"Text"), out),
            E_FAIL);
  EXPECT_EQ(out.GetType(), 0);
}

TEST_F(RegistryKeyTest, ViewsOfAThirtyTwoBitProcess) {
  EXPECT_EQ(Text(u"View", 0), "64-bit");
  EXPECT_EQ(Text(u"View", 1), "64-bit");
  sim::SetThirtyTwoBitProcess(true);
  EXPECT_EQ(Text(u"View", 0), "32-bit");  // redirected below Wow6432Node
  EXPECT_EQ(Text(u"View", 1), "64-bit");
}

TEST_F(RegistryKeyTest, SubKeysByExactName) {
  VL::StringArrayT<WCHAR, char> names;
  ASSERT_EQ(Key()->GetSubKeyNames(names), S_OK);
  ASSERT_EQ(names.GetCount(), 2);
  EXPECT_EQ(names[0], WideString(u"Other"));
  EXPECT_EQ(names[1], WideString(u"Product"));

  VL::ConstRCPtr<LRegistryKey> product = Key(1)->GetSubKey(WideString(u"Product"));
  ASSERT_TRUE(product);
  EXPECT_EQ(product->GetPath(), WideString(kKey) + WideString(u"\\Product"));
  EXPECT_EQ(product->GetRootId(), LRegistryKey::kLocalMachine);
  EXPECT_EQ(product->GetView64(), 1);
  VariantEx code;
  EXPECT_EQ(product->QueryValue(WideString(u"Code"), code), S_OK);
  EXPECT_EQ(code.ToString(), WideString(u"{1234}"));

  // The system would open "product" as well; the key object wants the name exactly.
  EXPECT_FALSE(Key()->GetSubKey(WideString(u"product")));
  EXPECT_FALSE(Key()->GetSubKey(WideString(u"Absent")));
}

TEST_F(RegistryKeyTest, InvalidRootFailsEverything) {
  VL::ConstRCPtr<LRegistryKey> key = LRegistryKey::Create(4, WideString(kKey), 0);
  VariantEx value;
  VL::StringArrayT<WCHAR, char> names;
  EXPECT_EQ(key->QueryValue(WideString(u"Text"), value), E_FAIL);
  EXPECT_EQ(key->GetSubKeyNames(names), E_FAIL);
  EXPECT_FALSE(key->GetSubKey(WideString(u"Product")));
}

}  // namespace
