/*
 * Runs the splash window on a thread of its own and drives its progress bar. Start creates the
 * thread and waits on an event that Run signals once the window is shown and the thread has a
 * message queue. After that the UI thread posts thread messages; RunMessageLoop acts on them and
 * sends kSetPosition to the window, which creates the bar on first use. Stop posts WM_QUIT, joins
 * the thread and disposes of the cloned image, so a later Start needs a new SetImage.
 */
#include "Application/SplashScreen.h"

#include <commctrl.h>
#include <gdiplusflat.h>
#include <handleapi.h>
#include <processthreadsapi.h>
#include <synchapi.h>
#include <winbase.h>
#include <winuser.h>

#include "Utilities/Graphics/Bitmap.h"
#include "Utilities/Storage/FileUtils.h"

namespace VL {

namespace {

constexpr WCHAR kClassName[] = u"SplashWnd";
constexpr DWORD kStartWait = 5000;
constexpr DWORD kStopWait = 1000;
// 1000 / 250 gives 4 animation steps per second.
constexpr int kStepsPerSecond = 1000 / SplashScreen::kAnimationPeriod;
constexpr LPARAM kPercentRange = 0x00640000;  // 0..100

}  // namespace

StringT<WCHAR, char> GetSplashImagePath(const StringT<WCHAR, char>& resourceFolder) {
  StringT<WCHAR, char> path = resourceFolder + u"/Splash.png";
  return FileExists(path) ? path : StringT<WCHAR, char>();
}

SplashScreen::~SplashScreen() { Stop(); }

void SplashScreen::SetImage(const ConstRCPtr<LBitmap>& bitmap) {
  // The image is cloned so that the splash thread does not depend on how long the bitmap lives;
  // Stop disposes of the clone.
  if (image_ || !bitmap || !bitmap->GetNativeImage()) return;
  Gdiplus::GpImage* clone = nullptr;
  if (Gdiplus::DllExports::GdipCloneImage(bitmap->GetNativeImage(), &clone) == Gdiplus::Ok) image_ = clone;
}

void SplashScreen::Start() {
  // thread_ is cleared only by Stop, so a second Start before Stop does nothing.
  if (thread_) return;
  // The bar's class is the common controls'; registering it again is harmless.
  InitCommonControls();
  // An auto-reset event that starts unsignalled; Run sets it once the window is shown.
  started_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  thread_ = CreateThread(nullptr, 0, &SplashScreen::ThreadMain, this, 0, &threadId_);
  if (!thread_) {
    CloseHandle(started_);
    started_ = nullptr;
    threadId_ = 0;
    return;
  }
  // A thread that returns early (no image, no class, no window) never sets the event, so this wait
  // runs its full 5 s and logs the message; Start returns either way.
  if (WaitForSingleObject(started_, kStartWait) == WAIT_TIMEOUT) OutputDebugStringW(u"Error starting SplashThread\n");
}

void SplashScreen::SetProgress(int position) { PostThreadMessageW(threadId_, kSetPosition, static_cast<WPARAM>(position), 0); }

void SplashScreen::AnimateProgress(int start, int end, int seconds) {
  // Start goes in the low word and end in the high word, each cut to 16 bits: start 20 and end 80
  // give 0x00500014.
  const WPARAM range = (static_cast<WPARAM>(end & 0xFFFF) << 16) | static_cast<WPARAM>(start & 0xFFFF);
  PostThreadMessageW(threadId_, kAnimate, range, seconds);
}

void SplashScreen::SetBarColor(WPARAM color, LPARAM colorData) { PostThreadMessageW(threadId_, kSetBarColor, color, colorData); }

void SplashScreen::Stop() {
  if (thread_) {
    // WM_QUIT makes GetMessageW return 0, which ends RunMessageLoop; Run then destroys the window.
    PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
    // The thread paints from the image and reads this controller: both must outlive it, so a thread that
    // is slow to end is waited for all the same.
    if (WaitForSingleObject(thread_, kStopWait) == WAIT_TIMEOUT) {
      OutputDebugStringW(u"SplashThread slow to end\n");
      WaitForSingleObject(thread_, INFINITE);
    }
    // Everything is cleared so that IsStarted is false and Start can run again. The window and the
    // bar were destroyed with the thread.
    CloseHandle(thread_);
    CloseHandle(started_);
    thread_ = nullptr;
    started_ = nullptr;
    threadId_ = 0;
    window_ = nullptr;
    progressBar_ = nullptr;
  }
  if (image_) {
    Gdiplus::DllExports::GdipDisposeImage(image_);
    image_ = nullptr;
  }
  title_.Empty();
}

DWORD WINAPI SplashScreen::ThreadMain(void* controller) { return static_cast<SplashScreen*>(controller)->Run(); }

DWORD SplashScreen::Run() {
  // With no image nothing is shown, and started_ is never set.
  if (!image_) return 0;
  HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = &SplashScreen::WindowProc;
  windowClass.hInstance = module;
  windowClass.hIcon = LoadIconW(module, MAKEINTRESOURCEW(32512));
  windowClass.hCursor = LoadCursorW(nullptr, IDC_APPSTARTING);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
  windowClass.lpszClassName = kClassName;
  // A class registered by an earlier Start in the same process is used as it is.
  if (!RegisterClassExW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    OutputDebugStringW(u"Unable to register class SplashWnd\n");
    return 0;
  }

  RECT workArea{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &workArea, 0);
  UINT width = 0;
  UINT height = 0;
  Gdiplus::DllExports::GdipGetImageWidth(image_, &width);
  Gdiplus::DllExports::GdipGetImageHeight(image_, &height);
  // Centred in the work area: for a work area spanning 0..1920 and an image 600 wide, x = (0 +
  // 1920 - 600) / 2 = 660.
  const int x = (workArea.left + workArea.right - static_cast<int>(width)) / 2;
  const int y = (workArea.top + workArea.bottom - static_cast<int>(height)) / 2;
  // With an empty title the window is a tool window, which keeps it off the taskbar.
  HWND window = CreateWindowExW(title_.IsEmpty() ? WS_EX_TOOLWINDOW : 0, kClassName, title_.GetText(),
                                WS_POPUP | WS_CLIPCHILDREN, x, y, static_cast<int>(width), static_cast<int>(height),
                                nullptr, nullptr, module, nullptr);
  if (!window) {
    OutputDebugStringW(u"Unable to create SplashWnd\n");
    return 0;
  }
  window_ = window;
  // WindowProc finds the controller here; messages sent during creation arrive before this and go
  // to DefWindowProcW.
  SetWindowLongPtrW(window, GWL_USERDATA, reinterpret_cast<LONG_PTR>(this));
  // Shown without activation, so the UI thread's windows keep their focus.
  ShowWindow(window, SW_SHOWNOACTIVATE);
  MSG message;
  // This peek gives the thread its message queue before the event is set, so messages posted after
  // Start returns are not lost.
  PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
  // window_ is written before the event is set, so GetWindow sees it once Start returns.
  SetEvent(started_);
  RunMessageLoop();
  DestroyWindow(window);
  return 0;
}

void SplashScreen::RunMessageLoop() {
  int stepsLeft = 0;
  MSG message;
  for (;;) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    // GetMessageW returns 0 for WM_QUIT; -1 is an error, and the loop goes on past it.
    if (got == 0) break;
    if (got != -1) {
      switch (message.message) {
        case kSetPosition:
          // A position set by hand ends a running animation.
          KillTimer(window_, kAnimationTimer);
          stepsLeft = 0;
          // SendMessageW to a window of this same thread calls WindowProc directly, and
          // SetPosition creates the bar if it is missing.
          SendMessageW(window_, kSetPosition, message.wParam, message.lParam);
          break;
        case kAnimate: {
          const int start = LOWORD(message.wParam);
          const int end = HIWORD(message.wParam);
          // Example: 0 to 100 over 5 s gives 20 steps, each of (100 - 0) / 20 = 5, so the bar
          // reaches 100 after 20 ticks of 250 ms.
          const int steps = static_cast<int>(message.lParam) * kStepsPerSecond;
          KillTimer(window_, kAnimationTimer);
          if (steps <= 0) {
            // No time to animate in: the bar shows the end at once.
            SendMessageW(window_, kSetPosition, static_cast<WPARAM>(end), 0);
            stepsLeft = 0;
            break;
          }
          // Setting the start first also creates the bar before PBM_SETSTEP is sent to it.
          SendMessageW(window_, kSetPosition, static_cast<WPARAM>(start), 0);
          SendMessageW(progressBar_, PBM_SETSTEP, static_cast<WPARAM>((end - start) / steps), 0);
          SetTimer(window_, kAnimationTimer, kAnimationPeriod, nullptr);
          stepsLeft = steps;
          break;
        }
        case WM_TIMER:
          if (message.wParam == kAnimationTimer) {
            SendMessageW(progressBar_, PBM_STEPIT, 0, 0);
            // After the last step the timer stops, and stepsLeft goes back to 0.
            if (--stepsLeft <= 0) {
              KillTimer(window_, kAnimationTimer);
              stepsLeft = 0;
            }
          }
          break;
        case kSetBarColor:
          // Without a bar, setting position 0 creates it first, so the colour has a control to
          // apply to.
          if (!IsWindow(progressBar_)) SendMessageW(window_, kSetPosition, 0, 0);
          SendMessageW(progressBar_, PBM_SETBARCOLOR, message.wParam, message.lParam);
          break;
        default:
          break;
      }
      // Thread messages carry no window, so dispatching them does nothing; window messages such as
      // WM_PAINT and WM_TIMER go on to WindowProc.
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}

LRESULT SplashScreen::SetPosition(HWND window, WPARAM position) {
  if (!IsWindow(progressBar_)) {
    RECT client{};
    GetClientRect(window, &client);
    // The bar is inset 4 px at each side and 20 px from the bottom, 16 px high: a 600×400 client
    // area gives it a rectangle at (4, 380) of 592×16.
    progressBar_ = CreateWindowExW(0, PROGRESS_CLASSW, nullptr, WS_CHILD | WS_VISIBLE, 4, client.bottom - 20,
                                   client.right - 8, 16, window, nullptr, GetModuleHandleW(nullptr), nullptr);
    SendMessageW(progressBar_, PBM_SETRANGE, 0, kPercentRange);
  }
  SendMessageW(progressBar_, PBM_SETPOS, position, 0);
  return 0;
}

LRESULT CALLBACK SplashScreen::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* splash = reinterpret_cast<SplashScreen*>(GetWindowLongPtrW(window, GWL_USERDATA));
  // Messages sent before Run stores the controller are handled by default.
  if (!splash) return DefWindowProcW(window, message, wParam, lParam);
  switch (message) {
    case WM_PAINT: {
      if (splash->image_) {
        Gdiplus::GpGraphics* graphics = nullptr;
        if (Gdiplus::DllExports::GdipCreateFromHWND(window, &graphics) == Gdiplus::Ok) {
          UINT width = 0;
          UINT height = 0;
          Gdiplus::DllExports::GdipGetImageWidth(splash->image_, &width);
          Gdiplus::DllExports::GdipGetImageHeight(splash->image_, &height);
          // The image is drawn at its own size, which is also the window's size.
          Gdiplus::DllExports::GdipDrawImageRectI(graphics, splash->image_, 0, 0, static_cast<INT>(width),
                                                  static_cast<INT>(height));
          Gdiplus::DllExports::GdipDeleteGraphics(graphics);
        }
      }
      // The window is marked valid even when nothing could be drawn; otherwise WM_PAINT would keep
      // coming.
      ValidateRect(window, nullptr);
      return 0;
    }
    case kSetPosition:
      return splash->SetPosition(window, wParam);
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace VL
