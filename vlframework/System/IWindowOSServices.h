// The system window behind a root window, as the root window needs it: the title, client-to-screen
// conversion, the client rectangle, repaint requests, the cursor and the mouse and modifier state. The
// program's window implements it over the platform; tests implement it in memory. A root window without
// one (before its system window exists) answers from its own cache.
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
  virtual void SetTitle(const StringT<WCHAR, char>& text) = 0;
  virtual PointT<LONG> ClientToScreen(const PointT<LONG>& point) const = 0;
  // Moves and sizes the window so that its client area is rect (screen coordinates).
  virtual void SetClientRect(const RectT<LONG>& rect) = 0;
  // Asks for a repaint of rect (client coordinates).
  virtual void InvalidateRect(const RectT<LONG>& rect) = 0;
  // The cursor in client coordinates.
  virtual PointT<LONG> GetCursorPos() const = 0;
  // Held mouse buttons: left 1, middle 2, right 4.
  virtual int GetMouseButtons() const = 0;
  // Control 1, shift 8, alt 0x40.
  virtual int GetModifierKeys() const = 0;
  // Shows the cursor; returns the one in force before.
  virtual HCURSOR SetCursor(HCURSOR cursor) = 0;
  // The system window's handle (an HWND) for calls that name an owner window; null in memory.
  virtual void* GetNativeHandle() const { return nullptr; }

 protected:
  ~IWindowOSServices() = default;
};

}  // namespace VL
