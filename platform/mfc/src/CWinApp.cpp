// The application object and the library's process-wide calls.
#include <afxwin.h>
#include <ole2.h>
#include <sim/Fatal.h>
#include <sim/Unicode.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>

#include "AfxInternal.h"

namespace {

// The one live application object. The constructor sets it, the destructor clears it, and
// AfxGetApp reads it from any thread.
std::atomic<CWinApp*> g_app{nullptr};

// HKEY_CURRENT_USER\Software\<key>\<application>\<section>, made when `create`.
HKEY OpenSection(const CWinApp& app, LPCTSTR section, bool create) {
  // Without a registry key (SetRegistryKey not called) or a section, no key is opened: profile
  // reads give their default or FALSE, and writes give FALSE.
  if (app.m_pszRegistryKey == nullptr || app.m_pszProfileName == nullptr || section == nullptr) return nullptr;
  std::u16string path = std::u16string(u"Software\\") + app.m_pszRegistryKey + u"\\" + app.m_pszProfileName + u"\\" + section;
  HKEY key = nullptr;
  // A read opens with KEY_READ and never creates the section; only writes create it.
  LSTATUS status = create ? RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr)
                          : RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key);
  return status == ERROR_SUCCESS ? key : nullptr;
}

}  // namespace

CWinApp::CWinApp(LPCTSTR appName) : m_pszAppName(appName) {
  CWinApp* none = nullptr;
  // The exchange succeeds only while the slot is null, so a second object made while one lives is
  // fatal.
  if (!g_app.compare_exchange_strong(none, this)) sim::Fatal("CWinApp: a second application object while one lives");
}

CWinApp::~CWinApp() {
  CWinApp* self = this;
  // The slot is cleared only if it still points at this object.
  g_app.compare_exchange_strong(self, nullptr);
}

BOOL CWinApp::InitApplication() { return TRUE; }

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::Run() {
  // With no main window nothing would end the loop, so a quit is posted first and Run returns 0
  // once the loop reaches it.
  if (m_pMainWnd == nullptr) AfxPostQuitMessage(0);
  return CWinThread::Run();
}

BOOL CWinApp::OnIdle(LONG count) { return CWinThread::OnIdle(count); }

int CWinApp::ExitInstance() { return CWinThread::ExitInstance(); }

void CWinApp::SetRegistryKey(LPCTSTR key) {
  if (key == nullptr) return;
  registryKey_ = key;
  // Both pointers point into member strings, so they stay valid for the object's life. The profile
  // name is the application name at the time of this call, or empty if m_pszAppName is still null.
  m_pszRegistryKey = registryKey_.c_str();
  profileName_ = m_pszAppName != nullptr ? m_pszAppName : u"";
  m_pszProfileName = profileName_.c_str();
}

BOOL CWinApp::GetProfileBinary(LPCTSTR section, LPCTSTR entry, LPBYTE* data, UINT* bytes) {
  if (data == nullptr || bytes == nullptr) return FALSE;
  *data = nullptr;
  *bytes = 0;
  HKEY key = OpenSection(*this, section, false);
  if (key == nullptr) return FALSE;
  DWORD type = 0, size = 0;
  BOOL found = FALSE;
  // The first query passes no buffer and learns only the type and size. A value of any type other
  // than REG_BINARY counts as absent.
  if (RegQueryValueExW(key, entry, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_BINARY) {
    // An empty value still gets a one-byte buffer, so a found value always yields a non-null
    // pointer. The caller owns the buffer and frees it with delete[].
    auto* buffer = new BYTE[size > 0 ? size : 1];
    if (RegQueryValueExW(key, entry, nullptr, &type, buffer, &size) == ERROR_SUCCESS) {
      *data = buffer;
      *bytes = size;
      found = TRUE;
    } else {
      // If the second read fails, the buffer is freed and the outputs stay null and 0.
      delete[] buffer;
    }
  }
  RegCloseKey(key);
  return found;
}

BOOL CWinApp::WriteProfileBinary(LPCTSTR section, LPCTSTR entry, LPBYTE data, UINT bytes) {
  HKEY key = OpenSection(*this, section, true);
  if (key == nullptr) return FALSE;
  LSTATUS status = RegSetValueExW(key, entry, 0, REG_BINARY, data, bytes);
  RegCloseKey(key);
  return status == ERROR_SUCCESS ? TRUE : FALSE;
}

UINT CWinApp::GetProfileInt(LPCTSTR section, LPCTSTR entry, int defaultValue) {
  HKEY key = OpenSection(*this, section, false);
  if (key == nullptr) return static_cast<UINT>(defaultValue);
  DWORD value = 0, type = 0, size = sizeof value;
  // A value that is not REG_DWORD, or that fails to read into four bytes, gives the default. A
  // default of −1 comes back as 0xFFFFFFFF.
  bool found = RegQueryValueExW(key, entry, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size) == ERROR_SUCCESS &&
               type == REG_DWORD;
  RegCloseKey(key);
  return found ? value : static_cast<UINT>(defaultValue);
}

BOOL CWinApp::WriteProfileInt(LPCTSTR section, LPCTSTR entry, int value) {
  HKEY key = OpenSection(*this, section, true);
  if (key == nullptr) return FALSE;
  // Negative values are stored as their two's-complement bits: −1 is stored as 0xFFFFFFFF.
  DWORD word = static_cast<DWORD>(value);
  LSTATUS status = RegSetValueExW(key, entry, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&word), sizeof word);
  RegCloseKey(key);
  return status == ERROR_SUCCESS ? TRUE : FALSE;
}

// ---- process-wide calls ----

CWinApp* AfxGetApp() { return g_app.load(); }

// The application object is the only thread object, whichever thread asks.
CWinThread* AfxGetThread() { return AfxGetApp(); }

CWnd* AfxGetMainWnd() {
  CWinThread* thread = AfxGetThread();
  return thread != nullptr ? thread->m_pMainWnd : nullptr;
}

HINSTANCE AfxGetInstanceHandle() {
  CWinApp* app = AfxGetApp();
  // Before AfxWinInit sets m_hInstance, the executable's module handle is used.
  return app != nullptr && app->m_hInstance != nullptr ? app->m_hInstance : GetModuleHandleW(nullptr);
}

HINSTANCE AfxGetResourceHandle() { return AfxGetInstanceHandle(); }

// Both arguments are ignored: every resource comes from the one module.
HINSTANCE AfxFindResourceHandle(LPCTSTR, LPCTSTR) { return AfxGetResourceHandle(); }

BOOL AfxWinInit(HINSTANCE instance, HINSTANCE, LPTSTR commandLine, int showCommand) {
  CWinApp* app = AfxGetApp();
  if (app == nullptr) return FALSE;
  app->m_hInstance = instance != nullptr ? instance : GetModuleHandleW(nullptr);
  app->m_lpCmdLine = commandLine;
  app->m_nCmdShow = showCommand;
  if (app->m_pszAppName == nullptr) {
    WCHAR path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::u16string name(path, length);
    // For "C:\apps\tool.exe" this leaves "tool.exe" and then "tool". A name without a backslash or
    // dot is kept whole, because npos + 1 is 0 and substr(0, npos) takes everything.
    name = name.substr(name.rfind(u'\\') + 1);
    app->derivedName_ = name.substr(0, name.rfind(u'.'));
    app->m_pszAppName = app->derivedName_.c_str();
  }
  return TRUE;
}

void AfxWinTerm() { AfxFreeTemporaryWindows(); }

BOOL AfxPumpMessage() {
  CWinThread* thread = AfxGetThread();
  return thread != nullptr ? thread->PumpMessage() : FALSE;
}

void AfxPostQuitMessage(int exitCode) { PostQuitMessage(exitCode); }

BOOL AfxIsIdleMessage(MSG* message) {
  CWinThread* thread = AfxGetThread();
  // With no application, every message counts as one that restarts idle work.
  return thread != nullptr ? thread->IsIdleMessage(message) : TRUE;
}

BOOL AfxOleInit() { return SUCCEEDED(OleInitialize(nullptr)) ? TRUE : FALSE; }

// The exception is thrown by pointer, so handlers catch CResourceException*.
void AfxThrowResourceException() { throw new CResourceException; }

BOOL AfxRegisterClass(WNDCLASS* windowClass) {
  if (windowClass == nullptr) return FALSE;
  WNDCLASS existing;
  // A class already registered under this name for the instance counts as success, so repeated
  // registrations do not fail.
  if (GetClassInfoW(windowClass->hInstance, windowClass->lpszClassName, &existing)) return TRUE;
  return RegisterClassW(windowClass) != 0 ? TRUE : FALSE;
}

LPCTSTR AfxRegisterWndClass(UINT classStyle, HCURSOR cursor, HBRUSH background, HICON icon) {
  static std::mutex lock;
  // The set is never destroyed, so returned names stay valid for the whole process.
  static auto* names = new std::set<std::u16string>;
  char text[128];
  // The name encodes the instance, style, cursor, brush and icon, so equal arguments give the same
  // class name.
  std::snprintf(text, sizeof text, "Afx:%p:%x:%p:%p:%p", static_cast<void*>(AfxGetInstanceHandle()), classStyle,
                static_cast<void*>(cursor), static_cast<void*>(background), static_cast<void*>(icon));
  std::lock_guard<std::mutex> guard(lock);
  // For a name already present, insert returns the existing string, so each distinct name is
  // stored once.
  const std::u16string& name = *names->insert(sim::Utf8ToUtf16(text)).first;
  WNDCLASS windowClass{classStyle, DefWindowProcW, 0, 0, AfxGetInstanceHandle(), icon, cursor, background, nullptr, name.c_str()};
  if (!AfxRegisterClass(&windowClass)) AfxThrowResourceException();
  return name.c_str();
}
