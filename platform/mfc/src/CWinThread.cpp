// The class library's thread: the message loop with idle processing.
#include <afxwin.h>

#include "AfxInternal.h"

CWinThread::CWinThread() = default;

BOOL CWinThread::InitInstance() { return FALSE; }

int CWinThread::Run() {
  bool idle = true;
  LONG idleCount = 0;
  for (;;) {
    while (idle && !PeekMessageW(&m_msgCur, nullptr, 0, 0, PM_NOREMOVE)) {
      if (!OnIdle(idleCount++)) idle = false;
    }
    do {
      if (!PumpMessage()) return ExitInstance();
      if (IsIdleMessage(&m_msgCur)) {
        idle = true;
        idleCount = 0;
      }
    } while (PeekMessageW(&m_msgCur, nullptr, 0, 0, PM_NOREMOVE));
  }
}

BOOL CWinThread::PreTranslateMessage(MSG* message) {
  // Each window from the message's up to its top-level window may take the message first.
  for (HWND window = message->hwnd; window != nullptr; window = GetParent(window)) {
    if (CWnd* object = CWnd::FromHandlePermanent(window); object != nullptr && object->PreTranslateMessage(message))
      return TRUE;
    if ((GetWindowLongW(window, GWL_STYLE) & WS_CHILD) == 0) break;
  }
  return FALSE;
}

BOOL CWinThread::PumpMessage() {
  if (!GetMessageW(&m_msgCur, nullptr, 0, 0)) return FALSE;
  if (!PreTranslateMessage(&m_msgCur)) {
    TranslateMessage(&m_msgCur);
    DispatchMessageW(&m_msgCur);
  }
  return TRUE;
}

BOOL CWinThread::OnIdle(LONG count) {
  if (count >= 0) AfxFreeTemporaryWindows();
  return count < 0 ? TRUE : FALSE;
}

BOOL CWinThread::IsIdleMessage(MSG* message) {
  if (message->message == WM_MOUSEMOVE || message->message == WM_NCMOUSEMOVE) {
    // A move to where the pointer already was (a window's repeated WM_MOUSEMOVE) does not restart idle work.
    if (lastCursor_.x == message->pt.x && lastCursor_.y == message->pt.y && message->message == lastMouseMessage_)
      return FALSE;
    lastCursor_ = message->pt;
    lastMouseMessage_ = message->message;
    return TRUE;
  }
  return message->message != WM_PAINT && message->message != WM_SYSTIMER ? TRUE : FALSE;
}

int CWinThread::ExitInstance() { return static_cast<int>(m_msgCur.wParam); }
