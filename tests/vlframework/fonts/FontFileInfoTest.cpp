// The font file index over fixture folders of byte-built fonts: styles into slots, the fallback order of
// the slots, collections, the default family, identifiers out of range; and the machine's own fonts.
#include "Renderer/FontRenderer/FontFileInfo.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "FontFileBuilder.h"
#include "MachineFiles.h"
#include "Renderer/Font.h"
#include "Renderer/FontRenderer/DefaultFontSource.h"
#include "Renderer/FontRenderer/FontRegistry.h"

namespace {

using VL::LFont;
using VL::LFontFileInfo;
using VL::WideString;

std::u16string Text(const WideString& s) { return std::u16string(s.GetText(), s.GetLength()); }

// A fixture folder of its own per test, filled with font files, then scanned.
class FontIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = test->name();
    folder_ = u"C:\\FontFixtures\\" + std::u16string(name.begin(), name.end());
    vltest::MakeFolder(folder_);
  }
  void TearDown() override {
    VL::SetDefaultFontSource(nullptr);
    VL::GetFontMap().Clear();
    VL::GetFontFileList().Clear();
  }

  std::u16string Add(const std::u16string& file, const vltest::Bytes& bytes) {
    std::u16string path = folder_ + u"\\" + file;
    vltest::MakeFile(path, std::string(bytes.begin(), bytes.end()));
    return path;
  }
  std::u16string AddFont(const std::u16string& file, const std::u16string& family, const std::u16string& style) {
    return Add(file, vltest::BuildFont(vltest::WindowsNames(family, style)));
  }
  void Scan() { ASSERT_EQ(VL::ScanFontFolder(folder_.c_str()), S_OK); }

  static int Count() { return VL::GetFontFileList().GetCount(); }
  static const LFontFileInfo& Entry(int i) { return *VL::GetFontFileList()[i]; }
  static std::u16string Path(int id) { return Text(LFontFileInfo::GetFilePath(id)); }
  static int Id(const char16_t* face, int style) { return LFontFileInfo::GetFileID(LFont::GetFont(face, 10.0f, style)); }

  std::u16string folder_;
};

TEST_F(FontIndexTest, RegularAndBoldFilesOfOneFamilyShareAnEntry) {
  std::u16string regular = AddFont(u"arial.ttf", u"Arial", u"Regular");
  std::u16string bold = AddFont(u"arialbd.ttf", u"Arial", u"Bold");
  Scan();
  ASSERT_EQ(Count(), 1);
  EXPECT_EQ(Text(Entry(0).GetFamily()), u"Arial");
  EXPECT_EQ(Entry(0).GetIndex(), 0);
  EXPECT_EQ(Text(Entry(0).GetPath(LFontFileInfo::kRegular)), regular);
  EXPECT_EQ(Text(Entry(0).GetPath(LFontFileInfo::kBold)), bold);
  EXPECT_EQ(Id(u"Arial", 1), 1);
  EXPECT_EQ(Path(1), bold);
  // Only the bold and italic bits choose the face: bold and underline is bold.
  EXPECT_EQ(Id(u"Arial", 5), 1);
}

TEST_F(FontIndexTest, AMissingFaceFallsBackInTheStylesOrderAndIsRemembered) {
  std::u16string regular = AddFont(u"arial.ttf", u"Arial", u"Regular");
  AddFont(u"arialbd.ttf", u"Arial", u"Bold");
  AddFont(u"tahomabd.ttf", u"Tahoma", u"Bold");
  Scan();
  ASSERT_EQ(Count(), 2);
  // Italic tries italic, bold-italic, regular, bold: the regular file, copied into the italic slot.
  EXPECT_EQ(Id(u"Arial", 2), 2);
  EXPECT_EQ(Path(2), regular);
  EXPECT_EQ(Text(Entry(0).GetPath(LFontFileInfo::kItalic)), regular);
  // Bold italic tries bold-italic, bold first.
  EXPECT_EQ(Id(u"Arial", 3), 3);
  EXPECT_EQ(Path(3), Path(1));
  // A family with only a bold face serves every style from it.
  for (int style = 0; style < 4; ++style) {
    EXPECT_EQ(Id(u"Tahoma", style), 4 + style);
    EXPECT_EQ(Path(4 + style), folder_ + u"\\tahomabd.ttf");
  }
}

TEST_F(FontIndexTest, SubfamiliesFillTheirSlotsAndTheLastFileWins) {
  AddFont(u"a.ttf", u"Sans", u"Bold Italic");
  AddFont(u"b.ttf", u"Sans", u"Oblique");
  std::u16string last = AddFont(u"c.ttf", u"Sans", u"Bold Oblique");
  std::u16string italic = AddFont(u"d.ttf", u"Sans", u"ITALIC");
  Scan();
  ASSERT_EQ(Count(), 1);
  EXPECT_EQ(Text(Entry(0).GetPath(LFontFileInfo::kBoldItalic)), folder_ + u"\\a.ttf");
  EXPECT_EQ(Text(Entry(0).GetPath(LFontFileInfo::kRegular)), last);  // oblique faces are "regular"
  EXPECT_EQ(Text(Entry(0).GetPath(LFontFileInfo::kItalic)), italic);
  EXPECT_TRUE(Entry(0).GetPath(LFontFileInfo::kBold).IsEmpty());
}

TEST_F(FontIndexTest, ACollectionOfThreeFontsFillsSlotsWithItsOwnPathAfterThePlainFiles) {
  std::u16string collection = Add(u"ming.ttc", vltest::BuildCollection({vltest::WindowsNames(u"Ming", u"Regular"),
                                                                        vltest::WindowsNames(u"Ming", u"Bold"),
                                                                        vltest::WindowsNames(u"Ming", u"Italic")}));
  AddFont(u"z.ttf", u"Ming", u"Regular");  // listed before every collection, so the collection wins
  Scan();
  ASSERT_EQ(Count(), 1);
  for (LFontFileInfo::Slot slot : {LFontFileInfo::kRegular, LFontFileInfo::kBold, LFontFileInfo::kItalic}) {
    EXPECT_EQ(Text(Entry(0).GetPath(slot)), collection) << slot;
    EXPECT_EQ(Entry(0).GetFaceIndex(slot), uint32_t(slot)) << "each slot names its own face of the file";
  }
  EXPECT_EQ(LFontFileInfo::GetFaceIndex(Id(u"Ming", 2)), 2u);
  EXPECT_EQ(LFontFileInfo::GetFaceIndex(-1), 0u);
}

TEST_F(FontIndexTest, ADroppedFaceGivesWayToTheNextFaceThenToTheDefaultThenToTheSystemFamily) {
  std::u16string regular = AddFont(u"arial.ttf", u"Arial", u"Regular");
  std::u16string bold = AddFont(u"arialbd.ttf", u"Arial", u"Bold");
  std::u16string tahoma = AddFont(u"tahoma.ttf", u"Tahoma", u"Regular");
  std::u16string system = AddFont(u"system.ttf", u"DejaVu Sans", u"Book");  // the system's user-interface family
  Scan();
  VL::ConstRCPtr<LFont> arial = LFont::GetFont(u"Arial", 9.0f, 0);
  const int id = LFontFileInfo::GetFileID(arial);
  ASSERT_EQ(Path(id), regular);
  LFontFileInfo::DropFace(id);
  EXPECT_EQ(LFontFileInfo::GetFileID(arial), id);
  EXPECT_EQ(Path(id), bold) << "the regular style's next slot";
  // Dropping the bold face empties both slots that held it: the family has no face left.
  LFontFileInfo::DropFace(id);
  EXPECT_TRUE(Entry(id / 4).GetPath(LFontFileInfo::kBold).IsEmpty());
  VL::SetDefaultFontSource([] { return VL::ConstRCPtr<LFont>(LFont::GetFont(u"Tahoma", 8.0f, 0)); });
  const int fallback = LFontFileInfo::GetFileID(arial);
  EXPECT_EQ(Path(fallback), tahoma);
  EXPECT_EQ(LFontFileInfo::GetFileID(LFont::GetFont(u"Arial", 9.0f, 1)), fallback + 1) << "every style of the family";
  LFontFileInfo::DropFace(fallback);
  const int last = LFontFileInfo::GetFileID(arial);
  EXPECT_EQ(Path(last), system);
  // Nothing left anywhere: the index's error.
  LFontFileInfo::DropFace(last);
  EXPECT_THROW(LFontFileInfo::GetFileID(arial), std::runtime_error);
}

TEST_F(FontIndexTest, AnUnknownFaceUsesTheDefaultFamilyThenTheSystemFamilyOrThrows) {
  AddFont(u"arial.ttf", u"Arial", u"Regular");
  std::u16string tahoma = AddFont(u"tahoma.ttf", u"Tahoma", u"Regular");
  Scan();
  VL::ConstRCPtr<LFont> unknown = LFont::GetFont(u"Nowhere", 9.0f, 0);
  EXPECT_THROW(
      {
        try {
          LFontFileInfo::GetFileID(unknown);
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(),
                       "Runtime Error : VL::LFontFileInfo::GetFileID : Renderer\\FontRenderer\\FontFileInfo : Line 464");
          throw;
        }
      },
      std::runtime_error);
  EXPECT_EQ(VL::GetFontMap().GetCount(), 0u);

  VL::SetDefaultFontSource([] { return VL::ConstRCPtr<LFont>(LFont::GetFont(u"Tahoma", 8.0f, 0)); });
  EXPECT_EQ(LFontFileInfo::GetFileID(unknown), 4);
  EXPECT_EQ(Path(4), tahoma);
  // The entry is remembered for that font object, whatever the default font becomes.
  VL::SetDefaultFontSource([] { return VL::ConstRCPtr<LFont>(LFont::GetFont(u"Arial", 8.0f, 0)); });
  EXPECT_EQ(LFontFileInfo::GetFileID(unknown), 4);
  EXPECT_EQ(VL::GetFontMap().GetCount(), 1u);

  // Without a default font the system's user-interface family stands in, once the folder has it.
  VL::SetDefaultFontSource(nullptr);
  std::u16string system = AddFont(u"system.ttf", u"DejaVu Sans", u"Book");
  Scan();
  const int id = LFontFileInfo::GetFileID(LFont::GetFont(u"Nowhere", 9.0f, 2));
  EXPECT_EQ(id % 4, 2);
  EXPECT_EQ(Path(id), system);
}

TEST_F(FontIndexTest, IdentifiersOutOfRangeHaveNoPath) {
  AddFont(u"arial.ttf", u"Arial", u"Regular");
  Scan();
  EXPECT_EQ(Path(-1), u"");
  EXPECT_EQ(Path(4 * Count()), u"");
  EXPECT_EQ(Path(0), folder_ + u"\\arial.ttf");
  EXPECT_EQ(Path(1), u"");  // an empty slot never asked for
}

TEST_F(FontIndexTest, BrokenFilesAreSkippedAndAScanReplacesTheIndex) {
  vltest::Bytes good = vltest::BuildFont(vltest::WindowsNames(u"Good", u"Regular"));
  Add(u"a.ttf", vltest::Bytes(good.begin(), good.begin() + 30));
  Add(u"b.ttf", vltest::BuildFontWithoutNames());
  Add(u"c.ttc", vltest::Bytes{'t', 't', 'c', 'f', 0, 1, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF});
  Add(u"d.ttf", good);
  vltest::MakeFolder(folder_ + u"\\e.ttf");  // a folder is not a file
  Scan();
  ASSERT_EQ(Count(), 1);
  EXPECT_EQ(Text(Entry(0).GetFamily()), u"Good");
  EXPECT_EQ(Id(u"Good", 0), 0);
  ASSERT_EQ(VL::GetFontMap().GetCount(), 1u);

  ASSERT_EQ(VL::ScanFontFolder((folder_ + u"\\e.ttf").c_str()), S_OK);
  EXPECT_EQ(Count(), 0);
  EXPECT_EQ(VL::GetFontMap().GetCount(), 0u);
}

TEST_F(FontIndexTest, TheSystemScanIndexesTheInstalledFonts) {
  ASSERT_EQ(VL::ScanSystemFonts(), S_OK);
  EXPECT_EQ(Path(Id(u"DejaVu Sans", 0)), u"C:\\Windows\\Fonts\\DejaVuSans.ttf");
  EXPECT_EQ(Path(Id(u"DejaVu Sans", 1)), u"C:\\Windows\\Fonts\\DejaVuSans-Bold.ttf");
}

}  // namespace
