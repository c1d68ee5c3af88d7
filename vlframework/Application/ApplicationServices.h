// What the control core asks of the application: its control factory, clock, work area, cursor, keys and
// mouse buttons, its root windows and its global hot keys. Declared here, below the controls; the
// application object (LFrameworkApp, built with the controls) implements it and installs itself, so the
// core reaches the application through this interface alone and needs nothing the layers above it define.
//
// Threads: the UI thread; the installed services are read without a lock (a plain pointer, valid before
// and after every process-wide object).
#pragma once

#include <windef.h>

#include <cstdint>

#include "ObjectBase/ConstRCPtr.h"
#include "ObjectBase/RCPtr.h"
#include "Utilities/PointT.h"
#include "Utilities/RectT.h"
#include "Utilities/Storage/StringT.h"

namespace VL {

class LControlFactory;
class LGlobalHotKeyManager;
class LRootWindow;

class IApplicationServices {
 public:
  // The installed application, or null (before start-up, after shut-down, a test without one).
  static IApplicationServices* GetInstalled();
  // Null removes it; returns the one installed before.
  static IApplicationServices* SetInstalled(IApplicationServices* services);

  // Empty before the factory is made and after shut-down.
  virtual RCPtr<LControlFactory> GetControlFactory() const = 0;
  // x, y, width, height of the desktop's work area.
  virtual RectT<LONG> GetWorkArea() const = 0;
  // The mouse cursor in screen coordinates.
  virtual PointT<LONG> GetCursorPos() const = 0;
  // The last root window whose system window reports itself active, or empty.
  virtual ConstRCPtr<LRootWindow> GetActiveRootWindow() const = 0;
  // The first root window of the list (the main window), or empty.
  virtual ConstRCPtr<LRootWindow> GetFirstRootWindow() const = 0;
  // The system cursor of that name ("UI_CURSOR_ARROW" and the like), or null.
  virtual HCURSOR GetCursor(const StringT<WCHAR, char>& name) = 0;
  // Seconds of the application clock.
  virtual double GetElapsedSeconds() = 0;
  virtual HRESULT GetKeyState(int virtualKey, uint8_t& down, uint8_t& toggled) = 0;
  // The mouse buttons held, as the system window reports them.
  virtual int GetMouseButtons() = 0;
  // The application-wide hot keys, or empty.
  virtual const ConstRCPtr<LGlobalHotKeyManager>& GetGlobalHotKeyManager() const = 0;
  virtual int GetRootWindowCount() const = 0;
  // Its place in the list (searched from the end), -1 when not listed.
  virtual int IndexOfRootWindow(const LRootWindow* rootWindow) const = 0;
  virtual LRootWindow* GetRootWindow(int index) const = 0;

 protected:
  IApplicationServices() = default;
  IApplicationServices(const IApplicationServices&) = default;
  IApplicationServices& operator=(const IApplicationServices&) = default;
  ~IApplicationServices() = default;
};

// The installed application's cursor of that name; null without an application.
HCURSOR GetAppCursor(const StringT<WCHAR, char>& name);

}  // namespace VL
