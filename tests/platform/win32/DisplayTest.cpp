// user32 on an X display: the test starts its own Xvfb on a free display number, so every window this
// process shows gets an X window. Clicks and keys come through XTest, the close request as a window
// manager sends it; there is no window manager but where a test starts one (openbox), so activation is
// otherwise the layer's own. The thread-sanitizer build runs this suite too.
#include <errno.h>
#include <gdiplus.h>
#include <sim/Display.h>
#include <sim/UserSurface.h>
#include <unistd.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "MessageSequence.h"
#include "XvfbServer.h"

namespace {

using win32test::kPosted;
using win32test::MatchesSequence;
using win32test::SeenMessage;

win32test::MessageLog g_log;

LRESULT CALLBACK Record(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      // Blue, with a red square at (20, 20) to (40, 40).
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      sim::SurfaceView view;
      if (sim::GetDCSurfaceView(dc, &view)) {
        cairo_t* cr = cairo_create(view.surface);
        cairo_translate(cr, view.origin.x, view.origin.y);
        cairo_set_source_rgb(cr, 0, 0, 1);
        cairo_paint(cr);
        cairo_set_source_rgb(cr, 1, 0, 0);
        cairo_rectangle(cr, 20, 20, 20, 20);
        cairo_fill(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(view.surface);
      }
      EndPaint(window, &paint);
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_MOUSEWHEEL:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_ACTIVATE:
    case WM_SETFOCUS:
    case WM_CLOSE:
    case WM_DESTROY:
    case WM_MOVE:
    case WM_SIZE:
      g_log.Record(window, message, wParam, lParam);
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

std::optional<SeenMessage> Find(HWND window, UINT message) {
  for (const SeenMessage& seen : g_log.Of(window))
    if (seen.message == message) return seen;
  return std::nullopt;
}

size_t Count(UINT message) {
  const std::vector<SeenMessage> seen = g_log.Of();
  return static_cast<size_t>(
      std::count_if(seen.begin(), seen.end(), [&](const SeenMessage& one) { return one.message == message; }));
}

// The messages of those kinds, in the order they came.
std::vector<SeenMessage> Only(std::initializer_list<UINT> messages) {
  std::vector<SeenMessage> kept;
  for (const SeenMessage& seen : g_log.Of())
    if (std::find(messages.begin(), messages.end(), seen.message) != messages.end()) kept.push_back(seen);
  return kept;
}

// What a window of the coded class paints at a client point: the point itself, so a part of the window
// shown at another place than its own shows.
uint32_t Coded(LONG x, LONG y) { return static_cast<uint32_t>(((x & 0xFFF) << 12) | (y & 0xFFF)); }
// Unless a test sets a colour for its next paints.
uint32_t g_paintColour = 0;

LRESULT CALLBACK PaintCoded(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_PAINT) return DefWindowProcW(window, message, wParam, lParam);
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  sim::SurfaceView view;
  if (sim::GetDCSurfaceView(dc, &view)) {
    cairo_surface_flush(view.surface);
    unsigned char* data = cairo_image_surface_get_data(view.surface);
    const int stride = cairo_image_surface_get_stride(view.surface);
    for (LONG y = view.clip.top; y < view.clip.bottom; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
      for (LONG x = view.clip.left; x < view.clip.right; ++x)
        row[x] = 0xFF000000u | (g_paintColour != 0 ? g_paintColour : Coded(x - view.origin.x, y - view.origin.y));
    }
    cairo_surface_mark_dirty(view.surface);
    cairo_surface_destroy(view.surface);
  }
  EndPaint(window, &paint);
  return 0;
}

// A window `width` wide on a thread of its own, which draws it round after round until told to stop, then
// draws it once more and answers its messages until the test has looked.
class DrawingThread {
 public:
  DrawingThread(const char16_t* title, LONG width, std::function<void(HWND, uint32_t)> draw,
                std::function<void(HWND)> last)
      : thread_([this, title, width, draw, last] {
          HWND window = CreateWindowExW(0, u"TestCoded", title, WS_POPUP | WS_VISIBLE, 0, 100, width, 200, nullptr,
                                        nullptr, nullptr, nullptr);
          made_ = window;
          for (uint32_t round = 1; !stop_; ++round) {
            Answer();
            draw(window, round);
          }
          last(window);
          drawnLast_ = true;
          while (!checked_) {
            Answer();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
          DestroyWindow(window);
        }) {}
  ~DrawingThread() { Checked(); }

  HWND Window() const {
    while (made_ == nullptr) std::this_thread::yield();
    return made_;
  }
  void Stop() { stop_ = true; }
  bool DrawnLast() const { return drawnLast_; }
  // The test has looked: the window goes with its thread.
  void Checked() {
    stop_ = true;
    checked_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  static void Answer() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }

  std::atomic<HWND> made_{nullptr};
  std::atomic<bool> stop_{false}, drawnLast_{false}, checked_{false};
  std::thread thread_;
};

class DisplayTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = test::XvfbServer::Shared();
    ASSERT_NE(server_, nullptr) << "Xvfb did not start";
    x_ = server_->Connection();
    // Registered again when the suite is repeated, which refuses the class it already has.
    WNDCLASSW shown{0, Record, 0, 0, nullptr, nullptr, LoadCursorW(nullptr, IDC_ARROW), nullptr, nullptr, u"TestShown"};
    RegisterClassW(&shown);
    WNDCLASSW coded{0, PaintCoded, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, u"TestCoded"};
    RegisterClassW(&coded);
  }
  void SetUp() override {
    ASSERT_NE(x_, nullptr);
    ASSERT_TRUE(sim::DisplayConnected());
    g_log.Clear();
  }
  void TearDown() override {
    for (HWND window : made_)
      if (IsWindow(window)) DestroyWindow(window);
    Pump();
  }

  HWND Show(LPCWSTR title, int x, int y) {
    HWND window = CreateWindowExW(0, u"TestShown", title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, x, y, 300, 200, nullptr,
                                  nullptr, nullptr, nullptr);
    made_.push_back(window);
    UpdateWindow(window);
    Pump();
    return window;
  }
  // A popup of the coded class wider than the screen, shown and drawn, its X window made.
  HWND ShowWide(LPCWSTR title) {
    HWND window = CreateWindowExW(0, u"TestCoded", title, WS_POPUP | WS_VISIBLE, 0, 100,
                                  DisplayWidth(x_, DefaultScreen(x_)) + 301, 200, nullptr, nullptr, nullptr, nullptr);
    made_.push_back(window);
    UpdateWindow(window);
    Pump();  // the X window is made on the display's thread
    return window;
  }
  // The server keeps the window's pixels from now on, on the screen or off it (backing store, as a
  // compositing manager's redirection does), so it exposes nothing a move brings onto the screen; the
  // window is drawn again, so what it keeps is the window's picture.
  static void KeepPixels(HWND window) {
    XSetWindowAttributes keep{};
    keep.backing_store = Always;
    XChangeWindowAttributes(x_, XOf(window), CWBackingStore, &keep);
    XSync(x_, False);
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
  }

  // The display's events taken as messages and dispatched by the log, which marks them posted.
  static void Pump() {
    sim::FlushDisplay();
    g_log.Pump();
  }
  // Runs the message loop until `done` (a minute at most, as a hang).
  static bool PumpUntil(const std::function<bool()>& done) { return server_->PumpUntil(done, &Pump); }
  // Waits, answering nothing, until the display has read what another client did to a window and asks this
  // thread to follow it.
  static bool AwaitFollow() {
    return server_->PumpUntil([] { return HIWORD(GetQueueStatus(QS_SENDMESSAGE)) != 0; }, [] {});
  }

  static ::Window XOf(HWND window) { return static_cast<::Window>(sim::DisplayWindowOf(window)); }

  static std::string XTitle(::Window id) {
    Atom name = XInternAtom(x_, "_NET_WM_NAME", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(x_, id, name, 0, 1024, False, AnyPropertyType, &type, &format, &count, &after, &data) ==
            Success && data != nullptr) {
      title.assign(reinterpret_cast<char*>(data), count);
      XFree(data);
    }
    return title;
  }

  static unsigned long XPixel(::Window id, int x, int y) {
    XImage* image = XGetImage(x_, id, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return 0xDEAD;
    unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
  }

  // Where a client point of the window lies on the X screen.
  static POINT XScreenPoint(::Window id, int x, int y) {
    int rootX, rootY;
    ::Window child;
    XTranslateCoordinates(x_, id, DefaultRootWindow(x_), x, y, &rootX, &rootY, &child);
    return POINT{rootX, rootY};
  }

  // The X window is mapped exactly over the window's client area.
  static void ExpectShownOverClient(HWND window, ::Window id) {
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(x_, id, &attributes));
    EXPECT_EQ(attributes.map_state, IsViewable);
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(attributes.width, client.right);
    EXPECT_EQ(attributes.height, client.bottom);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    POINT xOrigin = XScreenPoint(id, 0, 0);
    EXPECT_EQ(xOrigin.x, origin.x);
    EXPECT_EQ(xOrigin.y, origin.y);
  }

  // The pixels of the X screen over a client area of `size` whose corner is at `origin` there that are not
  // the client point a window of the coded class paints; `first` tells of the first of them.
  static int Misplaced(POINT origin, SIZE size, std::string* first) {
    const LONG width = DisplayWidth(x_, DefaultScreen(x_)), height = DisplayHeight(x_, DefaultScreen(x_));
    XImage* image = XGetImage(x_, DefaultRootWindow(x_), 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) return -1;
    int count = 0;
    for (LONG y = std::max<LONG>(0, origin.y); y < std::min<LONG>(height, origin.y + size.cy); ++y) {
      for (LONG x = std::max<LONG>(0, origin.x); x < std::min<LONG>(width, origin.x + size.cx); ++x) {
        const unsigned long shown = XGetPixel(image, x, y) & 0xFFFFFF;
        if (shown == Coded(x - origin.x, y - origin.y)) continue;
        if (count++ == 0)
          *first = "screen " + std::to_string(x) + "," + std::to_string(y) + " shows " + std::to_string(shown) +
                   " (client corner at " + std::to_string(origin.x) + "," + std::to_string(origin.y) + ")";
      }
    }
    XDestroyImage(image);
    return count;
  }
  // Misplaced over the window's client area where the window has it.
  static int Misplaced(HWND window, std::string* first) {
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    RECT client;
    GetClientRect(window, &client);
    return Misplaced(origin, SIZE{client.right, client.bottom}, first);
  }

  static void XClick(POINT at, unsigned button) {
    XTestFakeMotionEvent(x_, -1, at.x, at.y, CurrentTime);
    XTestFakeButtonEvent(x_, button, True, CurrentTime);
    XTestFakeButtonEvent(x_, button, False, CurrentTime);
    XSync(x_, False);
  }

  static void XKey(KeySym symbol) {
    KeyCode code = XKeysymToKeycode(x_, symbol);
    XTestFakeKeyEvent(x_, code, True, CurrentTime);
    XTestFakeKeyEvent(x_, code, False, CurrentTime);
    XSync(x_, False);
  }

  static inline test::XvfbServer* server_ = nullptr;
  static inline ::Display* x_ = nullptr;
  std::vector<HWND> made_;
};

TEST_F(DisplayTest, AShownWindowAppearsPaintsTakesAClickAndClosesOnTheWindowManagersRequest) {
  HWND window = Show(u"Shown \u00e9", 100, 120);
  ::Window id = XOf(window);
  ASSERT_NE(id, 0u);

  // The X window presents the client area where the window has it, painted, and has the X focus.
  ExpectShownOverClient(window, id);
  EXPECT_EQ(XPixel(id, 5, 5), 0x0000FFu);
  EXPECT_EQ(XPixel(id, 30, 30), 0xFF0000u);
  EXPECT_EQ(XTitle(id), "Shown \xc3\xa9");
  ::Window focus;
  int revert;
  XGetInputFocus(x_, &focus, &revert);
  EXPECT_EQ(focus, id);

  // A click through XTest arrives at the client point; the wheel in notches of 120.
  g_log.Clear();
  XClick(XScreenPoint(id, 50, 40), Button1);
  ASSERT_TRUE(PumpUntil([&] { return Find(window, WM_LBUTTONUP).has_value(); }));
  const std::optional<SeenMessage> down = Find(window, WM_LBUTTONDOWN);
  ASSERT_TRUE(down);
  EXPECT_EQ(static_cast<short>(LOWORD(down->lParam)), 50);
  EXPECT_EQ(static_cast<short>(HIWORD(down->lParam)), 40);
  XClick(XScreenPoint(id, 50, 40), Button5);
  ASSERT_TRUE(PumpUntil([&] { return Find(window, WM_MOUSEWHEEL).has_value(); }));
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(Find(window, WM_MOUSEWHEEL)->wParam), -WHEEL_DELTA);

  // Keys by their virtual keys, and characters through TranslateMessage.
  XKey(XK_a);
  XKey(XK_Return);
  ASSERT_TRUE(PumpUntil([&] { return Count(WM_KEYUP) == 2; }));
  EXPECT_TRUE(MatchesSequence(Only({WM_KEYDOWN, WM_KEYUP, WM_CHAR}), {{WM_KEYDOWN, kPosted, 'A'},
                                                                      {WM_CHAR, kPosted, 'a'},
                                                                      {WM_KEYUP, kPosted, 'A'},
                                                                      {WM_KEYDOWN, kPosted, VK_RETURN},
                                                                      {WM_CHAR, kPosted, u'\r'},
                                                                      {WM_KEYUP, kPosted, VK_RETURN}}));

  // Keys without characters, the keypad and punctuation.
  g_log.Clear();
  const KeySym symbols[] = {XK_F5, XK_Left, XK_KP_Home, XK_comma, XK_Shift_R, XK_Delete};
  for (KeySym symbol : symbols) XKey(symbol);
  ASSERT_TRUE(PumpUntil([&] { return Count(WM_KEYUP) == 6; }));
  EXPECT_TRUE(MatchesSequence(Only({WM_KEYDOWN}), {{WM_KEYDOWN, kPosted, VK_F5},
                                                   {WM_KEYDOWN, kPosted, VK_LEFT},
                                                   {WM_KEYDOWN, kPosted, VK_HOME},
                                                   {WM_KEYDOWN, kPosted, VK_OEM_COMMA},
                                                   {WM_KEYDOWN, kPosted, VK_SHIFT},
                                                   {WM_KEYDOWN, kPosted, VK_DELETE}}));

  // The window manager's close request closes the window, and its X window goes with it.
  g_log.Clear();
  XEvent close{};
  close.xclient.type = ClientMessage;
  close.xclient.window = id;
  close.xclient.message_type = XInternAtom(x_, "WM_PROTOCOLS", False);
  close.xclient.format = 32;
  close.xclient.data.l[0] = static_cast<long>(XInternAtom(x_, "WM_DELETE_WINDOW", False));
  close.xclient.data.l[1] = CurrentTime;
  XSendEvent(x_, id, False, NoEventMask, &close);
  XSync(x_, False);
  ASSERT_TRUE(PumpUntil([&] { return !IsWindow(window); }));
  EXPECT_TRUE(Find(window, WM_CLOSE));
  EXPECT_TRUE(Find(window, WM_DESTROY));
  Pump();
  EXPECT_EQ(XOf(window), 0u);
  ::Window root, parent, *children = nullptr;
  unsigned count = 0;
  ASSERT_TRUE(XQueryTree(x_, DefaultRootWindow(x_), &root, &parent, &children, &count));
  std::vector<::Window> tops(children, children + count);
  if (children != nullptr) XFree(children);
  EXPECT_EQ(std::count(tops.begin(), tops.end(), id), 0);
}

TEST_F(DisplayTest, MovesTitlesHidingAndActivationFollowOnTheDisplay) {
  HWND first = Show(u"First", 40, 40);
  HWND second = Show(u"Second", 500, 300);
  ::Window firstId = XOf(first);
  ::Window secondId = XOf(second);
  ASSERT_NE(firstId, 0u);
  ASSERT_NE(secondId, 0u);
  ::Window focus;
  int revert;
  XGetInputFocus(x_, &focus, &revert);
  EXPECT_EQ(focus, secondId);  // the last shown is active

  // A click on the inactive window activates it, here and on the display.
  g_log.Clear();
  XClick(XScreenPoint(firstId, 10, 10), Button3);
  ASSERT_TRUE(PumpUntil([&] { return Find(first, WM_RBUTTONDOWN).has_value(); }));
  EXPECT_EQ(GetForegroundWindow(), first);
  const std::optional<SeenMessage> activated = Find(first, WM_ACTIVATE);
  ASSERT_TRUE(activated);
  EXPECT_NE(LOWORD(activated->wParam), WA_INACTIVE);
  ASSERT_TRUE(PumpUntil([&] {
    XGetInputFocus(x_, &focus, &revert);
    return focus == firstId;
  }));

  // Moved and resized, retitled, hidden.
  MoveWindow(first, 200, 150, 400, 300, TRUE);
  SetWindowTextW(first, u"Moved");
  UpdateWindow(first);
  Pump();
  ExpectShownOverClient(first, firstId);
  RECT client;
  GetClientRect(first, &client);
  EXPECT_EQ(XPixel(firstId, client.right - 5, client.bottom - 5), 0x0000FFu);  // repainted at its new size
  EXPECT_EQ(XTitle(firstId), "Moved");

  ShowWindow(first, SW_HIDE);
  Pump();
  XWindowAttributes attributes;
  ASSERT_TRUE(XGetWindowAttributes(x_, firstId, &attributes));
  EXPECT_EQ(attributes.map_state, IsUnmapped);
  // The next window took the activation, and the X focus with it.
  EXPECT_EQ(GetForegroundWindow(), second);
  XGetInputFocus(x_, &focus, &revert);
  EXPECT_EQ(focus, secondId);
}

// The X screen here (1280 x 1024) is smaller than the screen without a display. A window larger than it,
// partly off it, shows each of its pixels on the screen where it is, once drawn and again after a move
// without a drawing: the display holds what the window drew and sends the part the screen shows where the
// window is. The last row is past the surface's bound, whose surface still holds what the screen shows.
TEST_F(DisplayTest, AWindowLargerThanTheScreenShowsItsPixelsWhereItIsOnTheScreenDrawnAndMoved) {
  const LONG width = DisplayWidth(x_, DefaultScreen(x_));
  const struct Row {
    const char* what;
    RECT made;  // x, y, width, height
    POINT moved;
  } rows[] = {
      {"wider, moved past the left edge", {0, 100, width + 301, 200}, {-200, 100}},
      {"wider, past the left edge, moved further", {-200, 100, width + 301, 200}, {-290, 300}},
      {"larger, past the left and top edges, moved further", {-300, -200, 2000, 1500}, {-600, -450}},
      {"larger, past the right and bottom edges, moved past the left and top", {200, 100, 1800, 1300}, {-400, -200}},
      {"smaller, past the left edge, moved onto the screen", {-300, 200, 800, 400}, {100, 300}},
      {"far past the surface's bound, its corner moved a screen off", {-100, -100, 8192, 8193}, {-1200, -900}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    HWND window = CreateWindowExW(0, u"TestCoded", u"Large", WS_POPUP | WS_VISIBLE, row.made.left, row.made.top,
                                  row.made.right, row.made.bottom, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    made_.push_back(window);
    UpdateWindow(window);
    Pump();  // the X window is made on the display's thread
    ASSERT_NE(XOf(window), 0u);
    std::string first;
    PumpUntil([&] { return Misplaced(window, &first) == 0; });
    EXPECT_EQ(Misplaced(window, &first), 0) << "drawn: " << first;
    ASSERT_TRUE(
        SetWindowPos(window, nullptr, row.moved.x, row.moved.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE));
    EXPECT_FALSE(GetUpdateRect(window, nullptr, FALSE)) << "a move leaves nothing to draw";
    PumpUntil([&] { return Misplaced(window, &first) == 0; });
    EXPECT_EQ(Misplaced(window, &first), 0) << "moved: " << first;
    DestroyWindow(window);
    Pump();
  }
}

// A window wider than the screen draws on its own thread, through a device context, round after round,
// while another thread moves it to and fro: the moves read none of the pixels being drawn (the thread
// sanitizer runs this suite), and where the window ends it shows its last drawing.
TEST_F(DisplayTest, AWindowMovedFromAnotherThreadWhileItsThreadDrawsShowsItsLastDrawingWhereItEnds) {
  DrawingThread owner(
      u"Drawn", DisplayWidth(x_, DefaultScreen(x_)) + 301,
      [](HWND window, uint32_t round) {
        HDC dc = GetDC(window);
        sim::SurfaceView view;
        if (sim::GetDCSurfaceView(dc, &view)) {
          unsigned char* data = cairo_image_surface_get_data(view.surface);
          const int stride = cairo_image_surface_get_stride(view.surface);
          for (LONG y = view.clip.top; y < view.clip.bottom; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
            for (LONG x = view.clip.left; x < view.clip.right; ++x) row[x] = 0xFF000000u | (round & 0xFFFFFF);
          }
          cairo_surface_mark_dirty(view.surface);
          cairo_surface_destroy(view.surface);
        }
        ReleaseDC(window, dc);
      },
      // The last drawing: the coded picture.
      [](HWND window) {
        InvalidateRect(window, nullptr, FALSE);
        UpdateWindow(window);
      });
  HWND window = owner.Window();
  for (int i = 0; i < 40; ++i) {
    SetWindowPos(window, nullptr, (i % 2) == 0 ? -200 : 0, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  owner.Stop();
  std::string first;
  const bool shown = PumpUntil([&] { return owner.DrawnLast() && Misplaced(window, &first) == 0; });
  owner.Checked();
  Pump();
  EXPECT_TRUE(shown) << first;
}

// Another client moves the X window (as a user's drag does), and the display has read that move before the
// program places the window itself: what the program set came later and stands on both sides, even where it
// left the window as it was; what it did not set (the position, when it only sized the window) follows the
// move, as it does with no placement of the program's at all.
TEST_F(DisplayTest, AnOutsideMoveYieldsToThePlacementTheProgramMadeAfterItWasRead) {
  struct Placement {
    int x, y, width, height;
    UINT flags;  // besides SWP_NOZORDER | SWP_NOACTIVATE
  };
  const struct Row {
    const char* what;
    DWORD style;
    SIZE size;
    std::vector<Placement> placements;  // the program's own, before it pumps
    RECT frame;                         // where the window ends
  } rows[] = {
      {"no placement of its own: it follows", WS_OVERLAPPEDWINDOW, {300, 200}, {}, {592, 469, 892, 669}},
      {"moved", WS_OVERLAPPEDWINDOW, {300, 200}, {{200, 150, 300, 200, 0}}, {200, 150, 500, 350}},
      {"moved away and back", WS_OVERLAPPEDWINDOW, {300, 200}, {{200, 150, 300, 200, 0}, {100, 120, 300, 200, 0}},
       {100, 120, 400, 320}},
      {"put where it is", WS_OVERLAPPEDWINDOW, {300, 200}, {{100, 120, 300, 200, 0}}, {100, 120, 400, 320}},
      {"sized only: the move stands", WS_OVERLAPPEDWINDOW, {300, 200}, {{0, 0, 400, 260, SWP_NOMOVE}},
       {592, 469, 992, 729}},
      {"empty, then moved and sized", WS_POPUP, {0, 0}, {{200, 150, 120, 90, 0}}, {200, 150, 320, 240}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    HWND window = CreateWindowExW(0, u"TestShown", u"Outside", row.style | WS_VISIBLE, 100, 120, row.size.cx,
                                  row.size.cy, nullptr, nullptr, nullptr, nullptr);
    made_.push_back(window);
    UpdateWindow(window);
    Pump();
    ::Window id = XOf(window);
    ASSERT_NE(id, 0u);
    XMoveWindow(x_, id, 600, 500);
    ASSERT_TRUE(AwaitFollow());
    for (const Placement& at : row.placements)
      SetWindowPos(window, nullptr, at.x, at.y, at.width, at.height, at.flags | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT rect{};
    auto settled = [&] {
      GetWindowRect(window, &rect);
      POINT origin{0, 0};
      ClientToScreen(window, &origin);
      POINT xOrigin = XScreenPoint(id, 0, 0);
      return EqualRect(&rect, &row.frame) && xOrigin.x == origin.x && xOrigin.y == origin.y;
    };
    EXPECT_TRUE(PumpUntil(settled)) << "the window's frame ends at " << rect.left << "," << rect.top << " to "
                                    << rect.right << "," << rect.bottom;
    Pump();
    EXPECT_TRUE(settled());
    ExpectShownOverClient(window, id);
    DestroyWindow(window);
  }
}

// The display thread may be busy with the program's changes when another client moves the X window; the
// server's word of the move comes in while the thread talks to the server, and must still reach the window
// at once, not with whatever event comes next.
TEST_F(DisplayTest, EveryOutsideMoveIsFollowedWhileTheDisplayIsBusyWithTheProgramsChanges) {
  HWND window = Show(u"Busy", 100, 120);
  ::Window id = XOf(window);
  ASSERT_NE(id, 0u);
  for (int i = 0; i < 300; ++i) {
    const std::u16string title = u"Busy " + std::u16string(1, static_cast<char16_t>(u'a' + i % 26));
    SetWindowTextW(window, title.c_str());
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
    XMoveWindow(x_, id, 300 + (i % 2) * 40, 200 + i % 7);
    XFlush(x_);
    ASSERT_TRUE(AwaitFollow()) << "move " << i << " was not followed";
    Pump();
  }
}

// X has no empty windows, so the display asks the server for at least 1 x 1: a rounding of its own that
// never comes back to a window whose client area is empty, when the window moves. A size that another client
// gives the X window is the window's.
TEST_F(DisplayTest, AnEmptyClientAreaStaysEmptyWhenMovedAndTakesTheSizeAnotherClientGivesIt) {
  const struct Row {
    const char* what;
    DWORD style;
    SIZE frame;
    SIZE client;
    SIZE outside;  // what another client then sizes the X window to, if anything
  } rows[] = {
      {"empty popup", WS_POPUP, {0, 0}, {0, 0}, {50, 40}},
      {"popup without width", WS_POPUP, {0, 40}, {0, 40}, {}},
      {"frame only", WS_OVERLAPPEDWINDOW, {16, 39}, {0, 0}, {120, 80}},
      {"frame smaller than its borders", WS_OVERLAPPEDWINDOW, {10, 10}, {0, 0}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    HWND window = CreateWindowExW(0, u"TestShown", u"Empty", row.style | WS_VISIBLE, 60, 80, row.frame.cx,
                                  row.frame.cy, nullptr, nullptr, nullptr, nullptr);
    made_.push_back(window);
    Pump();
    ::Window id = XOf(window);
    ASSERT_NE(id, 0u);
    g_log.Clear();
    MoveWindow(window, 150, 120, row.frame.cx, row.frame.cy, TRUE);
    // The server's answer to the move arrives, and whatever the window is asked to do about it is done.
    Pump();
    Pump();
    RECT rect, client;
    GetWindowRect(window, &rect);
    GetClientRect(window, &client);
    EXPECT_EQ(rect.left, 150);
    EXPECT_EQ(rect.top, 120);
    EXPECT_EQ(client.right, row.client.cx);
    EXPECT_EQ(client.bottom, row.client.cy);
    EXPECT_TRUE(Find(window, WM_MOVE));
    EXPECT_FALSE(Find(window, WM_SIZE));
    // The X window stands where the client area is, as small as X allows.
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    POINT xOrigin = XScreenPoint(id, 0, 0);
    EXPECT_EQ(xOrigin.x, origin.x);
    EXPECT_EQ(xOrigin.y, origin.y);
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(x_, id, &attributes));
    EXPECT_EQ(attributes.width, std::max<int>(1, row.client.cx));
    EXPECT_EQ(attributes.height, std::max<int>(1, row.client.cy));
    if (row.outside.cx != 0) {
      XResizeWindow(x_, id, static_cast<unsigned>(row.outside.cx), static_cast<unsigned>(row.outside.cy));
      EXPECT_TRUE(PumpUntil([&] {
        GetClientRect(window, &client);
        return client.right == row.outside.cx && client.bottom == row.outside.cy;
      })) << "the client area ends " << client.right << " x " << client.bottom;
      EXPECT_TRUE(Find(window, WM_SIZE));
    }
    DestroyWindow(window);
    Pump();
  }
}

}  // namespace

// Under a window manager (openbox): a window tells it what its styles allow and who it is, and what the
// manager does anyway to it (a move, a size) the window follows, as a window the system moves does, showing
// nothing stale. Each row's window is moved, asked another size and asked to maximise.
TEST_F(DisplayTest, UnderAWindowManagerAWindowSaysWhatItsStylesAllowAndFollowsWhatTheManagerDoes) {
  struct Manager {
    explicit Manager(test::XvfbServer& server) : server(server) { started = server.StartWindowManager(); }
    ~Manager() { server.StopWindowManager(); }
    test::XvfbServer& server;
    bool started;
  } manager(*server_);
  ASSERT_TRUE(manager.started) << "the window manager did not start (scripts/setup installs openbox)";

  const struct Row {
    const char* what;
    DWORD style;
    bool sizable;  // the manager may size and maximise it
  } rows[] = {
      {"fixed size, no maximize box", WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, false},
      {"sizing border and maximize box", WS_OVERLAPPEDWINDOW, true},
  };
  bool mark = false;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    g_log.Clear();
    HWND window = CreateWindowExW(0, u"TestShown", u"Managed", row.style | WS_VISIBLE, 200, 150, 300, 200, nullptr,
                                  nullptr, nullptr, nullptr);
    made_.push_back(window);
    UpdateWindow(window);
    ::Window id = 0;
    ASSERT_TRUE(PumpUntil([&] {
      id = XOf(window);
      return id != 0 && server_->Managed(id) && !server_->AtomNames(id, "_NET_WM_ALLOWED_ACTIONS").empty();
    }));
    RECT client;
    GetClientRect(window, &client);

    // Who the window is: the program and its class, and its process.
    XClassHint hint{};
    ASSERT_TRUE(XGetClassHint(x_, id, &hint));
    EXPECT_STREQ(hint.res_name, program_invocation_short_name);
    EXPECT_STREQ(hint.res_class, "TestShown");
    XFree(hint.res_name);
    XFree(hint.res_class);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    ASSERT_EQ(XGetWindowProperty(x_, id, XInternAtom(x_, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type,
                                 &format, &count, &after, &data),
              Success);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(*reinterpret_cast<long*>(data), static_cast<long>(getpid()));
    XFree(data);

    // What it allows: a fixed size is a minimum equal to the maximum, and the manager offers no sizing.
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(x_, id, &hints, &supplied));
    EXPECT_EQ((hints.flags & PMaxSize) != 0, !row.sizable);
    if (!row.sizable) {
      EXPECT_EQ(hints.min_width, client.right);
      EXPECT_EQ(hints.max_width, client.right);
      EXPECT_EQ(hints.min_height, client.bottom);
      EXPECT_EQ(hints.max_height, client.bottom);
    }
    std::vector<std::string> actions = server_->AtomNames(id, "_NET_WM_ALLOWED_ACTIONS");
    auto allowed = [&](const char* action) { return std::count(actions.begin(), actions.end(), action) != 0; };
    EXPECT_TRUE(allowed("_NET_WM_ACTION_MOVE"));
    EXPECT_TRUE(allowed("_NET_WM_ACTION_CLOSE"));
    EXPECT_TRUE(allowed("_NET_WM_ACTION_MINIMIZE"));
    EXPECT_EQ(allowed("_NET_WM_ACTION_RESIZE"), row.sizable);
    EXPECT_EQ(allowed("_NET_WM_ACTION_MAXIMIZE_HORZ"), row.sizable);
    EXPECT_EQ(allowed("_NET_WM_ACTION_MAXIMIZE_VERT"), row.sizable);

    // Moved by the manager: the window is where the manager put it and was told so.
    // _NET_MOVERESIZE_WINDOW: the window's own gravity, x and y given, source 2 (acting for the user).
    g_log.Clear();
    server_->AskManager(id, "_NET_MOVERESIZE_WINDOW", {(1 << 8) | (1 << 9) | (2 << 12), 420, 330, 0, 0});
    // The window is where its X window is, at its size; `at` is where that is.
    POINT at{};
    auto followed = [&] {
      POINT origin{0, 0};
      ClientToScreen(window, &origin);
      at = XScreenPoint(id, 0, 0);
      XWindowAttributes attributes;
      GetClientRect(window, &client);
      return XGetWindowAttributes(x_, id, &attributes) && origin.x == at.x && origin.y == at.y &&
             attributes.width == client.right && attributes.height == client.bottom;
    };
    ASSERT_TRUE(PumpUntil([&] { return followed() && at.x == 420 && at.y == 330; }));
    EXPECT_TRUE(Find(window, WM_MOVE));

    // Moved by the manager again, and placed by the program once the display has read that: the program's
    // place came later and stands on both sides.
    server_->AskManager(id, "_NET_MOVERESIZE_WINDOW", {(1 << 8) | (1 << 9) | (2 << 12), 500, 380, 0, 0});
    ASSERT_TRUE(AwaitFollow());
    SetWindowPos(window, nullptr, 200, 150, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT frame{};
    EXPECT_TRUE(PumpUntil([&] {
      GetWindowRect(window, &frame);
      return followed() && frame.left == 200 && frame.top == 150;
    })) << "the frame ends at " << frame.left << "," << frame.top << ", the X window at " << at.x << "," << at.y;

    // Asked another size, then to maximise: a fixed-size window keeps its size, a sizable one takes each,
    // and either shows its own picture whole.
    for (int request = 0; request < 2; ++request) {
      const LONG width = client.right;
      const LONG height = client.bottom;
      g_log.Clear();
      if (request == 0) {
        server_->AskManager(id, "_NET_MOVERESIZE_WINDOW", {(1 << 10) | (1 << 11) | (2 << 12), 0, 0, 400, 260});
      } else {
        const long horizontal = static_cast<long>(XInternAtom(x_, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
        const long vertical = static_cast<long>(XInternAtom(x_, "_NET_WM_STATE_MAXIMIZED_VERT", False));
        server_->AskManager(id, "_NET_WM_STATE", {1, horizontal, vertical, 2});
      }
      mark = !mark;
      server_->AskManagerForMark(id, mark);
      ASSERT_TRUE(PumpUntil([&] { return server_->ManagerShowsMark(id, mark); }));
      if (row.sizable) {
        ASSERT_TRUE(PumpUntil([&] { return followed() && client.right > width && client.bottom > height; }))
            << "request " << request;
        // The last size the window was told is the one it has.
        const std::vector<SeenMessage> seen = g_log.Of();
        auto size = std::find_if(seen.rbegin(), seen.rend(), [&](const SeenMessage& one) { return one.message == WM_SIZE; });
        ASSERT_NE(size, seen.rend());
        EXPECT_EQ(LOWORD(size->lParam), client.right);
        EXPECT_EQ(HIWORD(size->lParam), client.bottom);
      } else {
        ASSERT_TRUE(PumpUntil(followed));
        EXPECT_EQ(client.right, width);
        EXPECT_EQ(client.bottom, height);
        EXPECT_FALSE(Find(window, WM_SIZE));
      }
      ASSERT_TRUE(PumpUntil([&] { return server_->DifferingPixels(id, window) == 0; }))
          << "request " << request << ": the X window shows what the window does not";
    }
    DestroyWindow(window);
    Pump();
  }
}

// A server that keeps each window's pixels (a compositing manager's redirection, or backing store as here)
// exposes nothing when a window moves: the program's own move of a window larger than the screen, with no
// drawing, still shows the part it brings onto the screen.
TEST_F(DisplayTest, AProgramsMoveOfALargeWindowShowsThePartItBringsOnWhereTheServerKeepsThePixels) {
  HWND window = ShowWide(u"Large");
  ASSERT_NE(window, nullptr);
  ASSERT_NE(XOf(window), 0u);
  KeepPixels(window);
  std::string first;
  EXPECT_TRUE(PumpUntil([&] { return Misplaced(window, &first) == 0; })) << "drawn: " << first;
  ASSERT_TRUE(SetWindowPos(window, nullptr, -200, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE));
  EXPECT_FALSE(GetUpdateRect(window, nullptr, FALSE)) << "a move leaves nothing to draw";
  EXPECT_TRUE(PumpUntil([&] { return Misplaced(window, &first) == 0; })) << "moved by the program: " << first;
}

// A drawing brings the display only the part it drew: parts drawn later, one after another before the
// display takes them, on the screen or off it, lie over the window's earlier drawing, which stays where
// nothing was drawn, and a move shows them where they come onto the screen.
TEST_F(DisplayTest, PartsDrawnLaterLieOverTheWindowsEarlierDrawingWhereverItGoes) {
  const LONG width = DisplayWidth(x_, DefaultScreen(x_));
  HWND window = ShowWide(u"Parts");
  ASSERT_NE(window, nullptr);
  ::Window id = XOf(window);
  ASSERT_NE(id, 0u);
  std::string first;
  ASSERT_TRUE(PumpUntil([&] { return Misplaced(window, &first) == 0; })) << first;
  // Painted as the window's update region asks, one part after the other, before the display takes them.
  auto paint = [&](const RECT& part, uint32_t colour) {
    g_paintColour = colour;
    InvalidateRect(window, &part, FALSE);
    UpdateWindow(window);
    g_paintColour = 0;
  };
  const RECT onScreen{10, 10, 30, 30};
  const RECT offScreen{width + 100, 50, width + 120, 70};
  paint(onScreen, 0x00FF00);
  paint(offScreen, 0xFF00FF);
  EXPECT_TRUE(PumpUntil([&] { return XPixel(id, 20, 20) == 0x00FF00; })) << XPixel(id, 20, 20);
  EXPECT_EQ(XPixel(id, 40, 40), Coded(40, 40));
  EXPECT_EQ(XPixel(id, 9, 20), Coded(9, 20));
  ASSERT_TRUE(SetWindowPos(window, nullptr, -400, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE));
  EXPECT_TRUE(PumpUntil([&] { return XPixel(id, width + 110, 60) == 0xFF00FF; })) << XPixel(id, width + 110, 60);
  EXPECT_EQ(XPixel(id, width + 130, 60), Coded(width + 130, 60));
  EXPECT_EQ(XPixel(id, width + 110, 80), Coded(width + 110, 80));
}

// The X screen against the window's surface after drawings the display may not have been given whole.
namespace onscreen {

// Pixels of the X screen over the window's client area (as far as the screen shows it) that are not the
// window's surface pixels there; `first` tells of the first.
int Stale(::Display* x, HWND window, std::string* first) {
  const LONG width = DisplayWidth(x, DefaultScreen(x)), height = DisplayHeight(x, DefaultScreen(x));
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  sim::SurfaceView view{};
  if (!sim::GetWindowSurfaceView(window, &view)) return -1;
  cairo_surface_flush(view.surface);
  const unsigned char* data = cairo_image_surface_get_data(view.surface);
  const int stride = cairo_image_surface_get_stride(view.surface);
  XImage* image = XGetImage(x, DefaultRootWindow(x), 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                            AllPlanes, ZPixmap);
  int count = 0;
  for (LONG y = std::max<LONG>(0, origin.y + view.clip.top); y < std::min<LONG>(height, origin.y + view.clip.bottom); ++y)
    for (LONG xs = std::max<LONG>(0, origin.x + view.clip.left); xs < std::min<LONG>(width, origin.x + view.clip.right); ++xs) {
      const LONG cx = xs - origin.x, cy = y - origin.y;
      const uint32_t want = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(cy) * stride)[cx] & 0xFFFFFF;
      const unsigned long shown = XGetPixel(image, xs, y) & 0xFFFFFF;
      if (shown == want) continue;
      if (count++ == 0)
        *first = "client " + std::to_string(cx) + "," + std::to_string(cy) + " shows " + std::to_string(shown) +
                 " where the surface has " + std::to_string(want);
    }
  XDestroyImage(image);
  cairo_surface_destroy(view.surface);
  return count;
}

// Writes `colour` over `rect` (client coordinates) through a device context of the window's.
void DrawThrough(HDC dc, const RECT& rect, uint32_t colour) {
  sim::SurfaceView view{};
  if (!sim::GetDCSurfaceView(dc, &view)) return;
  cairo_surface_flush(view.surface);
  unsigned char* data = cairo_image_surface_get_data(view.surface);
  const int stride = cairo_image_surface_get_stride(view.surface);
  RECT area = rect;
  OffsetRect(&area, view.origin.x, view.origin.y);
  IntersectRect(&area, &area, &view.clip);
  for (LONG y = area.top; y < area.bottom; ++y)
    for (LONG x = area.left; x < area.right; ++x)
      reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride)[x] = 0xFF000000u | colour;
  cairo_surface_mark_dirty(view.surface);
  cairo_surface_destroy(view.surface);
}

void Draw(HWND window, const RECT& rect, uint32_t colour) {
  HDC dc = GetDC(window);
  DrawThrough(dc, rect, colour);
  ReleaseDC(window, dc);
}

// Paints `rect` as the window's update region asks (BeginPaint's clip is the rectangle).
void Paint(HWND window, const RECT& rect, uint32_t colour) {
  ValidateRect(window, nullptr);
  InvalidateRect(window, &rect, FALSE);
  g_paintColour = colour;
  UpdateWindow(window);
  g_paintColour = 0;
}

}  // namespace onscreen

// Each row: a window drawn whole and shown, then steps that change its surface, the update region
// dropped (an owner that validates without painting, or paints only later), then a small drawing of 10 x
// 10 elsewhere: the X screen shows the surface.
TEST_F(DisplayTest, TheScreenShowsTheSurfaceAfterASmallDrawingWhateverChangedItBefore) {
  struct Row {
    const char* name;
    std::function<void(HWND)> steps;
  };
  const Row rows[] = {
      {"shrunk and grown back, not repainted",
       [](HWND w) {
         SetWindowPos(w, nullptr, 0, 0, 150, 200, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
         SetWindowPos(w, nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
       }},
      {"hidden, drawn whole, shown",
       [](HWND w) {
         ShowWindow(w, SW_HIDE);
         onscreen::Draw(w, RECT{0, 0, 300, 200}, 0x00FF00);
         ShowWindow(w, SW_SHOWNA);
       }},
      {"drawn through a device context held across a resize",
       [](HWND w) {
         HDC dc = GetDC(w);
         SetWindowPos(w, nullptr, 0, 0, 320, 200, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
         onscreen::DrawThrough(dc, RECT{0, 0, 300, 200}, 0x0000FF);
         ReleaseDC(w, dc);
       }},
      {"two parts and a move before the display takes them",
       [](HWND w) {
         onscreen::Paint(w, RECT{0, 0, 30, 30}, 0xFF0000);
         SetWindowPos(w, nullptr, 40, 90, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
         onscreen::Paint(w, RECT{250, 150, 300, 200}, 0x00FFFF);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HWND window = CreateWindowExW(0, u"TestCoded", u"Steps", WS_POPUP | WS_VISIBLE, 50, 100, 300, 200, nullptr, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    made_.push_back(window);
    UpdateWindow(window);
    std::string first;
    ASSERT_TRUE(PumpUntil([&] { return onscreen::Stale(x_, window, &first) == 0; })) << first;
    row.steps(window);
    onscreen::Paint(window, RECT{100, 100, 110, 110}, 0xFFFF00);
    // However few rounds a busy machine allows the while below, the screen caught up once.
    PumpUntil([&] { return onscreen::Stale(x_, window, &first) == 0; });
    // Whatever the server still sends (an exposure of a part the resize uncovered) comes in this while.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    PumpUntil([&] { return std::chrono::steady_clock::now() > until; });
    EXPECT_EQ(onscreen::Stale(x_, window, &first), 0) << first;
    DestroyWindow(window);
    Pump();
  }
}

// Where the server keeps the window's pixels, a part drawn while it lies off the screen shows once a move
// brings it back, the program's or another client's: what the display did not send it sends then. So do a
// hundred small parts drawn apart, more than the display keeps a record of.
TEST_F(DisplayTest, APartDrawnOffTheScreenShowsWhenAMoveBringsItBackWhereTheServerKeepsThePixels) {
  const LONG width = DisplayWidth(x_, DefaultScreen(x_));
  const struct Row {
    bool byProgram;
    int parts;  // 2 x 2 each, apart, besides the one of 20 x 20
  } rows[] = {{true, 0}, {false, 0}, {true, 100}};
  for (const Row& row : rows) {
    const bool byProgram = row.byProgram;
    SCOPED_TRACE(testing::Message() << (byProgram ? "moved back by the program" : "moved back by another client")
                                    << ", " << row.parts << " small parts");
    HWND window = ShowWide(u"Kept");
    ASSERT_NE(XOf(window), 0u);
    KeepPixels(window);
    std::string first;
    ASSERT_TRUE(PumpUntil([&] { return onscreen::Stale(x_, window, &first) == 0; })) << first;
    ASSERT_TRUE(SetWindowPos(window, nullptr, width / 2, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE));
    // Taken by the display while the window is there.
    onscreen::Paint(window, RECT{width / 2 + 90, 40, width / 2 + 110, 60}, 0x00FF00);
    for (int i = 0; i < row.parts; ++i) {
      const LONG left = width / 2 + 120 + i % 10 * 4, top = 70 + i / 10 * 4;
      onscreen::Paint(window, RECT{left, top, left + 2, top + 2}, 0xFF00FF);
      sim::FlushDisplay();  // each taken as a drawing of its own
    }
    Pump();
    if (byProgram) {
      ASSERT_TRUE(SetWindowPos(window, nullptr, 0, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE));
    } else {
      XMoveWindow(x_, XOf(window), 0, 100);
      XFlush(x_);
    }
    EXPECT_TRUE(PumpUntil([&] {
      POINT origin{0, 0};
      ClientToScreen(window, &origin);
      return origin.x == 0 && onscreen::Stale(x_, window, &first) == 0;
    })) << first;
    DestroyWindow(window);
    Pump();
  }
}

// A graphics made on a child window and held while the child moves draws where the child was when it was
// made: flushed or deleted, it tells the display that place, and the screen shows what it drew.
TEST_F(DisplayTest, AGraphicsHeldWhileItsChildWindowMovesShowsWhatItDrewWhereItDrewIt) {
  using namespace Gdiplus::DllExports;
  const struct Row {
    const char* what;
    bool drawnBeforeTheMove;
    bool deleted;  // else flushed
  } rows[] = {
      {"drawn, the child moved, flushed", true, false},
      {"the child moved, drawn, deleted", false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    HWND window = CreateWindowExW(0, u"TestCoded", u"Parent", WS_POPUP | WS_VISIBLE, 50, 100, 300, 200, nullptr,
                                  nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    made_.push_back(window);
    HWND child =
        CreateWindowExW(0, u"TestCoded", u"", WS_CHILD | WS_VISIBLE, 20, 20, 60, 40, window, nullptr, nullptr, nullptr);
    ASSERT_NE(child, nullptr);
    UpdateWindow(window);
    UpdateWindow(child);
    std::string first;
    ASSERT_TRUE(PumpUntil([&] { return onscreen::Stale(x_, window, &first) == 0; })) << first;
    Gdiplus::GpGraphics* graphics = nullptr;
    ASSERT_EQ(Gdiplus::Ok, GdipCreateFromHWND(child, &graphics));
    Gdiplus::GpSolidFill* brush = nullptr;
    GdipCreateSolidFill(0xFFFF0000, &brush);
    auto draw = [&] { GdipFillRectangleI(graphics, brush, 0, 0, 60, 40); };
    if (row.drawnBeforeTheMove) draw();
    SetWindowPos(child, nullptr, 150, 120, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (!row.drawnBeforeTheMove) draw();
    if (row.deleted) {
      GdipDeleteGraphics(graphics);
      graphics = nullptr;
    } else {
      GdipFlush(graphics, Gdiplus::FlushIntentionFlush);
    }
    EXPECT_TRUE(PumpUntil([&] { return onscreen::Stale(x_, window, &first) == 0; })) << first;
    if (graphics != nullptr) GdipDeleteGraphics(graphics);
    GdipDeleteBrush(brush);
    DestroyWindow(window);
    Pump();
  }
}

// A window's thread paints small parts round after round (the display given them while earlier ones are
// pending), while another thread moves, resizes, hides and shows it: where it ends, the X screen shows the
// surface (and the thread sanitizer sees the user lock, the display's lock and the display's memory).
TEST_F(DisplayTest, PartsPaintedWhileAnotherThreadMovesResizesHidesAndShowsTheWindowEndAsTheSurface) {
  const LONG width = DisplayWidth(x_, DefaultScreen(x_));
  DrawingThread owner(
      u"Parts", width + 301,
      [width](HWND window, uint32_t round) {
        const LONG x = static_cast<LONG>((round * 97) % static_cast<uint32_t>(width + 280));
        onscreen::Paint(window, RECT{x, 20, x + 20, 60}, round & 0xFFFFFF);
      },
      [width](HWND window) {
        onscreen::Paint(window, RECT{10, 10, 30, 30}, 0x123456);
        onscreen::Paint(window, RECT{width + 200, 150, width + 250, 190}, 0x654321);
      });
  HWND window = owner.Window();
  for (int i = 0; i < 60; ++i) {
    const UINT keep = SWP_NOZORDER | SWP_NOACTIVATE;
    switch (i % 4) {
      case 0:
        SetWindowPos(window, nullptr, -200, 100, 0, 0, keep | SWP_NOSIZE);
        break;
      case 1:
        SetWindowPos(window, nullptr, 0, 0, width + 301 - (i % 8) * 10, 200, keep | SWP_NOMOVE);
        break;
      case 2:
        SetWindowPos(window, nullptr, 0, 0, 0, 0, keep | SWP_NOMOVE | SWP_NOSIZE | SWP_HIDEWINDOW);
        break;
      default:
        SetWindowPos(window, nullptr, -100, 120, 0, 0, keep | SWP_NOSIZE | SWP_SHOWWINDOW);
        break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  owner.Stop();
  std::string first;
  const bool shown = PumpUntil([&] { return owner.DrawnLast() && onscreen::Stale(x_, window, &first) == 0; });
  // Whatever the server still sends comes in this while.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  PumpUntil([&] { return std::chrono::steady_clock::now() > until; });
  const int stale = onscreen::Stale(x_, window, &first);
  owner.Checked();
  Pump();
  EXPECT_TRUE(shown) << first;
  EXPECT_EQ(stale, 0) << first;
}

// The memory of a large window's pictures is handed on to the next drawing of any window: small windows
// drawn whole, each after the large window drew whole, should keep no more than their own pictures.
TEST_F(DisplayTest, SmallWindowsDrawnWholeAfterALargeOneKeepNoLargeMemory) {
  const LONG width = DisplayWidth(x_, DefaultScreen(x_)), height = DisplayHeight(x_, DefaultScreen(x_));
  auto resident = [] {
    long pages = 0, residentPages = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm != nullptr) {
      if (std::fscanf(statm, "%ld %ld", &pages, &residentPages) != 2) residentPages = 0;
      std::fclose(statm);
    }
    return static_cast<size_t>(residentPages) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
  };
  // Twice the screen each way: the largest surface a window gets.
  HWND large = CreateWindowExW(0, u"TestCoded", u"Large", WS_POPUP | WS_VISIBLE, -100, -100, 2 * width, 2 * height,
                               nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(large, nullptr);
  made_.push_back(large);
  const size_t picture = static_cast<size_t>(2 * width) * static_cast<size_t>(2 * height) * 4;
  std::vector<HWND> small;
  for (int i = 0; i < 8; ++i) {
    HWND window = CreateWindowExW(0, u"TestCoded", u"Small", WS_POPUP | WS_VISIBLE, 10 + 20 * i, 10, 100, 100, nullptr,
                                  nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    made_.push_back(window);
    small.push_back(window);
  }
  auto wholeRepaint = [](HWND window) {
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
    sim::FlushDisplay();
  };
  for (int round = 0; round < 2; ++round) {  // every window drawn and shown, the large one's memory in use
    wholeRepaint(large);
    for (HWND window : small) wholeRepaint(window);
  }
  Pump();
  const size_t before = resident();
  for (HWND window : small) {
    wholeRepaint(large);
    wholeRepaint(window);
  }
  Pump();
  const size_t grown = resident() > before ? resident() - before : 0;
  EXPECT_LT(grown, 3 * picture) << "resident memory grew by " << grown / (1 << 20) << " MiB; a large picture is "
                                << picture / (1 << 20) << " MiB";
  for (HWND window : small) DestroyWindow(window);
  DestroyWindow(large);
  Pump();
}

// Another client moves a window wider than the screen (as a window manager's drag does; then the window
// manager itself) while the window's thread is busy and answers nothing: the X server exposes the part the
// move brings onto the screen, and the display shows it from the window's last drawing at once. Last in the
// suite: its window manager comes and goes.
TEST_F(DisplayTest, AnOutsideMoveOfALargeWindowShowsItsPixelsBeforeItsThreadAnswers) {
  const LONG width = DisplayWidth(x_, DefaultScreen(x_));
  for (bool byManager : {false, true}) {
    SCOPED_TRACE(byManager ? "moved by the window manager" : "moved by another client");
    struct Manager {
      Manager(test::XvfbServer& server, bool wanted) : server(server) {
        started = wanted && server.StartWindowManager();
      }
      ~Manager() {
        if (started) server.StopWindowManager();
      }
      test::XvfbServer& server;
      bool started = false;
    } manager(*server_, byManager);
    ASSERT_EQ(manager.started, byManager) << "the window manager did not start";
    HWND window = ShowWide(u"Large");
    ASSERT_NE(window, nullptr);
    ::Window id = XOf(window);
    ASSERT_NE(id, 0u);
    // Over the X window, wherever it is.
    auto misplaced = [&](std::string* first) {
      return Misplaced(XScreenPoint(id, 0, 0), SIZE{width + 301, 200}, first);
    };
    std::string first;
    ASSERT_TRUE(PumpUntil([&] { return misplaced(&first) == 0; })) << first;
    if (byManager) {
      // _NET_MOVERESIZE_WINDOW: the window's own gravity, x and y given, source 2 (acting for the user).
      server_->AskManager(id, "_NET_MOVERESIZE_WINDOW", {(1 << 8) | (1 << 9) | (2 << 12), -200, 100, 0, 0});
    } else {
      XMoveWindow(x_, id, -200, 100);
    }
    ASSERT_TRUE(AwaitFollow());
    server_->PumpUntil([&] { return misplaced(&first) == 0; }, [] {});
    EXPECT_EQ(misplaced(&first), 0) << "before the window's thread answers: " << first;
    PumpUntil([&] { return misplaced(&first) == 0; });
    EXPECT_EQ(misplaced(&first), 0) << "once it answered: " << first;
    DestroyWindow(window);
    Pump();
  }
}
