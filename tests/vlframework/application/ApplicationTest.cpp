// The framework application object on its host: start-up (global hot keys, the stored skin), the exit
// request, the notification pump, and the services it answers (version texts, folders, font, cursors,
// clock, window styles and placement).
#include <sim/Clock.h>
#include <sim/MessageBoxes.h>
#include <sim/Modules.h>
#include <sim/Win32Process.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "Application/ApplicationBase.h"
#include "Application/KeyNames.h"
#include "Controls/CancelArgs.h"
#include "Controls/Dialog.h"
#include "Controls/Scrollbar.h"
#include "Controls/StatusBar.h"
#include "Application/MFCFrameworkApp.h"
#include "Application/Version.h"
#include "ControlTestSupport.h"
#include "System/OSWindow.h"
#include "System/RootWindow.h"
#include "MachineFiles.h"
#include "Notification/NotificationCenterManager.h"
#include "Notification/NotificationNames.h"
#include "RootModuleEngine.h"

using VL::ConstRCPtr;
using VL::RCPtr;
using VL::WideString;

namespace {

constexpr const char16_t* kProgram = u"C:\\Program Files\\Ostrand\\AppTest\\AppTest.exe";
constexpr const char16_t* kSkinFolder = u"C:\\AppTestSkins";
constexpr const char16_t* kSettings = u"C:\\ProgramData\\AppTest\\UserSettings.ini";

// Two skins, the first with a font of its own; the application's global hot keys and a framework text.
constexpr const char kSkins[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Skins><Application Name="TestApp"/>
  <Skin Name="First" FontName="Arial" FontSize="11" FontStyle="1"/>
  <Skin Name="Second"/>
</Skins>)";
constexpr const char kNoSkins[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Skins><Application Name="TestApp"/></Skins>)";
// A main control of a fixed size with a status bar, a dialog, and a resizable tool panel.
constexpr const char kWindowSkins[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Skins><Application Name="TestApp"/>
  <Skin Name="Plain">
    <SubControl Class="Framework.Panel" Name="mainControl" XSizeAbs="400" YSizeAbs="300"
                XMinSizeAbs="400" YMinSizeAbs="300" XMaxSizeAbs="400" YMaxSizeAbs="300">
      <SubControl Class="Framework.StatusBar" Name="statusBar" XSizeAbs="400" YSizeAbs="20">
        <SubControl Class="Framework.Label" Name="label1" XSizeAbs="400" YSizeAbs="20"/>
      </SubControl>
    </SubControl>
    <SubControl Class="Test.Dialog" Name="dialog" XPositionAbs="30" YPositionAbs="40" XSizeAbs="200" YSizeAbs="100"
                XMinSizeAbs="200" YMinSizeAbs="100" XMaxSizeAbs="200" YMaxSizeAbs="100"/>
    <SubControl Class="Framework.Panel" Name="tool" XPositionAbs="10" YPositionAbs="20" XSizeAbs="150" YSizeAbs="80"/>
  </Skin>
  <Skin Name="Wide">
    <SubControl Class="Framework.Panel" Name="mainControl" XSizeAbs="500" YSizeAbs="300"/>
  </Skin>
</Skins>)";
constexpr const char kStrings[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Strings><Application Name="TestApp"/>
  <StringTable ID="|TestApp">
    <String ID="GHK.NID_TOGGLE"><Locale LCID="0x0009">Ctrl+VKEY_T</Locale></String>
    <String ID="LHK.NID_LOCAL"><Locale LCID="0x0009">VKEY_F3</Locale></String>
  </StringTable>
  <StringTable ID="Framework.StatusBar|label1">
    <String ID="LABEL"><Locale LCID="0x0009">Ready</Locale></String>
  </StringTable>
</Strings>)";
constexpr const char kFrameworkStrings[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Strings><StringTable ID="Framework">
  <String ID="EXCEPTION_ID"><Locale LCID="0x0009">Failure %s %d at 100%</Locale></String>
</StringTable></Strings>)";

RCPtr<VL::LControlFactory> LoadFactory(const char* skins) {
  vltest::MakeFile(std::u16string(kSkinFolder) + u"\\Skins.xml", skins);
  vltest::MakeFile(std::u16string(kSkinFolder) + u"\\StringTables.xml", kStrings);
  vltest::MakeFile(std::u16string(kSkinFolder) + u"\\FrameworkStrings.xml", kFrameworkStrings);
  RCPtr<VL::LControlFactory> factory = VL::LControlFactory::Create(WideString(u"TestApp"));
  EXPECT_EQ(factory->LoadDescriptors(WideString(kSkinFolder), 0x0409), 0) << factory->GetLastXMLError().ToNarrow().GetText();
  return factory;
}

class TestApp : public VL::LApplicationBase<TestApp> {
 public:
  // The host's way to make it.
  static RCPtr<TestApp> Create(const RCPtr<VL::LControlFactory>& factory, const ConstRCPtr<VL::LStringTable>&,
                               const WideString&) {
    return new TestApp(factory, true);
  }
  TestApp(const RCPtr<VL::LControlFactory>& factory, bool canExit)
      : LApplicationBase(factory, factory->GetFrameworkStringTable(), WideString(u"AppTest.exe -x")),
        canExit_(canExit) {}

  WideString GetSettingsVersion() override { return WideString(u"1_0_0"); }
  WideString GetMainControlName() override { return WideString(u"mainControl"); }
  int GetRendererType() override { return 1; }
  bool CanExit() override { return canExit_; }
  int GetSettingsFile(int index) override {
    if (index != 1) return 0;
    if (settings_ == 0) GetTollard()->OpenIniFile(WideString(kSettings), GetSettingsVersion(), WideString(u"AppTest"), &settings_);
    return settings_;
  }

 protected:
  ~TestApp() override = default;

 private:
  bool canExit_;
  int settings_ = 0;
};

// The panel's way with its engine: made at start-up, handed out while the application holds it.
class EngineApp : public TestApp {
 public:
  explicit EngineApp(const RCPtr<VL::LControlFactory>& factory) : TestApp(factory, true) {}
  HRESULT Startup() override {
    HRESULT result = TestApp::Startup();
    engine_ = LRootModuleEngine::Create();
    LRootModuleEngine::SetRootModuleEngine(engine_);
    return result;
  }
  const ConstRCPtr<LRootModuleEngine>& GetEngine() const { return engine_; }

 private:
  ~EngineApp() override { LRootModuleEngine::SetRootModuleEngine(nullptr); }
  ConstRCPtr<LRootModuleEngine> engine_;
};

}  // namespace

VL_CLASS_NAME(TestApp);
VL_CLASS_NAME(EngineApp);

namespace {

class ApplicationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(sim::SetProgramPath(kProgram));
    ASSERT_TRUE(sim::InstallModule(TOLLARD_FILE, u"C:\\Program Files\\Ostrand\\AppTest\\Tollard.dll"));
    vltest::MakeFolder(u"C:\\ProgramData\\AppTest");
  }
  void TearDown() override { DeleteFileW(kSettings); }

  // An application whose user settings hold `index` as "CurrentSkinIndex" (none: no value).
  static RCPtr<TestApp> App(const char* skins, const int* storedIndex = nullptr, bool canExit = true) {
    RCPtr<TestApp> app(new TestApp(LoadFactory(skins), canExit));
    if (storedIndex) app->GetTollard()->SetIniValueInt(app->GetSettingsFile(1), WideString(u"CurrentSkinIndex"), *storedIndex);
    return app;
  }
};

TEST_F(ApplicationTest, IsTheCurrentApplicationWhileItLives) {
  {
    RCPtr<TestApp> app = App(kSkins);
    EXPECT_EQ(VL::LFrameworkApp::GetInstance(), app.Get());
    EXPECT_EQ(VL::GetAppCursor(WideString(u"UI_CURSOR_HAND")), LoadCursorW(nullptr, IDC_HAND));
  }
  EXPECT_EQ(VL::LFrameworkApp::GetInstance(), nullptr);
  EXPECT_EQ(VL::GetAppCursor(WideString(u"UI_CURSOR_HAND")), nullptr);
}

TEST_F(ApplicationTest, StartupLoadsTheGlobalHotKeysAndTheStoredSkin) {
  RCPtr<TestApp> app = App(kSkins);
  ASSERT_EQ(app->Startup(), 0);
  EXPECT_TRUE(VL::LNotification::IsPoolEnabled());
  const VL::HotKeyTable& keys = app->GetGlobalHotKeyManager()->GetTable();
  EXPECT_EQ(keys.FindCommand(VL::ShortcutStringToKeyCode(WideString(u"Ctrl+VKEY_T"))), WideString(u"NID_TOGGLE"));
  EXPECT_FALSE(keys.HasCommand(WideString(u"NID_LOCAL")));
  // The framework's classes by their skin names, letter case included.
  VL::ControlCreateFunction create = nullptr;
  const VL::LControlFactory& factory = *app->GetControlFactory();
  for (const char16_t* name : {u"Framework.Panel", u"Framework.ScrollChannel", u"Framework.ComboSlider.DropDownPanel",
                               u"Framework.ToolTip", u"Framework.ScrollBar"})
    EXPECT_EQ(factory.GetControlCreateFunction(WideString(name), create), 0) << WideString(name).ToNarrow().GetText();
  EXPECT_EQ(create, &VL::CreateControl<VL::LScrollbar>);
  factory.GetControlCreateFunction(WideString(u"Framework.Panel"), create);
  VL::ControlCreateFunction channel = nullptr;
  factory.GetControlCreateFunction(WideString(u"Framework.ScrollChannel"), channel);
  EXPECT_EQ(create, channel);  // two names, one class
  EXPECT_THROW(factory.GetControlCreateFunction(WideString(u"framework.panel"), create), std::runtime_error);
  // No stored index: skin 0, whose font overrides the system's.
  EXPECT_EQ(app->GetControlFactory()->GetCurrentSkinIndex(), 0);
  ASSERT_TRUE(app->GetDefaultFontObject());
  EXPECT_EQ(app->GetDefaultFontObject()->GetName(), WideString(u"Arial"));
  EXPECT_EQ(app->GetDefaultFontObject()->GetSize(), 11.0f);
  EXPECT_EQ(app->GetDefaultFontObject()->GetStyle(), 1);
  EXPECT_EQ(app->Shutdown(), 0);
}

TEST_F(ApplicationTest, TheStoredSkinIndexIsKeptToASkin) {
  struct Row {
    const char* skins;
    int stored;
    int current;
  };
  const Row rows[] = {
      {kSkins, 1, 1},
      {kSkins, 5, 1},     // past the last skin: the last
      {kSkins, -1, 0},    // negative: the first
      {kNoSkins, 3, 0},   // no skins at all: 0, and the system's font
  };
  for (const Row& row : rows) {
    RCPtr<TestApp> app = App(row.skins, &row.stored);
    ASSERT_EQ(app->RunApplicationStartup(), 0);
    EXPECT_EQ(app->GetControlFactory()->GetCurrentSkinIndex(), row.current) << row.stored;
    EXPECT_EQ(app->GetCurrentSkinIndex(), row.current) << "stored back";
    ASSERT_TRUE(app->GetDefaultFontObject());
    app = nullptr;
    DeleteFileW(kSettings);
  }
  RCPtr<TestApp> app = App(kNoSkins);
  ASSERT_EQ(app->RunApplicationStartup(), 0);
  EXPECT_EQ(app->GetDefaultFontObject()->GetName(), WideString(u"DejaVu Sans"));
}

bool QuitPosted() {
  MSG message;
  bool quit = false;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) quit = quit || message.message == WM_QUIT;
  return quit;
}

TEST_F(ApplicationTest, TheExitRequestEndsTheLoopOnlyWhenTheApplicationMayExit) {
  for (bool canExit : {false, true}) {
    RCPtr<TestApp> app = App(kSkins, nullptr, canExit);
    ASSERT_EQ(app->Startup(), 0);
    QuitPosted();
    EXPECT_EQ(VL::GetDefaultNotificationCenter()->PostByName(VL::NID_APP_EXIT_REQ, nullptr), 0);
    app->ProcessNotifications(false);
    EXPECT_EQ(app->IsExitRequested(), canExit);
    EXPECT_EQ(QuitPosted(), canExit);
    app->Shutdown();
  }
}

TEST_F(ApplicationTest, ProcessNotificationsDrainsEveryCenter) {
  RCPtr<TestApp> app = App(kSkins);
  auto other = VL::LNotificationCenterManager::GetInstance()->GetCenter(WideString(u"other"));
  ASSERT_EQ(other->PostByName(VL::NID_IDLE, nullptr), 0);
  ASSERT_EQ(VL::GetDefaultNotificationCenter()->PostByName(VL::NID_IDLE, nullptr), 0);
  EXPECT_FALSE(app->ProcessNotifications(true));
  EXPECT_EQ(other->GetCount(), 0);
  EXPECT_EQ(VL::GetDefaultNotificationCenter()->GetCount(), 0);
}

}  // namespace

// A client of a window's queue that posts the notification again while it is delivered, so the queue
// keeps work after every pass.
class Reposter : public VL::LNotificationClient {
 public:
  explicit Reposter(VL::LRootWindow* window) : window_(window) {}
  int ReceiveNotification(const ConstRCPtr<VL::LNotificationDistributor>&,
                          const ConstRCPtr<VL::LNotification>& notification) override {
    ++received;
    window_->GetNotificationQueue()->PostByName(VL::GetNotificationName(notification->GetId()).GetText(), nullptr);
    return 0;
  }
  int received = 0;

 private:
  VL::LRootWindow* window_;
};

VL_CLASS_NAME(Reposter);

namespace {

TEST_F(ApplicationTest, RootWindowsAreServedAndClosedByTheApplication) {
  RCPtr<TestApp> app = App(kSkins);
  test::TestWindowServices services[3];
  RCPtr<VL::LRootWindow> windows[3];
  for (int i = 0; i < 3; ++i) {
    windows[i] = VL::LRootWindow::Create(&services[i]);
    EXPECT_EQ(app->AddRootWindow(windows[i].Get()), i);
  }
  EXPECT_EQ(app->AddRootWindow(windows[1].Get()), 1);  // listed once
  EXPECT_EQ(app->GetFirstRootWindow().Get(), windows[0].Get());

  // Only the middle window keeps work; the others' queues are drained in the same pass.
  RCPtr<Reposter> reposter(new Reposter(windows[1].Get()));
  reposter->RegisterNotification(windows[1]->GetQueueDistributor(), u"NID_TEST_AGAIN", 0);
  ASSERT_EQ(windows[1]->GetNotificationQueue()->PostByName(u"NID_TEST_AGAIN", nullptr), 0);
  ASSERT_EQ(windows[0]->GetNotificationQueue()->PostByName(u"NID_TEST_ONCE", nullptr), 0);
  ASSERT_EQ(windows[2]->GetNotificationQueue()->PostByName(u"NID_TEST_ONCE", nullptr), 0);
  EXPECT_TRUE(app->ProcessNotifications(false));
  EXPECT_EQ(reposter->received, 1);
  EXPECT_EQ(windows[0]->GetNotificationQueue()->GetCount(), 0);
  EXPECT_EQ(windows[2]->GetNotificationQueue()->GetCount(), 0);
  EXPECT_EQ(windows[1]->GetNotificationQueue()->GetCount(), 1);
  reposter->UnregisterAll();
  EXPECT_FALSE(app->ProcessNotifications(false));

  // The exit request closes every window but the main one, in the same pass: their system windows are
  // told to end with result 0.
  ASSERT_EQ(app->Startup(), 0);
  ASSERT_EQ(VL::GetDefaultNotificationCenter()->PostByName(VL::NID_APP_EXIT_REQ, nullptr), 0);
  app->ProcessNotifications(false);
  EXPECT_TRUE(app->IsExitRequested());
  EXPECT_TRUE(services[0].endModalResults.empty());
  EXPECT_EQ(services[1].endModalResults, std::vector<int>{0});
  EXPECT_EQ(services[2].endModalResults, std::vector<int>{0});
  for (auto& window : windows) EXPECT_FALSE(window->IsClosePending());
  QuitPosted();
  for (auto& window : windows) EXPECT_EQ(app->RemoveRootWindow(window.Get()), 0);
  EXPECT_EQ(app->RemoveRootWindow(windows[0].Get()), -1);
  app->Shutdown();
}

TEST_F(ApplicationTest, TheEngineIsTheOneTheRunningApplicationHolds) {
  EXPECT_FALSE(LRootModuleEngine::GetRootModuleEngine());
  {
    RCPtr<EngineApp> app(new EngineApp(LoadFactory(kSkins)));
    EXPECT_FALSE(LRootModuleEngine::GetRootModuleEngine());  // none before start-up
    ASSERT_EQ(app->Startup(), 0);
    ASSERT_TRUE(app->GetEngine());
    EXPECT_EQ(LRootModuleEngine::GetRootModuleEngine().Get(), app->GetEngine().Get());
    app->Shutdown();
  }
  EXPECT_FALSE(LRootModuleEngine::GetRootModuleEngine());
}

TEST_F(ApplicationTest, VersionTextsComeFromTheProgramsOwnBlock) {
  RCPtr<TestApp> app = App(kSkins);
  EXPECT_EQ(app->GetCompanyName(), WideString(u"Ostrand: Audio"));
  EXPECT_EQ(app->GetProductName(), WideString(u"Panel/Test"));
  EXPECT_EQ(app->GetApplicationName(), WideString(u"Panel/Test"));
  EXPECT_EQ(app->GetProductVersion(), WideString(u"1.2"));
  VL::Version version(nullptr);
  EXPECT_TRUE(version.GetValue("NoSuchValue").IsEmpty());
}

TEST_F(ApplicationTest, FoldersFollowTheTable) {
  RCPtr<TestApp> app = App(kSkins);
  EXPECT_EQ(app->GetFolder(0), WideString(u"C:\\Program Files\\Ostrand\\AppTest"));
  EXPECT_EQ(app->GetFolder(1), WideString(u"::"));
  WideString common = app->GetFolder(2);
  WideString local = app->GetFolder(3);
  // Company and product made valid file names, each folder made.
  EXPECT_GE(common.Find(WideString(u"\\Ostrand_ Audio\\Panel_Test")), 0) << common.ToNarrow().GetText();
  EXPECT_GE(local.Find(WideString(u"\\Ostrand_ Audio\\Panel_Test")), 0) << local.ToNarrow().GetText();
  EXPECT_FALSE(common == local);
  EXPECT_TRUE(vltest::IsFolder(common.GetText()));
  EXPECT_TRUE(vltest::IsFolder(local.GetText()));
  EXPECT_FALSE(app->GetFolder(4).IsEmpty());
  try {
    app->GetFolder(5);
    ADD_FAILURE() << "no exception";
  } catch (const std::out_of_range& error) {
    EXPECT_STREQ(error.what(),
                 "Out of Range : Unknown Path ID. : VL::MFCFrameworkApp<class LApplication>::GetFolder : "
                 "vlframework/include/../Application/ApplicationBaseWin : Line 572");
  }
}

TEST_F(ApplicationTest, ErrorTextsSubstituteOnlyTheCode) {
  // Without an application: the built-in text.
  EXPECT_EQ(VL::Version::GetErrorText(902),
            WideString(u"The application encountered problems during startup and will now close.  (Error code = 902)"));
  // The table's text is no format: only "%d" takes the code, other "%" stay as they are.
  RCPtr<TestApp> app = App(kSkins);
  EXPECT_EQ(VL::Version::GetErrorText(900), WideString(u"Failure %s 900 at 100%"));
}

TEST_F(ApplicationTest, ServicesAnswerFromTheSystem) {
  RCPtr<TestApp> app = App(kSkins);
  struct Row {
    const char16_t* name;
    LPCWSTR cursor;
  };
  const Row cursors[] = {
      {u"UI_CURSOR_ARROW", IDC_ARROW},   {u"UI_CURSOR_NO_DROP", IDC_NO},       {u"UI_CURSOR_WAIT", IDC_WAIT},
      {u"UI_CURSOR_SIZE_NESW", IDC_SIZENESW}, {u"UI_CURSOR_HELP", IDC_HELP},
      {u"UI_CURSOR_SPLIT_H", IDC_ARROW}, {u"ui_cursor_hand", IDC_ARROW},      // whole names, case included
  };
  for (const Row& row : cursors)
    EXPECT_EQ(app->GetCursor(WideString(row.name)), LoadCursorW(nullptr, row.cursor)) << WideString(row.name).ToNarrow().GetText();

  WideString face;
  float size = -1;
  int32_t style = -1;
  ASSERT_EQ(app->GetDefaultFont(face, size, style), 0);
  EXPECT_EQ(face, WideString(u"DejaVu Sans"));
  EXPECT_EQ(size, 9.0f);  // 12 pixels at 96 dots per inch
  EXPECT_EQ(style, 0);

  RECT area{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  EXPECT_EQ(app->GetWorkArea(), (VL::RectT<LONG>{area.left, area.top, area.right - area.left, area.bottom - area.top}));
  int32_t fields[8] = {};
  EXPECT_EQ(app->GetSystemTime(fields), 0);
  EXPECT_GE(fields[0], 2024);
  EXPECT_EQ(app->OnPowerBroadcast(0, 0), 1);
  EXPECT_EQ(app->GetTickCount(), timeGetTime());
}

TEST_F(ApplicationTest, ElapsedSecondsAdvanceAcrossTheClockWrap) {
  sim::ManualClockScope manual;
  RCPtr<TestApp> app = App(kSkins);
  sim::AdvanceClock(1500 * sim::kTicksPerMillisecond);
  EXPECT_DOUBLE_EQ(app->GetElapsedSeconds(), 1.5);
  sim::AdvanceClock(1500 * sim::kTicksPerMillisecond);
  EXPECT_DOUBLE_EQ(app->GetElapsedSeconds(), 3.0);
  // Up to 250 ms before the millisecond count wraps, in steps the clock's difference can tell.
  uint32_t now = timeGetTime();
  uint64_t toWrap = (uint64_t{1} << 32) - now - 250;
  double expected = 3.0;
  while (toWrap > 0) {
    uint64_t step = std::min<uint64_t>(toWrap, uint64_t{1} << 30);
    sim::AdvanceClock(static_cast<sim::Ticks>(step) * sim::kTicksPerMillisecond);
    expected += step / 1000.0;
    toWrap -= step;
    EXPECT_NEAR(app->GetElapsedSeconds(), expected, 1e-6);
  }
  EXPECT_EQ(timeGetTime(), 0xFFFFFFFFu - 249);
  sim::AdvanceClock(500 * sim::kTicksPerMillisecond);
  EXPECT_LT(timeGetTime(), 500u);
  EXPECT_NEAR(app->GetElapsedSeconds(), expected + 0.5, 1e-6);
}

TEST(Version, ChoosesTheUsersLanguageThenTheSystemsThenEnglish) {
  using T = VL::Version::Translation;
  const T germanAndEnglish[] = {{0x0407, 1252}, {0x0409, 1200}};
  const T italian[] = {{0x0410, 1200}};
  struct Row {
    const T* table;
    size_t count;
    LANGID user;
    LANGID system;
    WORD chosen;
  };
  const Row rows[] = {
      {germanAndEnglish, 2, 0x0C07, 0x0409, 0x0407},  // German (Austria) matches German by primary language
      {germanAndEnglish, 2, 0x0411, 0x0411, 0x0409},  // Japanese: no match, English
      {germanAndEnglish, 2, 0x0411, 0x0807, 0x0407},  // the system's language before English
      {italian, 1, 0x0411, 0x0411, 0x0410},           // no match and no English: the first
  };
  for (const Row& row : rows)
    EXPECT_EQ(VL::Version::ChooseTranslation(row.table, row.count, row.user, row.system)->language, row.chosen)
        << std::hex << row.user;
  EXPECT_EQ(VL::Version::ChooseTranslation(italian, 0, 0x0409, 0x0409), nullptr);
}

TEST(WindowStyle, FollowsTheSizeRules) {
  struct Limits {
    bool control;
    float relative;
    double absolute;
  };
  struct Row {
    Limits xMin, xMax, yMin, yMax;
    DWORD style;
  };
  const Limits self0{false, 0, 0};
  const Row rows[] = {
      {{false, 0, 400}, {false, 0, 400}, {false, 0, 300}, {false, 0, 300}, 0x00CA0000},  // fixed 400 x 300
      {self0, self0, self0, self0, 0x00CF0000},                                          // unlimited
      {self0, {false, 0, 800}, self0, self0, 0x00CE0000},                                // a maximum width
      {{false, 0, 400}, {false, 0, 800}, self0, self0, 0x00CE0000},                      // min below max
      {{true, 1, 0}, {true, 1, 0}, {true, 1, 0}, {true, 1, 0}, 0x00CA0000},              // every limit names a control
  };
  for (const Row& row : rows) {
    RCPtr<VL::LLayoutDescriptor> layout = VL::LLayoutDescriptor::Create();
    auto set = [](VL::LLayoutLimit& limit, const Limits& value) {
      limit.relativeToControl = value.control;
      limit.relative = value.relative;
      limit.absolute = value.absolute;
    };
    set(layout->xMinimum, row.xMin);
    set(layout->xMaximum, row.xMax);
    set(layout->yMinimum, row.yMin);
    set(layout->yMaximum, row.yMax);
    EXPECT_EQ(VL::LApplicationBaseWin::GetWindowStyle(*layout), row.style) << std::hex << row.style;
  }
}

TEST(WindowPlacement, IsKeptOnTheDesktop) {
  const RECT desktop{0, 0, 1024, 768};
  struct Row {
    RECT window;
    RECT kept;
  };
  const Row rows[] = {
      {{10, 20, 410, 320}, {10, 20, 410, 320}},        // on the desktop: unchanged
      {{-50, 20, 350, 320}, {0, 20, 400, 320}},        // a negative left edge moves to 0, keeping the width
      {{100, -10, 500, 290}, {100, 0, 500, 300}},
      {{0, 0, 1500, 300}, {0, 0, 1024, 300}},          // wider than the desktop: cut to its width
      {{900, 700, 1200, 900}, {724, 568, 1024, 768}},  // beyond the far edges: moved back onto it
      {{-2000, -2000, 3000, 3000}, {0, 0, 1024, 768}},
  };
  for (const Row& row : rows) {
    RECT kept = VL::LApplicationBaseWin::ClampToDesktop(row.window, desktop);
    EXPECT_EQ(kept.left, row.kept.left);
    EXPECT_EQ(kept.top, row.kept.top);
    EXPECT_EQ(kept.right, row.kept.right);
    EXPECT_EQ(kept.bottom, row.kept.bottom);
  }
}

// The command line arrives upper-cased, so the options match in any case and a host name is upper case.
TEST(DebugOptions, ConsoleOrUdpTargetFromTheCommandLine) {
  struct Row {
    const char* commandLine;
    bool openConsole;
    bool setTarget;
    int port;
    const char* host;
  };
  const Row rows[] = {
      {"PANEL.EXE", false, false, 0, ""},
      {"PANEL.EXE -DEBUG_CONSOLE", true, false, 0, ""},
      {"PANEL.EXE -DEBUG_CONSOLE:9000", false, true, 9000, ""},
      {"PANEL.EXE -DEBUG_CONSOLE:9000:LOGHOST -X", false, true, 9000, "LOGHOST"},
      // A ":" behind the blank still ends the port; the host is then none.
      {"PANEL.EXE -DEBUG_CONSOLE:9000 -A:B", false, true, 9000, ""},
      // One character or none before the end of the port: nothing set, and no console either.
      {"PANEL.EXE -DEBUG_CONSOLE:9", false, false, 0, ""},
      {"PANEL.EXE -DEBUG_CONSOLE:", false, false, 0, ""},
      {"PANEL.EXE -DEBUG_CONSOLE:9:HOST", false, false, 0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.commandLine);
    VL::MFCFrameworkAppBase::DebugOptions options = VL::MFCFrameworkAppBase::ReadDebugOptions(row.commandLine);
    EXPECT_EQ(options.openConsole, row.openConsole);
    EXPECT_EQ(options.setTarget, row.setTarget);
    EXPECT_EQ(options.port, row.port);
    EXPECT_EQ(options.host, row.host);
  }
}

// ---- further root windows ----

// A dialog that does one thing at its first idle pass, from inside the modal run.
class IdleDialog : public VL::LDialog {
 public:
  IdleDialog(const ConstRCPtr<VL::LControl>& parent, const String& name) : LDialog(parent, name) {}
  std::function<void(IdleDialog&)> atIdle;

 protected:
  int OnIdleHook() override {
    if (std::function<void(IdleDialog&)> action = std::move(atIdle)) {
      atIdle = nullptr;
      ReleaseIdleRequest();
      action(*this);
    }
    return 0;
  }
};

}  // namespace

VL_CLASS_NAME(IdleDialog);

namespace {

// The application with its main window made from the skin, as the host makes it; MFC's application object
// runs the modal loops.
class RootWindowsTest : public ApplicationTest {
 protected:
  void SetUp() override {
    host = std::make_unique<CWinApp>(u"RootWindowsTest");
    RCPtr<VL::LControlFactory> factory = LoadFactory(kWindowSkins);
    factory->RegisterControlClass(WideString(u"Test.Dialog"), &VL::CreateControl<IdleDialog>);
    app = new TestApp(factory, true);
    ASSERT_EQ(app->Startup(), 0);
  }
  void TearDown() override {
    if (VL::LRootWindow* main = app->GetRootWindow(0))
      SendMessageW(static_cast<HWND>(main->GetOSServices()->GetNativeHandle()), WM_CLOSE, 0, 0);
    app->Shutdown();
    app = nullptr;
    // The main window's end posted the quit message: the next test's loops start afresh.
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
    host = nullptr;
    ApplicationTest::TearDown();
  }
  void OpenMainWindow() {
    ASSERT_EQ(app->CreateMainWindow(1), 0);
    ASSERT_EQ(app->GetRootWindowCount(), 1);
    ASSERT_EQ(RCPtr<VL::LRootWindow>(app->GetRootWindow(0))->SetRootControlByName(WideString(u"mainControl")), 0);
    MainWindow().ShowWindow(SW_SHOW);
  }
  CWnd& MainWindow() { return *dynamic_cast<VL::OSWindow*>(app->GetRootWindow(0)->GetOSServices()); }
  RCPtr<IdleDialog> MakeDialog() {
    RCPtr<IdleDialog> dialog(app->GetControlFactory()->CreateControl(WideString(u"dialog"), nullptr));
    EXPECT_EQ(dialog->RequestIdle(), 0);
    return dialog;
  }
  static HWND WindowOf(const VL::LControl& control) {
    return static_cast<HWND>(control.GetRootWindowSlot()->GetOSServices()->GetNativeHandle());
  }

  std::unique_ptr<CWinApp> host;
  RCPtr<TestApp> app;
};

TEST_F(RootWindowsTest, TheMainWindowIsMadeFromTheMainControlsDescriptor) {
  OpenMainWindow();
  CWnd& main = MainWindow();
  EXPECT_EQ(main.GetStyle() & 0x00CF0000u, VL::LApplicationBaseWin::kFixedStyle);
  RECT rect{};
  main.GetWindowRect(&rect);
  EXPECT_EQ(rect.right - rect.left, 400);
  EXPECT_EQ(rect.bottom - rect.top, 300);
  WCHAR className[80] = {};
  GetClassNameW(main.GetSafeHwnd(), className, 80);
  EXPECT_EQ(std::u16string(className), std::u16string(VL::MFCFrameworkAppBase::GetWindowClassName()));
  // Fonts and texts measure with the main window's renderer.
  EXPECT_TRUE(app->GetRootWindowObject());
  EXPECT_EQ(app->GetRootWindowObject().Get(), app->GetRootWindow(0)->GetRenderer().Get());
  EXPECT_EQ(app->GetActiveRootWindow().Get(), app->GetRootWindow(0)) << "shown, so active";
}

TEST_F(RootWindowsTest, NoMainControlDescriptorIsARuntimeError) {
  RCPtr<TestApp> other(new TestApp(LoadFactory(kSkins), true));
  EXPECT_THROW(other->CreateMainWindow(1), std::runtime_error);
  EXPECT_EQ(other->GetRootWindowCount(), 0);
}

// Without a window to own it a further window is refused, and nothing of it is left behind.
TEST_F(RootWindowsTest, AWindowWithoutAnOwnerIsRefused) {
  RCPtr<IdleDialog> dialog = MakeDialog();
  EXPECT_EQ(app->RunModalWindow(dialog, true), E_FAIL);
  EXPECT_EQ(app->OpenWindow(dialog, true, false, false), E_FAIL);
  EXPECT_EQ(app->GetRootWindowCount(), 0);
  EXPECT_EQ(FindWindowW(nullptr, dialog->GetText().GetText()), nullptr);
}

// The modal run ends with the result the dialog closes with: its own, the system close's 2, or a later
// one when a handler kept the dialog open.
TEST_F(RootWindowsTest, AModalDialogRunEndsWithTheResultItClosesWith) {
  OpenMainWindow();
  struct Row {
    const char* what;
    bool cancelSystemClose;
    int expected;
  };
  const Row rows[] = {{"closed with 5", false, 5}, {"system close", false, 2}, {"system close cancelled", true, 7}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    RCPtr<IdleDialog> dialog = MakeDialog();
    RCPtr<test::NotificationLog> log = test::NotificationLog::Create();
    log->Listen(dialog, {VL::NID_DIALOG_CLOSING, VL::NID_DIALOG_CLOSED});
    log->onReceive = [&](const ConstRCPtr<VL::LNotification>& notification) {
      auto* args = dynamic_cast<VL::LCancelArgs*>(const_cast<VL::LRefCountedObject*>(notification->GetParameter().Get()));
      if (args != nullptr && row.cancelSystemClose && dialog->GetResult() == 2) args->cancel = 1;
    };
    bool ownerDisabled = false;
    dialog->atIdle = [&](IdleDialog& self) {
      ownerDisabled = !MainWindow().IsWindowEnabled();
      EXPECT_EQ(app->GetRootWindowCount(), 2);
      EXPECT_NE(GetWindowLongW(WindowOf(self), GWL_EXSTYLE) & WS_EX_DLGMODALFRAME, 0);
      if (row.expected == 5) {
        self.Close(5);
        return;
      }
      SendMessageW(WindowOf(self), WM_SYSCOMMAND, SC_CLOSE, 0);
      if (row.cancelSystemClose) self.Close(7);
    };
    EXPECT_EQ(app->RunModalWindow(dialog, true), row.expected);
    EXPECT_TRUE(ownerDisabled) << "the owner waits while the dialog runs";
    EXPECT_TRUE(MainWindow().IsWindowEnabled());
    EXPECT_EQ(app->GetRootWindowCount(), 1) << "the dialog's window went";
    EXPECT_EQ(log->Count(VL::NID_DIALOG_CLOSED), 1);
    log->onReceive = nullptr;
  }
}

TEST_F(RootWindowsTest, AModelessWindowShowsTheControlWhereItLiesInItsOwner) {
  OpenMainWindow();
  ConstRCPtr<VL::LControl> tool = app->GetControlFactory()->CreateControl(WideString(u"tool"), nullptr);
  ASSERT_TRUE(tool);
  const VL::RectT<double> frame = tool->GetFrame();
  ASSERT_EQ(app->OpenWindow(tool, true, true, true), 1);
  VL::LRootWindow* window = app->GetRootWindow(1);
  EXPECT_EQ(window->GetRootControl().Get(), tool.Get());
  EXPECT_EQ(window->GetRenderer().Get(), app->GetRootWindow(0)->GetRenderer().Get()) << "the owner's renderer";
  HWND handle = static_cast<HWND>(window->GetOSServices()->GetNativeHandle());
  // A popup with caption, system menu, both boxes and, as its size rules allow, a thick frame.
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(handle, GWL_STYLE)) & 0x80CF0000u, 0x80CF0000u);
  EXPECT_EQ(GetWindowLongW(handle, GWL_EXSTYLE) & WS_EX_DLGMODALFRAME, 0);
  // The control's frame in the owner's client area, on the screen, is the new window's client area.
  POINT origin{static_cast<LONG>(frame.x), static_cast<LONG>(frame.y)};
  ClientToScreen(static_cast<HWND>(app->GetRootWindow(0)->GetOSServices()->GetNativeHandle()), &origin);
  POINT client{0, 0};
  ClientToScreen(handle, &client);
  EXPECT_EQ(client.x, origin.x);
  EXPECT_EQ(client.y, origin.y);
  SendMessageW(handle, WM_CLOSE, 0, 0);
  EXPECT_EQ(app->GetRootWindowCount(), 1);
}

// With its main window the application's boxes have an owner, and the pointer and buttons come from the
// active window.
TEST_F(RootWindowsTest, BoxesAndThePointerFollowTheActiveWindow) {
  {
    sim::MessageBoxCapture boxes(IDOK);
    app->MessageBox(WideString(u"before"), WideString(u"T"), MB_OK);
    OpenMainWindow();
    app->MessageBox(WideString(u"after"), WideString(u"T"), MB_OK);
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[0].owner, nullptr) << "no main window yet";
    EXPECT_EQ(boxes.Boxes()[1].owner, MainWindow().GetSafeHwnd());
  }
  ASSERT_TRUE(app->GetActiveRootWindow());
  ASSERT_TRUE(SetCursorPos(123, 234));
  VL::PointT<LONG> cursor = app->GetCursorPos();
  EXPECT_EQ(cursor.x, 123);
  EXPECT_EQ(cursor.y, 234);
  EXPECT_EQ(app->GetMouseButtons(), 0);
}

// Messages go to the registered status bar, at once or at the next idle pass, and its own text comes back.
TEST_F(RootWindowsTest, StatusMessagesShowOnTheRegisteredStatusBar) {
  EXPECT_EQ(app->ShowStatusMessage(WideString(u"Busy"), true), E_FAIL) << "no window";
  OpenMainWindow();
  EXPECT_EQ(app->ShowStatusMessage(WideString(u"Busy"), true), E_FAIL) << "no status bar";
  const ConstRCPtr<VL::LControl>& main = app->GetRootWindow(0)->GetRootControl();
  ConstRCPtr<VL::LStatusBar> bar(main->FindChildByName(WideString(u"statusBar")));
  ASSERT_TRUE(bar);
  VL::LFrameworkApp::SetStatusBar(bar);
  const VL::LControl& label = *bar->FindChildByName(WideString(u"label1"));
  EXPECT_EQ(label.GetText(), WideString(u"Ready"));
  EXPECT_EQ(app->ShowStatusMessage(WideString(u"Busy"), true), 0);
  EXPECT_EQ(label.GetText(), WideString(u"Busy"));
  EXPECT_EQ(app->ShowStatusMessage(WideString(u"Later"), false), 0);
  EXPECT_EQ(label.GetText(), WideString(u"Busy")) << "shown at the next idle pass";
  app->ProcessNotifications(true);
  EXPECT_EQ(label.GetText(), WideString(u"Later"));
  EXPECT_EQ(app->RefreshStatusText(true), 0);
  EXPECT_EQ(label.GetText(), WideString(u"Ready"));
  VL::LFrameworkApp::SetStatusBar(nullptr);
}

// A skin chosen while windows are open reaches their root controls, and the choice is stored.
TEST_F(RootWindowsTest, AnotherSkinIsAppliedToTheOpenWindows) {
  OpenMainWindow();
  const VL::LControl* main = app->GetRootWindow(0)->GetRootControl().Get();
  ASSERT_EQ(main->GetDescriptor()->layout->xSize.absolute, 400);
  ASSERT_EQ(app->SetSkin(1), 0);
  EXPECT_EQ(app->GetRootWindow(0)->GetRootControl().Get(), main) << "the same control, re-read";
  EXPECT_EQ(main->GetDescriptor().Get(), app->GetControlFactory()->FindControlDescriptor(WideString(u"mainControl")).Get());
  EXPECT_EQ(main->GetDescriptor()->layout->xSize.absolute, 500);
  EXPECT_EQ(app->GetCurrentSkinIndex(), 1);
  EXPECT_EQ(app->ShowStatusMessage(WideString(u"Ready"), true), E_FAIL) << "no status bar";
}

// ---- the host's idle pump ----

RCPtr<TestApp>& IdleApplication() {
  static RCPtr<TestApp> application;
  return application;
}

// While work remains the first two passes of a series ask for more, the third does not; once the exit was
// asked for, or without an application, no pass runs at all.
TEST_F(ApplicationTest, TheIdlePumpAsksForAtMostTwoPassesWhileWorkRemains) {
  VL::MFCFrameworkApp<TestApp> host(&IdleApplication);
  EXPECT_FALSE(host.OnIdle(0)) << "no application";
  IdleApplication() = App(kSkins);
  ASSERT_EQ(IdleApplication()->Startup(), 0);
  // A notification that posts itself again whenever it arrives: the queue never runs dry.
  RCPtr<test::NotificationLog> again = test::NotificationLog::Create();
  const RCPtr<VL::LNotificationCenter>& center = VL::GetDefaultNotificationCenter();
  again->Listen(center, u"NID_TEST_AGAIN");
  again->onReceive = [&](const ConstRCPtr<VL::LNotification>&) { center->PostByName(u"NID_TEST_AGAIN", nullptr); };
  center->PostByName(u"NID_TEST_AGAIN", nullptr);
  EXPECT_TRUE(host.OnIdle(0));
  EXPECT_TRUE(host.OnIdle(1));
  EXPECT_FALSE(host.OnIdle(2));
  const int delivered = again->Count(u"NID_TEST_AGAIN");
  EXPECT_EQ(delivered, 3) << "every pass pumped";
  center->PostByName(VL::NID_APP_EXIT_REQ, nullptr);
  host.OnIdle(0);
  ASSERT_TRUE(IdleApplication()->IsExitRequested());
  EXPECT_FALSE(host.OnIdle(0));
  EXPECT_EQ(again->Count(u"NID_TEST_AGAIN"), delivered + 1) << "no pass after the exit request";
  again->onReceive = nullptr;
  IdleApplication()->Shutdown();
  IdleApplication() = nullptr;
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
  }
}

// ---- the host's splash window ----

// A host whose splash image is the program's own picture.
class SplashHost : public VL::MFCFrameworkApp<TestApp> {
 public:
  SplashHost() : MFCFrameworkApp(&IdleApplication) {}
  WideString GetSplashImagePath() override { return image ? WideString(u"::Tarvix.png") : WideString(); }
  bool image = true;
};

TEST(HostSplash, ShowsOnceWhenThereIsAnImageAndHidesForGood) {
  // The splash's start waits a few seconds for its thread; on the manual clock a busy machine cannot outlast them.
  sim::ManualClockScope manual;
  SplashHost host;
  EXPECT_EQ(host.MFCFrameworkAppBase::GetSplashImagePath(), WideString()) << "the resources are no folder";
  host.image = false;
  host.ShowSplash();
  EXPECT_EQ(FindWindowW(u"SplashWnd", nullptr), nullptr);
  host.image = true;
  host.ShowSplash();
  HWND splash = FindWindowW(u"SplashWnd", nullptr);
  ASSERT_NE(splash, nullptr);
  EXPECT_TRUE(IsWindowVisible(splash));
  host.ShowSplash();
  EXPECT_EQ(FindWindowW(u"SplashWnd", nullptr), splash) << "no second splash";
  host.HideSplash();
  EXPECT_EQ(FindWindowW(u"SplashWnd", nullptr), nullptr);
  host.HideSplash();
}

}  // namespace
