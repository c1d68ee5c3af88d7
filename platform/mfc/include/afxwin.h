// MFC for windowed programs: the application object and its message loop with idle processing, windows
// with message maps, modal loops, and the registered classes. Built on user32 of this machine.
//
// Threads: a CWnd is used on the thread that created its window. The application object is the process's
// one CWinThread; its loop runs on the thread that calls Run.
//
// Message maps: BEGIN_MESSAGE_MAP ... END_MESSAGE_MAP lists a class's entries; a message not in the map
// of a class is looked up in its base's, and one no map handles goes to the window's previous procedure
// (DefWindowProcW for classes registered here). A handler's base version in CWnd (OnPaint, OnSize...)
// passes the message on as Default() does.
#pragma once

#include <afx.h>
#include <commctrl.h>

#include <string>

class CWnd;
class CWinApp;

// ---- small value types ----
class CPoint : public POINT {
 public:
  CPoint() : POINT{0, 0} {}
  CPoint(int x0, int y0) : POINT{x0, y0} {}
  explicit CPoint(LPARAM lParam) : POINT{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))} {}
  bool operator==(const POINT& other) const { return x == other.x && y == other.y; }
};

class CSize : public SIZE {
 public:
  CSize() : SIZE{0, 0} {}
  CSize(int cx0, int cy0) : SIZE{cx0, cy0} {}
};

class CRect : public RECT {
 public:
  CRect() : RECT{0, 0, 0, 0} {}
  CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
  CRect(const RECT& rect) : RECT(rect) {}
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  operator LPRECT() { return this; }
  operator LPCRECT() const { return this; }
};

// ---- exceptions (thrown as pointers, as the library does) ----
class CException {
 public:
  virtual ~CException() = default;
  void Delete() { delete this; }
};
class CResourceException : public CException {};
[[noreturn]] void AfxThrowResourceException();

// ---- message maps ----
// A handler entry: `call` unpacks the message for the member it names and answers the result.
struct AFX_MSGMAP_ENTRY {
  UINT nMessage;
  LRESULT (*call)(CWnd* window, WPARAM wParam, LPARAM lParam);
};
struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY* lpEntries;
};

#define afx_msg
#define DECLARE_MESSAGE_MAP()                          \
 protected:                                            \
  static const AFX_MSGMAP* GetThisMessageMap();        \
  const AFX_MSGMAP* GetMessageMap() const override;    \
                                                       \
 public:

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                   \
  const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {                              \
    typedef theClass ThisClass;                                                  \
    typedef baseClass TheBaseClass;                                              \
    static const AFX_MSGMAP_ENTRY _messageEntries[] = {
#define END_MESSAGE_MAP()                                                               \
  { 0, nullptr }                                                                        \
  }                                                                                     \
  ;                                                                                     \
  static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, _messageEntries}; \
  return &messageMap;                                                                   \
  }

#define AFX_MSG_ENTRY(message, body) \
  {message, [](CWnd* w, WPARAM wParam, LPARAM lParam) -> LRESULT { \
     auto* self = static_cast<ThisClass*>(w);                          \
     (void)wParam;                                                     \
     (void)lParam;                                                     \
     body                                                              \
   }},

#define ON_MESSAGE(message, memberFxn) AFX_MSG_ENTRY(message, return self->memberFxn(wParam, lParam);)
#define ON_WM_CREATE() AFX_MSG_ENTRY(WM_CREATE, return self->OnCreate(reinterpret_cast<LPCREATESTRUCT>(lParam));)
#define ON_WM_DESTROY() AFX_MSG_ENTRY(WM_DESTROY, self->OnDestroy(); return 0;)
#define ON_WM_NCDESTROY() AFX_MSG_ENTRY(WM_NCDESTROY, self->OnNcDestroy(); return 0;)
#define ON_WM_PAINT() AFX_MSG_ENTRY(WM_PAINT, self->OnPaint(); return 0;)
#define ON_WM_CLOSE() AFX_MSG_ENTRY(WM_CLOSE, self->OnClose(); return 0;)
#define ON_WM_TIMER() AFX_MSG_ENTRY(WM_TIMER, self->OnTimer(static_cast<UINT_PTR>(wParam)); return 0;)
#define AFX_KEY_ENTRY(message, fn) \
  AFX_MSG_ENTRY(message, self->fn(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam)); return 0;)
#define ON_WM_KEYDOWN() AFX_KEY_ENTRY(WM_KEYDOWN, OnKeyDown)
#define ON_WM_KEYUP() AFX_KEY_ENTRY(WM_KEYUP, OnKeyUp)
#define ON_WM_SYSKEYDOWN() AFX_KEY_ENTRY(WM_SYSKEYDOWN, OnSysKeyDown)
#define ON_WM_SYSKEYUP() AFX_KEY_ENTRY(WM_SYSKEYUP, OnSysKeyUp)
#define ON_WM_CHAR() AFX_KEY_ENTRY(WM_CHAR, OnChar)
#define AFX_MOUSE_ENTRY(message, fn) \
  AFX_MSG_ENTRY(message, self->fn(static_cast<UINT>(wParam), CPoint(lParam)); return 0;)
#define ON_WM_MOUSEMOVE() AFX_MOUSE_ENTRY(WM_MOUSEMOVE, OnMouseMove)
#define ON_WM_LBUTTONDOWN() AFX_MOUSE_ENTRY(WM_LBUTTONDOWN, OnLButtonDown)
#define ON_WM_LBUTTONUP() AFX_MOUSE_ENTRY(WM_LBUTTONUP, OnLButtonUp)
#define ON_WM_LBUTTONDBLCLK() AFX_MOUSE_ENTRY(WM_LBUTTONDBLCLK, OnLButtonDblClk)
#define ON_WM_MBUTTONDOWN() AFX_MOUSE_ENTRY(WM_MBUTTONDOWN, OnMButtonDown)
#define ON_WM_MBUTTONUP() AFX_MOUSE_ENTRY(WM_MBUTTONUP, OnMButtonUp)
#define ON_WM_MBUTTONDBLCLK() AFX_MOUSE_ENTRY(WM_MBUTTONDBLCLK, OnMButtonDblClk)
#define ON_WM_RBUTTONDOWN() AFX_MOUSE_ENTRY(WM_RBUTTONDOWN, OnRButtonDown)
#define ON_WM_RBUTTONUP() AFX_MOUSE_ENTRY(WM_RBUTTONUP, OnRButtonUp)
#define ON_WM_RBUTTONDBLCLK() AFX_MOUSE_ENTRY(WM_RBUTTONDBLCLK, OnRButtonDblClk)
#define ON_WM_NCLBUTTONDOWN() AFX_MOUSE_ENTRY(WM_NCLBUTTONDOWN, OnNcLButtonDown)
#define ON_WM_NCMBUTTONDOWN() AFX_MOUSE_ENTRY(WM_NCMBUTTONDOWN, OnNcMButtonDown)
#define ON_WM_NCRBUTTONDOWN() AFX_MOUSE_ENTRY(WM_NCRBUTTONDOWN, OnNcRButtonDown)
#define ON_WM_MOUSEWHEEL() \
  AFX_MSG_ENTRY(WM_MOUSEWHEEL, return self->OnMouseWheel(LOWORD(wParam), static_cast<short>(HIWORD(wParam)), CPoint(lParam));)
#define ON_WM_MOUSEHWHEEL() \
  AFX_MSG_ENTRY(WM_MOUSEHWHEEL, self->OnMouseHWheel(LOWORD(wParam), static_cast<short>(HIWORD(wParam)), CPoint(lParam)); return 0;)
#define ON_WM_SIZING() AFX_MSG_ENTRY(WM_SIZING, self->OnSizing(static_cast<UINT>(wParam), reinterpret_cast<LPRECT>(lParam)); return TRUE;)
#define ON_WM_SIZE() AFX_MSG_ENTRY(WM_SIZE, self->OnSize(static_cast<UINT>(wParam), static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))); return 0;)
#define ON_WM_MOVE() AFX_MSG_ENTRY(WM_MOVE, self->OnMove(static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))); return 0;)
#define ON_WM_CAPTURECHANGED() AFX_MSG_ENTRY(WM_CAPTURECHANGED, self->OnCaptureChanged(CWnd::FromHandle(reinterpret_cast<HWND>(lParam))); return 0;)
#define ON_WM_SETFOCUS() AFX_MSG_ENTRY(WM_SETFOCUS, self->OnSetFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wParam))); return 0;)
#define ON_WM_KILLFOCUS() AFX_MSG_ENTRY(WM_KILLFOCUS, self->OnKillFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wParam))); return 0;)
#define ON_WM_SYSCOMMAND() AFX_MSG_ENTRY(WM_SYSCOMMAND, self->OnSysCommand(static_cast<UINT>(wParam), lParam); return 0;)
#define ON_WM_COPYDATA() \
  AFX_MSG_ENTRY(WM_COPYDATA, return self->OnCopyData(CWnd::FromHandle(reinterpret_cast<HWND>(wParam)), reinterpret_cast<COPYDATASTRUCT*>(lParam));)
#define ON_WM_DESTROYCLIPBOARD() AFX_MSG_ENTRY(WM_DESTROYCLIPBOARD, self->OnDestroyClipboard(); return 0;)
#define ON_WM_RENDERFORMAT() AFX_MSG_ENTRY(WM_RENDERFORMAT, self->OnRenderFormat(static_cast<UINT>(wParam)); return 0;)
#define ON_WM_RENDERALLFORMATS() AFX_MSG_ENTRY(WM_RENDERALLFORMATS, self->OnRenderAllFormats(); return 0;)
#define ON_WM_ACTIVATE() \
  AFX_MSG_ENTRY(WM_ACTIVATE, self->OnActivate(LOWORD(wParam), CWnd::FromHandle(reinterpret_cast<HWND>(lParam)), HIWORD(wParam)); return 0;)

// MFC's private messages.
#define WM_KICKIDLE 0x036A  // wParam: the modal loop's source (MSGF_DIALOGBOX); lParam: the idle count
#define WM_IDLEUPDATECMDUI 0x0363

// ---- command targets and windows ----
class CObject {
 public:
  virtual ~CObject() = default;
};

class CCmdTarget : public CObject {
 public:
  // Command routing is not served beyond this: no command handler answers.
  virtual BOOL OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo);

 protected:
  static const AFX_MSGMAP* GetThisMessageMap();
  virtual const AFX_MSGMAP* GetMessageMap() const;
};

// RunModalLoop flags.
#define MLF_NOIDLEMSG 0x0001
#define MLF_NOKICKIDLE 0x0002
#define MLF_SHOWONIDLE 0x0004
// m_nFlags of a window.
#define WF_CONTINUEMODAL 0x0004
#define WF_MODALLOOP 0x0008

class CWnd : public CCmdTarget {
 public:
  CWnd();
  // Destroys a window that still exists (without PostNcDestroy running against a dying object).
  ~CWnd() override;
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  HWND m_hWnd = nullptr;
  int m_nFlags = 0;
  int m_nModalResult = 0;

  operator HWND() const { return m_hWnd; }
  HWND GetSafeHwnd() const { return m_hWnd; }
  // The object that owns the window, or a temporary one made for it (freed at the next idle pass);
  // null for no window.
  static CWnd* FromHandle(HWND window);
  static CWnd* FromHandlePermanent(HWND window);
  BOOL Attach(HWND window);
  HWND Detach();

  // PreCreateWindow may change the record; the class library's window procedure is hooked in before the
  // first message, so WM_NCCREATE and WM_CREATE reach the message map.
  virtual BOOL CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, int x, int y, int width,
                        int height, HWND parent, HMENU idOrMenu, LPVOID param = nullptr);
  BOOL CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                UINT id, LPVOID param = nullptr);
  virtual BOOL PreCreateWindow(CREATESTRUCT& create);
  virtual BOOL DestroyWindow();
  // Runs last, after WM_NCDESTROY detached the object from its window: a class that lives on the heap
  // deletes itself here.
  virtual void PostNcDestroy();
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual BOOL PreTranslateMessage(MSG* message);
  // The message being handled, passed on to DefWindowProc.
  LRESULT Default();

  // Modal loops: runs until EndModalLoop, answering its result; -1 when WM_QUIT came (reposted).
  virtual int RunModalLoop(DWORD flags = 0);
  virtual BOOL ContinueModal();
  virtual void EndModalLoop(int result);
  virtual void BeginModalState();
  virtual void EndModalState();

  // The window's parent frame; this library has no frame windows, so always null.
  CWnd* GetParentFrame() const { return nullptr; }

  // Thin forms of user32's calls on the window.
  BOOL ShowWindow(int command) { return ::ShowWindow(m_hWnd, command); }
  void UpdateWindow() { ::UpdateWindow(m_hWnd); }
  CWnd* SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
  static CWnd* GetFocus() { return FromHandle(::GetFocus()); }
  CWnd* SetCapture() { return FromHandle(::SetCapture(m_hWnd)); }
  static CWnd* GetCapture() { return FromHandle(::GetCapture()); }
  static CWnd* GetActiveWindow() { return FromHandle(::GetActiveWindow()); }
  static CWnd* GetForegroundWindow() { return FromHandle(::GetForegroundWindow()); }
  void GetClientRect(LPRECT rect) const { ::GetClientRect(m_hWnd, rect); }
  void GetWindowRect(LPRECT rect) const { ::GetWindowRect(m_hWnd, rect); }
  void ClientToScreen(LPPOINT point) const { ::ClientToScreen(m_hWnd, point); }
  void ScreenToClient(LPPOINT point) const { ::ScreenToClient(m_hWnd, point); }
  void Invalidate(BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, erase); }
  void InvalidateRect(LPCRECT rect, BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, rect, erase); }
  void ValidateRect(LPCRECT rect) { ::ValidateRect(m_hWnd, rect); }
  BOOL GetUpdateRect(LPRECT rect, BOOL erase = FALSE) { return ::GetUpdateRect(m_hWnd, rect, erase); }
  BOOL RedrawWindow(LPCRECT rect = nullptr, HRGN region = nullptr, UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE) {
    return ::RedrawWindow(m_hWnd, rect, region, flags);
  }
  void SetWindowText(LPCTSTR text) { ::SetWindowTextW(m_hWnd, text); }
  UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC callback) { return ::SetTimer(m_hWnd, id, elapse, callback); }
  BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
  BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
  BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
  BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
  BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
  BOOL IsZoomed() const { return ::IsZoomed(m_hWnd); }
  CWnd* GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
  DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_STYLE)); }
  DWORD GetExStyle() const { return static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_EXSTYLE)); }
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) { return ::SendMessageW(m_hWnd, message, wParam, lParam); }
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) { return ::PostMessageW(m_hWnd, message, wParam, lParam); }
  void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE) { ::MoveWindow(m_hWnd, x, y, width, height, repaint); }
  BOOL SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags) {
    return ::SetWindowPos(m_hWnd, insertAfter != nullptr ? insertAfter->m_hWnd : nullptr, x, y, cx, cy, flags);
  }
  void BringWindowToTop() { ::BringWindowToTop(m_hWnd); }
  BOOL SetForegroundWindow() { return ::SetForegroundWindow(m_hWnd); }
  BOOL GetWindowPlacement(WINDOWPLACEMENT* placement) const { return ::GetWindowPlacement(m_hWnd, placement); }
  BOOL SetWindowPlacement(const WINDOWPLACEMENT* placement) { return ::SetWindowPlacement(m_hWnd, placement); }
  HICON SetIcon(HICON icon, BOOL big) {
    return reinterpret_cast<HICON>(SendMessage(WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
  }
  HDC GetDC() { return ::GetDC(m_hWnd); }
  int ReleaseDC(HDC dc) { return ::ReleaseDC(m_hWnd, dc); }

  // Base handlers: each passes its message on (Default).
  afx_msg int OnCreate(LPCREATESTRUCT create);
  afx_msg void OnDestroy();
  afx_msg void OnNcDestroy();
  afx_msg void OnPaint();
  afx_msg void OnClose();
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
  afx_msg void OnKeyUp(UINT key, UINT repeat, UINT flags);
  afx_msg void OnSysKeyDown(UINT key, UINT repeat, UINT flags);
  afx_msg void OnSysKeyUp(UINT key, UINT repeat, UINT flags);
  afx_msg void OnChar(UINT character, UINT repeat, UINT flags);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
  afx_msg void OnMButtonDown(UINT flags, CPoint point);
  afx_msg void OnMButtonUp(UINT flags, CPoint point);
  afx_msg void OnMButtonDblClk(UINT flags, CPoint point);
  afx_msg void OnRButtonDown(UINT flags, CPoint point);
  afx_msg void OnRButtonUp(UINT flags, CPoint point);
  afx_msg void OnRButtonDblClk(UINT flags, CPoint point);
  afx_msg void OnNcLButtonDown(UINT hitTest, CPoint point);
  afx_msg void OnNcMButtonDown(UINT hitTest, CPoint point);
  afx_msg void OnNcRButtonDown(UINT hitTest, CPoint point);
  afx_msg BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
  afx_msg void OnMouseHWheel(UINT flags, short delta, CPoint point);
  afx_msg void OnSizing(UINT side, LPRECT rect);
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnMove(int x, int y);
  afx_msg void OnCaptureChanged(CWnd* window);
  afx_msg void OnSetFocus(CWnd* oldWindow);
  afx_msg void OnKillFocus(CWnd* newWindow);
  afx_msg void OnSysCommand(UINT id, LPARAM lParam);
  afx_msg BOOL OnCopyData(CWnd* window, COPYDATASTRUCT* data);
  afx_msg void OnDestroyClipboard();
  afx_msg void OnRenderFormat(UINT format);
  afx_msg void OnRenderAllFormats();
  afx_msg void OnActivate(UINT state, CWnd* other, BOOL minimized);

 protected:
  WNDPROC m_pfnSuper = nullptr;  // the window's procedure before the library hooked in

  DECLARE_MESSAGE_MAP()

 private:
  friend LRESULT CALLBACK AfxWndProc(HWND, UINT, WPARAM, LPARAM);
  friend LRESULT CALLBACK AfxCreateHook(int, WPARAM, LPARAM);
};

LRESULT CALLBACK AfxWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// ---- threads and the application ----
class CWinThread : public CCmdTarget {
 public:
  CWinThread();
  // The main window: WM_NCDESTROY of it clears this and posts WM_QUIT.
  CWnd* m_pMainWnd = nullptr;
  MSG m_msgCur{};

  virtual BOOL InitInstance();
  // The message loop with idle processing: while no message waits, OnIdle(0), OnIdle(1)... until it
  // answers FALSE; then messages are pumped, and every idle message (AfxIsIdleMessage) starts the counting
  // again from 0. WM_QUIT ends the loop with ExitInstance's answer.
  virtual int Run();
  virtual BOOL PreTranslateMessage(MSG* message);
  // GetMessage, PreTranslateMessage, TranslateMessage, DispatchMessage; FALSE on WM_QUIT.
  virtual BOOL PumpMessage();
  // Frees the temporary window objects; FALSE (no more idle work).
  virtual BOOL OnIdle(LONG count);
  // FALSE for WM_PAINT, WM_SYSTIMER and a mouse move that did not move.
  virtual BOOL IsIdleMessage(MSG* message);
  virtual int ExitInstance();

 private:
  POINT lastCursor_{-1, -1};
  UINT lastMouseMessage_ = 0;
};

// The program's application object: exactly one lives in a process, built by the static initialisers
// before the entry point runs. A second one while the first lives stops the process.
class CWinApp : public CWinThread {
 public:
  // A null name lets the program's file name name it (AfxWinInit).
  explicit CWinApp(LPCTSTR appName = nullptr);
  ~CWinApp() override;
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  HINSTANCE m_hInstance = nullptr;
  LPTSTR m_lpCmdLine = nullptr;
  int m_nCmdShow = SW_SHOWNORMAL;
  LPCTSTR m_pszAppName;
  LPCTSTR m_pszRegistryKey = nullptr;
  LPCTSTR m_pszProfileName = nullptr;

  virtual BOOL InitApplication();
  BOOL InitInstance() override;
  // Posts WM_QUIT at once when there is no main window, then runs the thread's loop.
  int Run() override;
  BOOL OnIdle(LONG count) override;
  int ExitInstance() override;

  // The profile moves to HKEY_CURRENT_USER\Software\<key>\<application name>; without a key the profile
  // calls fail.
  void SetRegistryKey(LPCTSTR key);
  // *data is allocated with new[]; the caller deletes it. FALSE (and null, 0) when the value is missing.
  BOOL GetProfileBinary(LPCTSTR section, LPCTSTR entry, LPBYTE* data, UINT* bytes);
  BOOL WriteProfileBinary(LPCTSTR section, LPCTSTR entry, LPBYTE data, UINT bytes);
  UINT GetProfileInt(LPCTSTR section, LPCTSTR entry, int defaultValue);
  BOOL WriteProfileInt(LPCTSTR section, LPCTSTR entry, int value);

 private:
  friend BOOL AfxWinInit(HINSTANCE, HINSTANCE, LPTSTR, int);
  std::u16string derivedName_;
  std::u16string registryKey_;
  std::u16string profileName_;
};

// The living application object, or null.
CWinApp* AfxGetApp();
CWinThread* AfxGetThread();
CWnd* AfxGetMainWnd();
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();
// The module that holds the resource: the application's.
HINSTANCE AfxFindResourceHandle(LPCTSTR name, LPCTSTR type);

// Stores the entry's arguments in the application object and names it from the program's file when it has
// no name. FALSE without an application object.
BOOL AfxWinInit(HINSTANCE instance, HINSTANCE previous, LPTSTR commandLine, int showCommand);
void AfxWinTerm();
BOOL AfxPumpMessage();
void AfxPostQuitMessage(int exitCode);
BOOL AfxIsIdleMessage(MSG* message);
// OleInitialize; FALSE when it fails.
BOOL AfxOleInit();

// A class registered once (TRUE when it is already registered).
BOOL AfxRegisterClass(WNDCLASS* windowClass);
// A class of that style, cursor, background and icon with DefWindowProcW, registered on first use under a
// name made of them; the name stays valid for the process's life.
LPCTSTR AfxRegisterWndClass(UINT classStyle, HCURSOR cursor = nullptr, HBRUSH background = nullptr, HICON icon = nullptr);
