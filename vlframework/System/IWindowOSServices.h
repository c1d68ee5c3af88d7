// The system window behind a root window, as the root window needs it: the title, repaint requests, the
// client rectangle and point conversion, showing, the modal run and its end, activity and the keyboard
// focus, the cursor and the mouse state. The program's window (OSWindow) implements it over the platform;
// tests implement it in memory. A root window without one (before its system window exists, or once it
// was released) answers from its own cache.
//
// Results are framework codes: 0 success, E_FAIL failure (most operations fail only without a window).
//
// Threads: the UI thread only.
#pragma once

#include <windef.h>

#include "Utilities/PointT.h"
#include "Utilities/RectT.h"
#include "Utilities/Storage/StringT.h"

namespace VL {

class IWindowOSServices {
 public:
  virtual int SetTitle(const StringT<WCHAR, char>& text) = 0;
  // The whole client area (erased first).
  virtual int Invalidate() = 0;
  // rect in client coordinates, not erased.
  virtual int InvalidateRect(const RectT<LONG>& rect) = 0;
  // x, y, width, height of the client area; out is left alone when the system's rectangle is inverted.
  virtual int GetClientRect(RectT<LONG>& out) const = 0;
  virtual PointT<LONG> ScreenToClient(const PointT<LONG>& point) const = 0;
  virtual PointT<LONG> ClientToScreen(const PointT<LONG>& point) const = 0;
  // Moves and sizes the window so that its client area is rect (screen coordinates).
  virtual int SetClientRect(const RectT<LONG>& rect) = 0;
  // A ShowWindow command; 1 when the window was visible before, else 0.
  virtual int Show(int command) = 0;
  // Repaints at once.
  virtual int UpdateNow() = 0;
  virtual int BringToTop() = 0;
  virtual int SetTopMost(bool topMost) = 0;
  // Ends the window's modal run with result, or closes the window when none runs.
  virtual int EndModal(int result) = 0;
  // Runs the window modally until EndModal; its result.
  virtual int RunModal() = 0;
  virtual bool IsModal() const = 0;
  virtual bool IsActive() const = 0;
  virtual bool HasFocus() const = 0;
  virtual int SetFocus() = 0;
  // Shows the cursor; returns the one in force before.
  virtual HCURSOR SetCursor(HCURSOR cursor) = 0;
  // The cursor in client coordinates.
  virtual PointT<LONG> GetCursorPos() = 0;
  // Held mouse buttons: left 1, middle 2, right 4.
  virtual int GetMouseButtons() = 0;
  // The system window's handle (an HWND) for calls that name an owner window; null in memory.
  virtual void* GetNativeHandle() const = 0;

 protected:
  ~IWindowOSServices() = default;
};

}  // namespace VL
