// The program's host from its entry to its exit code. The host is the process's one application object
// and a run ends the process, so each run is a process of its own: the test program starts itself with a
// scenario in its environment, the child runs wWinMain as the program would, writes what it saw into a
// report file of the machine and exits with wWinMain's answer.
#include <sim/MachineRoot.h>
#include <sim/MessageBoxes.h>
#include <sim/Modules.h>
#include <sim/Ole.h>
#include <sim/TimePeriods.h>
#include <sim/Win32Process.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Application/ApplicationBase.h"
#include "Application/MFCFrameworkApp.h"
#include "MachineFiles.h"
#include "Notification/NotificationCenterManager.h"
#include "Notification/NotificationNames.h"

extern char** environ;

using VL::RCPtr;
using VL::WideString;

namespace startup_test {

constexpr char kScenarioVariable[] = "VL_STARTUP_SCENARIO";
constexpr char16_t kProgram[] = u"C:\\Program Files\\Ostrand\\Startup\\StartupTest.exe";
constexpr char16_t kReport[] = u"C:\\StartupReport.txt";
// The start-up results the application's Startup answers for "-startup-fails" and "-startup-quiet".
constexpr HRESULT kQuietResult = static_cast<HRESULT>(0x8000A010);

bool g_shutdown = false;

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
  WideString GetMainControlName() override { return WideString(u"mainControl"); }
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

// ---- the child's part ----

std::string Utf8(const std::u16string& text) { return WideString(text.c_str()).ToNarrow().GetText(); }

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
      report << "box=" << Utf8(box.caption) << "|" << Utf8(box.text) << "|" << box.type << "|"
             << (box.owner == nullptr ? "no owner" : "owner") << "\n";
  }
  report << "exit=" << exitCode << "\n";
  report << "shutdown=" << (g_shutdown ? 1 : 0) << "\n";
  report << "periods=" << sim::OutstandingTimePeriods() << "\n";
  report << "application=" << (GetFrameworkApplication() ? "held" : "released") << "\n";
  vltest::MakeFile(kReport, report.str());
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

pid_t StartChild(const char* scenario) {
  std::string self(4096, '\0');
  self.resize(static_cast<size_t>(readlink("/proc/self/exe", self.data(), self.size())));
  std::vector<std::string> arguments{self, "--gtest_filter=StartupChild.Run", "--gtest_brief=1"};
  std::vector<std::string> environment{std::string(sim::kRootVariable) + "=" + sim::MachineRoot(),
                                       std::string(kScenarioVariable) + "=" + scenario};
  for (char** entry = environ; *entry != nullptr; ++entry)
    if (std::strncmp(*entry, sim::kRootVariable, std::strlen(sim::kRootVariable)) != 0) environment.emplace_back(*entry);
  std::vector<char*> argv, envp;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t child = 0;
  EXPECT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
  return child;
}

// Runs the scenario's child, answering this thread's messages meanwhile (the child may send some).
Report RunScenario(const char* scenario) {
  DeleteFileW(kReport);
  pid_t child = StartChild(scenario);
  Report report;
  int status = 0;
  for (;;) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    if (waitpid(child, &status, WNOHANG) == child) break;
    usleep(2000);
  }
  // The process's exit status keeps the low byte of wWinMain's answer: -1 is 255.
  report.processExit = WIFEXITED(status) ? static_cast<signed char>(WEXITSTATUS(status)) : -1000;
  std::istringstream lines(vltest::ReadFile(kReport));
  for (std::string line; std::getline(lines, line);) {
    size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string key = line.substr(0, equals);
    if (key == "box") report.boxes.push_back(line.substr(equals + 1));
    else report.values[key] = line.substr(equals + 1);
  }
  return report;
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
  EXPECT_EQ(g_received.bytes, Utf8(CommandLineOf(*FindScenario("second"))) + std::string(1, '\0'));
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

}  // namespace
}  // namespace startup_test
