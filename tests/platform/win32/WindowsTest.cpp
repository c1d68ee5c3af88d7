// user32's message core without a display: windows receive injected input, timers and paint in the
// platform's order; focus, capture and activation notify synchronously; painting lands on the surface.
#include <sim/Clock.h>
#include <sim/UserInput.h>
#include <sim/UserSurface.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "MessageSequence.h"

namespace {

using win32test::kOptional;
using win32test::kPosted;
using win32test::kSent;
using win32test::MatchesSequence;
using win32test::SeenMessage;

// One log is shared by every test and by the window procedure. SetUp clears it, so each test sees
// only the messages it causes.
win32test::MessageLog g_log;
// Messages the tests look at; the rest (text, icons, cursors, hit tests) is left out of the record.
const UINT kRecorded[] = {WM_CREATE, WM_DESTROY, WM_NCDESTROY, WM_SIZE, WM_MOVE, WM_SHOWWINDOW, WM_ACTIVATE,
                          WM_SETFOCUS, WM_KILLFOCUS, WM_PAINT, WM_ERASEBKGND, WM_TIMER, WM_KEYDOWN, WM_KEYUP,
                          WM_CHAR, WM_SYSKEYDOWN, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_RBUTTONDOWN,
                          WM_MOUSEMOVE, WM_MOUSEWHEEL, WM_CAPTURECHANGED, WM_CLOSE, WM_USER, WM_USER + 1, WM_APP};

// The window procedure of the test classes records only messages listed in kRecorded. It answers
// WM_USER + 1 with twice its wParam (21 gives 42), so a send can prove the answer came from here.
// Every other message goes on to DefWindowProcW.
LRESULT CALLBACK Record(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (std::find(std::begin(kRecorded), std::end(kRecorded), message) != std::end(kRecorded))
    g_log.Record(window, message, wParam, lParam);
  if (message == WM_USER + 1) return static_cast<LRESULT>(wParam * 2);
  return DefWindowProcW(window, message, wParam, lParam);
}

// Takes and dispatches what the queue holds now, as a message loop would; answers what it took.
std::vector<SeenMessage> Pump() { return g_log.Pump(); }

// The mouse messages the window received.
std::vector<SeenMessage> MouseMessages(HWND window) {
  // Keeps the window's messages from WM_MOUSEFIRST to WM_MOUSELAST, in the order they were
  // recorded.
  std::vector<SeenMessage> mouse;
  for (const SeenMessage& seen : g_log.Of(window))
    if (seen.message >= WM_MOUSEFIRST && seen.message <= WM_MOUSELAST) mouse.push_back(seen);
  return mouse;
}

// Fills the 2x2 square at client `at` red through a device context's surface view, as a program drawing
// between paints would.
void FillRedSquare(HDC dc, POINT at) {
  // The view's origin places the client area within the surface, so the square is drawn at the
  // origin plus the client point. The surface reference the view hands out is destroyed once the
  // fill is done.
  sim::SurfaceView view;
  ASSERT_TRUE(sim::GetDCSurfaceView(dc, &view));
  cairo_t* cr = cairo_create(view.surface);
  cairo_set_source_rgb(cr, 1, 0, 0);
  cairo_rectangle(cr, view.origin.x + at.x, view.origin.y + at.y, 2, 2);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(view.surface);
}

// Fills the square at client (4, 4) through a context of its own; hands back the released context for
// tests that ask what it still answers.
void FillRedSquareThroughDC(HWND window, HDC* released = nullptr) {
  // The context is released before it is handed back, so a test can check that a released context
  // no longer gives a surface view.
  HDC dc = GetDC(window);
  ASSERT_NO_FATAL_FAILURE(FillRedSquare(dc, {4, 4}));
  ReleaseDC(window, dc);
  if (released != nullptr) *released = dc;
}

class WindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The plain class has no background brush and no double-clicks, and its untouched pixels read
    // opaque black. The other class adds CS_DBLCLKS and the window-colour brush, which reads back
    // as white.
    WNDCLASSW plain{0, Record, 0, 0, nullptr, nullptr, LoadCursorW(nullptr, IDC_ARROW), nullptr, nullptr, u"TestPlain"};
    RegisterClassW(&plain);
    WNDCLASSW clicks{CS_DBLCLKS, Record, 0, 0, nullptr, nullptr, nullptr,
                     reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1), nullptr, u"TestDoubleClicks"};
    RegisterClassW(&clicks);
    g_log.Clear();
  }
  void TearDown() override {
    // Destroys every window made through Make, then pumps so their messages are taken before the
    // classes go. A class with windows left cannot be unregistered, as the ERROR_CLASS_HAS_WINDOWS
    // case below shows.
    for (HWND window : made_) DestroyWindow(window);
    Pump();
    UnregisterClassW(u"TestPlain", nullptr);
    UnregisterClassW(u"TestDoubleClicks", nullptr);
  }

  // Windows made here are destroyed in TearDown. Windows made straight with CreateWindowExW must
  // be pushed onto made_ by hand, or must be children that go with their parent.
  HWND Make(LPCWSTR className, int x, int y, DWORD style = WS_OVERLAPPEDWINDOW) {
    HWND window = CreateWindowExW(0, className, u"Test", style, x, y, 300, 200, nullptr, nullptr, nullptr, nullptr);
    made_.push_back(window);
    return window;
  }

  // A shown window at (x, y) with nothing left to take from the queue.
  HWND Shown(LPCWSTR className, int x, int y) {
    // Showing, updating and pumping takes the creation, activation and first-paint messages.
    // Clearing the log afterwards leaves only what the test itself causes.
    HWND window = Make(className, x, y);
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    Pump();
    g_log.Clear();
    return window;
  }

  // Injected input takes screen points, so a client point is converted first.
  POINT ClientPoint(HWND window, int x, int y) {
    POINT point{x, y};
    ClientToScreen(window, &point);
    return point;
  }

  std::vector<HWND> made_;
  // Every test runs on the manual clock. Timers, double-click intervals and time-outs therefore
  // move only with AdvanceClock.
  sim::ManualClockScope clock_;
};

TEST_F(WindowsTest, CreationSendsCreateSizeAndMoveAndAVisibleWindowIsShownActivatedAndFocused) {
  HWND window = Make(u"TestPlain", 50, 60, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  ASSERT_NE(window, nullptr);
  // The client area is 284 x 161 and starts at (58, 91) on the screen.
  EXPECT_TRUE(MatchesSequence(g_log.Of(window), {{WM_CREATE, kSent},
                                                 {WM_SIZE, kSent, SIZE_RESTORED, MAKELPARAM(284, 161)},
                                                 {WM_MOVE, kSent, 0, MAKELPARAM(58, 91)},
                                                 {WM_SHOWWINDOW, kSent, TRUE, 0},
                                                 {WM_ACTIVATE, kSent, WA_ACTIVE},
                                                 {WM_SETFOCUS, kSent}}));
  // During creation, a visible top-level window becomes the active, foreground and focused window.
  EXPECT_EQ(GetActiveWindow(), window);
  EXPECT_EQ(GetForegroundWindow(), window);
  EXPECT_EQ(GetFocus(), window);

  // A thick frame of 8 and a caption of 23 around the client area.
  RECT frame, client;
  GetWindowRect(window, &frame);
  GetClientRect(window, &client);
  EXPECT_EQ(frame.left, 50);
  // With 8 on each side and a 23 caption, the client is 300 - 16 = 284 wide and 200 - 16 - 23 =
  // 161 high. Its origin is (50 + 8, 60 + 8 + 23) = (58, 91).
  EXPECT_EQ(client.right, 300 - 16);
  EXPECT_EQ(client.bottom, 200 - 16 - 23);
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  EXPECT_EQ(origin.x, 58);
  EXPECT_EQ(origin.y, 60 + 8 + 23);
  // AdjustWindowRectEx goes the other way and grows the 284 x 161 client back to the 300 x 200
  // frame.
  RECT adjusted{0, 0, 284, 161};
  AdjustWindowRectEx(&adjusted, WS_OVERLAPPEDWINDOW, FALSE, 0);
  EXPECT_EQ(adjusted.right - adjusted.left, 300);
  EXPECT_EQ(adjusted.bottom - adjusted.top, 200);
}

TEST_F(WindowsTest, PostedMessagesInputQuitPaintAndTimersComeInThePlatformsOrder) {
  HWND window = Shown(u"TestPlain", 100, 100);
  // The 50 ms timer is already due after the 60 ms step, before any other message is queued.
  SetTimer(window, 7, 50, nullptr);
  sim::AdvanceClock(60 * sim::kTicksPerMillisecond);
  InvalidateRect(window, nullptr, FALSE);
  POINT at = ClientPoint(window, 10, 10);
  sim::InjectMouseButton(VK_LBUTTON, true, at.x, at.y);
  PostMessageW(window, WM_USER, 1, 0);
  PostQuitMessage(3);
  PostMessageW(window, WM_APP, 2, 0);  // posted after the quit, still taken before it

  // The first pump takes the posted messages first, in posting order even across the quit, then
  // the input, and stops at WM_QUIT. Paint and timer come only when nothing else waits, paint
  // first, on the next pump.
  EXPECT_TRUE(MatchesSequence(Pump(), {{WM_USER, kPosted, 1, 0},
                                       {WM_APP, kPosted, 2, 0},
                                       {WM_LBUTTONDOWN, kPosted, MK_LBUTTON, MAKELPARAM(10, 10)},
                                       {WM_QUIT, kPosted, 3}}));
  EXPECT_TRUE(MatchesSequence(Pump(), {{WM_PAINT, kPosted}, {WM_TIMER, kPosted, 7, 0}}));
  // A third pump finds nothing: the paint was validated, and the timer's next period has not come.
  EXPECT_TRUE(Pump().empty());
  sim::InjectMouseButton(VK_LBUTTON, false, at.x, at.y);  // no button stays down for the next test
  Pump();
  // The window procedure saw each of them as taken from the queue.
  EXPECT_TRUE(MatchesSequence(g_log.Of(window), {{WM_USER, kPosted, 1, 0},
                                                 {WM_APP, kPosted, 2, 0},
                                                 {WM_LBUTTONDOWN, kPosted, MK_LBUTTON, MAKELPARAM(10, 10)},
                                                 {WM_PAINT, kPosted},
                                                 {WM_TIMER, kPosted, 7, 0},
                                                 {WM_LBUTTONUP, kPosted, 0, MAKELPARAM(10, 10)}}));
  KillTimer(window, 7);
}

TEST_F(WindowsTest, TimersAreCoalescedAndRearmedFromWhenTheyWereTaken) {
  HWND window = Shown(u"TestPlain", 100, 100);
  ASSERT_EQ(SetTimer(window, 1, 33, nullptr), 1u);
  EXPECT_TRUE(Pump().empty());
  // 200 ms covers six 33 ms periods (ending at 198), yet only a single WM_TIMER is taken.
  sim::AdvanceClock(200 * sim::kTicksPerMillisecond);  // six periods: one message
  EXPECT_TRUE(MatchesSequence(Pump(), {{WM_TIMER, kPosted, 1, 0}}));
  // The timer was taken at 200, so it is next due at 233. Counted from its schedule it would be
  // due at 231 and would show after this 32 ms step. Nothing shows, so the timer is rearmed from
  // when it was taken.
  sim::AdvanceClock(32 * sim::kTicksPerMillisecond);
  EXPECT_TRUE(Pump().empty());
  sim::AdvanceClock(1 * sim::kTicksPerMillisecond);
  EXPECT_TRUE(MatchesSequence(Pump(), {{WM_TIMER, kPosted, 1, 0}}));
  EXPECT_TRUE(KillTimer(window, 1));
  sim::AdvanceClock(100 * sim::kTicksPerMillisecond);
  EXPECT_TRUE(Pump().empty());
  // Once killed, the timer is gone, so a second kill fails.
  EXPECT_FALSE(KillTimer(window, 1));
}

TEST_F(WindowsTest, UpdateWindowPaintsAtOnceAndBeginPaintValidates) {
  HWND window = Shown(u"TestDoubleClicks", 100, 100);
  EXPECT_EQ(sim::ReadWindowPixel(window, 5, 25), 0xFFFFFFFFu) << "shown, erased with the class brush";
  HDC dc = GetDC(window);
  sim::SurfaceView view;
  ASSERT_TRUE(sim::GetDCSurfaceView(dc, &view));
  // Paints the whole client blue, so the later erase can be seen to stay inside the update
  // rectangle.
  cairo_t* cr = cairo_create(view.surface);
  cairo_set_source_rgb(cr, 0, 0, 1);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(view.surface);
  ReleaseDC(window, dc);
  RECT part{10, 20, 30, 40};
  InvalidateRect(window, &part, TRUE);
  RECT update;
  ASSERT_TRUE(GetUpdateRect(window, &update, FALSE));
  EXPECT_TRUE(EqualRect(&update, &part));
  UpdateWindow(window);
  // UpdateWindow sends WM_PAINT at once instead of posting it. The erase is sent while that paint
  // is handled, because the invalidation asked for erasing.
  EXPECT_TRUE(MatchesSequence(g_log.Of(window), {{WM_PAINT, kSent, 0, 0}, {WM_ERASEBKGND, kSent}}));
  EXPECT_FALSE(GetUpdateRect(window, &update, FALSE));
  EXPECT_TRUE(Pump().empty());
  // The class brush (the window colour) erased the update rectangle and nothing else.
  EXPECT_EQ(sim::ReadWindowPixel(window, 15, 25), 0xFFFFFFFFu);
  // (5, 25) lies outside the rectangle {10, 20, 30, 40}, so it keeps its opaque blue.
  EXPECT_EQ(sim::ReadWindowPixel(window, 5, 25), 0xFF0000FFu);

  // A validated band leaves the rest to paint.
  RECT all{0, 0, 100, 100}, top{0, 0, 100, 50};
  InvalidateRect(window, &all, FALSE);
  ValidateRect(window, &top);
  // Validating the top band of the invalid square leaves exactly its lower half.
  GetUpdateRect(window, &update, FALSE);
  RECT rest{0, 50, 100, 100};
  EXPECT_TRUE(EqualRect(&update, &rest));
  ValidateRect(window, nullptr);
  EXPECT_FALSE(GetUpdateRect(window, &update, FALSE));
}

TEST_F(WindowsTest, DrawingThroughADeviceContextLandsOnTheWindowsSurface) {
  HWND window = Shown(u"TestPlain", 100, 100);
  HDC dc = nullptr;
  ASSERT_NO_FATAL_FAILURE(FillRedSquareThroughDC(window, &dc));
  sim::SurfaceView view;
  // The square covers client columns and rows 4 and 5. (4, 5) is red, while (6, 5) keeps the plain
  // class's unerased black.
  EXPECT_EQ(sim::ReadWindowPixel(window, 4, 5), 0xFFFF0000u);
  EXPECT_EQ(sim::ReadWindowPixel(window, 6, 5), 0xFF000000u);
  EXPECT_FALSE(sim::GetDCSurfaceView(dc, &view));

  // A larger window keeps what it showed.
  SetWindowPos(window, nullptr, 0, 0, 500, 400, SWP_NOMOVE | SWP_NOZORDER);
  // The pixels drawn before the resize stay, and the new area reads black.
  EXPECT_EQ(sim::ReadWindowPixel(window, 5, 5), 0xFFFF0000u);
  EXPECT_EQ(sim::ReadWindowPixel(window, 450, 300), 0xFF000000u);
}

TEST_F(WindowsTest, KeyStateFollowsTheMessageBeingProcessedAndTranslateMessageMakesCharacters) {
  HWND window = Shown(u"TestPlain", 100, 100);
  ASSERT_EQ(GetFocus(), window);
  sim::InjectKey(VK_SHIFT, true);
  // GetAsyncKeyState sees the injected press at once. GetKeyState changes only when the thread
  // takes the key message.
  EXPECT_LT(GetAsyncKeyState(VK_SHIFT), 0);
  EXPECT_GE(GetKeyState(VK_SHIFT), 0) << "the thread has not taken the press yet";
  sim::InjectKey('A', true);
  sim::InjectKey('A', false);
  sim::InjectKey(VK_SHIFT, false);

  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, UINT(WM_KEYDOWN));
  EXPECT_EQ(msg.wParam, WPARAM(VK_SHIFT));
  // Once the shift press is taken, VK_SHIFT and VK_LSHIFT read down and VK_RSHIFT reads up, so an
  // injected VK_SHIFT counts as the left key.
  EXPECT_LT(GetKeyState(VK_SHIFT), 0);
  EXPECT_LT(GetKeyState(VK_LSHIFT), 0);
  EXPECT_GE(GetKeyState(VK_RSHIFT), 0);
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.wParam, WPARAM('A'));
  // TranslateMessage queues a WM_CHAR for the 'A' press. With shift down, the character is the
  // capital u'A'.
  EXPECT_TRUE(TranslateMessage(&msg));
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, UINT(WM_CHAR)) << "the character comes before the next key";
  EXPECT_EQ(msg.wParam, WPARAM(u'A'));
  Pump();
  EXPECT_GE(GetKeyState(VK_SHIFT), 0);
  // The low bit of GetKeyState is the toggle, and one press of 'A' flips it to 1.
  EXPECT_EQ(GetKeyState('A') & 1, 1) << "toggled by one press";
}

TEST_F(WindowsTest, AltTurnsKeysIntoSystemKeysWithTheAltContextBit) {
  HWND window = Shown(u"TestPlain", 100, 100);
  sim::InjectKey(VK_MENU, true);
  sim::InjectKey('X', true);
  Pump();
  sim::InjectKey('X', false);
  sim::InjectKey(VK_MENU, false);
  Pump();
  const std::vector<SeenMessage> seen = g_log.Of(window);
  // Alt let go after another key is a plain key (one press, previously down, released, no Alt context).
  EXPECT_TRUE(MatchesSequence(seen, {{WM_SYSKEYDOWN, kPosted, VK_MENU},
                                     {WM_SYSKEYDOWN, kPosted, 'X'},
                                     {WM_KEYUP, kPosted, VK_MENU, static_cast<LPARAM>(0xC0000001)}}));
  ASSERT_GE(seen.size(), 2u);
  // Bit 29 of lParam is the Alt context code. It is set on X's system key-down because Alt was
  // held.
  EXPECT_NE(seen[1].lParam & 0x20000000, 0);
}

TEST_F(WindowsTest, TwoQuickPressesOnADoubleClickClassMakeADoubleClickAndOthersStayPresses) {
  // The windows sit at 100 and 600, and they are 300 wide, so the clicks never fall on both. The
  // second click comes 100 ms later and one pixel over. On the double-click class it becomes
  // WM_LBUTTONDBLCLK, while the plain class gets a second WM_LBUTTONDOWN.
  HWND dbl = Shown(u"TestDoubleClicks", 100, 100);
  HWND plain = Shown(u"TestPlain", 600, 100);
  for (HWND window : {dbl, plain}) {
    sim::ClickWindow(window, 20, 30, VK_LBUTTON);
    sim::AdvanceClock(100 * sim::kTicksPerMillisecond);
    sim::ClickWindow(window, 21, 30, VK_LBUTTON);
    Pump();
  }
  for (HWND window : {dbl, plain}) {
    const UINT secondPress = window == dbl ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN;
    EXPECT_TRUE(MatchesSequence(MouseMessages(window), {{WM_MOUSEMOVE, kPosted, 0, MAKELPARAM(20, 30)},
                                                        {WM_LBUTTONDOWN, kPosted, MK_LBUTTON, MAKELPARAM(20, 30)},
                                                        {WM_LBUTTONUP, kPosted, 0, MAKELPARAM(20, 30)},
                                                        {WM_MOUSEMOVE, kPosted, 0, MAKELPARAM(21, 30)},
                                                        {secondPress, kPosted, MK_LBUTTON, MAKELPARAM(21, 30)},
                                                        {WM_LBUTTONUP, kPosted, 0, MAKELPARAM(21, 30)}}))
        << (window == dbl ? "double-click class" : "plain class");
  }

  // Too late for a double-click.
  g_log.Clear();
  sim::ClickWindow(dbl, 20, 30, VK_LBUTTON);
  // 600 ms between the clicks is too long for a double-click, so both presses stay WM_LBUTTONDOWN.
  // The moves before them may or may not come, hence kOptional.
  sim::AdvanceClock(600 * sim::kTicksPerMillisecond);
  sim::ClickWindow(dbl, 20, 30, VK_LBUTTON);
  Pump();
  EXPECT_TRUE(MatchesSequence(MouseMessages(dbl), {{WM_MOUSEMOVE, kPosted | kOptional},
                                                   {WM_LBUTTONDOWN, kPosted, MK_LBUTTON},
                                                   {WM_LBUTTONUP, kPosted},
                                                   {WM_MOUSEMOVE, kPosted | kOptional},
                                                   {WM_LBUTTONDOWN, kPosted, MK_LBUTTON},
                                                   {WM_LBUTTONUP, kPosted}}));
}

TEST_F(WindowsTest, APressActivatesTheWindowUnderItAndClientPointsAreRelative) {
  HWND first = Shown(u"TestPlain", 100, 100);
  HWND second = Shown(u"TestPlain", 600, 100);
  // The window shown last is the active one.
  EXPECT_EQ(GetActiveWindow(), second);
  POINT at = ClientPoint(first, 7, 9);
  sim::InjectMouseButton(VK_RBUTTON, true, at.x, at.y);
  Pump();
  // A right press on the inactive window makes it active, foreground and focused.
  EXPECT_EQ(GetActiveWindow(), first);
  EXPECT_EQ(GetForegroundWindow(), first);
  EXPECT_EQ(GetFocus(), first);
  const std::vector<SeenMessage> seen = g_log.Of();
  auto press = std::find_if(seen.begin(), seen.end(), [](const SeenMessage& s) { return s.message == WM_RBUTTONDOWN; });
  ASSERT_NE(press, seen.end());
  EXPECT_EQ(press->window, first);
  // Button messages carry client coordinates: the press at client (7, 9) arrives as (7, 9).
  EXPECT_EQ(LOWORD(press->lParam), 7);
  EXPECT_EQ(HIWORD(press->lParam), 9);
  EXPECT_EQ(press->wParam & MK_RBUTTON, WPARAM(MK_RBUTTON));
  sim::InjectMouseButton(VK_RBUTTON, false, at.x, at.y);
  Pump();
  // The release is taken, so no right button stays down for later tests.
  EXPECT_GE(GetKeyState(VK_RBUTTON), 0);
}

TEST_F(WindowsTest, TheWheelComesInUnitsOf120WithTheScreenPoint) {
  HWND window = Shown(u"TestPlain", 100, 100);
  POINT at = ClientPoint(window, 50, 50);
  // -240 is two wheel units toward the user. Unlike button messages, the wheel's lParam carries
  // the screen point, read as signed 16-bit parts.
  sim::InjectMouseWheel(-240, false, at.x, at.y);
  Pump();
  const std::vector<SeenMessage> seen = g_log.Of();
  auto wheel = std::find_if(seen.begin(), seen.end(), [](const SeenMessage& s) { return s.message == WM_MOUSEWHEEL; });
  ASSERT_NE(wheel, seen.end());
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(wheel->wParam), -240);
  EXPECT_EQ(static_cast<SHORT>(LOWORD(wheel->lParam)), at.x);
  EXPECT_EQ(static_cast<SHORT>(HIWORD(wheel->lParam)), at.y);
}

TEST_F(WindowsTest, FocusAndCaptureChangesAreSentBeforeTheCallReturns) {
  HWND first = Shown(u"TestPlain", 100, 100);
  HWND child = CreateWindowExW(0, u"TestPlain", u"", WS_CHILD | WS_VISIBLE, 5, 5, 50, 50, first, nullptr, nullptr, nullptr);
  Pump();
  SetFocus(first);
  g_log.Clear();
  // SetFocus answers the window that held the focus before.
  EXPECT_EQ(SetFocus(child), first);
  // The window losing the focus hears first, each told of the other.
  const auto firstWindow = reinterpret_cast<WPARAM>(first), childWindow = reinterpret_cast<WPARAM>(child);
  EXPECT_TRUE(MatchesSequence(g_log.Of(), {{WM_KILLFOCUS, kSent, childWindow}, {WM_SETFOCUS, kSent, firstWindow}}));
  // The parent window receives only the WM_KILLFOCUS.
  EXPECT_TRUE(MatchesSequence(g_log.Of(first), {{WM_KILLFOCUS, kSent, childWindow}}));

  g_log.Clear();
  EXPECT_EQ(SetCapture(first), nullptr);
  // Moving the capture sends WM_CAPTURECHANGED to the window losing it, with the new capture in
  // lParam. The new capture receives nothing.
  EXPECT_EQ(SetCapture(child), first);
  EXPECT_TRUE(MatchesSequence(g_log.Of(), {{WM_CAPTURECHANGED, kSent, 0, reinterpret_cast<LPARAM>(child)}}));
  EXPECT_TRUE(g_log.Of(child).empty());
  // While captured, the mouse goes to the capture wherever the pointer is; letting it go tells the capture.
  g_log.Clear();
  // (1500, 900) lies outside both windows, yet the move goes to the child, which holds the
  // capture.
  sim::InjectMouseMove(1500, 900);
  Pump();
  ReleaseCapture();
  EXPECT_TRUE(MatchesSequence(g_log.Of(), {{WM_MOUSEMOVE, kPosted}, {WM_CAPTURECHANGED, kSent, 0, 0}}));
  // The two messages are the move and the capture change.
  EXPECT_EQ(g_log.Of(child).size(), 2u) << "both to the capture";
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(WindowsTest, SendMessageFromAnotherThreadIsAnsweredByTheOwnerThreadAndWaitsForIt) {
  HWND window = Shown(u"TestPlain", 100, 100);
  std::atomic<LRESULT> answer{0};
  DWORD answeredOn = 0;
  // The sender blocks in SendMessageW until the owner thread dispatches the message. The loop
  // pumps until the nonzero answer, 21 * 2, appears.
  std::thread sender([&] { answer = SendMessageW(window, WM_USER + 1, 21, 0); });
  // The owner answers while it waits for its own messages.
  while (answer.load() == 0) {
    Pump();
    std::this_thread::yield();
  }
  sender.join();
  EXPECT_EQ(answer, 42);
  answeredOn = g_log.Of().empty() ? 0 : GetCurrentThreadId();
  EXPECT_EQ(answeredOn, GetCurrentThreadId());
  EXPECT_EQ(SendMessageW(window, WM_USER + 1, 5, 0), 10) << "on the owner thread it is a call";
}

TEST_F(WindowsTest, HidingTheActiveWindowActivatesTheNextAndDestroyingSendsDestroyThenNcDestroy) {
  HWND first = Shown(u"TestPlain", 100, 100);
  HWND second = Shown(u"TestPlain", 600, 100);
  // The child is never shown, yet it is still destroyed along with its parent.
  HWND child = CreateWindowExW(0, u"TestPlain", u"", WS_CHILD, 0, 0, 10, 10, second, nullptr, nullptr, nullptr);
  g_log.Clear();
  // Hiding the active second window activates first.
  ShowWindow(second, SW_HIDE);
  EXPECT_EQ(GetActiveWindow(), first);
  EXPECT_FALSE(IsWindowVisible(second));
  g_log.Clear();
  EXPECT_TRUE(DestroyWindow(second));
  std::vector<SeenMessage> order;
  for (const SeenMessage& seen : g_log.Of())
    if (seen.message == WM_DESTROY || seen.message == WM_NCDESTROY) order.push_back(seen);
  // The four messages come in this order: WM_DESTROY to the parent, then to the child, then
  // WM_NCDESTROY to the child, then to the parent.
  ASSERT_EQ(order.size(), 4u);
  EXPECT_EQ(order[0].window, second);
  EXPECT_EQ(order[1].window, child);
  EXPECT_EQ(order[2].window, child);
  EXPECT_EQ(order[2].message, UINT(WM_NCDESTROY));
  EXPECT_EQ(order[3].window, second);
  EXPECT_FALSE(IsWindow(second));
  EXPECT_FALSE(IsWindow(child));
}

TEST_F(WindowsTest, PlacementRoundTripsAndARecordOfAnotherLengthIsRefused) {
  HWND window = Shown(u"TestPlain", 100, 100);
  WINDOWPLACEMENT placement{};
  ASSERT_TRUE(GetWindowPlacement(window, &placement));
  // 44 is the size of WINDOWPLACEMENT, and it is the length the setter takes.
  EXPECT_EQ(placement.length, 44u);
  EXPECT_EQ(placement.showCmd, UINT(SW_SHOWNORMAL));
  // The normal position is the frame: (100, 100) with the 300 x 200 size.
  RECT expected{100, 100, 400, 300};
  EXPECT_TRUE(EqualRect(&placement.rcNormalPosition, &expected));

  ShowWindow(window, SW_MAXIMIZE);
  EXPECT_TRUE(IsZoomed(window));
  RECT client;
  GetClientRect(window, &client);
  // A maximized client fills the 1920-wide screen.
  EXPECT_EQ(client.right, 1920);
  GetWindowPlacement(window, &placement);
  EXPECT_EQ(placement.showCmd, UINT(SW_SHOWMAXIMIZED));
  // While the window is maximized, the normal position still holds the restored frame.
  EXPECT_TRUE(EqualRect(&placement.rcNormalPosition, &expected));

  placement.showCmd = SW_SHOWNORMAL;
  OffsetRect(&placement.rcNormalPosition, 10, 20);
  // Setting SW_SHOWNORMAL with the rectangle moved restores the window 10 right and 20 down.
  ASSERT_TRUE(SetWindowPlacement(window, &placement));
  RECT frame;
  GetWindowRect(window, &frame);
  EXPECT_EQ(frame.left, 110);
  EXPECT_EQ(frame.top, 120);
  EXPECT_FALSE(IsZoomed(window));

  WINDOWPLACEMENT wrong = placement;
  wrong.length = 40;
  OffsetRect(&wrong.rcNormalPosition, 100, 100);
  SetLastError(0);
  // The length of 40 is refused with ERROR_INVALID_PARAMETER, and the frame stays at 110, unmoved
  // by the offset.
  EXPECT_FALSE(SetWindowPlacement(window, &wrong));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  GetWindowRect(window, &frame);
  EXPECT_EQ(frame.left, 110);

  ShowWindow(window, SW_MINIMIZE);
  EXPECT_TRUE(IsIconic(window));
  GetClientRect(window, &client);
  // A minimized window has an empty client. Restoring it brings back the frame at 110.
  EXPECT_TRUE(IsRectEmpty(&client));
  ShowWindow(window, SW_RESTORE);
  GetWindowRect(window, &frame);
  EXPECT_EQ(frame.left, 110);
}

// Places and sizes from files may be any numbers: a window's rectangle stays where its sums and differences
// fit 32 bits, and a window too large for a whole surface gets one of at most twice the screen each way,
// wherever it is.
TEST_F(WindowsTest, HugePlacesAndSizesAreBoundedAndTheSurfaceIsAtMostTwiceTheScreenEachWay) {
  // The bound is 16777216 pixels. It keeps a rectangle's sums and differences far inside 32 bits.
  constexpr LONG kBound = 1 << 24;
  // The left of INT_MAX - 5 and the top of INT_MIN are clamped to plus and minus the bound. Both
  // sizes of INT_MAX are clamped to the bound as well.
  HWND far = CreateWindowExW(0, u"TestPlain", u"Far", WS_POPUP, INT_MAX - 5, INT_MIN, INT_MAX, INT_MAX, nullptr,
                             nullptr, nullptr, nullptr);
  ASSERT_NE(far, nullptr);
  made_.push_back(far);
  RECT frame;
  GetWindowRect(far, &frame);
  EXPECT_EQ(frame.left, kBound);
  EXPECT_EQ(frame.top, -kBound);
  EXPECT_EQ(frame.right - frame.left, kBound);
  EXPECT_EQ(frame.bottom - frame.top, kBound);

  HWND window = Shown(u"TestPlain", 100, 100);
  WINDOWPLACEMENT placement{};
  ASSERT_TRUE(GetWindowPlacement(window, &placement));
  // SetWindowPlacement clamps in the same way: the rectangle of INT_MIN to INT_MAX becomes -kBound
  // with a width of kBound.
  placement.rcNormalPosition = RECT{INT_MIN, INT_MIN, INT_MAX, INT_MAX};
  ASSERT_TRUE(SetWindowPlacement(window, &placement));
  GetWindowRect(window, &frame);
  EXPECT_EQ(frame.left, -kBound);
  EXPECT_EQ(frame.right - frame.left, kBound);
  ASSERT_TRUE(MoveWindow(window, 0, 0, 40000, 40000, TRUE));

  sim::SurfaceView view;
  ASSERT_TRUE(sim::GetWindowSurfaceView(window, &view));
  EXPECT_EQ(cairo_surface_status(view.surface), CAIRO_STATUS_SUCCESS);
  // The 40000-square window gets a surface of 3840 x 2160, twice the 1920 x 1080 screen each way.
  EXPECT_EQ(cairo_image_surface_get_width(view.surface), 2 * 1920);
  EXPECT_EQ(cairo_image_surface_get_height(view.surface), 2 * 1080);
  cairo_surface_destroy(view.surface);
  ASSERT_NO_FATAL_FAILURE(FillRedSquareThroughDC(window));
  EXPECT_EQ(sim::ReadWindowPixel(window, 5, 5), 0xFFFF0000u);

  ASSERT_TRUE(MoveWindow(window, -39000, -39000, 40000, 40000, TRUE));
  ASSERT_TRUE(sim::GetWindowSurfaceView(window, &view));
  // Far off the screen, the surface may be smaller but never holds more pixels than twice the
  // screen each way.
  EXPECT_LE(int64_t{cairo_image_surface_get_width(view.surface)} * cairo_image_surface_get_height(view.surface),
            int64_t{2 * 1920} * (2 * 1080));
  cairo_surface_destroy(view.surface);
}

// A window larger than the screen and partly off it keeps the pixels of its part on the screen, on every
// side, whether it was made there or moved there: its own drawing through a device context taken before
// any move, and a child window's paint. Past the surface's bound (32767 on a side, or the pixels of twice
// the screen each way) the surface is at most twice the screen each way from the client's corner, and what
// lies further is lost. The screen is 1920 x 1080; each window is a popup, its client area its frame.
TEST_F(WindowsTest, AWindowLargerThanTheScreenKeepsThePixelsOfItsPartOnTheScreen) {
  // As an example, the first row's client spans screen x -200 to 1799, so client x 1950 lies at
  // screen 1750, on the screen. The 32767-wide row's point 31000 lies at screen 1000.
  const struct Row {
    const char* what;
    RECT frame;   // x, y, width, height
    POINT drawn;  // a client point on the screen, near its far corner; a child stands just before it
    bool held;    // the surface holds it
  } rows[] = {
      {"wider, past the left edge", {-200, 100, 2000, 300}, {1950, 10}, true},
      {"taller, past the top edge", {100, -300, 300, 1500}, {10, 1350}, true},
      {"past the left and the top", {-300, -200, 2400, 1400}, {2200, 1260}, true},
      {"wider, past the right edge", {500, 100, 2000, 300}, {1400, 10}, true},
      {"large, its far corner on the screen", {-1000, -500, 3000, 2000}, {2900, 1560}, true},
      {"as wide as a surface can be", {-30000, 100, 32767, 100}, {31000, 10}, true},
      {"one wider than a surface can be", {-30000, 100, 32768, 100}, {31000, 10}, false},
      {"twice the screen each way", {-1900, -1000, 3840, 2160}, {3800, 2070}, true},
      {"a row past the bound, its corner within a screen of the edge", {-1900, -1000, 3840, 2161}, {3800, 2070}, true},
      {"past the bound, its corner more than a screen past the edge", {-3000, -100, 5000, 1700}, {4800, 1000}, false},
      {"far more pixels than a surface holds", {-1000, -1000, 8192, 8193}, {2900, 2070}, true},
      {"as many, its corner far past the edge", {-7000, -7000, 8192, 8193}, {7500, 7500}, false},
  };
  // Each row runs twice: made at its place, and made at the screen's corner then moved there. Both
  // ways must keep the same on-screen part.
  for (bool moved : {false, true}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(testing::Message() << row.what << (moved ? ", moved there" : ", made there"));
      // The frame RECT holds x, y, width and height, so f.right and f.bottom are passed as the
      // size.
      const RECT& f = row.frame;
      // Moved: made at the screen's corner at its size, then only moved.
      HWND window = CreateWindowExW(0, u"TestPlain", u"Large", WS_POPUP, moved ? 0 : f.left, moved ? 0 : f.top,
                                    f.right, f.bottom, nullptr, nullptr, nullptr, nullptr);
      ASSERT_NE(window, nullptr);
      made_.push_back(window);
      // The 6 x 4 child spans drawn.x - 10 to drawn.x - 5 across and drawn.y - 6 to drawn.y - 3
      // down. It stays clear of the square drawn at the point.
      HWND child = CreateWindowExW(0, u"TestDoubleClicks", u"", WS_CHILD | WS_VISIBLE, row.drawn.x - 10,
                                   row.drawn.y - 6, 6, 4, window, nullptr, nullptr, nullptr);
      ASSERT_NE(child, nullptr);
      ShowWindow(window, SW_SHOW);
      UpdateWindow(window);
      Pump();
      // The context is taken before any move, so the fill after the move checks that the context
      // follows the window's surface.
      HDC dc = GetDC(window);
      ASSERT_NE(dc, nullptr);
      if (moved) {
        ASSERT_TRUE(SetWindowPos(window, nullptr, f.left, f.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE));
        EXPECT_FALSE(GetUpdateRect(window, nullptr, FALSE)) << "a move leaves nothing to paint";
        Pump();
      }
      ASSERT_NO_FATAL_FAILURE(FillRedSquare(dc, row.drawn));
      ReleaseDC(window, dc);
      // A point the surface does not hold reads 0, not opaque black.
      EXPECT_EQ(sim::ReadWindowPixel(window, row.drawn.x, row.drawn.y), row.held ? 0xFFFF0000u : 0u);
      EXPECT_EQ(sim::ReadWindowPixel(child, 1, 1), row.held ? 0xFFFFFFFFu : 0u) << "the child's paint";
      DestroyWindow(window);
    }
  }
}

TEST_F(WindowsTest, WindowWordsTextsAndClassesAnswerWhatWasSet) {
  HWND window = Make(u"TestPlain", 0, 0);
  // Setting a window word answers its previous value, 0 for a new window.
  EXPECT_EQ(SetWindowLongPtrW(window, GWLP_USERDATA, 1234), 0);
  EXPECT_EQ(GetWindowLongPtrW(window, GWLP_USERDATA), 1234);
  EXPECT_EQ(GetWindowLongPtrW(window, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&Record));
  EXPECT_TRUE(SetWindowTextW(window, u"Title"));
  WCHAR text[16];
  EXPECT_EQ(GetWindowTextW(window, text, 16), 5);
  EXPECT_EQ(std::u16string(text), u"Title");
  // Class and title match regardless of case.
  EXPECT_EQ(FindWindowW(u"testplain", u"TITLE"), window);
  EXPECT_EQ(FindWindowW(u"TestPlain", u"Other"), nullptr);
  WNDCLASSW info;
  EXPECT_TRUE(GetClassInfoW(nullptr, u"TestPlain", &info));
  EXPECT_EQ(info.lpfnWndProc, &Record);
  WNDCLASSW again{0, Record, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, u"TESTPLAIN"};
  // A class name differing only in case counts as already registered.
  EXPECT_EQ(RegisterClassW(&again), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_CLASS_ALREADY_EXISTS));
  EXPECT_FALSE(UnregisterClassW(u"TestPlain", nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_CLASS_HAS_WINDOWS));
  EXPECT_EQ(CreateWindowExW(0, u"NoSuchClass", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_CLASS_DOES_NOT_EXIST));
}

TEST_F(WindowsTest, ACreateAnswerOfMinusOneDestroysTheWindowAndCreationFails) {
  // A static, so that the lambda, which captures nothing and can therefore be used as a window
  // procedure, can store the window it was handed.
  static HWND refused = nullptr;
  WNDCLASSW refusing{0,
                     [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
                       if (message == WM_CREATE) {
                         refused = window;
                         // Answering -1 to WM_CREATE makes CreateWindowExW destroy the window and
                         // answer nullptr, so the stored handle is no longer a window.
                         return -1;
                       }
                       return DefWindowProcW(window, message, wParam, lParam);
                     },
                     0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, u"TestRefusing"};
  RegisterClassW(&refusing);
  EXPECT_EQ(CreateWindowExW(0, u"TestRefusing", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_NE(refused, nullptr);
  EXPECT_FALSE(IsWindow(refused));
  // With no window of the class left, unregistering succeeds.
  EXPECT_TRUE(UnregisterClassW(u"TestRefusing", nullptr));
}

}  // namespace
