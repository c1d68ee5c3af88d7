// Windows of the class library: the handle map, the creation hook that routes a new window's first
// message to its object, message-map dispatch, Default and the modal loop.
#include <afxwin.h>
#include <sim/Fatal.h>

#include <map>
#include <memory>
#include <mutex>

#include "AfxInternal.h"

namespace {

// Permanent objects by window; windows of every thread.
std::mutex g_mapLock;
// The map is allocated and never destroyed. It is shared by all threads, and every access holds
// g_mapLock.
std::map<HWND, CWnd*>& Permanent() {
  static auto* map = new std::map<HWND, CWnd*>;
  return *map;
}

// Objects made for windows that have none, freed at the thread's next idle pass.
thread_local std::map<HWND, std::unique_ptr<CWnd>>* t_temporary = nullptr;

// The message each window procedure of the thread is handling, innermost last (Default passes it on).
thread_local MSG t_current{};
// The object whose window the thread is creating.
thread_local CWnd* t_creating = nullptr;
// The thread's CBT hook while an outermost CreateEx runs. Nested calls reuse it.
thread_local HHOOK t_hook = nullptr;

}  // namespace

void AfxFreeTemporaryWindows() {
  if (t_temporary == nullptr) return;
  // Handles are nulled first so each CWnd destructor sees no window and leaves the real window
  // alone.
  for (auto& [handle, window] : *t_temporary) window->m_hWnd = nullptr;  // the windows are not theirs
  delete t_temporary;
  t_temporary = nullptr;
}

LRESULT CALLBACK AfxCreateHook(int code, WPARAM wParam, LPARAM lParam) {
  // The hook acts only on HCBT_CREATEWND while CreateEx has set t_creating. Clearing it binds only
  // the first window created, and that notification comes before the window's WM_NCCREATE.
  if (code != HCBT_CREATEWND || t_creating == nullptr) return CallNextHookEx(t_hook, code, wParam, lParam);
  CWnd* window = t_creating;
  t_creating = nullptr;
  auto handle = reinterpret_cast<HWND>(wParam);
  // The object is attached before subclassing, so AfxWndProc finds it from the window's first
  // message on.
  window->Attach(handle);
  window->m_pfnSuper = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(handle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
  // Returning 0 lets the creation go on.
  return 0;
}

LRESULT CALLBACK AfxWndProc(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  CWnd* window = CWnd::FromHandlePermanent(handle);
  // Windows with no permanent object, including ones detached during WM_NCDESTROY, get default
  // processing.
  if (window == nullptr) return DefWindowProcW(handle, message, wParam, lParam);
  // The outer message is saved so a message sent from inside a handler leaves Default working on
  // the outer one once it returns.
  MSG saved = t_current;
  t_current = MSG{handle, message, wParam, lParam, 0, {}};
  // The object may delete itself while handling WM_NCDESTROY: nothing of it is touched afterwards.
  LRESULT result = window->WindowProc(message, wParam, lParam);
  t_current = saved;
  return result;
}

// ---- CCmdTarget ----

BOOL CCmdTarget::OnCmdMsg(UINT, int, void*, void*) { return FALSE; }

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
  // The empty table ends at its null call, and the null base map ends OnWndMsg's walk.
  static const AFX_MSGMAP_ENTRY entries[] = {{0, nullptr}};
  static const AFX_MSGMAP map = {nullptr, entries};
  return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

// ---- CWnd ----

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
  ON_WM_NCDESTROY()
END_MESSAGE_MAP()

CWnd::CWnd() = default;

CWnd::~CWnd() {
  // IsWindow skips handles whose window is already gone.
  if (m_hWnd != nullptr && IsWindow(m_hWnd)) {
    // The object goes first: the window is destroyed without calling back into it.
    HWND handle = Detach();
    ::DestroyWindow(handle);
  }
}

CWnd* CWnd::FromHandlePermanent(HWND window) {
  std::lock_guard<std::mutex> guard(g_mapLock);
  auto it = Permanent().find(window);
  return it == Permanent().end() ? nullptr : it->second;
}

CWnd* CWnd::FromHandle(HWND window) {
  if (window == nullptr) return nullptr;
  // A permanent object wins. Otherwise a per-thread temporary object is returned, the same one on
  // repeated calls, until the thread's next idle pass frees it, so callers must not keep it past
  // that.
  if (CWnd* permanent = FromHandlePermanent(window)) return permanent;
  if (t_temporary == nullptr) t_temporary = new std::map<HWND, std::unique_ptr<CWnd>>;
  std::unique_ptr<CWnd>& temporary = (*t_temporary)[window];
  if (temporary == nullptr) {
    temporary = std::make_unique<CWnd>();
    temporary->m_hWnd = window;  // not in the permanent map, and never destroys the window
  }
  return temporary.get();
}

BOOL CWnd::Attach(HWND window) {
  // Attach fails, leaving the map unchanged, for a null handle, an object that already has a
  // window, or a window already owned by another object.
  if (window == nullptr || m_hWnd != nullptr) return FALSE;
  std::lock_guard<std::mutex> guard(g_mapLock);
  if (!Permanent().emplace(window, this).second) return FALSE;
  m_hWnd = window;
  return TRUE;
}

HWND CWnd::Detach() {
  HWND window = m_hWnd;
  if (window != nullptr) {
    std::lock_guard<std::mutex> guard(g_mapLock);
    auto it = Permanent().find(window);
    // The entry is removed only if it belongs to this object. m_hWnd is cleared either way, which
    // also releases temporary objects that are not in the map.
    if (it != Permanent().end() && it->second == this) Permanent().erase(it);
  }
  m_hWnd = nullptr;
  return window;
}

BOOL CWnd::PreCreateWindow(CREATESTRUCT&) { return TRUE; }

BOOL CWnd::CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU idOrMenu, LPVOID param) {
  // CREATESTRUCT lists its geometry reversed (cy, cx, y, x). PreCreateWindow may change any field,
  // and CreateWindowExW uses the changed values.
  CREATESTRUCT create{param, AfxGetInstanceHandle(), idOrMenu, parent, height, width, y, x, static_cast<LONG>(style),
                      windowName, className, exStyle};
  if (!PreCreateWindow(create)) {
    // A refusal runs PostNcDestroy as if the window had been destroyed.
    PostNcDestroy();
    return FALSE;
  }
  // Each thread has only one t_creating slot.
  if (t_creating != nullptr) sim::Fatal("CWnd::CreateEx: a window is already being created on this thread");
  t_creating = this;
  HHOOK outer = t_hook;
  // A CreateEx called from a handler of the window being created finds the hook installed and
  // t_creating already cleared by it. It reuses the hook and leaves its removal to the outer call.
  if (outer == nullptr) t_hook = SetWindowsHookExW(WH_CBT, AfxCreateHook, nullptr, GetCurrentThreadId());
  HWND window = CreateWindowExW(create.dwExStyle, create.lpszClass, create.lpszName, static_cast<DWORD>(create.style),
                                create.x, create.y, create.cx, create.cy, create.hwndParent, create.hMenu,
                                create.hInstance, create.lpCreateParams);
  if (outer == nullptr) {
    UnhookWindowsHookEx(t_hook);
    t_hook = nullptr;
  }
  // t_creating is cleared here in case the hook never ran, so the next CreateEx is not fatal.
  t_creating = nullptr;
  return window != nullptr ? TRUE : FALSE;
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                    UINT id, LPVOID param) {
  // The rect {10, 20, 110, 70} becomes x 10, y 20, width 100, height 50. The id travels in the
  // menu argument.
  return CreateEx(exStyle, className, windowName, style, rect.left, rect.top, rect.right - rect.left,
                  rect.bottom - rect.top, parent != nullptr ? parent->m_hWnd : nullptr,
                  reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), param);
}

BOOL CWnd::DestroyWindow() {
  if (m_hWnd == nullptr) return FALSE;
  // The object stays attached; OnNcDestroy detaches it.
  return ::DestroyWindow(m_hWnd);
}

void CWnd::PostNcDestroy() {}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
  return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  // The walk goes from this class's map to its bases. The first entry for the message wins, hiding
  // any base entries for the same message.
  for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
       map = map->pfnGetBaseMap != nullptr ? map->pfnGetBaseMap() : nullptr) {
    // Each table ends at an entry whose call is null.
    for (const AFX_MSGMAP_ENTRY* entry = map->lpEntries; entry->call != nullptr; ++entry) {
      if (entry->nMessage != message) continue;
      *result = entry->call(this, wParam, lParam);
      return TRUE;
    }
  }
  return FALSE;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Subclassed windows pass the message to their original procedure; others go to DefWindowProcW.
  if (m_pfnSuper != nullptr) return CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam);
  return DefWindowProcW(m_hWnd, message, wParam, lParam);
}

// Default replays the message AfxWndProc is handling on this thread, not the handler's arguments,
// so it is meaningful only inside such a handler.
LRESULT CWnd::Default() { return DefWindowProc(t_current.message, t_current.wParam, t_current.lParam); }

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

// ---- modal loops ----

int CWnd::RunModalLoop(DWORD flags) {
  bool idle = true;
  LONG idleCount = 0;
  // Showing on idle applies only to a window that is not yet visible.
  bool showOnIdle = (flags & MLF_SHOWONIDLE) != 0 && (GetStyle() & WS_VISIBLE) == 0;
  HWND parent = ::GetParent(m_hWnd);
  m_nFlags |= WF_MODALLOOP | WF_CONTINUEMODAL;
  // The loop shares the thread's m_msgCur, which AfxPumpMessage fills.
  MSG* message = &AfxGetThread()->m_msgCur;
  auto show = [&] {
    ShowWindow(SW_SHOWNORMAL);
    UpdateWindow();
    showOnIdle = false;
  };
  for (;;) {
    while (idle && !PeekMessageW(message, nullptr, 0, 0, PM_NOREMOVE)) {
      if (showOnIdle) show();
      // WM_ENTERIDLE goes to the parent once per idle stretch, while idleCount is 0.
      if ((flags & MLF_NOIDLEMSG) == 0 && parent != nullptr && idleCount == 0)
        ::SendMessageW(parent, WM_ENTERIDLE, MSGF_DIALOGBOX, reinterpret_cast<LPARAM>(m_hWnd));
      // WM_KICKIDLE is repeated with a rising count until its handler returns 0. With
      // MLF_NOKICKIDLE, idle ends after a single pass.
      if ((flags & MLF_NOKICKIDLE) != 0 || SendMessage(WM_KICKIDLE, MSGF_DIALOGBOX, idleCount++) == 0) idle = false;
    }
    do {
      if (!AfxPumpMessage()) {
        // The loop pulled WM_QUIT off the queue, so it posts a quit again for the outer loop to
        // see, and returns −1.
        AfxPostQuitMessage(0);
        m_nFlags &= ~(WF_MODALLOOP | WF_CONTINUEMODAL);
        return -1;
      }
      // A timer or system key shows the window early, without waiting for idle.
      if (showOnIdle && (message->message == WM_SYSTIMER || message->message == WM_SYSKEYDOWN)) show();
      // This check runs after each dispatched message, so an EndModalLoop called from a handler
      // ends the loop before the next message.
      if (!ContinueModal()) {
        m_nFlags &= ~(WF_MODALLOOP | WF_CONTINUEMODAL);
        return m_nModalResult;
      }
      if (AfxIsIdleMessage(message)) {
        idle = true;
        idleCount = 0;
      }
    } while (PeekMessageW(message, nullptr, 0, 0, PM_NOREMOVE));
  }
}

BOOL CWnd::ContinueModal() { return (m_nFlags & WF_CONTINUEMODAL) != 0 ? TRUE : FALSE; }

void CWnd::EndModalLoop(int result) {
  m_nModalResult = result;
  if ((m_nFlags & WF_CONTINUEMODAL) != 0) {
    m_nFlags &= ~WF_CONTINUEMODAL;
    // Wakes the loop if it waits for a message.
    PostMessage(WM_NULL);
  }
}

// Disabling the window keeps input from reaching it while the modal state lasts.
void CWnd::BeginModalState() { EnableWindow(FALSE); }

void CWnd::EndModalState() { EnableWindow(TRUE); }

// ---- base handlers ----

int CWnd::OnCreate(LPCREATESTRUCT) { return static_cast<int>(Default()); }
// The base handlers forward through Default, so the original message arguments, not the handler's
// parameters, reach the default procedure.
void CWnd::OnDestroy() { Default(); }

void CWnd::OnNcDestroy() {
  CWinThread* thread = AfxGetThread();
  // Destroying the main window clears it and posts a quit, which ends the thread's Run loop.
  if (thread != nullptr && thread->m_pMainWnd == this) {
    thread->m_pMainWnd = nullptr;
    AfxPostQuitMessage(0);
  }
  // Default runs while the object is still attached so the original procedure sees WM_NCDESTROY.
  // Detach comes before PostNcDestroy, which may delete the object.
  Default();
  Detach();
  PostNcDestroy();
}

void CWnd::OnPaint() { Default(); }
void CWnd::OnClose() { Default(); }
void CWnd::OnTimer(UINT_PTR) { Default(); }
void CWnd::OnKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnKeyUp(UINT, UINT, UINT) { Default(); }
void CWnd::OnSysKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnSysKeyUp(UINT, UINT, UINT) { Default(); }
void CWnd::OnChar(UINT, UINT, UINT) { Default(); }
void CWnd::OnMouseMove(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnLButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnMButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnMButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnMButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnRButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnNcLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnNcMButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnNcRButtonDown(UINT, CPoint) { Default(); }
// Handlers that return a value give back the default procedure's result cast to their type.
BOOL CWnd::OnMouseWheel(UINT, short, CPoint) { return static_cast<BOOL>(Default()); }
void CWnd::OnMouseHWheel(UINT, short, CPoint) { Default(); }
void CWnd::OnSizing(UINT, LPRECT) { Default(); }
void CWnd::OnSize(UINT, int, int) { Default(); }
void CWnd::OnMove(int, int) { Default(); }
void CWnd::OnCaptureChanged(CWnd*) { Default(); }
void CWnd::OnSetFocus(CWnd*) { Default(); }
void CWnd::OnKillFocus(CWnd*) { Default(); }
void CWnd::OnSysCommand(UINT, LPARAM) { Default(); }
BOOL CWnd::OnCopyData(CWnd*, COPYDATASTRUCT*) { return static_cast<BOOL>(Default()); }
void CWnd::OnDestroyClipboard() { Default(); }
void CWnd::OnRenderFormat(UINT) { Default(); }
void CWnd::OnRenderAllFormats() { Default(); }
void CWnd::OnActivate(UINT, CWnd*, BOOL) { Default(); }
