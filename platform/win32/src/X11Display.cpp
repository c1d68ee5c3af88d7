#include "X11Display.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sim/Unicode.h>
#include <sim/UserInput.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Xlib last: its macros (None, Bool, Status) would clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace sim {
namespace {

// X key symbols without a plain range to the virtual keys they are.
const struct {
  KeySym symbol;
  int virtualKey;
} kKeys[] = {
    {XK_BackSpace, VK_BACK},     {XK_Tab, VK_TAB},           {XK_ISO_Left_Tab, VK_TAB},
    {XK_Return, VK_RETURN},      {XK_KP_Enter, VK_RETURN},   {XK_Escape, VK_ESCAPE},
    {XK_space, VK_SPACE},        {XK_Prior, VK_PRIOR},       {XK_Next, VK_NEXT},
    {XK_End, VK_END},            {XK_Home, VK_HOME},         {XK_Left, VK_LEFT},
    {XK_Up, VK_UP},              {XK_Right, VK_RIGHT},       {XK_Down, VK_DOWN},
    {XK_Insert, VK_INSERT},      {XK_Delete, VK_DELETE},     {XK_Pause, VK_PAUSE},
    {XK_Print, VK_SNAPSHOT},     {XK_Caps_Lock, VK_CAPITAL}, {XK_Num_Lock, VK_NUMLOCK},
    {XK_Scroll_Lock, VK_SCROLL}, {XK_Shift_L, VK_LSHIFT},    {XK_Shift_R, VK_RSHIFT},
    {XK_Control_L, VK_LCONTROL}, {XK_Control_R, VK_RCONTROL}, {XK_Alt_L, VK_LMENU},
    {XK_Alt_R, VK_RMENU},        {XK_Meta_L, VK_LMENU},      {XK_Super_L, VK_LWIN},
    {XK_Super_R, VK_RWIN},       {XK_Menu, VK_APPS},         {XK_KP_Multiply, VK_MULTIPLY},
    {XK_KP_Add, VK_ADD},         {XK_KP_Separator, VK_SEPARATOR}, {XK_KP_Subtract, VK_SUBTRACT},
    {XK_KP_Decimal, VK_DECIMAL}, {XK_KP_Divide, VK_DIVIDE},  {XK_semicolon, VK_OEM_1},
    {XK_equal, VK_OEM_PLUS},     {XK_comma, VK_OEM_COMMA},   {XK_minus, VK_OEM_MINUS},
    {XK_period, VK_OEM_PERIOD},  {XK_slash, VK_OEM_2},       {XK_grave, VK_OEM_3},
    {XK_bracketleft, VK_OEM_4},  {XK_backslash, VK_OEM_5},   {XK_bracketright, VK_OEM_6},
    {XK_apostrophe, VK_OEM_7},
    // The keypad without Num Lock.
    {XK_KP_Home, VK_HOME},       {XK_KP_Up, VK_UP},          {XK_KP_Prior, VK_PRIOR},
    {XK_KP_Left, VK_LEFT},       {XK_KP_Begin, VK_CLEAR},    {XK_KP_Right, VK_RIGHT},
    {XK_KP_End, VK_END},         {XK_KP_Down, VK_DOWN},      {XK_KP_Next, VK_NEXT},
    {XK_KP_Insert, VK_INSERT},   {XK_KP_Delete, VK_DELETE},
};

const struct {
  KeySym first;
  KeySym last;
  int virtualKey;
} kKeyRanges[] = {
    {XK_a, XK_z, 'A'}, {XK_A, XK_Z, 'A'}, {XK_0, XK_9, '0'}, {XK_F1, XK_F24, VK_F1}, {XK_KP_0, XK_KP_9, VK_NUMPAD0},
};

// The key's unshifted symbol; with Num Lock on, the keypad's digits and decimal point instead.
KeySym SymbolOf(XKeyEvent& event) {
  KeySym symbol = XLookupKeysym(&event, 0);
  if (IsKeypadKey(symbol) && (event.state & Mod2Mask) != 0) {
    KeySym numeric = XLookupKeysym(&event, 1);
    if (numeric != NoSymbol) return numeric;
  }
  return symbol;
}

int VirtualKeyOf(KeySym symbol) {
  for (const auto& key : kKeys)
    if (key.symbol == symbol) return key.virtualKey;
  for (const auto& range : kKeyRanges)
    if (symbol >= range.first && symbol <= range.last) return range.virtualKey + static_cast<int>(symbol - range.first);
  return 0;
}

// What a window's styles let the window manager do with it and show around it: the Motif hints that
// window managers honour (functions and decorations), one row per style.
constexpr long kMotifFunctions = 1, kMotifDecorations = 2;
constexpr long kFunctionResize = 2, kFunctionMove = 4, kFunctionMinimize = 8, kFunctionMaximize = 16,
               kFunctionClose = 32;
constexpr long kDecorBorder = 2, kDecorResize = 4, kDecorTitle = 8, kDecorMenu = 16, kDecorMinimize = 32,
               kDecorMaximize = 64;
const struct {
  DWORD style;  // every bit of it set
  long functions;
  long decorations;
} kManagerRows[] = {
    {WS_CAPTION, kFunctionMove, kDecorTitle | kDecorBorder},
    {WS_BORDER, 0, kDecorBorder},
    {WS_DLGFRAME, 0, kDecorBorder},
    {WS_THICKFRAME, kFunctionResize, kDecorResize | kDecorBorder},
    {WS_SYSMENU, kFunctionClose, kDecorMenu},
    {WS_MINIMIZEBOX, kFunctionMinimize, kDecorMinimize},
    {WS_MAXIMIZEBOX, kFunctionMaximize, kDecorMaximize},
};

// The styles the window manager hears of: those of the rows.
DWORD ManagedStyles() {
  DWORD styles = 0;
  for (const auto& row : kManagerRows) styles |= row.style;
  return styles;
}

// An X window's width or height: at least 1.
unsigned ExtentOf(LONG length) { return static_cast<unsigned>(std::max<LONG>(1, length)); }

// The window's length for an extent the server reports: the 1 that ExtentOf made of an empty length is
// the display's own rounding and leaves the window empty.
LONG LengthOf(int extent, LONG own) { return static_cast<unsigned>(extent) == ExtentOf(own) ? own : extent; }

// Pixels of a window's surface of `size`: those of `part` (surface coordinates, which are the client
// area's), row after row. What the display keeps of a window is its whole surface; what a drawing brings
// is the part it drew.
struct Picture {
  SIZE size{};
  RECT part{};
  std::vector<uint32_t> pixels;
};

// The part of a picture that the X screen can show while the client area is at `client`, in client
// coordinates: along each axis all of a picture no longer than the screen (a window no larger than it is
// sent whole wherever it is, as ever), else only what the screen covers there, so a window larger than the
// screen costs a screen's worth to send and what lies off the screen is never sent.
RECT ShowablePart(const RECT& client, SIZE picture, const RECT& screen) {
  auto span = [](LONG clientNear, LONG length, LONG screenNear, LONG screenFar) -> std::pair<LONG, LONG> {
    if (length <= screenFar - screenNear) return {0, length};
    return {std::clamp<LONG>(screenNear - clientNear, 0, length), std::clamp<LONG>(screenFar - clientNear, 0, length)};
  };
  auto [left, right] = span(client.left, picture.cx, screen.left, screen.right);
  auto [top, bottom] = span(client.top, picture.cy, screen.top, screen.bottom);
  return RECT{left, top, right, bottom};
}

struct RegionFree {
  void operator()(cairo_region_t* region) const { cairo_region_destroy(region); }
};
using Region = std::unique_ptr<cairo_region_t, RegionFree>;

cairo_rectangle_int_t BoxOf(const RECT& rect) {
  if (IsRectEmpty(&rect)) return cairo_rectangle_int_t{0, 0, 0, 0};
  return cairo_rectangle_int_t{rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

// The rectangles the record of what the server has may hold before it is forgotten (PresentDrawn).
constexpr int kMostSentParts = 64;

Region RegionOf(const RECT& rect) {
  const cairo_rectangle_int_t box = BoxOf(rect);
  return Region(cairo_region_create_rectangle(&box));
}

SIZE SizeOf(cairo_surface_t* surface) {
  return SIZE{cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface)};
}

// `buffer`: memory of a picture gone, taken again so a large window's every drawing costs no fresh pages.
Picture CopyPart(cairo_surface_t* surface, const RECT& part, std::vector<uint32_t>&& buffer) {
  cairo_surface_flush(surface);
  Picture picture{SizeOf(surface), part, std::move(buffer)};
  picture.pixels.clear();
  const size_t width = static_cast<size_t>(part.right - part.left);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  picture.pixels.reserve(width * static_cast<size_t>(part.bottom - part.top));
  for (LONG y = part.top; y < part.bottom; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride) + part.left;
    picture.pixels.insert(picture.pixels.end(), row, row + width);
  }
  return picture;
}

// Lays a drawn part over the whole picture kept of the window; a picture of another size starts black.
// Answers whether the picture was new; `drawn` is left with memory no picture holds.
bool Lay(Picture& whole, Picture& drawn) {
  const bool fresh = whole.size.cx != drawn.size.cx || whole.size.cy != drawn.size.cy;
  const RECT all{0, 0, drawn.size.cx, drawn.size.cy};
  if (EqualRect(&drawn.part, &all)) {
    std::swap(whole, drawn);
    return fresh;
  }
  if (fresh) {
    whole = Picture{drawn.size, RECT{0, 0, drawn.size.cx, drawn.size.cy}, {}};
    whole.pixels.assign(static_cast<size_t>(drawn.size.cx) * static_cast<size_t>(drawn.size.cy), 0);
  }
  const size_t width = static_cast<size_t>(drawn.part.right - drawn.part.left);
  for (LONG y = drawn.part.top; y < drawn.part.bottom; ++y)
    std::memcpy(whole.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(whole.size.cx) + drawn.part.left,
                drawn.pixels.data() + static_cast<size_t>(y - drawn.part.top) * width, width * 4);
  return fresh;
}

// What the display last heard of a window; merged until the display thread takes it.
struct WindowChange {
  bool destroyed = false;
  bool visible = false;
  RECT client{};  // the client area on the screen
  DWORD style = 0;  // ManagedStyles() only
  Placements placements;  // the program's, as the window counts them
  std::string className;
  std::string title;
  bool drawn = false;  // pixels drawn since the display thread last took a change
  Picture picture;     // when drawn: the part drawn
};

// A window as the display thread keeps it.
struct Shown {
  ::Window id = 0;
  bool visible = false;
  bool viewable = false;  // mapped by the server
  RECT client{};  // as the X server has it, or as last asked of it
  DWORD style = 0;  // as the window manager was told
  Placements placements;  // as of the last change applied
  std::string title;
  // The serial of the last geometry asked of the server: a ConfigureNotify older than it answers an
  // earlier request and tells nothing of where the window is now.
  unsigned long configureSerial = 0;
  Picture picture;  // the whole surface as last drawn
  // What the server has of the picture as it is now, in client coordinates, as far as the display knows:
  // what was sent since the last whole sending and not drawn over since. A part drawn where the screen
  // does not show it stays out until a move brings it on and it is sent.
  Region sent{cairo_region_create()};
};

// Protocol errors of the display's own connection (a window that went between a change and its drawing)
// are no reason to end the program; other connections keep the handler they had.
::Display* g_connection = nullptr;
XErrorHandler g_otherErrors = nullptr;
int OnError(::Display* display, XErrorEvent* error) {
  if (display == g_connection) return 0;
  return g_otherErrors != nullptr ? g_otherErrors(display, error) : 0;
}

// A lost server ends the display thread instead of the program (Xlib's own answer is to exit); the
// windows live on in memory. Other connections keep the handler they had.
XIOErrorHandler g_otherLosses = nullptr;
int OnIoError(::Display* display) {
  if (display == g_connection) return 0;  // OnLost follows
  return g_otherLosses != nullptr ? g_otherLosses(display) : 0;
}
void OnLost(::Display*, void* lost) {
  OutputDebugStringA("display: the X server went away; windows stay in memory\n");
  static_cast<std::atomic<bool>*>(lost)->store(true);
}

}  // namespace

struct X11Display::State {
  ::Display* display = nullptr;
  int screen = 0;
  Visual* visual = nullptr;
  Atom protocols = 0;
  Atom deleteWindow = 0;
  Atom netName = 0;
  Atom utf8 = 0;
  Atom motifHints = 0;
  Atom netPid = 0;
  // Wakes the display thread. Non-blocking: a full pipe already holds a wake-up, and writers hold the user
  // lock.
  int wake[2] = {-1, -1};
  RECT screenRect{};
  // Changed's own, under the user lock: the surface size of each shown window whose whole surface the
  // display has been given; a drawing of such a window brings only the part drawn.
  std::map<HWND, SIZE> given;

  std::mutex lock;  // guards what follows
  std::condition_variable flushed;
  std::map<HWND, WindowChange> changes;
  std::vector<uint32_t> spare;  // the memory of the picture last gone, for the next copy
  HWND foreground = nullptr;
  std::map<HWND, ::Window> ids;
  uint64_t flushAsked = 0;
  uint64_t flushDone = 0;
  bool stop = false;
  bool stopped = false;
  std::atomic<bool> lost{false};   // the server went away
  std::atomic<bool> ended{false};  // the display thread is gone: changes are dropped

  // The display thread's own.
  std::map<HWND, Shown> shown;
  HWND focused = nullptr;  // the window the display last gave the X focus
};

X11Display* X11Display::Open() {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return nullptr;
  ::Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    OutputDebugStringA("display: cannot open the X display; windows stay in memory\n");
    return nullptr;
  }
  auto state = std::make_unique<State>();
  state->display = display;
  state->screen = DefaultScreen(display);
  XVisualInfo wanted{};
  if (!XMatchVisualInfo(display, state->screen, 24, TrueColor, &wanted) || wanted.red_mask != 0xFF0000 ||
      wanted.green_mask != 0xFF00 || wanted.blue_mask != 0xFF || pipe2(state->wake, O_NONBLOCK | O_CLOEXEC) != 0) {
    OutputDebugStringA("display: no 24-bit true-colour visual; windows stay in memory\n");
    XCloseDisplay(display);
    return nullptr;
  }
  state->visual = wanted.visual;
  state->protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  state->deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
  state->netName = XInternAtom(display, "_NET_WM_NAME", False);
  state->utf8 = XInternAtom(display, "UTF8_STRING", False);
  state->motifHints = XInternAtom(display, "_MOTIF_WM_HINTS", False);
  state->netPid = XInternAtom(display, "_NET_WM_PID", False);
  state->screenRect = RECT{0, 0, DisplayWidth(display, state->screen), DisplayHeight(display, state->screen)};
  g_connection = display;
  g_otherErrors = XSetErrorHandler(OnError);
  g_otherLosses = XSetIOErrorHandler(OnIoError);
  XSetIOErrorExitHandler(display, OnLost, &state->lost);
  auto* self = new X11Display(std::move(state));
  std::thread([self] { self->Run(); }).detach();
  return self;
}

X11Display::X11Display(std::unique_ptr<State> state) : state_(std::move(state)) {}

void X11Display::Stop() {
  std::unique_lock<std::mutex> guard(state_->lock);
  state_->stop = true;
  char byte = 0;
  [[maybe_unused]] ssize_t written = write(state_->wake[1], &byte, 1);
  // The thread may be waiting on a window's thread that is gone at exit; it is not waited for long.
  state_->flushed.wait_for(guard, std::chrono::seconds(1), [&] { return state_->stopped; });
}

void X11Display::Changed(const Window& window, DisplayChange change, const RECT& drawn) {
  if (state_->ended) return;
  WindowChange copy;
  if (change != DisplayChange::Destroyed) {
    copy.visible = (window.style & WS_VISIBLE) != 0 && (window.style & WS_MINIMIZE) == 0;
    copy.client = ClientRectOnScreen(window);
    copy.style = window.style & ManagedStyles();
    copy.placements = window.placements;
    copy.className = Utf16ToUtf8(window.windowClass->name);
    copy.title = Utf16ToUtf8(window.title);
  }
  // A window the display has not been given whole (new, hidden: the display may keep no picture of it) is
  // copied whole at its next drawing; so is one whose surface a size change replaced since, whose pixels
  // changed with no drawing (a size it shrank to and grew back from has black where it was cut).
  auto given = state_->given.find(window.handle);
  if (given != state_->given.end() &&
      (change == DisplayChange::Destroyed || !copy.visible || window.surface == nullptr ||
       given->second.cx != SizeOf(window.surface).cx || given->second.cy != SizeOf(window.surface).cy)) {
    state_->given.erase(given);
    given = state_->given.end();
  }
  if (change == DisplayChange::Drawn && window.surface != nullptr) {
    // Drawn comes on the thread that drew, so the pixels are still; no other change reads them, as a move
    // may come from any thread while the owner draws. The display keeps the whole surface and sends what
    // shows of it wherever the window goes before it draws again.
    const SIZE size = SizeOf(window.surface);
    const RECT whole{0, 0, size.cx, size.cy};
    RECT part = whole;
    const bool partly = given != state_->given.end();
    if (partly) IntersectRect(&part, &drawn, &whole);
    std::vector<uint32_t> buffer;
    {
      std::lock_guard<std::mutex> guard(state_->lock);
      // What an earlier drawing brought and the display thread has not taken yet is copied again with
      // this, at once: the surface holds both.
      auto pending = state_->changes.find(window.handle);
      if (partly && pending != state_->changes.end() && pending->second.drawn) {
        RECT both;
        UnionRect(&both, &part, &pending->second.picture.part);
        IntersectRect(&part, &both, &whole);
      }
      // Memory fit for the copy, no more: a small window's picture holds no large one's memory for life.
      const size_t need = static_cast<size_t>(part.right - part.left) * static_cast<size_t>(part.bottom - part.top);
      if (need != 0 && state_->spare.capacity() >= need && state_->spare.capacity() / 2 <= need)
        buffer.swap(state_->spare);
    }
    if (copy.visible) state_->given[window.handle] = size;
    if (!IsRectEmpty(&part)) {
      copy.drawn = true;
      copy.picture = CopyPart(window.surface, part, std::move(buffer));
    }
  }
  HWND foreground = GetForegroundWindow();
  {
    std::lock_guard<std::mutex> guard(state_->lock);
    WindowChange& merged = state_->changes[window.handle];
    if (change == DisplayChange::Destroyed) {
      merged = WindowChange{};
      merged.destroyed = true;
    } else {
      // A drawing's part holds an earlier one's not yet taken, so only a change that drew nothing keeps it.
      bool drawn = merged.drawn;
      Picture picture = std::move(merged.picture);
      merged = std::move(copy);
      if (!merged.drawn && drawn) {
        merged.drawn = true;
        merged.picture = std::move(picture);
      }
    }
    state_->foreground = foreground;
  }
  char byte = 0;
  [[maybe_unused]] ssize_t written = write(state_->wake[1], &byte, 1);
}

RECT X11Display::Screen() { return state_->screenRect; }
RECT X11Display::WorkArea() { return state_->screenRect; }

unsigned long X11Display::WindowOf(HWND window) {
  std::lock_guard<std::mutex> guard(state_->lock);
  auto it = state_->ids.find(window);
  return it != state_->ids.end() ? it->second : 0;
}

void X11Display::Flush() {
  uint64_t ticket;
  {
    std::lock_guard<std::mutex> guard(state_->lock);
    ticket = ++state_->flushAsked;
  }
  char byte = 0;
  [[maybe_unused]] ssize_t written = write(state_->wake[1], &byte, 1);
  MessageQueue* queue = CurrentQueue();
  std::unique_lock<std::mutex> guard(state_->lock);
  // The display thread may be sending this thread a message (activation) before it can finish.
  while (!state_->flushed.wait_for(guard, std::chrono::milliseconds(5), [&] { return state_->flushDone >= ticket || state_->stopped; })) {
    guard.unlock();
    AnswerSentMessages(queue);
    guard.lock();
  }
}

// The display thread's loop: the recorded window changes applied to X windows, and X events turned into
// the machine's input, each kind of event by its own handler.
class X11Display::Loop {
 public:
  explicit Loop(State& state) : s(state), display(state.display) {}
  void Run();

 private:
  // One row per X event the display takes; the name is what a trace shows.
  struct Handler {
    int type;
    const char* name;
    void (Loop::*handle)(HWND hwnd, Shown& window, const XEvent& event);
  };
  static const Handler kHandlers[];

  // Sends all the X screen shows of the window's picture; from then on the server counts as having no more
  // of it than that.
  void Present(Shown& window);
  // The part `drawn` of the picture (client coordinates) changed: what the screen shows of it is sent.
  void PresentDrawn(Shown& window, const RECT& drawn);
  // Sends what the screen shows of the picture that the server does not have.
  void PresentNewlyShown(Shown& window);
  // Sends the pixels of the picture in `part` (client coordinates) that the screen shows, and counts them
  // as the server's.
  void Send(Shown& window, cairo_region_t* part);
  void Focus(HWND handle);
  void Identify(::Window id, const std::string& className);
  void TellManager(const Shown& window);
  void Apply(HWND handle, WindowChange& change);
  void Create(HWND handle, Shown& window, const WindowChange& change);
  void Reshape(Shown& window, const WindowChange& change);
  std::pair<HWND, Shown*> ById(::Window id);
  static POINT ScreenPoint(const Shown& window, int x, int y) {
    return POINT{window.client.left + x, window.client.top + y};
  }

  void Handle(XEvent& event);
  void OnMap(HWND hwnd, Shown& window, const XEvent& event);
  void OnUnmap(HWND hwnd, Shown& window, const XEvent& event);
  void OnConfigure(HWND hwnd, Shown& window, const XEvent& event);
  void OnExpose(HWND hwnd, Shown& window, const XEvent& event);
  void OnMotion(HWND hwnd, Shown& window, const XEvent& event);
  void OnButton(HWND hwnd, Shown& window, const XEvent& event);
  void OnKey(HWND hwnd, Shown& window, const XEvent& event);
  void OnFocusIn(HWND hwnd, Shown& window, const XEvent& event);
  void OnClientMessage(HWND hwnd, Shown& window, const XEvent& event);

  // Takes every event the connection holds; answers whether there was any.
  bool TakeEvents();

  State& s;
  ::Display* display;
  HWND appliedForeground = nullptr;
};

const X11Display::Loop::Handler X11Display::Loop::kHandlers[] = {
    {MapNotify, "MapNotify", &Loop::OnMap},
    {UnmapNotify, "UnmapNotify", &Loop::OnUnmap},
    {ConfigureNotify, "ConfigureNotify", &Loop::OnConfigure},
    {Expose, "Expose", &Loop::OnExpose},
    {MotionNotify, "MotionNotify", &Loop::OnMotion},
    {ButtonPress, "ButtonPress", &Loop::OnButton},
    {ButtonRelease, "ButtonRelease", &Loop::OnButton},
    {KeyPress, "KeyPress", &Loop::OnKey},
    {KeyRelease, "KeyRelease", &Loop::OnKey},
    {FocusIn, "FocusIn", &Loop::OnFocusIn},
    {ClientMessage, "ClientMessage", &Loop::OnClientMessage},
};

namespace {

// What each pointer button is: a mouse button, or a wheel notch (buttons 4 to 7: up, down, left, right),
// which only its press carries.
const struct {
  unsigned button;
  int virtualKey;  // 0 for a wheel
  int wheelDelta;
  bool horizontal;
} kButtons[] = {
    {Button1, VK_LBUTTON, 0, false},  {Button2, VK_MBUTTON, 0, false},   {Button3, VK_RBUTTON, 0, false},
    {Button4, 0, WHEEL_DELTA, false}, {Button5, 0, -WHEEL_DELTA, false}, {6, 0, -WHEEL_DELTA, true},
    {7, 0, WHEEL_DELTA, true},
};

// SIM_X11_TRACE set (and not "0"): every X event the display handles is named on standard error.
bool Tracing() {
  static const bool trace = [] {
    const char* value = std::getenv("SIM_X11_TRACE");
    return value != nullptr && value[0] != 0 && std::strcmp(value, "0") != 0;
  }();
  return trace;
}

}  // namespace

void X11Display::Loop::Send(Shown& window, cairo_region_t* part) {
  Picture& picture = window.picture;
  if (window.id == 0 || !window.viewable || picture.pixels.empty()) return;
  // Where the X window is now: after a move by anyone, the part the screen newly shows comes from the
  // picture at once, whatever the window's thread is doing.
  const cairo_rectangle_int_t showable = BoxOf(ShowablePart(window.client, picture.size, s.screenRect));
  cairo_region_intersect_rectangle(part, &showable);
  const int boxes = cairo_region_num_rectangles(part);
  if (boxes == 0) return;
  XImage* image = XCreateImage(display, s.visual, 24, ZPixmap, 0, reinterpret_cast<char*>(picture.pixels.data()),
                               static_cast<unsigned>(picture.size.cx), static_cast<unsigned>(picture.size.cy), 32,
                               picture.size.cx * 4);
  if (image == nullptr) return;
  GC gc = DefaultGC(display, s.screen);
  for (int i = 0; i < boxes; ++i) {
    cairo_rectangle_int_t box;
    cairo_region_get_rectangle(part, i, &box);
    XPutImage(display, window.id, gc, image, box.x, box.y, box.x, box.y, static_cast<unsigned>(box.width),
              static_cast<unsigned>(box.height));
  }
  image->data = nullptr;  // ours
  XDestroyImage(image);
  cairo_region_union(window.sent.get(), part);
}

// A whole sending may answer an exposure at a place the window has left: what the server lost elsewhere
// is sent by the move that shows it.
void X11Display::Loop::Present(Shown& window) {
  window.sent.reset(cairo_region_create());
  Send(window, RegionOf(RECT{0, 0, window.picture.size.cx, window.picture.size.cy}).get());
}

// What is drawn where the screen does not show it is the server's no more: the move that brings it on
// sends it.
void X11Display::Loop::PresentDrawn(Shown& window, const RECT& drawn) {
  Region part = RegionOf(drawn);
  cairo_region_subtract(window.sent.get(), part.get());
  // Each part drawn off the screen leaves a hole in the record: thousands of them would make every drawing
  // and move walk thousands of rectangles. Past a few, the record forgets what it holds, and the next move
  // sends all it shows, as a move did before the record was kept.
  if (cairo_region_num_rectangles(window.sent.get()) > kMostSentParts) window.sent.reset(cairo_region_create());
  Send(window, part.get());
}

void X11Display::Loop::PresentNewlyShown(Shown& window) {
  const cairo_rectangle_int_t showable = BoxOf(ShowablePart(window.client, window.picture.size, s.screenRect));
  if (cairo_region_contains_rectangle(window.sent.get(), &showable) == CAIRO_REGION_OVERLAP_IN) return;
  Region part(cairo_region_create_rectangle(&showable));
  cairo_region_subtract(part.get(), window.sent.get());
  Send(window, part.get());
}

void X11Display::Loop::Focus(HWND handle) {
  auto it = s.shown.find(handle);
  if (it == s.shown.end() || !it->second.viewable) return;
  XRaiseWindow(display, it->second.id);
  XSetInputFocus(display, it->second.id, RevertToParent, CurrentTime);
  s.focused = handle;
}

// Named by the program and the window class, with the process that owns it, as window managers and task
// lists group and find windows.
void X11Display::Loop::Identify(::Window id, const std::string& className) {
  std::string program = program_invocation_short_name;
  XClassHint hint{program.data(), const_cast<char*>(className.c_str())};
  XSetClassHint(display, id, &hint);
  long pid = getpid();
  XChangeProperty(display, id, s.netPid, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
  // A process id means something only with the machine it runs on.
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  char* names[] = {host};
  XTextProperty machine;
  if (XStringListToTextProperty(names, 1, &machine) != 0) {
    XSetWMClientMachine(display, id, &machine);
    XFree(machine.value);
  }
}

// The window manager is told what the window's styles say: a window without a sizing border keeps its size
// (minimum = maximum), and it gets only the functions and decorations its styles give it.
void X11Display::Loop::TellManager(const Shown& window) {
  XSizeHints hints{};
  hints.flags = USPosition | USSize | PWinGravity;
  hints.x = window.client.left;
  hints.y = window.client.top;
  hints.width = static_cast<int>(ExtentOf(window.client.right - window.client.left));
  hints.height = static_cast<int>(ExtentOf(window.client.bottom - window.client.top));
  // The client area stays where the window puts it and the manager's frame goes around it, as the
  // platform's own frame does.
  hints.win_gravity = StaticGravity;
  if ((window.style & WS_THICKFRAME) == 0) {
    hints.flags |= PMinSize | PMaxSize;
    hints.min_width = hints.max_width = hints.width;
    hints.min_height = hints.max_height = hints.height;
  }
  XSetWMNormalHints(display, window.id, &hints);
  long motif[5] = {kMotifFunctions | kMotifDecorations, 0, 0, 0, 0};
  for (const auto& row : kManagerRows) {
    if ((window.style & row.style) != row.style) continue;
    motif[1] |= row.functions;
    motif[2] |= row.decorations;
  }
  XChangeProperty(display, window.id, s.motifHints, s.motifHints, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(motif), 5);
}

void X11Display::Loop::Create(HWND handle, Shown& window, const WindowChange& change) {
  XSetWindowAttributes attributes{};
  // What the server shows of an area it newly exposes (a window the manager made larger) until the
  // window's next picture arrives: a plain background, never what was on the screen there before.
  attributes.background_pixel = BlackPixel(display, s.screen);
  attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                          KeyReleaseMask | FocusChangeMask | StructureNotifyMask;
  window.client = change.client;
  window.style = change.style;
  window.id = XCreateWindow(display, RootWindow(display, s.screen), change.client.left, change.client.top,
                            ExtentOf(change.client.right - change.client.left),
                            ExtentOf(change.client.bottom - change.client.top), 0, 24, InputOutput, s.visual,
                            CWBackPixel | CWEventMask, &attributes);
  XSetWMProtocols(display, window.id, &s.deleteWindow, 1);
  Identify(window.id, change.className);
  TellManager(window);
  std::lock_guard<std::mutex> guard(s.lock);
  s.ids[handle] = window.id;
}

void X11Display::Loop::Reshape(Shown& window, const WindowChange& change) {
  if (EqualRect(&window.client, &change.client) && window.style == change.style) return;
  bool rehint = window.style != change.style ||
                window.client.right - window.client.left != change.client.right - change.client.left ||
                window.client.bottom - window.client.top != change.client.bottom - change.client.top;
  bool placed = !EqualRect(&window.client, &change.client);
  window.client = change.client;
  window.style = change.style;
  // The hints first: a manager holds a fixed-size window to the size they give.
  if (rehint) TellManager(window);
  if (placed) {
    window.configureSerial = NextRequest(display);
    XMoveResizeWindow(display, window.id, window.client.left, window.client.top,
                      ExtentOf(window.client.right - window.client.left),
                      ExtentOf(window.client.bottom - window.client.top));
  }
}

void X11Display::Loop::Apply(HWND handle, WindowChange& change) {
  auto it = s.shown.find(handle);
  if (change.destroyed) {
    if (it != s.shown.end()) {
      if (it->second.id != 0) XDestroyWindow(display, it->second.id);
      s.shown.erase(it);
    }
    std::lock_guard<std::mutex> guard(s.lock);
    s.ids.erase(handle);
    return;
  }
  if (it == s.shown.end()) {
    if (!change.visible) return;
    it = s.shown.emplace(handle, Shown{}).first;
  }
  Shown& window = it->second;
  window.placements = change.placements;
  bool created = window.id == 0;
  if (created) {
    Create(handle, window, change);
  } else {
    Reshape(window, change);
    // A server that keeps the window's pixels (a compositing manager, backing store) tells of no part the
    // program's move brings on the screen.
    PresentNewlyShown(window);
  }
  if (created || window.title != change.title) {
    window.title = change.title;
    XStoreName(display, window.id, window.title.c_str());
    XChangeProperty(display, window.id, s.netName, s.utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(window.title.data()), static_cast<int>(window.title.size()));
  }
  if (change.drawn) {
    const RECT part = change.picture.part;
    if (Lay(window.picture, change.picture)) {
      Present(window);
    } else {
      PresentDrawn(window, part);
    }
    std::lock_guard<std::mutex> guard(s.lock);
    // The latest, not the largest: memory of a window gone is not kept for ever.
    s.spare.swap(change.picture.pixels);
  }
  if (change.visible != window.visible) {
    window.visible = change.visible;
    if (window.visible) {
      XMapRaised(display, window.id);
    } else {
      XUnmapWindow(display, window.id);
      window.viewable = false;
    }
  }
}

std::pair<HWND, Shown*> X11Display::Loop::ById(::Window id) {
  for (auto& [handle, window] : s.shown)
    if (window.id == id) return {handle, &window};
  return {nullptr, nullptr};
}

void X11Display::Loop::Handle(XEvent& event) {
  auto [hwnd, window] = ById(event.xany.window);
  if (window == nullptr) return;
  for (const Handler& row : kHandlers) {
    if (row.type != event.type) continue;
    if (Tracing()) std::fprintf(stderr, "display: %s on window 0x%lx\n", row.name, event.xany.window);
    (this->*row.handle)(hwnd, *window, event);
    return;
  }
}

void X11Display::Loop::OnMap(HWND hwnd, Shown& window, const XEvent&) {
  window.viewable = true;
  Present(window);
  if (hwnd == appliedForeground) Focus(hwnd);
}

void X11Display::Loop::OnUnmap(HWND, Shown& window, const XEvent&) { window.viewable = false; }

// The window manager placed or sized the window (a request of ours it changed, or its user's doing): the
// window follows, as a window the system moves does, and paints what is new.
void X11Display::Loop::OnConfigure(HWND hwnd, Shown& window, const XEvent& event) {
  if (!window.visible || event.xconfigure.serial < window.configureSerial) return;
  int x = 0, y = 0;
  ::Window child;
  if (!XTranslateCoordinates(display, window.id, RootWindow(display, s.screen), 0, 0, &x, &y, &child)) return;
  RECT client{x, y, x + LengthOf(event.xconfigure.width, window.client.right - window.client.left),
              y + LengthOf(event.xconfigure.height, window.client.bottom - window.client.top)};
  if (EqualRect(&client, &window.client)) return;
  window.client = client;
  PlaceClientArea(hwnd, client, window.placements);
  // The server's Expose of what the move shows may have come first (a window manager moves its frame, then
  // tells the window) and sent the part at the old place.
  PresentNewlyShown(window);
}

void X11Display::Loop::OnExpose(HWND, Shown& window, const XEvent& event) {
  if (event.xexpose.count == 0) Present(window);
}

void X11Display::Loop::OnMotion(HWND, Shown& window, const XEvent& event) {
  POINT at = ScreenPoint(window, event.xmotion.x, event.xmotion.y);
  InjectMouseMove(at.x, at.y);
}

void X11Display::Loop::OnButton(HWND, Shown& window, const XEvent& event) {
  bool down = event.type == ButtonPress;
  POINT at = ScreenPoint(window, event.xbutton.x, event.xbutton.y);
  for (const auto& row : kButtons) {
    if (row.button != event.xbutton.button) continue;
    if (row.virtualKey != 0) {
      InjectMouseButton(row.virtualKey, down, at.x, at.y);
    } else if (down) {
      InjectMouseWheel(row.wheelDelta, row.horizontal, at.x, at.y);
    }
    return;
  }
}

void X11Display::Loop::OnKey(HWND, Shown&, const XEvent& event) {
  XKeyEvent key = event.xkey;
  if (int virtualKey = VirtualKeyOf(SymbolOf(key)); virtualKey != 0) InjectKey(virtualKey, event.type == KeyPress);
}

// A window manager (or another client) gave the focus: the window becomes the foreground. Focus this
// display gave itself followed a change of the foreground and needs nothing.
void X11Display::Loop::OnFocusIn(HWND hwnd, Shown&, const XEvent& event) {
  if (event.xfocus.mode == NotifyNormal && event.xfocus.detail != NotifyPointer && hwnd != s.focused) {
    s.focused = hwnd;
    if (GetForegroundWindow() != hwnd) SetForegroundWindow(hwnd);
  }
}

void X11Display::Loop::OnClientMessage(HWND hwnd, Shown&, const XEvent& event) {
  if (event.xclient.message_type == s.protocols && static_cast<Atom>(event.xclient.data.l[0]) == s.deleteWindow)
    PostMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
}

bool X11Display::Loop::TakeEvents() {
  bool any = false;
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    Handle(event);
    any = true;
  }
  return any;
}

void X11Display::Loop::Run() {
  pollfd waits[2] = {{ConnectionNumber(display), POLLIN, 0}, {s.wake[0], POLLIN, 0}};
  uint64_t flushDone = 0;
  for (;;) {
    std::map<HWND, WindowChange> changes;
    HWND foreground;
    uint64_t flushAsked;
    {
      std::lock_guard<std::mutex> guard(s.lock);
      if (s.stop || s.lost) break;
      changes.swap(s.changes);
      foreground = s.foreground;
      flushAsked = s.flushAsked;
    }
    for (auto& [hwnd, change] : changes) Apply(hwnd, change);
    if (foreground != appliedForeground) {
      appliedForeground = foreground;
      Focus(foreground);
    }
    if (flushAsked > flushDone) {
      // A flush waits for the server to have done every request, and for the events that answer them
      // (mapping, focus) to have been taken, a few rounds at most.
      for (int round = 0; round < 8; ++round) {
        XSync(display, False);
        if (!TakeEvents()) break;
      }
      flushDone = flushAsked;
      std::lock_guard<std::mutex> guard(s.lock);
      s.flushDone = flushAsked;
      s.flushed.notify_all();
      continue;
    }
    XFlush(display);
    TakeEvents();
    XFlush(display);
    {
      std::lock_guard<std::mutex> guard(s.lock);
      if (!s.changes.empty() || s.flushAsked > flushDone || s.stop) continue;
    }
    // A flush also reads what the server sent meanwhile into Xlib's own queue, where it would never wake
    // the poll: an outside move could wait for the next event of any window.
    if (XQLength(display) > 0) continue;
    poll(waits, 2, -1);
    if ((waits[1].revents & POLLIN) != 0) {
      char drain[64];
      [[maybe_unused]] ssize_t got = read(s.wake[0], drain, sizeof drain);
    }
  }
  std::lock_guard<std::mutex> guard(s.lock);
  s.stopped = true;
  s.ended = true;
  s.ids.clear();
  s.changes.clear();
  s.flushed.notify_all();
}

void X11Display::Run() { Loop(*state_).Run(); }

}  // namespace sim
