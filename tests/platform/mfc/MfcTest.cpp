// The class library over user32: the application's loop with its idle counting, message maps down a class
// chain, self-deleting windows, modal loops with WM_KICKIDLE, the profile and the start-up calls.
#include <afxwin.h>
#include <sim/Clock.h>
#include <sim/Ole.h>
#include <sim/UserInput.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

// The loops' timers tick on the manual clock, which moves by one timer period only where a series of idle
// calls has ended and the loop is about to wait: a tick then always falls between two series, never inside
// one, however the machine schedules the test.
constexpr UINT kTimerPeriodMs = 10;

// Moving the manual clock by one period makes the window's timer due, so the WM_TIMER arrives when
// the loop next waits.
void LetTheNextTickFallDue() { sim::AdvanceClock(kTimerPeriodMs * sim::kTicksPerMillisecond); }

// Records the count of every idle pass Run makes, so tests can see where each series started
// again.
class RecordingApp : public CWinApp {
 public:
  RecordingApp() : CWinApp(u"RecordingApp") {}
  // As the panel's host does: more work is asked for only by the first two passes of a series.
  BOOL OnIdle(LONG count) override {
    // Recorded before the base pass, so every call is logged even when the base does its own work.
    idleCounts.push_back(count);
    CWinApp::OnIdle(count);
    // Counts 0 and 1 ask for more, so each series is 0, 1, 2.
    if (count < 2) return TRUE;
    // The clock moves only on the last pass of a series, which places each tick between two
    // series.
    if (ticksWhenIdle) LetTheNextTickFallDue();
    return FALSE;
  }
  std::vector<LONG> idleCounts;
  bool ticksWhenIdle = false;
};

class TickingWindow : public CWnd {
 public:
  int ticks = 0;
  std::vector<LONG>* idleCounts = nullptr;
  std::vector<LONG> idleAtTicks;

  afx_msg void OnTimer(UINT_PTR) {
    // Stores how many idle passes had run when the tick came. With series of three passes, the
    // ticks see 3, 6 and 9.
    idleAtTicks.push_back(static_cast<LONG>(idleCounts->size()));
    // The third tick destroys the main window, which ends Run.
    if (++ticks == 3) DestroyWindow();
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TickingWindow, CWnd)
  ON_WM_TIMER()
END_MESSAGE_MAP()

TEST(MfcTest, RunCountsIdlePassesAndEachTimerMessageStartsTheCountAgainUntilTheMainWindowGoes) {
  // With the manual clock, the timers fire only when LetTheNextTickFallDue moves it.
  sim::ManualClockScope manual;
  RecordingApp app;
  app.ticksWhenIdle = true;
  ASSERT_TRUE(AfxWinInit(nullptr, nullptr, nullptr, SW_SHOW));
  TickingWindow window;
  window.idleCounts = &app.idleCounts;
  ASSERT_TRUE(window.CreateEx(0, AfxRegisterWndClass(0), u"Ticking", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
  // Run keeps going only while m_pMainWnd exists, and clears it when the window goes.
  app.m_pMainWnd = &window;
  window.SetTimer(1, kTimerPeriodMs, nullptr);
  EXPECT_EQ(app.Run(), 0);
  // Trace: a series 0, 1, 2 moves the clock, and a tick restarts the count. After the third tick
  // destroys the window, the quit is handled before any further idle pass, so there are nine
  // entries.
  std::vector<LONG> expected{0, 1, 2, 0, 1, 2, 0, 1, 2};
  EXPECT_EQ(app.idleCounts, expected) << "no idle pass after the last timer: the quit came first";
  EXPECT_EQ(window.idleAtTicks, (std::vector<LONG>{3, 6, 9}));
  EXPECT_EQ(app.m_pMainWnd, nullptr) << "cleared when the main window went";
  EXPECT_EQ(window.m_hWnd, nullptr);
}

// With no m_pMainWnd set, Run returns 0 without a single idle pass.
TEST(MfcTest, RunWithoutAMainWindowEndsAtOnce) {
  RecordingApp app;
  EXPECT_EQ(app.Run(), 0);
  EXPECT_TRUE(app.idleCounts.empty());
}

// ---- message maps ----

std::vector<std::string> g_calls;

class BaseWindow : public CWnd {
 public:
  afx_msg int OnCreate(LPCREATESTRUCT create) {
    g_calls.push_back("base create");
    return CWnd::OnCreate(create);
  }
  afx_msg void OnLButtonDown(UINT flags, CPoint point) {
    g_calls.push_back("base press " + std::to_string(point.x) + "," + std::to_string(point.y));
    CWnd::OnLButtonDown(flags, point);
  }
  // Answers wParam + 1, so SendMessage(WM_USER, 41) gives 42.
  afx_msg LRESULT OnUser(WPARAM wParam, LPARAM) {
    g_calls.push_back("base user");
    return static_cast<LRESULT>(wParam + 1);
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(BaseWindow, CWnd)
  ON_WM_CREATE()
  ON_WM_LBUTTONDOWN()
  ON_MESSAGE(WM_USER, OnUser)
END_MESSAGE_MAP()

class DerivedWindow : public BaseWindow {
 public:
  bool* deleted = nullptr;
  // Adds WS_CLIPCHILDREN before creation; the test checks the style after CreateEx.
  BOOL PreCreateWindow(CREATESTRUCT& create) override {
    create.style |= WS_CLIPCHILDREN;
    return TRUE;
  }
  // This entry shadows the base class's map entry. It calls BaseWindow explicitly, so the log gets
  // "derived press" and then "base press".
  afx_msg void OnLButtonDown(UINT flags, CPoint point) {
    g_calls.push_back("derived press");
    BaseWindow::OnLButtonDown(flags, point);
  }
  afx_msg void OnSetFocus(CWnd* old) {
    g_calls.push_back(old == nullptr ? "focus from none" : "focus from another");
    CWnd::OnSetFocus(old);
  }
  // Runs after the window's last message. The object must come from new (as in the test) and must
  // not be touched after DestroyWindow.
  void PostNcDestroy() override {
    *deleted = true;
    delete this;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(DerivedWindow, BaseWindow)
  ON_WM_LBUTTONDOWN()
  ON_WM_SETFOCUS()
END_MESSAGE_MAP()

void Pump() {
  MSG msg;
  // Drains whatever is queued without waiting, so each Pump returns once the queue is empty.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

TEST(MfcTest, MessageMapsFindHandlersDownTheClassChainAndTheRestGoesToTheWindowProcedure) {
  g_calls.clear();
  bool deleted = false;
  auto* window = new DerivedWindow;
  window->deleted = &deleted;
  LPCTSTR className = AfxRegisterWndClass(CS_DBLCLKS, LoadCursorW(nullptr, IDC_ARROW));
  // The same class style and cursor give back the same registered class name.
  EXPECT_EQ(className, AfxRegisterWndClass(CS_DBLCLKS, LoadCursorW(nullptr, IDC_ARROW))) << "one class per look";
  ASSERT_TRUE(window->CreateEx(0, className, u"Mapped", WS_OVERLAPPEDWINDOW, 100, 100, 200, 150, nullptr, nullptr));
  HWND handle = window->m_hWnd;
  EXPECT_EQ(CWnd::FromHandlePermanent(handle), window);
  EXPECT_NE(window->GetStyle() & WS_CLIPCHILDREN, 0u) << "PreCreateWindow changed the style";
  // DerivedWindow has no WM_CREATE entry, so the entry in BaseWindow's map, found down the chain,
  // handles it.
  EXPECT_EQ(g_calls, std::vector<std::string>{"base create"}) << "the hook routed WM_CREATE to the map";

  // Showing and pumping gives the window focus from no other window, the second call in the log.
  window->ShowWindow(SW_SHOW);
  Pump();
  // A click at client point 12,34, which BaseWindow logs with those coordinates.
  sim::ClickWindow(handle, 12, 34, VK_LBUTTON);
  Pump();
  EXPECT_EQ(window->SendMessage(WM_USER, 41), 42);
  window->SetWindowText(u"Renamed");  // no entry: DefWindowProcW keeps the text
  WCHAR text[16];
  GetWindowTextW(handle, text, 16);
  EXPECT_EQ(std::u16string(text), u"Renamed");
  std::vector<std::string> expected{"base create", "focus from none", "derived press", "base press 12,34", "base user"};
  EXPECT_EQ(g_calls, expected);

  // A window that deletes itself after its last message.
  EXPECT_TRUE(window->DestroyWindow());
  // PostNcDestroy has already run and deleted the object; only the handle and the flag are used
  // from here on.
  EXPECT_TRUE(deleted);
  EXPECT_EQ(CWnd::FromHandlePermanent(handle), nullptr);
  EXPECT_FALSE(IsWindow(handle));
}

TEST(MfcTest, AWindowWithoutAnObjectGetsATemporaryOneThatNeverDestroysIt) {
  HWND plain = CreateWindowExW(0, AfxRegisterWndClass(0), u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  CWnd* temporary = CWnd::FromHandle(plain);
  ASSERT_NE(temporary, nullptr);
  EXPECT_EQ(temporary->m_hWnd, plain);
  // Repeated lookups of the same handle return the same temporary object until AfxWinTerm.
  EXPECT_EQ(CWnd::FromHandle(plain), temporary);
  // Temporary objects are never entered in the permanent map.
  EXPECT_EQ(CWnd::FromHandlePermanent(plain), nullptr);
  AfxWinTerm();  // frees the temporary objects
  // Freeing the temporary object leaves the window alive, so the test destroys it itself.
  EXPECT_TRUE(IsWindow(plain));
  DestroyWindow(plain);
}

// ---- modal loops ----

class ModalWindow : public CWnd {
 public:
  std::vector<LONG> kicks;
  int ticks = 0;
  // The source is MSGF_DIALOGBOX and the count is the idle pass. Count 0 asks for more; count 1
  // answers FALSE and moves the clock, so each series is 0, 1 with a tick between series.
  afx_msg LRESULT OnKickIdle(WPARAM source, LPARAM count) {
    EXPECT_EQ(source, WPARAM(MSGF_DIALOGBOX));
    kicks.push_back(static_cast<LONG>(count));
    if (count < 1) return TRUE;
    LetTheNextTickFallDue();
    return FALSE;
  }
  afx_msg void OnTimer(UINT_PTR) {
    // The second tick ends the loop with 7, after two series: kicks {0, 1, 0, 1}.
    if (++ticks == 2) EndModalLoop(7);
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ModalWindow, CWnd)
  ON_MESSAGE(WM_KICKIDLE, OnKickIdle)
  ON_WM_TIMER()
END_MESSAGE_MAP()

TEST(MfcTest, AModalLoopKicksIdleUntilItAnswersFalseAndEndsWithTheResultGivenToEndModalLoop) {
  sim::ManualClockScope manual;
  RecordingApp app;
  ModalWindow window;
  ASSERT_TRUE(window.CreateEx(0, AfxRegisterWndClass(0), u"Modal", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
  window.SetTimer(1, kTimerPeriodMs, nullptr);
  // MLF_SHOWONIDLE shows the hidden popup at the first idle moment.
  EXPECT_EQ(window.RunModalLoop(MLF_SHOWONIDLE), 7);
  EXPECT_TRUE(window.IsWindowVisible()) << "shown at the first idle moment";
  EXPECT_EQ(window.kicks, (std::vector<LONG>{0, 1, 0, 1}));
  // After EndModalLoop, ContinueModal answers FALSE.
  EXPECT_FALSE(window.ContinueModal());

  // WM_QUIT ends the loop with -1 and stays for the outer loop.
  window.kicks.clear();
  // The quit is posted before the loop starts. The loop then returns -1 and leaves WM_QUIT queued,
  // where the peek below finds it.
  PostQuitMessage(5);
  EXPECT_EQ(window.RunModalLoop(), -1);
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, UINT(WM_QUIT));
  window.DestroyWindow();
}

// ---- application services ----

TEST(MfcTest, TheProfileLivesUnderTheRegistryKeyAndBinariesRoundTrip) {
  RecordingApp app;
  BYTE* data = nullptr;
  UINT bytes = 0;
  // 44 bytes, with byte 4 set to 1, so the read-back can check both the size and the contents.
  BYTE placement[44] = {44, 0, 0, 0, 1};
  // Without SetRegistryKey, profile writes fail.
  EXPECT_FALSE(app.WriteProfileBinary(u"Section", u"WP", placement, sizeof placement)) << "no registry key yet";
  app.SetRegistryKey(u"Ostrand Test");
  // A value not yet written fails and leaves data null.
  EXPECT_FALSE(app.GetProfileBinary(u"Section", u"WP", &data, &bytes));
  EXPECT_EQ(data, nullptr);
  ASSERT_TRUE(app.WriteProfileBinary(u"Section", u"WP", placement, sizeof placement));
  // The buffer is allocated by GetProfileBinary and freed by the caller with delete[].
  ASSERT_TRUE(app.GetProfileBinary(u"Section", u"WP", &data, &bytes));
  EXPECT_EQ(bytes, 44u);
  EXPECT_EQ(data[4], 1);
  delete[] data;
  HKEY key;
  // The profile path is Software, then the registry key, the application name and the section.
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Ostrand Test\\RecordingApp\\Section", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_TRUE(app.WriteProfileInt(u"Section", u"Count", 3));
  EXPECT_EQ(app.GetProfileInt(u"Section", u"Count", 9), 3u);
  // A missing value gives back the default, 9.
  EXPECT_EQ(app.GetProfileInt(u"Section", u"Missing", 9), 9u);
}

TEST(MfcTest, AfxWinInitNamesAnUnnamedApplicationAfterItsProgramAndOleCanBeMadeToFail) {
  // The constructor makes this object the one AfxGetApp returns. With no name given, AfxWinInit
  // takes the program's file name without its directory and extension.
  CWinApp app;
  EXPECT_EQ(AfxGetApp(), &app);
  ASSERT_TRUE(AfxWinInit(nullptr, nullptr, nullptr, SW_SHOW));
  WCHAR path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::u16string name(path);
  name = name.substr(name.rfind(u'\\') + 1);
  EXPECT_EQ(std::u16string(app.m_pszAppName), name.substr(0, name.rfind(u'.')));
  EXPECT_TRUE(AfxOleInit());
  // Forcing the OLE initialize result to E_FAIL makes AfxOleInit return FALSE. It succeeds again
  // once S_OK is restored.
  sim::SetOleInitializeResult(E_FAIL);
  EXPECT_FALSE(AfxOleInit());
  sim::SetOleInitializeResult(S_OK);
  EXPECT_TRUE(AfxOleInit());
}

TEST(MfcTest, AfxRegisterClassRegistersOnceAndAnIdleMessageIsWhatRestartsIdleWork) {
  WNDCLASS windowClass{0x2B, DefWindowProcW, 0, 0, nullptr, nullptr, LoadCursorW(nullptr, IDC_ARROW), nullptr, nullptr,
                       u"MfcTestMain"};
  EXPECT_TRUE(AfxRegisterClass(&windowClass));
  // Registering the same class a second time still returns TRUE.
  EXPECT_TRUE(AfxRegisterClass(&windowClass));
  UnregisterClassW(u"MfcTestMain", nullptr);

  RecordingApp app;
  // WM_PAINT and WM_SYSTIMER do not restart idle work, while WM_TIMER does. A mouse move counts
  // only when the point differs from the last one, so the repeat at 5,5 is not counted.
  MSG paint{nullptr, WM_PAINT, 0, 0, 0, {}};
  MSG systimer{nullptr, WM_SYSTIMER, 0, 0, 0, {}};
  MSG timer{nullptr, WM_TIMER, 0, 0, 0, {}};
  MSG move{nullptr, WM_MOUSEMOVE, 0, 0, 0, {5, 5}};
  EXPECT_FALSE(AfxIsIdleMessage(&paint));
  EXPECT_FALSE(AfxIsIdleMessage(&systimer));
  EXPECT_TRUE(AfxIsIdleMessage(&timer));
  EXPECT_TRUE(AfxIsIdleMessage(&move));
  EXPECT_FALSE(AfxIsIdleMessage(&move)) << "the pointer did not move";
}

}  // namespace
