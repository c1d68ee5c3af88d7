// The program's host from its entry to its exit code. The host is the process's one application object
// and a run ends the process, so each run is a process of its own: the test program starts itself with a
// scenario in its environment, the child runs wWinMain as the program would, writes what it saw into a
// report file of the machine and exits with wWinMain's answer.
#include <sim/MessageBoxes.h>
#include <sim/Modules.h>
#include <sim/Ole.h>
#include <sim/TimePeriods.h>
#include <sim/Win32Process.h>
#include <unistd.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Application/ApplicationBase.h"
#include "Application/MFCFrameworkApp.h"
#include "ControlBase/Control.h"
#include "System/RootWindow.h"
#include "MachineFiles.h"
#include "SecondProcess.h"
#include "Notification/NotificationCenterManager.h"
#include "Notification/NotificationNames.h"

using VL::RCPtr;
using VL::WideString;

namespace startup_test {

constexpr char kScenarioVariable[] = "VL_STARTUP_SCENARIO";
constexpr char16_t kProgram[] = u"C:\\Program Files\\Ostrand\\Startup\\StartupTest.exe";
// The start-up results the application's Startup answers for "-startup-fails" and "-startup-quiet".
constexpr HRESULT kQuietResult = static_cast<HRESULT>(0x8000A010);

bool g_shutdown = false;
// What the run saw, written into the child's report.
std::ostringstream g_seen;

std::string Utf8(const WideString& text) { return text.ToNarrow().GetText(); }

void PostExitRequest() { VL::GetDefaultNotificationCenter()->PostByName(VL::NID_APP_EXIT_REQ, nullptr); }

bool HasOption(const WideString& commandLine, const char16_t* option) { return commandLine.Find(WideString(option)) >= 0; }

// The program's application: the framework's, with start-up results chosen by its command line.
class StartupApp : public VL::LApplicationBase<StartupApp> {
 public:
  static RCPtr<StartupApp> Create(const RCPtr<VL::LControlFactory>& factory,
                                  const VL::ConstRCPtr<VL::LStringTable>& frameworkStrings,
                                  const WideString& commandLine) {
    return new StartupApp(factory, frameworkStrings, commandLine);
  }

  WideString GetSettingsVersion() override { return WideString(u"1_0_0"); }
  // "-broken-main-control": a main control whose class nobody registered.
  WideString GetMainControlName() override {
    return WideString(HasOption(WideString(GetCommandLine()), u"-broken-main-control") ? u"brokenControl" : u"mainControl");
  }
  int GetSettingsFile(int) override { return 0; }
  int GetRendererType() override { return 1; }
  bool CanExit() override { return true; }

  HRESULT Startup() override {
    HRESULT result = LApplicationBase::Startup();
    WideString line(GetCommandLine());
    if (HasOption(line, u"-startup-fails")) return E_FAIL;
    if (HasOption(line, u"-startup-quiet")) return kQuietResult;
    return result;
  }
  // The main window's title as it is made, before its root control brings its own text.
  HRESULT CreateMainWindow(int rendererType) override {
    HRESULT result = LApplicationBase::CreateMainWindow(rendererType);
    if (CWnd* window = AfxGetMainWnd()) {
      WCHAR text[64] = {};
      GetWindowTextW(window->GetSafeHwnd(), text, 64);
      g_seen << "title=" << Utf8(WideString(text)) << "\n";
    }
    return result;
  }
  // "-quit": the run ends as soon as it runs.
  int ProcessCommandLineAfterStartup(const WideString& commandLine) override {
    if (HasOption(commandLine, u"-quit")) PostExitRequest();
    return 0;
  }
  // The main window as the loop starts.
  void OnBeforeMessageLoop() override {
    g_seen << "rootWindows=" << GetRootWindowCount() << "\n";
    VL::LRootWindow* main = GetRootWindow(0);
    if (main && main->GetRootControl()) g_seen << "mainControl=" << Utf8(main->GetRootControl()->GetName()) << "\n";
    CWnd* window = AfxGetMainWnd();
    if (window == nullptr) return;
    RECT frame{};
    window->GetWindowRect(&frame);
    WCHAR className[80] = {};
    GetClassNameW(window->GetSafeHwnd(), className, 80);
    g_seen << "class=" << Utf8(WideString(className)) << "\n"
           << "style=" << std::hex << (window->GetStyle() & 0x00CF0000u) << std::dec << "\n"
           << "window=" << frame.right - frame.left << "x" << frame.bottom - frame.top << "\n"
           << "rect=" << frame.left << "," << frame.top << "," << frame.right << "," << frame.bottom << "\n"
           << "visible=" << (window->IsWindowVisible() ? 1 : 0) << "\n";
  }
  // The running instance ends once another start handed it its command line.
  int OnCommandLineFromOtherInstance(const WideString& commandLine) override {
    g_seen << "forwarded=" << Utf8(commandLine) << "\n";
    PostExitRequest();
    return 0;
  }
  HRESULT Shutdown() override {
    g_shutdown = true;
    return LApplicationBase::Shutdown();
  }

 private:
  StartupApp(const RCPtr<VL::LControlFactory>& factory, const VL::ConstRCPtr<VL::LStringTable>& frameworkStrings,
             const WideString& commandLine)
      : LApplicationBase(factory, frameworkStrings, commandLine) {}
  ~StartupApp() override = default;
};

}  // namespace startup_test

VL_CLASS_NAME(startup_test::StartupApp);
VL_FRAMEWORK_APPLICATION(startup_test::StartupApp);

namespace startup_test {
namespace {

struct Scenario {
  const char* name;
  const char16_t* arguments;  // after the program's name
};
const Scenario kScenarios[] = {
    {"second", u"-open \"Gr\u00fc\u00dfe.txt\""},
    {"ole", u""},
    {"descriptors", u""},
    {"startup-fails", u"-startup-fails"},
    {"startup-quiet", u"-startup-quiet"},
    {"main-control-fails", u"-broken-main-control"},
    {"run", u"-quit"},
    {"placed", u"-quit"},
    {"first", u""},
};

const Scenario* FindScenario(const std::string& name) {
  for (const Scenario& scenario : kScenarios)
    if (name == scenario.name) return &scenario;
  return nullptr;
}

std::u16string CommandLineOf(const Scenario& scenario) {
  std::u16string line = u"\"" + std::u16string(kProgram) + u"\"";
  if (scenario.arguments[0] != 0) line += u" " + std::u16string(scenario.arguments);
  return line;
}

std::u16string ReportPath(const std::string& scenario) {
  return u"C:\\StartupReport-" + std::u16string(scenario.begin(), scenario.end()) + u".txt";
}

// ---- the child's part ----

int RunChild(const Scenario& scenario) {
  sim::SetProgramPath(kProgram);
  sim::InstallModule(TOLLARD_FILE, u"C:\\Program Files\\Ostrand\\Startup\\Tollard.dll");
  std::u16string line = CommandLineOf(scenario);
  sim::SetCommandLine(line);
  HINSTANCE instance = GetModuleHandleW(nullptr);
  // A module without the program's documents stands for a program whose skins cannot be read.
  if (std::string(scenario.name) == "descriptors") instance = LoadLibraryW(u"Tollard.dll");
  if (std::string(scenario.name) == "ole") sim::SetOleInitializeResult(E_FAIL);

  int exitCode = 0;
  std::ostringstream report;
  {
    sim::MessageBoxCapture boxes(IDOK);
    std::u16string arguments(scenario.arguments);
    exitCode = wWinMain(instance, nullptr, arguments.data(), SW_SHOWDEFAULT);
    for (const sim::MessageBoxRecord& box : boxes.Boxes())
      report << "box=" << Utf8(box.caption.c_str()) << "|" << Utf8(box.text.c_str()) << "|" << box.type << "|"
             << (box.owner == nullptr ? "no owner" : "owner") << "\n";
  }
  report << "exit=" << exitCode << "\n";
  report << "shutdown=" << (g_shutdown ? 1 : 0) << "\n";
  report << "periods=" << sim::OutstandingTimePeriods() << "\n";
  report << "application=" << (GetFrameworkApplication() ? "held" : "released") << "\n";
  LPBYTE placement = nullptr;
  UINT bytes = 0;
  if (AfxGetApp()->GetProfileBinary(VL::MFCFrameworkAppBase::GetWindowClassName(), u"WP", &placement, &bytes)) {
    report << "placement=" << bytes << "\n";
    delete[] placement;
  }
  report << g_seen.str();
  vltest::MakeFile(ReportPath(scenario.name), report.str());
  return exitCode;
}

TEST(StartupChild, Run) {
  const char* name = std::getenv(kScenarioVariable);
  if (name == nullptr) GTEST_SKIP() << "a child's part";
  const Scenario* scenario = FindScenario(name);
  std::exit(scenario != nullptr ? RunChild(*scenario) : 99);
}

// ---- the parent's part ----

struct Report {
  int processExit = -1000;
  std::vector<std::string> boxes;
  std::map<std::string, std::string> values;
};

// Waits for the child, answering this thread's messages meanwhile (the child may send some), and reads
// its report.
Report WaitForScenario(pid_t child, const char* scenario) {
  Report report;
  report.processExit = vltest::PumpUntilExit(child);
  std::istringstream lines(vltest::ReadFile(ReportPath(scenario)));
  for (std::string line; std::getline(lines, line);) {
    size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string key = line.substr(0, equals);
    if (key == "box") report.boxes.push_back(line.substr(equals + 1));
    else report.values[key] = line.substr(equals + 1);
  }
  return report;
}

pid_t StartChild(const char* scenario) {
  return vltest::StartSecondProcess("StartupChild.Run", {std::string(kScenarioVariable) + "=" + scenario});
}

Report RunScenario(const char* scenario) {
  DeleteFileW(ReportPath(scenario).c_str());
  return WaitForScenario(StartChild(scenario), scenario);
}

// Where the host keeps the main window's placement ("WP") for this program.
std::u16string PlacementSection() {
  return u"Software\\Ostrand Startup\\StartupTest\\" + std::u16string(VL::MFCFrameworkAppBase::GetWindowClassName());
}

// Runs from a clean slate: no placement stored by an earlier run.
void ForgetPlacement() { RegDeleteKeyW(HKEY_CURRENT_USER, PlacementSection().c_str()); }

// Stores a placement, shown normally, whose normal rectangle is the one given.
void StorePlacement(const RECT& normal) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, PlacementSection().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  WINDOWPLACEMENT placement{sizeof(WINDOWPLACEMENT), 0, SW_SHOWNORMAL, {-1, -1}, {-1, -1}, normal};
  ASSERT_EQ(RegSetValueExW(key, u"WP", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&placement), sizeof placement),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

const std::string kBuiltInBox = "Error|The application encountered problems during startup and will now close.|16|no owner";
const std::string kLocalisedBox = "Startup test|Startup test: the program cannot start.|16|no owner";

TEST(StartupTest, TheWindowClassNameIsTheProductGuidFollowedByControlPanelOnce) {
  const WCHAR* name = VL::MFCFrameworkAppBase::GetWindowClassName();
  EXPECT_EQ(std::u16string(name), u"{6A3F2C81-D4E7-4B19-9C52-8E07F1A6B3D4}_ControlPanel");
  EXPECT_EQ(VL::MFCFrameworkAppBase::GetWindowClassName(), name);
}

struct Received {
  ULONG_PTR dwData = 0;
  WPARAM wParam = 0;
  std::string bytes;
  int count = 0;
} g_received;

LRESULT CALLBACK RunningInstance(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COPYDATA) {
    auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    g_received = {copy->dwData, wParam, std::string(static_cast<const char*>(copy->lpData), copy->cbData),
                  g_received.count + 1};
    return TRUE;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

TEST(StartupTest, ASecondStartHandsItsCommandLineToTheRunningWindowBringsItForwardAndEndsWithMinusOne) {
  const WCHAR* windowClass = VL::MFCFrameworkAppBase::GetWindowClassName();
  HANDLE mutex = CreateMutexW(nullptr, TRUE, (std::u16string(windowClass) + u"Prevent").c_str());
  ASSERT_NE(mutex, nullptr);
  ReleaseMutex(mutex);
  WNDCLASSW running{0, RunningInstance, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, windowClass};
  ASSERT_NE(RegisterClassW(&running), 0);
  HWND window = CreateWindowExW(0, windowClass, u"Running", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr,
                                nullptr, nullptr);
  ShowWindow(window, SW_MINIMIZE);
  WNDCLASSW otherClass{0, DefWindowProcW, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, u"StartupTestOther"};
  RegisterClassW(&otherClass);
  HWND other = CreateWindowExW(0, u"StartupTestOther", u"", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr,
                               nullptr, nullptr);
  ASSERT_EQ(GetForegroundWindow(), other);

  Report report = RunScenario("second");
  EXPECT_EQ(report.processExit, -1);
  EXPECT_EQ(report.values["exit"], "-1");
  EXPECT_TRUE(report.boxes.empty()) << report.boxes.front();
  EXPECT_EQ(report.values["application"], "released") << "no application object was made";
  ASSERT_EQ(g_received.count, 1);
  EXPECT_EQ(g_received.dwData, 1125u);
  EXPECT_EQ(g_received.wParam, 1125u);
  // The whole command line, program included, in UTF-8 with its terminating NUL counted.
  EXPECT_EQ(g_received.bytes, Utf8(CommandLineOf(*FindScenario("second")).c_str()) + std::string(1, '\0'));
  EXPECT_EQ(GetForegroundWindow(), window);
  EXPECT_FALSE(IsIconic(window)) << "restored";

  DestroyWindow(other);
  DestroyWindow(window);
  UnregisterClassW(windowClass, nullptr);
  CloseHandle(mutex);
}

TEST(StartupTest, ASecondStartWhileTheFirstHasNoWindowYetStartsItself) {
  const WCHAR* windowClass = VL::MFCFrameworkAppBase::GetWindowClassName();
  HANDLE mutex = CreateMutexW(nullptr, TRUE, (std::u16string(windowClass) + u"Prevent").c_str());
  ReleaseMutex(mutex);
  // It goes on to its own start-up, which this scenario makes end quietly.
  Report report = RunScenario("startup-quiet");
  EXPECT_EQ(report.processExit, 1);
  EXPECT_TRUE(report.boxes.empty());
  EXPECT_EQ(report.values["shutdown"], "1");
  CloseHandle(mutex);
}

// Failures at start-up: the box, the exit code, and a run that still ends in order.
TEST(StartupTest, StartUpFailuresShowTheStartupErrorBoxAndEndWithTheirExitCodes) {
  struct Row {
    const char* scenario;
    int exitCode;
    const std::string* box;  // null: no box
    const char* shutdown;
  };
  const Row rows[] = {
      // Skins unreadable: the framework string table is not there yet, so the built-in text.
      {"descriptors", -1, &kBuiltInBox, "0"},
      // OLE refuses: InitInstance fails after the texts were loaded; ExitInstance answers 1.
      {"ole", 1, &kLocalisedBox, "0"},
      // A failed start-up leaves Run as an exception: caught, the box, and still shut down in order.
      {"startup-fails", -1, &kLocalisedBox, "1"},
      // The main window stands but its control cannot be made: the window goes, the box, the end in order.
      {"main-control-fails", -1, &kLocalisedBox, "1"},
      // A quiet start-up result: no box, the loop ends at once, a normal end.
      {"startup-quiet", 1, nullptr, "1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.scenario);
    Report report = RunScenario(row.scenario);
    EXPECT_EQ(report.processExit, row.exitCode);
    if (row.box != nullptr) {
      ASSERT_EQ(report.boxes.size(), 1u);
      EXPECT_EQ(report.boxes[0], *row.box);
    } else {
      EXPECT_TRUE(report.boxes.empty());
    }
    EXPECT_EQ(report.values["shutdown"], row.shutdown);
    EXPECT_EQ(report.values["periods"], "0") << "every timeBeginPeriod ended";
    EXPECT_EQ(report.values["application"], "released");
  }
}

// A whole run: start-up, the main window from the skin's main control, the loop, the exit request, the
// placement saved as the main window goes, shutdown, exit code 1.
TEST(StartupTest, AWholeRunShowsTheMainControlAndEndsWithOne) {
  ForgetPlacement();
  Report report = RunScenario("run");
  EXPECT_EQ(report.processExit, 1);
  EXPECT_TRUE(report.boxes.empty()) << report.boxes.front();
  EXPECT_EQ(report.values["rootWindows"], "1");
  EXPECT_EQ(report.values["mainControl"], "mainControl");
  EXPECT_EQ(report.values["title"], "Ostrand Startup") << "the company name";
  EXPECT_EQ(report.values["class"], "{6A3F2C81-D4E7-4B19-9C52-8E07F1A6B3D4}_ControlPanel");
  EXPECT_EQ(report.values["style"], "ca0000") << "a fixed size: minimum and maximum alike";
  EXPECT_EQ(report.values["window"], "320x200") << "the descriptor's size";
  EXPECT_EQ(report.values["visible"], "1");
  EXPECT_EQ(report.values["placement"], "44") << "saved as the main window went";
  EXPECT_EQ(report.values["shutdown"], "1");
  EXPECT_EQ(report.values["periods"], "0");
  EXPECT_EQ(report.values["application"], "released");
}

// Two instances of the program: the second finds the first's main window, hands it its command line and
// ends with -1; the first receives it, is asked to exit and ends with 1.
TEST(StartupTest, ASecondInstanceHandsItsCommandLineToTheFirstAndEndsWithMinusOne) {
  DeleteFileW(ReportPath("first").c_str());
  pid_t first = StartChild("first");
  ASSERT_NE(vltest::AwaitWindow(VL::MFCFrameworkAppBase::GetWindowClassName()), nullptr)
      << "the first instance shows its window";
  Report second = RunScenario("second");
  EXPECT_EQ(second.processExit, -1);
  EXPECT_TRUE(second.boxes.empty());
  Report report = WaitForScenario(first, "first");
  EXPECT_EQ(report.processExit, 1);
  EXPECT_EQ(report.values["forwarded"], Utf8(CommandLineOf(*FindScenario("second")).c_str()));
  EXPECT_EQ(report.values["placement"], "44");
}

// A stored placement wider than the desktop and left of it: cut to the desktop's width and moved onto it.
// One with corners at the ends of the 32-bit range (a damaged or hostile value) lands on the desktop too.
TEST(StartupTest, TheStoredPlacementIsKeptOnTheDesktop) {
  struct Row {
    RECT normal;
    const char* rect;
  } rows[] = {
      // 2500 wide cut to the desktop's 1920, then the left edge moved from -50 to 0.
      {{-50, 20, 2450, 300}, "0,20,1920,300"},
      {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, "0,0,1920,1080"},
  };
  for (const Row& row : rows) {
    StorePlacement(row.normal);
    Report report = RunScenario("placed");
    EXPECT_EQ(report.processExit, 1);
    EXPECT_EQ(report.values["rect"], row.rect);
  }
}

// A stored placement whose normal rectangle is inverted or empty cannot be a window: the main window keeps
// the place and size its skin gives, as with no placement stored.
TEST(StartupTest, AStoredPlacementThatCannotBeAWindowIsIgnored) {
  ForgetPlacement();
  const std::string skinPlace = RunScenario("placed").values["rect"];
  ASSERT_FALSE(skinPlace.empty());
  const RECT rows[] = {
      {1000, 1000, 500, 1300},  // right left of left
      {100, 100, 400, 50},      // bottom above top
      {100, 100, 100, 400},     // no width
      {INT_MAX, INT_MAX, INT_MIN, INT_MIN},
  };
  for (const RECT& normal : rows) {
    StorePlacement(normal);
    Report report = RunScenario("placed");
    EXPECT_EQ(report.processExit, 1);
    EXPECT_EQ(report.values["rect"], skinPlace) << normal.left << "," << normal.top << "," << normal.right << ","
                                                 << normal.bottom;
  }
  ForgetPlacement();
}

}  // namespace
}  // namespace startup_test
