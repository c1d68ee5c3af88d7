/*
 * Carries the framework host through start, run and end on top of MFC's CWinApp. FrameworkWinMain
 * drives it in order: AfxWinInit, InitApplication (GDI+, splash, control factory and string
 * tables, single-instance test), InitInstance (common controls, debug options, OLE, registry key),
 * Run (application object, start-up, main window and control, message loop, shutdown), then
 * EndRun. Exceptions from StartApplication, and from the application's creation through its main
 * control, are caught and reported with the start-up error box. The splash, control factory and
 * framework string table are shared members: made during InitApplication and released by Run,
 * HideSplash and EndRun.
 */
#include "Application/MFCFrameworkAppBase.h"

#include <commctrl.h>
#include <guiddef.h>
#include <shlobj.h>

#include <cctype>
#include <cstdlib>

#include "Application/ApplicationBaseWin.h"
#include "Application/SplashScreen.h"
#include "Application/Version.h"
#include "ControlBase/Control.h"
#include "System/RootWindow.h"
#include "Utilities/DebugTracer.h"
#include "Utilities/Exception.h"
#include "Utilities/Graphics/Bitmap.h"
#include "Utilities/ResourceModule.h"
#include "Utilities/Storage/FileUtils.h"

namespace VL {
namespace {

// Fixed buffer size for the module path and the system folder paths; a module path that fills the
// buffer is treated as unknown.
constexpr DWORD kPathCapacity = 260;
constexpr ThrowSite kGetFolderSite{"VL::MFCFrameworkApp<class LApplication>::GetFolder",
                                   "vlframework/include/../Application/ApplicationBaseWin", 572};
constexpr ThrowSite kLoadDescriptorsSite{"VL::MFCFrameworkApp<class LApplication>::InitApplication",
                                         "vlframework/include/../Application/ApplicationBaseWin", 163};
constexpr const char* kRunMethod = "VL::MFCFrameworkApp<class LApplication>::Run";
constexpr const char* kRunSource = "vlframework/include/../Application/ApplicationBaseWin";
constexpr ThrowSite kStartupSite{kRunMethod, kRunSource, 370};
constexpr ThrowSite kMainWindowSite{kRunMethod, kRunSource, 351};
constexpr ThrowSite kMainControlSite{kRunMethod, kRunSource, 352};

constexpr GUID kProductGuid{0x6A3F2C81, 0xD4E7, 0x4B19, {0x9C, 0x52, 0x8E, 0x07, 0xF1, 0xA6, 0xB3, 0xD4}};

// Start-up results that end the run without a word: the application decided not to run.
constexpr HRESULT kQuietStartupResults[] = {static_cast<HRESULT>(0x8000A000), static_cast<HRESULT>(0x8000A001),
                                            static_cast<HRESULT>(0x8000A002), static_cast<HRESULT>(0x8000A003),
                                            static_cast<HRESULT>(0x8000A010), static_cast<HRESULT>(0x8000A020)};

constexpr char kDebugConsole[] = "-DEBUG_CONSOLE";
constexpr char kDebugTarget[] = "-DEBUG_CONSOLE:";

// A linear check against the list above; any other failed start-up result is reported.
bool IsQuiet(HRESULT result) {
  for (HRESULT quiet : kQuietStartupResults)
    if (result == quiet) return true;
  return false;
}

StringT<WCHAR, char> KnownFolder(int csidl) {
  WCHAR path[kPathCapacity] = {};
  // CSIDL_FLAG_CREATE has the system make the folder when it does not exist; any failure answers
  // an empty text.
  if (FAILED(SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, 0, path))) return StringT<WCHAR, char>();
  return StringT<WCHAR, char>(path);
}

// path + "\" + name, made when missing.
StringT<WCHAR, char> SubFolder(const StringT<WCHAR, char>& path, const StringT<WCHAR, char>& name) {
  StringT<WCHAR, char> folder = path + StringT<WCHAR, char>(u"\\") + MakeValidFileName(name);
  // EnsureDirectory's result is not checked, so the path is answered whether or not the folder
  // could be made.
  EnsureDirectory(folder);
  return folder;
}

}  // namespace

MFCFrameworkAppBase::MFCFrameworkAppBase() : CWinApp(nullptr) {}

MFCFrameworkAppBase::~MFCFrameworkAppBase() = default;

// AfxGetApp answers the process's CWinApp; the cast gives null when that object is not a framework
// host.
MFCFrameworkAppBase* MFCFrameworkAppBase::GetHost() { return dynamic_cast<MFCFrameworkAppBase*>(AfxGetApp()); }

const WCHAR* MFCFrameworkAppBase::GetWindowClassName() {
  // Formatted once, on the first call, into a function-local static, so the pointer returned below
  // stays valid for the rest of the process.
  static const StringT<WCHAR, char> name = StringT<WCHAR, char>::Format(
      u"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}_ControlPanel", kProductGuid.Data1, kProductGuid.Data2,
      kProductGuid.Data3, kProductGuid.Data4[0], kProductGuid.Data4[1], kProductGuid.Data4[2], kProductGuid.Data4[3],
      kProductGuid.Data4[4], kProductGuid.Data4[5], kProductGuid.Data4[6], kProductGuid.Data4[7]);
  return name.GetText();
}

RCPtr<LControlFactory> MFCFrameworkAppBase::CreateControlFactory(const StringT<WCHAR, char>& productName) {
  return LControlFactory::Create(productName);
}

StringT<WCHAR, char> MFCFrameworkAppBase::GetCompanyName() { return Version(nullptr).GetCompanyName(); }
StringT<WCHAR, char> MFCFrameworkAppBase::GetProductName() { return Version(nullptr).GetProductName(); }
StringT<WCHAR, char> MFCFrameworkAppBase::GetProductVersion() { return Version(nullptr).GetProductVersion(); }

StringT<WCHAR, char> MFCFrameworkAppBase::GetFolder(int id) {
  switch (id) {
    case kProgramFolder: {
      WCHAR path[kPathCapacity] = {};
      // A result of 0, or of the full capacity (a cut-off path), gives an empty text, and so an
      // empty folder, since no backslash is found.
      DWORD length = GetModuleFileNameW(nullptr, path, kPathCapacity);
      StringT<WCHAR, char> file(length > 0 && length < kPathCapacity ? path : u"");
      // The folder is everything before the last backslash: "C:\Dir\App.exe" gives "C:\Dir".
      int slash = file.ReverseFind(u'\\');
      return slash < 0 ? StringT<WCHAR, char>() : file.Left(slash);
    }
    case kResources:
      return StringT<WCHAR, char>(u"::");
    case kCommonData:
    case kUserData: {
      // Both data folders end as <system folder>\<company>\<product>, each level made when
      // missing. An unknown system folder stops here with an empty text.
      StringT<WCHAR, char> root = KnownFolder(id == kCommonData ? CSIDL_COMMON_APPDATA : CSIDL_LOCAL_APPDATA);
      if (root.IsEmpty()) return root;
      return SubFolder(SubFolder(root, GetCompanyName()), GetProductName());
    }
    case kDocuments:
      return KnownFolder(CSIDL_PERSONAL);
    default:
      Throw<std::out_of_range>("Unknown Path ID.", kGetFolderSite);
  }
}

MFCFrameworkAppBase::DebugOptions MFCFrameworkAppBase::ReadDebugOptions(const std::string& upperCommandLine) {
  DebugOptions options;
  const std::string& text = upperCommandLine;
  // Without "-DEBUG_CONSOLE" anywhere nothing is asked. With it but no colon right after it, only
  // the console is opened.
  if (text.find(kDebugConsole) == std::string::npos) return options;
  size_t target = text.find(kDebugTarget);
  if (target == std::string::npos) {
    options.openConsole = true;
    return options;
  }
  // p is the first character after "-DEBUG_CONSOLE:", and s is the blank that ends the option, or
  // the end of the text.
  size_t p = target + sizeof kDebugTarget - 1;
  size_t s = text.find(' ', p);
  if (s == std::string::npos) s = text.size();
  // A ":" further on, even behind the blank, ends the port.
  size_t c = text.find(':', p);
  if (c == std::string::npos) c = s;
  // The port text before the next ":" must be at least two characters, or nothing is set.
  // "-DEBUG_CONSOLE:9000:LOGHOST" gives port 9000 and host "LOGHOST", upper-cased like the rest.
  // "-DEBUG_CONSOLE:9000" gives port 9000 and no host.
  if (c <= p + 1) return options;
  options.setTarget = true;
  options.port = std::atoi(text.substr(p, c - p).c_str());
  if (c + 1 < s) options.host = text.substr(c + 1, s - c - 1);
  return options;
}

// ---- start ----

BOOL MFCFrameworkAppBase::InitApplication() {
  try {
    // Whatever StartApplication throws, such as a failed descriptor load, closes the splash and
    // shows the error box before the start is refused.
    return StartApplication() ? TRUE : FALSE;
  } catch (...) {
    HideSplash();
    ShowStartupError();
    return FALSE;
  }
}

bool MFCFrameworkAppBase::StartApplication() {
  CWinApp::InitApplication();
  // Cleared before GDI+ starts, so EndRun shuts GDI+ down only once this point has been reached.
  host_ = false;
  Gdiplus::GdiplusStartup(&gdiplusToken_, &gdiplusInput_, nullptr);
  // The splash comes up before the control factory loads its descriptors, so it shows while they
  // load.
  ShowSplash();
  controlFactory_ = CreateControlFactory(GetProductName());
  SetResourceModule(m_hInstance);
  // Descriptors come from the "::" resource folder, in the language FrameworkWinMain set; a
  // negative result is thrown and ends the start.
  HRESULT result = controlFactory_->LoadDescriptors(GetFolder(kResources), languageID_);
  if (result < 0) ThrowFailedResult(result, kLoadDescriptorsSite);
  // Once this is set, ShowStartupError uses this table's texts instead of the built-in English.
  frameworkStrings_ = controlFactory_->GetFrameworkStringTable();
  LFrameworkApp::SetFrameworkWindowClassName(GetWindowClassName());

  // The mutex only marks that an instance runs: made owned, released at once, and its handle kept for the
  // process's life so that the name lives as long as this instance.
  StringT<WCHAR, char> mutexName = StringT<WCHAR, char>(GetWindowClassName()) + StringT<WCHAR, char>(u"Prevent");
  // The last-error value is cleared so that the ERROR_ALREADY_EXISTS test reads only what
  // CreateMutexW set.
  SetLastError(ERROR_SUCCESS);
  HANDLE mutex = CreateMutexW(nullptr, TRUE, mutexName.GetText());
  firstInstance_ = GetLastError() != ERROR_ALREADY_EXISTS;
  if (mutex != nullptr) ReleaseMutex(mutex);
  if (firstInstance_) return true;
  // An instance still starting has no window yet: this one then starts as well.
  HWND running = FindWindowW(GetWindowClassName(), nullptr);
  if (running == nullptr) return true;
  // A running instance with a window gets this command line, and InitApplication then answers
  // FALSE for this start.
  ForwardToRunningInstance(running);
  return false;
}

void MFCFrameworkAppBase::ForwardToRunningInstance(HWND window) {
  // GetLastActivePopup answers the window itself when it has no owned popup, and then the window
  // is brought forward only once.
  HWND popup = GetLastActivePopup(window);
  BringWindowToTop(window);
  if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
  if (popup != window) BringWindowToTop(popup);
  // The wide command line is sent as a narrow char text.
  const StringT<char, WCHAR> text{StringT<WCHAR, char>(GetCommandLineW())};
  if (text.IsEmpty()) return;
  // The count includes the terminating NUL.
  COPYDATASTRUCT copy{kCommandLineCopyData, static_cast<DWORD>(text.GetLength() + 1),
                      const_cast<char*>(text.GetText())};
  // SendMessageW waits until the receiver has handled WM_COPYDATA, so the local text stays valid
  // for the whole transfer.
  SendMessageW(window, WM_COPYDATA, kCommandLineCopyData, reinterpret_cast<LPARAM>(&copy));
}

BOOL MFCFrameworkAppBase::InitInstance() {
  InitCommonControls();
  // The command line is narrowed and upper-cased byte by byte before parsing, so option matching
  // ignores case and the host name arrives upper-cased.
  std::string options(StringT<char, WCHAR>(StringT<WCHAR, char>(GetCommandLineW())).GetText());
  for (char& c : options) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  DebugOptions debug = ReadDebugOptions(options);
  if (debug.openConsole) GetDebugTracer().OpenDebugConsole();
  // An empty host is passed as null, together with the port.
  if (debug.setTarget) GetDebugTracer().SetDebugSinkTarget(debug.host.empty() ? nullptr : debug.host.c_str(), debug.port);
  if (!AfxOleInit()) {
    ShowStartupError();
    return FALSE;
  }
  SetRegistryKey(GetCompanyName().GetText());
  return TRUE;
}

void MFCFrameworkAppBase::ShowStartupError() {
  StringT<WCHAR, char> text(u"The application encountered problems during startup and will now close.");
  StringT<WCHAR, char> caption(u"Error");
  // Each of the two texts is replaced only when the loaded table has it; before the table exists
  // both stay in English.
  if (frameworkStrings_) {
    StringT<WCHAR, char> found;
    if (frameworkStrings_->GetString(u"STARTUP_ERROR", found)) text = found;
    if (frameworkStrings_->GetString(u"STARTUP_ERROR_CAPTION", found)) caption = found;
  }
  MessageBoxW(nullptr, text.GetText(), caption.GetText(), MB_ICONERROR);
}

// ---- run ----

int MFCFrameworkAppBase::Run() {
  StringT<WCHAR, char> commandLine(GetCommandLineW());
  RCPtr<LApplicationBaseWin> application;
  bool started = false;
  // Stays 1 unless the catch below sets -1.
  int exitCode = 1;
  // Whatever fails from the application's creation to its main control ends the run with the start-up
  // error box; the application is still shut down and released in order.
  try {
    application = CreateApplication(controlFactory_, frameworkStrings_, commandLine);
    application->ProcessCommandLine(StringT<WCHAR, char>(application->GetCommandLine()));
    // Set only after the command line was processed. A failure before this skips Shutdown but
    // still releases the reference.
    started = true;
    RunApplication(*application, commandLine);
  } catch (...) {
    // A main window without its control goes as a closed one does, its object with it.
    if (m_pMainWnd != nullptr) m_pMainWnd->SendMessage(WM_CLOSE);
    HideSplash();
    ShowStartupError();
    exitCode = -1;
  }
  // The end runs in this order: shutdown, then the process-wide reference cleared, then this local
  // reference dropped.
  if (application && started) application->Shutdown();
  ReleaseApplication();
  application = nullptr;
  // A splash still present at this point is stopped and freed.
  if (splash_) {
    splash_->Stop();
    splash_.reset();
  }
  return exitCode;
}

void MFCFrameworkAppBase::RunApplication(LApplicationBaseWin& application, const StringT<WCHAR, char>& commandLine) {
  HRESULT result = application.Startup();
  if (result < 0) {
    // A quiet result ends start-up without the error box: the splash goes and MFC's message loop
    // runs before any main window is made here.
    if (!IsQuiet(result)) ThrowFailedResult(result, kStartupSite);
    HideSplash();
    CWinApp::Run();
    return;
  }
  application.ProcessCommandLineAfterStartup(StringT<WCHAR, char>(application.GetCommandLine()));
  result = application.CreateMainWindow(application.GetRendererType());
  if (result < 0) ThrowFailedResult(result, kMainWindowSite);
  // Root window 0 is taken as the main one. A null root becomes E_FAIL and is thrown like a failed
  // control set.
  RCPtr<LRootWindow> main(application.GetRootWindow(0));
  result = main ? main->SetRootControlByName(application.GetMainControlName()) : E_FAIL;
  if (result < 0) ThrowFailedResult(result, kMainControlSite);
  // The main window is shown only after its root control is set, and the splash stays up until
  // then.
  if (m_pMainWnd != nullptr) {
    m_pMainWnd->ShowWindow(SW_SHOW);
    m_pMainWnd->UpdateWindow();
  }
  HideSplash();
  application.Run();
}

BOOL MFCFrameworkAppBase::OnIdle(LONG count) {
  LApplicationBaseWin* application = GetApplication();
  if (application == nullptr || application->IsExitRequested()) return FALSE;
  bool more = application->ProcessNotifications(count == 0);
  // MFC raises the count on each idle pass while TRUE comes back. Passes 0 and 1 may ask for more;
  // pass 2 always ends the idle work. Only pass 0 passes true to ProcessNotifications.
  return more && count < 2 ? TRUE : FALSE;
}

void MFCFrameworkAppBase::EndRun() {
  // host_ still true means StartApplication never reached GDI+, so there is no token to shut down.
  if (!host_) Gdiplus::GdiplusShutdown(gdiplusToken_);
  // Each member is moved into a local that is then cleared, which releases the reference and
  // leaves the member empty.
  RCPtr<LControlFactory> factory = std::move(controlFactory_);
  factory = nullptr;
  ConstRCPtr<LStringTable> strings = std::move(frameworkStrings_);
  strings = nullptr;
}

// ---- splash ----

StringT<WCHAR, char> MFCFrameworkAppBase::GetSplashImagePath() { return VL::GetSplashImagePath(GetFolder(kResources)); }

void MFCFrameworkAppBase::ShowSplash() {
  StringT<WCHAR, char> path = GetSplashImagePath();
  // Without an image path no splash is made; a call while a splash is already up changes nothing.
  if (path.IsEmpty()) return;
  ConstRCPtr<LBitmap> bitmap = LBitmap::Load(path);
  if (splash_) return;
  splash_ = std::make_unique<SplashScreen>();
  splash_->SetImage(bitmap);
  splash_->Start();
  splash_->AnimateProgress(0, 100, 8);
}

void MFCFrameworkAppBase::HideSplash() {
  if (!splash_) return;
  // The bar is filled to 100 before the window is stopped and freed.
  splash_->SetProgress(100);
  splash_->Stop();
  splash_.reset();
}

// ---- the framework's WinMain ----

int FrameworkWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showCommand, int languageID) {
  CWinThread* thread = AfxGetThread();
  MFCFrameworkAppBase* host = MFCFrameworkAppBase::GetHost();
  int exitCode = -1;
  if (AfxWinInit(instance, previous, commandLine, showCommand)) {
    // For -1, the low 16 bits of the user's default LCID are used: its language id.
    if (languageID == -1) languageID = static_cast<int>(GetUserDefaultLCID() & 0xFFFF);
    if (host != nullptr) host->SetLanguageID(languageID);
    CWinApp* app = AfxGetApp();
    // Without an MFC application object, InitApplication is skipped. A FALSE from it skips
    // InitInstance and Run, leaving -1.
    if (app == nullptr || app->InitApplication()) {
      if (thread->InitInstance()) {
        exitCode = thread->Run();
      } else {
        // A refused InitInstance destroys any main window it made and answers ExitInstance's code.
        if (thread->m_pMainWnd != nullptr) thread->m_pMainWnd->DestroyWindow();
        exitCode = thread->ExitInstance();
      }
    }
  }
  // EndRun and AfxWinTerm run on every path, a failed AfxWinInit included.
  if (host != nullptr) host->EndRun();
  AfxWinTerm();
  return exitCode;
}

}  // namespace VL
