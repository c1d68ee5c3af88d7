// WGL on EGL: pixel formats per window, contexts current on windows in turn and on one thread at a time,
// the back buffer presented into the window's surface (whole, or the swap hints' rectangles) and kept across
// frames, the ARB extensions found through wglGetProcAddress, and injected failures.
#include <gl/GL.h>
#include <gtest/gtest.h>
#include <sim/UserSurface.h>
#include <sim/Wgl.h>

#include <thread>

namespace {

// A bare popup window of the given size, plus its device context, for tests that set formats
// themselves.
class Window {
 public:
  Window(int width, int height) {
    // The function-local static registers the class once, on the first Window. CS_OWNDC gives each
    // window a private DC, so the format set through `dc` stays with it.
    static const ATOM atom = [] {
      WNDCLASSW windowClass{CS_OWNDC, DefWindowProcW, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, u"WglTest"};
      return RegisterClassW(&windowClass);
    }();
    (void)atom;
    handle = CreateWindowExW(0, u"WglTest", u"", WS_POPUP, 0, 0, width, height, nullptr, nullptr, nullptr, nullptr);
    dc = GetDC(handle);
  }
  // The DC is released before the window it belongs to is destroyed.
  ~Window() {
    ReleaseDC(handle, dc);
    DestroyWindow(handle);
  }
  HWND handle;
  HDC dc;
};

// Only the flags vary between requests; every request asks for 32 colour bits.
PIXELFORMATDESCRIPTOR Request(DWORD flags) {
  PIXELFORMATDESCRIPTOR pfd{};
  pfd.nSize = sizeof(pfd);
  pfd.nVersion = 1;
  pfd.dwFlags = flags;
  pfd.cColorBits = 32;
  return pfd;
}

// A window with format `format` and a context made on it.
struct Drawing {
  // The format is set before the context is made, because wglCreateContext fails on a window
  // without one (see the WglContexts test).
  explicit Drawing(int format = 1, int width = 8, int height = 4) : window(width, height) {
    EXPECT_TRUE(SetPixelFormat(window.dc, format, nullptr));
    context = wglCreateContext(window.dc);
    EXPECT_NE(nullptr, context);
  }
  // The context is released from this thread before deletion, in case a test left it current.
  ~Drawing() {
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context);
  }
  Window window;
  HGLRC context;
};

// The scissor confines the clear to one rectangle in GL coordinates, whose origin is bottom-left.
// Turning it off again lets the next Fill cover anything.
void Fill(float r, float g, float b, int x, int y, int width, int height) {
  glEnable(GL_SCISSOR_TEST);
  glScissor(x, y, width, height);
  glClearColor(r, g, b, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
}

TEST(WglPixelFormats, ChoosingDescribingAndSettingFollowTheWindowsFormatList) {
  Window window(4, 4);
  // These flags pick format 1, the first entry in the list.
  PIXELFORMATDESCRIPTOR request = Request(0x425);
  EXPECT_EQ(1, ChoosePixelFormat(window.dc, &request));
  PIXELFORMATDESCRIPTOR single = Request(PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER | PFD_SWAP_EXCHANGE);
  EXPECT_EQ(2, ChoosePixelFormat(window.dc, &single)) << "the swap method asked is preferred";
  PIXELFORMATDESCRIPTOR described{};
  // DescribePixelFormat answers how many formats exist (3), so index 4 is out of range and answers
  // 0.
  EXPECT_EQ(3, DescribePixelFormat(window.dc, 1, sizeof(described), &described));
  EXPECT_EQ(DWORD(0x425), described.dwFlags);
  EXPECT_EQ(32, described.cColorBits);
  EXPECT_EQ(0, DescribePixelFormat(window.dc, 4, sizeof(described), &described));
  EXPECT_EQ(0, GetPixelFormat(window.dc));
  EXPECT_TRUE(SetPixelFormat(window.dc, 1, nullptr));
  EXPECT_TRUE(SetPixelFormat(window.dc, 1, nullptr)) << "the same format again";
  // A window keeps its first format: a different one fails and leaves GetPixelFormat at 1.
  EXPECT_FALSE(SetPixelFormat(window.dc, 2, nullptr));
  EXPECT_EQ(DWORD(ERROR_INVALID_PIXEL_FORMAT), GetLastError());
  EXPECT_EQ(1, GetPixelFormat(window.dc));
  EXPECT_FALSE(SetPixelFormat(GetDC(nullptr), 1, nullptr)) << "the screen is no window";

  // No listed format is stereo, so nothing matches.
  PIXELFORMATDESCRIPTOR none = Request(PFD_DRAW_TO_WINDOW | PFD_STEREO);
  EXPECT_EQ(0, ChoosePixelFormat(window.dc, &none));
  EXPECT_EQ(DWORD(ERROR_INVALID_PIXEL_FORMAT), GetLastError());
}

TEST(WglContexts, AContextNeedsTheWindowsFormatAndReportsWhereItIsCurrent) {
  Window bare(4, 4);
  // The window has no pixel format yet, so no context can be made on it.
  EXPECT_EQ(nullptr, wglCreateContext(bare.dc));
  EXPECT_EQ(DWORD(ERROR_INVALID_PIXEL_FORMAT), GetLastError());
  Drawing drawing;
  EXPECT_EQ(nullptr, wglGetCurrentContext());
  ASSERT_TRUE(wglMakeCurrent(drawing.window.dc, drawing.context));
  EXPECT_EQ(drawing.context, wglGetCurrentContext());
  EXPECT_EQ(drawing.window.dc, wglGetCurrentDC());
  EXPECT_NE(nullptr, glGetString(GL_VERSION));
  // The failed switch must leave the context where it was. Releasing afterwards still succeeds.
  EXPECT_FALSE(wglMakeCurrent(bare.dc, drawing.context)) << "a window without the context's format";
  EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr));
  EXPECT_EQ(nullptr, wglGetCurrentContext());
  EXPECT_EQ(nullptr, wglGetCurrentDC());
  EXPECT_TRUE(wglMakeCurrent(nullptr, nullptr)) << "nothing current is no failure";
}

TEST(WglContexts, AContextIsCurrentOnOneThreadAtATime) {
  Drawing drawing;
  ASSERT_TRUE(wglMakeCurrent(drawing.window.dc, drawing.context));
  BOOL elsewhere = TRUE;
  DWORD error = 0;
  // The context is still current on the main thread, so a second thread is refused with
  // ERROR_BUSY.
  std::thread([&] {
    elsewhere = wglMakeCurrent(drawing.window.dc, drawing.context);
    error = GetLastError();
  }).join();
  EXPECT_FALSE(elsewhere);
  EXPECT_EQ(DWORD(ERROR_BUSY), error);
  wglMakeCurrent(nullptr, nullptr);
  // Once the main thread has released it, another thread may take it. That thread releases it
  // again so Drawing's destructor can delete it.
  std::thread([&] {
    elsewhere = wglMakeCurrent(drawing.window.dc, drawing.context);
    wglMakeCurrent(nullptr, nullptr);
  }).join();
  EXPECT_TRUE(elsewhere);
}

TEST(WglPresenting, SwappingCopiesTheBackBufferWhichKeepsItsPixelsAcrossFrames) {
  Drawing drawing(1, 8, 4);
  HWND window = drawing.window.handle;
  ASSERT_TRUE(wglMakeCurrent(drawing.window.dc, drawing.context));
  glViewport(0, 0, 8, 4);
  Fill(1, 0, 0, 0, 0, 8, 4);
  // GL row 3 of a 4-row buffer is the window's row 0, so this marks the window's top-left pixel.
  Fill(0, 0, 1, 0, 3, 1, 1);  // GL's top-left pixel
  EXPECT_EQ(0xFF000000u, sim::ReadWindowPixel(window, 0, 0)) << "nothing shows before the swap";
  ASSERT_TRUE(wglSwapLayerBuffers(drawing.window.dc, WGL_SWAP_MAIN_PLANE));
  EXPECT_EQ(0xFF0000FFu, sim::ReadWindowPixel(window, 0, 0));
  EXPECT_EQ(0xFFFF0000u, sim::ReadWindowPixel(window, 7, 3));
  wglMakeCurrent(nullptr, nullptr);
  EXPECT_EQ(1, sim::WglPresentCount(window)) << "leaving after a swap presents nothing more";

  // The next frame touches one pixel; the rest is still the last frame's.
  ASSERT_TRUE(wglMakeCurrent(drawing.window.dc, drawing.context));
  // GL (7, 0) is the bottom-right pixel, the window's (7, 3). Pixel (6, 3) beside it must still
  // show the red of the first frame.
  Fill(0, 1, 0, 7, 0, 1, 1);
  ASSERT_TRUE(SwapBuffers(drawing.window.dc));
  EXPECT_EQ(0xFF0000FFu, sim::ReadWindowPixel(window, 0, 0));
  EXPECT_EQ(0xFF00FF00u, sim::ReadWindowPixel(window, 7, 3));
  EXPECT_EQ(0xFFFF0000u, sim::ReadWindowPixel(window, 6, 3));
}

TEST(WglPresenting, ASwapWithHintsCopiesOnlyTheirRectanglesAndForgetsThem) {
  Drawing drawing(1, 8, 4);
  HWND window = drawing.window.handle;
  ASSERT_TRUE(wglMakeCurrent(drawing.window.dc, drawing.context));
  auto addHint = reinterpret_cast<PFNGLADDSWAPHINTRECTWINPROC>(wglGetProcAddress("glAddSwapHintRectWIN"));
  ASSERT_NE(nullptr, addHint);
  glViewport(0, 0, 8, 4);
  Fill(1, 0, 0, 0, 0, 8, 4);
  // The first swap puts all-red in the window, so any pixel left outside the hints stays red.
  ASSERT_TRUE(SwapBuffers(drawing.window.dc));

  Fill(0, 0, 1, 0, 0, 8, 4);
  addHint(1, 0, 2, 1);   // GL's bottom row: the window's row 3, columns 1 and 2
  addHint(6, 2, 5, 5);   // past the buffer's top right: cut to rows 0 and 1, columns 6 and 7
  addHint(0, 0, 0, 4);   // no area
  addHint(3, 1, 1, -1);  // no area
  ASSERT_TRUE(SwapBuffers(drawing.window.dc));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) {
      // The expected mask repeats the two hints that have area, after clipping and flipping to
      // window rows.
      const bool hinted = (y == 3 && (x == 1 || x == 2)) || (y < 2 && x >= 6);
      EXPECT_EQ(hinted ? 0xFF0000FFu : 0xFFFF0000u, sim::ReadWindowPixel(window, x, y)) << x << "," << y;
    }

  // The hints went with that swap: the next one copies everything.
  ASSERT_TRUE(SwapBuffers(drawing.window.dc));
  EXPECT_EQ(0xFF0000FFu, sim::ReadWindowPixel(window, 0, 0));
  EXPECT_EQ(0xFF0000FFu, sim::ReadWindowPixel(window, 4, 3));
}

TEST(WglPresenting, OneContextDrawsIntoSeveralWindowsInTurn) {
  // The second window gets format 1 too, since a context may only be made current on windows with
  // its format.
  Drawing drawing(1, 4, 4);
  Window second(6, 2);
  ASSERT_TRUE(SetPixelFormat(second.dc, 1, nullptr));
  ASSERT_TRUE(wglMakeCurrent(drawing.window.dc, drawing.context));
  Fill(1, 0, 0, 0, 0, 4, 4);
  wglSwapLayerBuffers(drawing.window.dc, WGL_SWAP_MAIN_PLANE);
  ASSERT_TRUE(wglMakeCurrent(second.dc, drawing.context));
  Fill(0, 1, 0, 0, 0, 6, 2);
  // After the switch the context belongs to `second`, so swapping the first window fails and that
  // window keeps its red.
  EXPECT_FALSE(SwapBuffers(drawing.window.dc)) << "the context draws into the other window now";
  ASSERT_TRUE(SwapBuffers(second.dc));
  EXPECT_EQ(0xFFFF0000u, sim::ReadWindowPixel(drawing.window.handle, 3, 3));
  EXPECT_EQ(0xFF00FF00u, sim::ReadWindowPixel(second.handle, 5, 1));
}

TEST(WglPresenting, ASingleBufferedWindowShowsWhatWasDrawnWhenTheContextLeavesIt) {
  // Format 3 is single-buffered here. glFlush alone shows nothing; the drawing appears when the
  // context is released.
  Drawing drawing(3, 2, 2);
  ASSERT_TRUE(wglMakeCurrent(drawing.window.dc, drawing.context));
  Fill(0, 0, 1, 0, 0, 2, 2);
  glFlush();
  EXPECT_EQ(0xFF000000u, sim::ReadWindowPixel(drawing.window.handle, 1, 1));
  wglMakeCurrent(nullptr, nullptr);
  EXPECT_EQ(0xFF0000FFu, sim::ReadWindowPixel(drawing.window.handle, 1, 1));
}

TEST(WglPresenting, AChildWindowPartlyOutsideItsParentShowsOnlyItsVisiblePartInPlace) {
  Window parent(8, 4);
  struct Case {
    int x, y;                 // the child's place in the parent; each child is 6 x 4
    POINT marked;             // where the child's top-left visible pixel (marked white) lands
    POINT green;              // a pixel of the child's plain colour
    POINT untouched;          // a parent pixel beside the child
  };
  // Each child is 6 x 4. At (-2, 0) it covers parent columns 0 to 3, so (4, 0) stays black. At (5,
  // 1) it covers columns 5 to 7 and rows 1 to 3, so (4, 1) stays black and the child's column 0
  // lands at (5, 1).
  const Case cases[] = {
      {-2, 0, {0, 0}, {3, 3}, {4, 0}},  // cut on the left: child column 2 is the parent's column 0
      {5, 1, {5, 1}, {7, 3}, {4, 1}},   // cut on the right and at the bottom
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "child at " << c.x << ", " << c.y);
    HWND child = CreateWindowExW(0, u"WglTest", u"", WS_CHILD | WS_VISIBLE, c.x, c.y, 6, 4, parent.handle, nullptr,
                                 nullptr, nullptr);
    ASSERT_NE(nullptr, child);
    HDC dc = GetDC(child);
    ASSERT_TRUE(SetPixelFormat(dc, 1, nullptr));
    HGLRC context = wglCreateContext(dc);
    ASSERT_TRUE(wglMakeCurrent(dc, context));
    glViewport(0, 0, 6, 4);
    Fill(0, 1, 0, 0, 0, 6, 4);
    // The mark goes in GL row 3, the child's top row. Its column is the first visible one: -c.x
    // for a child cut on the left, otherwise 0.
    Fill(1, 1, 1, c.x < 0 ? -c.x : 0, 3, 1, 1);
    ASSERT_TRUE(SwapBuffers(dc));
    EXPECT_EQ(0xFFFFFFFFu, sim::ReadWindowPixel(parent.handle, c.marked.x, c.marked.y));
    EXPECT_EQ(0xFF00FF00u, sim::ReadWindowPixel(parent.handle, c.green.x, c.green.y));
    EXPECT_EQ(0xFF000000u, sim::ReadWindowPixel(parent.handle, c.untouched.x, c.untouched.y));
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context);
    ReleaseDC(child, dc);
    DestroyWindow(child);
  }
}

TEST(WglExtensions, TheArbFunctionsAreFoundWhileTheExtensionStringNamesThem) {
  Drawing drawing;
  // Without a current context, lookups of the WGL extension functions answer null.
  EXPECT_EQ(nullptr, wglGetProcAddress("wglGetExtensionsStringARB")) << "no context is current";
  ASSERT_TRUE(wglMakeCurrent(drawing.window.dc, drawing.context));
  auto extensions =
      reinterpret_cast<PFNWGLGETEXTENSIONSSTRINGARBPROC>(wglGetProcAddress("wglGetExtensionsStringARB"));
  ASSERT_NE(nullptr, extensions);
  EXPECT_STREQ("WGL_ARB_extensions_string WGL_ARB_pixel_format", extensions(drawing.window.dc));
  auto choose = reinterpret_cast<PFNWGLCHOOSEPIXELFORMATARBPROC>(wglGetProcAddress("wglChoosePixelFormatARB"));
  ASSERT_NE(nullptr, choose);
  const int attributes[] = {WGL_DRAW_TO_WINDOW_ARB, 1, WGL_PIXEL_TYPE_ARB, WGL_TYPE_RGBA_ARB,
                            WGL_DOUBLE_BUFFER_ARB,  1, WGL_SWAP_METHOD_ARB, WGL_SWAP_EXCHANGE_ARB, 0, 0};
  int formats[4] = {};
  // The count starts at 9 so the test can see the call overwrite it with the single match.
  UINT count = 9;
  ASSERT_TRUE(choose(drawing.window.dc, attributes, nullptr, 4, formats, &count));
  ASSERT_EQ(1u, count);
  // Only format 2 uses the exchange swap method, as with ChoosePixelFormat above.
  EXPECT_EQ(2, formats[0]);
  const int unknown[] = {0x7777, 1, 0, 0};
  // An unknown attribute fails the whole call.
  EXPECT_FALSE(choose(drawing.window.dc, unknown, nullptr, 4, formats, &count));
  EXPECT_NE(nullptr, wglGetProcAddress("glGenFramebuffers")) << "GL functions come from Mesa";
  EXPECT_EQ(nullptr, wglGetProcAddress("wglSwapIntervalEXT"));

  // With the extension-string extension hidden for this scope, even the pixel-format ARB function
  // is not found, with ERROR_PROC_NOT_FOUND.
  sim::WglExtensionsScope without("WGL_ARB_extensions_string");
  EXPECT_EQ(nullptr, wglGetProcAddress("wglChoosePixelFormatARB"));
  EXPECT_EQ(DWORD(ERROR_PROC_NOT_FOUND), GetLastError());
}

TEST(WglFaults, AnInjectedFaultFailsTheChosenCallsWithItsError) {
  Window window(2, 2);
  PIXELFORMATDESCRIPTOR request = Request(0x425);
  {
    sim::WglFault fault(sim::WglCall::kChoosePixelFormat, ERROR_NOT_SUPPORTED);
    EXPECT_EQ(0, ChoosePixelFormat(window.dc, &request));
    EXPECT_EQ(DWORD(ERROR_NOT_SUPPORTED), GetLastError());
    EXPECT_EQ(1, ChoosePixelFormat(window.dc, &request)) << "one call by default";
  }
  {
    // The third argument 1 lets one call pass first, so the window made in the block takes that
    // call and `window` takes the failure.
    sim::WglFault fault(sim::WglCall::kSetPixelFormat, ERROR_INVALID_PIXEL_FORMAT, 1);
    Window other(2, 2);
    EXPECT_TRUE(SetPixelFormat(other.dc, 1, nullptr)) << "the first call is skipped";
    EXPECT_FALSE(SetPixelFormat(window.dc, 1, nullptr));
    EXPECT_EQ(1, fault.Failed());
  }
  ASSERT_TRUE(SetPixelFormat(window.dc, 1, nullptr));
  {
    sim::WglFault fault(sim::WglCall::kCreateContext, ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(nullptr, wglCreateContext(window.dc));
    EXPECT_EQ(DWORD(ERROR_NOT_ENOUGH_MEMORY), GetLastError());
  }
  HGLRC context = wglCreateContext(window.dc);
  ASSERT_NE(nullptr, context);
  {
    // With -1 as the last argument the fault keeps failing, so all three attempts fail and nothing
    // becomes current.
    sim::WglFault fault(sim::WglCall::kMakeCurrent, ERROR_INVALID_HANDLE, 0, -1);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(wglMakeCurrent(window.dc, context));
    EXPECT_EQ(3, fault.Failed());
    EXPECT_EQ(nullptr, wglGetCurrentContext());
  }
  ASSERT_TRUE(wglMakeCurrent(window.dc, context));
  {
    sim::WglFault fault(sim::WglCall::kGetProcAddress, ERROR_PROC_NOT_FOUND);
    EXPECT_EQ(nullptr, wglGetProcAddress("wglGetExtensionsStringARB"));
    // The fault fails only one lookup; the same lookup right after succeeds.
    EXPECT_NE(nullptr, wglGetProcAddress("wglGetExtensionsStringARB"));
  }
  wglMakeCurrent(nullptr, nullptr);
  EXPECT_TRUE(wglDeleteContext(context));
}

TEST(WglPixelFormats, ATestsFormatListReplacesTheDefaultOneForItsScope) {
  Window window(2, 2);
  std::vector<PIXELFORMATDESCRIPTOR> formats = sim::DefaultPixelFormats();
  // The scope's list is the default list with PFD_SUPPORT_COMPOSITION added to format 1.
  formats[0].dwFlags |= PFD_SUPPORT_COMPOSITION;
  {
    sim::PixelFormatsScope scope(formats);
    PIXELFORMATDESCRIPTOR described{};
    DescribePixelFormat(window.dc, 1, sizeof(described), &described);
    // Inside the scope format 1 reports the default flags plus PFD_SUPPORT_COMPOSITION. After the
    // scope ends, the default list is back.
    EXPECT_EQ(DWORD(0x8425), described.dwFlags);
  }
  PIXELFORMATDESCRIPTOR described{};
  DescribePixelFormat(window.dc, 1, sizeof(described), &described);
  EXPECT_EQ(DWORD(0x425), described.dwFlags);
}

}  // namespace
