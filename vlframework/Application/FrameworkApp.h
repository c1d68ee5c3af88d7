// What controls ask of the running application: its control factory, its clock, the desktop's work area,
// the mouse cursor and its root windows. The application installs itself when it starts and removes itself
// before it ends; controls made while none is installed find no factory, no string tables and no windows.
// The program's application (or a test's) derives from it; the system calls behind these answers are its
// business, so the control core itself calls no platform function.
//
// Threads: the UI thread only; the installed instance is read without a lock.
#pragma once

#include <winnt.h>

#include "Application/GlobalHotKeyManager.h"
#include "ObjectBase/RCPtr.h"
#include "Utilities/PointT.h"
#include "Utilities/RectT.h"

namespace VL {

class LControlFactory;
class LRootWindow;

class LFrameworkApp : public virtual LRefCountedObject {
 public:
  // The installed application, or null. The installer keeps it alive while it is installed.
  static LFrameworkApp* GetInstance();
  // Null removes it; returns the one installed before.
  static LFrameworkApp* SetInstance(LFrameworkApp* application);

  // Empty before the factory is made.
  virtual RCPtr<LControlFactory> GetControlFactory() const = 0;
  // Milliseconds since system start (32 bits, wrapping).
  virtual DWORD GetTickCount() const = 0;
  // x, y, width, height of the desktop's work area.
  virtual RectT<LONG> GetWorkArea() const = 0;
  // The mouse cursor in screen coordinates.
  virtual PointT<LONG> GetCursorPos() const = 0;
  // The last root window whose system window reported itself active, or empty.
  virtual ConstRCPtr<LRootWindow> GetActiveRootWindow() const = 0;
  // The first root window of the application's list, or empty.
  virtual ConstRCPtr<LRootWindow> GetFirstRootWindow() const = 0;
  // The application's hot keys: keys that no control and no window used end here.
  const ConstRCPtr<LGlobalHotKeyManager>& GetGlobalHotKeyManager() const { return hotKeys_; }

 protected:
  ~LFrameworkApp() override = default;

  ConstRCPtr<LGlobalHotKeyManager> hotKeys_;
};

}  // namespace VL

VL_CLASS_NAME(VL::LFrameworkApp);
