// The program's host, whatever the application class: the process's one CWinApp. It starts the run
// (graphics, splash, the control factory with the program's string tables and skins, the single-instance
// test that hands a second start's command line to the running instance, common controls, debug options,
// OLE, the profile's registry key), makes the application object, its main window and main control, runs
// the message loop with the notification pump as idle work, and shuts the run down. It answers the version
// texts of the program's own version block (read afresh on every call), the program's folders and the UI
// language. MFCFrameworkApp<TApp> (MFCFrameworkApp.h) is the host under the program's application class:
// it only makes the application object and holds the process-wide reference to it.
//
// Failures at start-up show the start-up error box (the framework string table's "STARTUP_ERROR" and
// "STARTUP_ERROR_CAPTION" once loaded, the built-in English text before) and end the run.
//
// Threads: the UI thread (the process's main thread); the splash window has a thread of its own.
#pragma once

#include <afxwin.h>
#include <gdiplusinit.h>

#include <memory>
#include <string>

#include "ControlBase/ControlFactory.h"
#include "ControlBase/StringTable.h"
#include "ObjectBase/RCPtr.h"
#include "Utilities/Storage/StringT.h"

namespace VL {

class LApplicationBaseWin;
class SplashScreen;

class MFCFrameworkAppBase : public CWinApp {
 public:
  // Folder ids of GetFolder.
  enum Folder { kProgramFolder = 0, kResources = 1, kCommonData = 2, kUserData = 3, kDocuments = 4 };
  // The message and copy-data tag of a command line handed to the running instance.
  static constexpr DWORD kCommandLineCopyData = 1125;

  // What "-DEBUG_CONSOLE" and "-DEBUG_CONSOLE:<port>[:<host>]" ask of the debug output, read from the
  // command line already upper-cased: a console, or a UDP target (port with the host or none).
  struct DebugOptions {
    bool openConsole = false;
    bool setTarget = false;
    int port = 0;
    std::string host;
  };
  static DebugOptions ReadDebugOptions(const std::string& upperCommandLine);

  // The running host, or null when the process has no framework host.
  static MFCFrameworkAppBase* GetHost();

  // The main window's class: the product's braced GUID followed by "_ControlPanel", one text for the
  // process's life. Another program of the product finds the running panel by it.
  static const WCHAR* GetWindowClassName();
  static RCPtr<LControlFactory> CreateControlFactory(const StringT<WCHAR, char>& productName);

  static StringT<WCHAR, char> GetCompanyName();
  static StringT<WCHAR, char> GetProductName();
  static StringT<WCHAR, char> GetProductVersion();
  // The program's folder; "::" (the program's resources); the common and the user's local application
  // data folders with the company and product folders in them (made when missing; empty when the system
  // folder is unknown); the documents folder. Another id throws the range error "Unknown Path ID.".
  static StringT<WCHAR, char> GetFolder(int id);
  int GetLanguageID() const { return languageID_; }
  void SetLanguageID(int languageID) { languageID_ = languageID; }

  // Set while the host has not started its graphics (cleared when the application starts).
  bool IsHost() const { return host_; }
  // False when another instance of the program was running first.
  bool IsFirstInstance() const { return firstInstance_; }
  const RCPtr<LControlFactory>& GetControlFactory() const { return controlFactory_; }
  const ConstRCPtr<LStringTable>& GetFrameworkStringTable() const { return frameworkStrings_; }

  // ---- the run, called by FrameworkWinMain and MFC ----
  // False ends the process with -1: a failure (after the start-up error box), or another instance was
  // running and got this one's command line.
  BOOL InitApplication() override;
  // False (after the start-up error box) when OLE does not start.
  BOOL InitInstance() override;
  // The application object from start-up through the message loop to its release: 1; -1 after a
  // start-up failure, which the start-up error box reported.
  int Run() override;
  // The notification pump: a pass while the application runs and has not been asked to exit; true for
  // another pass only while work remains and the count is below 2.
  BOOL OnIdle(LONG count) override;
  int ExitInstance() override { return 1; }

  // The splash image: the resource folder's "Splash.png" when that file exists, else empty.
  virtual StringT<WCHAR, char> GetSplashImagePath();
  // Starts the splash window once, when there is an image.
  virtual void ShowSplash();
  // Fills the bar and ends the splash window; nothing without one.
  virtual void HideSplash();

  // The end of FrameworkWinMain: GDI+ stopped when the host started it, then the control factory and the
  // framework string table let go.
  void EndRun();

  // The start-up error box, with the framework string table's texts where it has them.
  void ShowStartupError();

 protected:
  MFCFrameworkAppBase();
  ~MFCFrameworkAppBase() override;

  // The application object of the program's class, made and kept as the process-wide reference; the
  // reference is also answered as the framework application.
  virtual RCPtr<LApplicationBaseWin> CreateApplication(const RCPtr<LControlFactory>& controlFactory,
                                                       const ConstRCPtr<LStringTable>& frameworkStrings,
                                                       const StringT<WCHAR, char>& commandLine) = 0;
  // The process-wide reference, or null outside Run.
  virtual LApplicationBaseWin* GetApplication() const = 0;
  // Clears the process-wide reference.
  virtual void ReleaseApplication() = 0;

 private:
  // Steps 1 to 15 of the start: true to go on.
  bool StartApplication();
  // Hands this start's command line to the running instance's main window and brings it forward.
  void ForwardToRunningInstance(HWND window);
  // Start-up, main window and main control, the loop; throws on a failure.
  void RunApplication(LApplicationBaseWin& application, const StringT<WCHAR, char>& commandLine);

  bool host_ = true;
  RCPtr<LControlFactory> controlFactory_;
  ConstRCPtr<LStringTable> frameworkStrings_;
  std::unique_ptr<SplashScreen> splash_;
  bool firstInstance_ = true;
  Gdiplus::GdiplusStartupInput gdiplusInput_;
  ULONG_PTR gdiplusToken_ = 0;
  int languageID_ = 0;
};

// The framework's WinMain: MFC's start, the host's InitApplication, InitInstance and Run, and the end of the
// run. A language id of -1 is the user's default. The exit code: Run's, ExitInstance's after a refused
// InitInstance, or -1.
int FrameworkWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showCommand, int languageID);

}  // namespace VL
