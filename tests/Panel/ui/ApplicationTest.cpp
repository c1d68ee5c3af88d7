// The panel's application object on its host: the settings folders and files, the renderer choice and the
// command-line option that writes it, the cursors of its own, and the start-up that registers the panel's
// classes and starts the engine (here without a device-interface library).
#include <sim/Cursors.h>
#include <sim/Modules.h>
#include <sim/Win32Process.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "Application.h"
#include "HeapCounter.h"
#include "PanelFixture.h"

namespace {

using test::Narrow;
using String = LApplication::String;

constexpr char16_t kFolder[] = u"C:\\Program Files\\Ostrand\\Panel";
constexpr char16_t kProgram[] = u"C:\\Program Files\\Ostrand\\Panel\\panel.exe";
constexpr char16_t kBare[] = u"C:\\Bare\\panel.exe";

// The company name of the program's version block, "Ostrand: Audio", made a file name.
constexpr char kSettingsTail[] = "\\Ostrand_ Audio\\{6A3F2C81-D4E7-4B19-9C52-8E07F1A6B3D4}";

class PanelApplicationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(sim::InstallModule(TOLLARD_FILE, std::u16string(kFolder) + u"\\Tollard.dll"));
  }
  void SetUp() override { ASSERT_TRUE(sim::SetProgramPath(kProgram)); }
  void TearDown() override { test::RemoveDriverKey(); }

  static VL::RCPtr<LApplication> App(const char16_t* commandLine = u"panel.exe") {
    VL::RCPtr<VL::LControlFactory> factory = VL::LControlFactory::Create(u"Unnamed");
    EXPECT_EQ(factory->LoadDescriptors(u"::", 0x0409), S_OK);
    return VL::RCPtr<LApplication>(
        LApplication::Create(factory, factory->GetFrameworkStringTable(), String(commandLine)));
  }
  static int StoredRenderer(LApplication& app) {
    int type = -1;
    app.GetSettingsManager()->GetIniValueInt(app.GetSettingsFile(0), String(u"RendererType"), -1, &type);
    return type;
  }
};

TEST_F(PanelApplicationTest, SettingsLieInTheCompanysAndProductsFoldersWhichAreMadeOnTheWay) {
  VL::RCPtr<LApplication> app = App();
  const std::string common = Narrow(app->GetFolder(2));
  const std::string local = Narrow(app->GetFolder(3));
  EXPECT_EQ(common, std::string("C:\\ProgramData") + kSettingsTail);
  EXPECT_EQ(local, std::string("C:\\Users\\User\\AppData\\Local") + kSettingsTail);
  for (int id : {2, 3}) EXPECT_NE(GetFileAttributesW(app->GetFolder(id).GetText()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(Narrow(app->GetSettingsVersion()), "1_0_0");
  EXPECT_EQ(Narrow(app->GetMainControlName()), "mainControl");

  const int appSettings = app->GetSettingsFile(0);
  const int userSettings = app->GetSettingsFile(1);
  EXPECT_NE(appSettings, 0);
  EXPECT_NE(userSettings, 0);
  EXPECT_NE(appSettings, userSettings);
  EXPECT_EQ(app->GetSettingsFile(0), appSettings) << "opened once";
  EXPECT_EQ(app->GetSettingsFile(2), 0);
  EXPECT_EQ(app->GetSettingsFile(-1), 0);
}

TEST_F(PanelApplicationTest, TheOptionWritesGdiPlusWhereverItStandsAndNothingElseDoes) {
  VL::RCPtr<LApplication> app = App();
  struct Row {
    const char16_t* commandLine;
    int stored;
  } rows[] = {
      {u"panel.exe -renderer_gdi", 1},
      {u"panel.exe /RENDERER_GDI", 1},
      {u"panel.exe --renderer_gdi", 1},          // the second dash starts the option again
      {u"panel.exe -x -Renderer_Gdi -y", 1},
      {u"panel.exe -renderer_gdi/other", 1},     // the option ends at the next mark
      {u"panel.exe -renderer_gdix", 0},
      {u"panel.exe renderer_gdi", 0},
      {u"panel.exe", 0},
      {u"", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(Narrow(std::u16string(row.commandLine)));
    ASSERT_TRUE(app->SetRendererType(0));
    EXPECT_EQ(app->ProcessCommandLine(String(row.commandLine)), 0);
    EXPECT_EQ(StoredRenderer(*app), row.stored);
  }
}

// A command line as long as Windows passes, nothing but marks before the option: reading it allocates no
// more than reading a short one (it once copied the rest of the line for every mark).
TEST_F(PanelApplicationTest, ALongLineOfMarksIsReadWithoutACopyPerOption) {
  VL::RCPtr<LApplication> app = App();
  const String shortLine(u"panel.exe -renderer_gdi");
  const String longLine((std::u16string(32767 - 12, u'-') + u"renderer_gdi").c_str());
  auto allocations = [&](const String& line) {
    EXPECT_TRUE(app->SetRendererType(0));
    test::HeapCounter heap;
    app->ProcessCommandLine(line);
    return heap.Allocations();
  };
  const int forShort = allocations(shortLine);
  EXPECT_EQ(StoredRenderer(*app), 1);
  const int forLong = allocations(longLine);
  EXPECT_EQ(StoredRenderer(*app), 1) << "the option at the end is still found";
  EXPECT_LE(forLong, forShort + 2);
}

TEST_F(PanelApplicationTest, TheRendererTypeIsReadOnceAndTheOptionAlreadyCountsInItsOwnRun) {
  VL::RCPtr<LApplication> app = App();
  ASSERT_TRUE(app->SetRendererType(0));
  // The host processes the command line before anything asks for the renderer.
  app->ProcessCommandLine(String(u"panel.exe -RENDERER_GDI"));
  EXPECT_EQ(app->GetRendererType(), LApplication::kGdiPlus);
  ASSERT_TRUE(app->SetRendererType(LApplication::kOpenGL));
  EXPECT_EQ(StoredRenderer(*app), 0);
  EXPECT_EQ(app->GetRendererType(), LApplication::kGdiPlus) << "a change counts from the next start";
}

TEST_F(PanelApplicationTest, WithoutTheSettingsLibraryNothingIsWrittenAndGdiPlusIsUsed) {
  ASSERT_TRUE(sim::SetProgramPath(kBare));
  VL::RCPtr<LApplication> app = App(u"panel.exe -renderer_gdi");
  EXPECT_FALSE(app->SetRendererType(0));
  EXPECT_EQ(app->GetSettingsFile(0), 0);
  EXPECT_EQ(app->ProcessCommandLine(String(u"panel.exe -renderer_gdi")), 0);
}

TEST_F(PanelApplicationTest, CursorNamesAreComparedByTheirText) {
  VL::RCPtr<LApplication> app = App();
  // Names made at run time, not the shared texts of the framework.
  const std::u16string split = std::u16string(u"UI_CURSOR_") + u"SPLIT_V";
  const std::u16string arrow = std::u16string(u"UI_CURSOR_") + u"ARROW";
  EXPECT_EQ(app->GetCursor(String(split.c_str())), nullptr);
  for (const char16_t* none : {u"UI_CURSOR_SPLIT_H", u"UI_CURSOR_ROTATE", u"UI_CURSOR_MAG", u"UI_CURSOR_MAG_PLUS",
                               u"UI_CURSOR_MAG_MINUS"})
    EXPECT_EQ(app->GetCursor(String(none)), nullptr) << Narrow(std::u16string(none));
  EXPECT_EQ(app->GetCursor(String(arrow.c_str())), LoadCursorW(nullptr, IDC_ARROW));
  EXPECT_NE(app->GetCursor(String(u"UI_CURSOR_HAND")), nullptr);
}

// The program's own drag-and-drop cursors, from its group-cursor resources 102 and 103: an arrow with its
// tip at the hot spot, and the dragged item beside it (a dotted frame to move, a plus to copy).
TEST_F(PanelApplicationTest, TheDragAndDropCursorsLoadFromTheProgramsResources) {
  VL::RCPtr<LApplication> app = App();
  const HCURSOR move = app->GetCursor(String(u"UI_CURSOR_DROP_MOVE"));
  const HCURSOR copy = app->GetCursor(String(u"UI_CURSOR_DROP_COPY"));
  ASSERT_NE(move, nullptr);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(move, copy);
  EXPECT_EQ(app->GetCursor(String(u"UI_CURSOR_DROP_MOVE")), move) << "a loaded cursor is shared";
  constexpr uint32_t kBlack = 0xFF000000u, kWhite = 0xFFFFFFFFu, kScreen = 0;
  for (HCURSOR cursor : {move, copy}) {
    const sim::CursorImage* image = sim::CursorImageOf(cursor);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->width, 32);
    ASSERT_EQ(image->height, 32);
    EXPECT_EQ(image->hotspot.x, 0);
    EXPECT_EQ(image->hotspot.y, 0);
    auto at = [image](int x, int y) { return image->pixels[static_cast<size_t>(y * 32 + x)]; };
    // The arrow's tip, its white inside, the screen beside and below it, and the item's frame corner.
    EXPECT_EQ(at(0, 0), kBlack);
    EXPECT_EQ(at(1, 3), kWhite);
    EXPECT_EQ(at(31, 0), kScreen);
    EXPECT_EQ(at(0, 31), kScreen);
    EXPECT_EQ(at(11, 18), kBlack);
  }
  // Inside the item: the screen shows through the moved frame; the copy's plus is drawn in black on white.
  EXPECT_EQ(sim::CursorImageOf(move)->pixels[22 * 32 + 16], kScreen);
  EXPECT_EQ(sim::CursorImageOf(copy)->pixels[22 * 32 + 16], kBlack);
  EXPECT_EQ(sim::CursorImageOf(copy)->pixels[19 * 32 + 12], kWhite);
  EXPECT_EQ(sim::CursorImageOf(LoadCursorW(nullptr, IDC_ARROW)), nullptr) << "the system's cursors have no image";
}

TEST_F(PanelApplicationTest, StartupRegistersThePanelsClassesAndStartsTheEngineWithoutALibrary) {
  test::SetLibraryRegistryValues(u"C:\\Nowhere", u"Halvern.dll");
  VL::RCPtr<LApplication> app = App();
  ASSERT_EQ(app->Startup(), S_OK);
  for (const char16_t* name : {u"ControlPanel.MainControl", u"ControlPanel.Panel.DriverStandardProperties",
                               u"ControlPanel.View.Device", u"ControlPanel.Panel.SampleRate",
                               u"ControlPanel.Panel.BufferSize"}) {
    VL::ControlCreateFunction create = nullptr;
    EXPECT_EQ(app->GetControlFactory()->GetControlCreateFunction(String(name), create), S_OK) << Narrow(std::u16string(name));
    EXPECT_NE(create, nullptr);
  }
  ASSERT_TRUE(app->GetEngine());
  EXPECT_EQ(LRootModuleEngine::GetRootModuleEngine(), app->GetEngine());
  EXPECT_TRUE(app->CanExit());
  app->Shutdown();
}

}  // namespace
