// The splash window's controller: the splash image centred in the work area with a progress bar along its
// bottom, on a thread of its own so that it stays responsive while the UI thread loads. The UI thread
// talks to it only through thread messages (1026 position, 1028 animation, 1033 bar colour, WM_QUIT).
//
// Threads: the controller's operations run on the UI thread. The splash thread owns the window and its
// progress bar; it reads the controller's image and title only between Start and the end of Stop, and the
// UI thread writes them only before Start and after the thread has been joined.
#pragma once

#include <windef.h>
#include <winnt.h>

#include "ObjectBase/RCPtr.h"
#include "Utilities/Storage/StringT.h"

#include <gdiplustypes.h>

namespace VL {

class LBitmap;

// The splash image of a resource folder: folder + "/Splash.png" when that is an existing file, else empty.
StringT<WCHAR, char> GetSplashImagePath(const StringT<WCHAR, char>& resourceFolder);

class SplashScreen {
 public:
  // The thread messages.
  static constexpr UINT kSetPosition = 1026;
  static constexpr UINT kAnimate = 1028;
  static constexpr UINT kSetBarColor = 1033;
  // The animation's timer on the splash window, and its period.
  static constexpr UINT_PTR kAnimationTimer = 10;
  static constexpr UINT kAnimationPeriod = 250;

  SplashScreen() = default;
  // Stops the thread first.
  ~SplashScreen();
  SplashScreen(const SplashScreen&) = delete;
  SplashScreen& operator=(const SplashScreen&) = delete;

  // Takes a clone of the bitmap's image, only while none is held.
  void SetImage(const ConstRCPtr<LBitmap>& bitmap);
  // Starts the thread once and waits up to 5 s until its window is shown.
  void Start();
  void SetProgress(int position);
  // From start to end in steps every 250 ms over the seconds.
  void AnimateProgress(int start, int end, int seconds);
  void SetBarColor(WPARAM color, LPARAM colorData);
  // Ends the thread and joins it, then lets the image go.
  void Stop();

  bool IsStarted() const { return thread_ != nullptr; }
  DWORD GetThreadId() const { return threadId_; }
  // The splash window once Start has returned (null when it was not shown); its bar is its child.
  HWND GetWindow() const { return window_; }

 private:
  static DWORD WINAPI ThreadMain(void* controller);
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  DWORD Run();
  void RunMessageLoop();
  LRESULT SetPosition(HWND window, WPARAM position);

  HANDLE thread_ = nullptr;
  DWORD threadId_ = 0;
  HANDLE started_ = nullptr;
  Gdiplus::GpImage* image_ = nullptr;
  HWND window_ = nullptr;
  StringT<WCHAR, char> title_;
  HWND progressBar_ = nullptr;
};

}  // namespace VL
