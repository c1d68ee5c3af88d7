// Painting: update regions, WM_PAINT, device contexts on the windows' surfaces.
#include <algorithm>
#include <unordered_set>

#include "LastError.h"
#include "UserState.h"
#include "WindowSurfaces.h"

namespace sim {
namespace {

constexpr uint32_t kDcMagic = 0x44435753;  // "SWCD"

// A client area longer than 32767 on a side (cairo makes no larger image) or of more pixels than a
// rectangle twice the screen each way is not a window anyone sees whole: its size came from a file before
// it was cut to the desktop. The bound keeps whole any window up to twice the screen each way, for the
// memory of four screens (32 MiB on 1920 x 1080), and a surface past it costs no more.
constexpr LONG kMaxSurfaceSide = 32767;
constexpr LONG kScreensEachWay = 2;

struct DeviceContext {
  uint32_t magic;
  HWND window;  // null for the screen's
  cairo_surface_t* surface;
  POINT origin;
  RECT clip;
};

std::unordered_set<DeviceContext*>& LiveContexts() {
  static auto* contexts = new std::unordered_set<DeviceContext*>;
  return *contexts;
}

DeviceContext* FindContext(HDC dc) {
  auto* context = reinterpret_cast<DeviceContext*>(dc);
  return LiveContexts().count(context) != 0 ? context : nullptr;
}

// The client area of a window on its top-level window's surface. Lock held.
bool ViewOf(Window& window, SurfaceView* view) {
  Window* top = TopLevelOf(&window);
  if (top->surface == nullptr) return false;
  RECT topClient = ClientRectOnScreen(*top);
  RECT client = ClientRectOnScreen(window);
  OffsetRect(&client, -topClient.left, -topClient.top);
  RECT bounds{0, 0, cairo_image_surface_get_width(top->surface), cairo_image_surface_get_height(top->surface)};
  view->surface = cairo_surface_reference(top->surface);
  view->origin = POINT{client.left, client.top};
  IntersectRect(&view->clip, &client, &bounds);
  return true;
}

HDC NewContext(HWND handle, const RECT* paintClip) {
  UserGuard guard(UserLock());
  SurfaceView view{};
  if (handle == nullptr) {
    view.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    view.clip = RECT{0, 0, 1, 1};
  } else {
    Window* window = FindWindowRecord(handle);
    if (window == nullptr) return FailWith(ERROR_INVALID_WINDOW_HANDLE, HDC(nullptr));
    if (!ViewOf(*window, &view)) return nullptr;
    if (paintClip != nullptr) {
      RECT clip = *paintClip;
      OffsetRect(&clip, view.origin.x, view.origin.y);
      IntersectRect(&view.clip, &view.clip, &clip);
    }
  }
  auto* context = new DeviceContext{kDcMagic, handle, view.surface, view.origin, view.clip};
  LiveContexts().insert(context);
  return reinterpret_cast<HDC>(context);
}

// Tells the display what `handle` drew on its top-level window's surface. Lock held.
void Drawn(HWND handle, const RECT* part) {
  Window* window = FindWindowRecord(handle);
  if (window == nullptr) return;
  Window* top = TopLevelOf(window);
  RECT drawn{};
  if (part != nullptr) {
    drawn = *part;
  } else if (SurfaceView view{}; ViewOf(*window, &view)) {
    drawn = view.clip;
    cairo_surface_destroy(view.surface);
  }
  // Drawers may have written the pixels directly.
  if (top->surface != nullptr) cairo_surface_mark_dirty(top->surface);
  NotifyDisplay(top->handle, DisplayChange::Drawn, drawn);
}

bool FreeContext(HDC dc) {
  UserGuard guard(UserLock());
  DeviceContext* context = FindContext(dc);
  if (context == nullptr) return false;
  LiveContexts().erase(context);
  // Nothing past the context's clip was drawn through it: the display takes only that part again.
  if (context->window != nullptr) Drawn(context->window, &context->clip);
  cairo_surface_destroy(context->surface);
  delete context;
  return true;
}

void Fill(cairo_surface_t* surface, const RECT& rect, double r, double g, double b) {
  cairo_t* cr = cairo_create(surface);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgb(cr, r, g, b);
  cairo_rectangle(cr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
}

// Sends WM_ERASEBKGND when the update region asks for it; answers whether the background was erased.
bool Erase(HWND handle, HDC dc) {
  {
    UserGuard guard(UserLock());
    Window* window = FindWindowRecord(handle);
    if (window == nullptr || !window->eraseBackground) return true;
    window->eraseBackground = false;
  }
  return CallProcedure(handle, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) != 0;
}

void Validate(Window& window, const RECT* rect) {
  if (rect == nullptr) {
    SetRectEmpty(&window.update);
    window.eraseBackground = false;
    return;
  }
  RECT& u = window.update;
  // The region is its bounding rectangle: a validated band that spans it cuts it, anything else leaves it.
  if (rect->left <= u.left && rect->right >= u.right) {
    if (rect->top <= u.top) u.top = std::max(u.top, rect->bottom);
    if (rect->bottom >= u.bottom) u.bottom = std::min(u.bottom, rect->top);
  } else if (rect->top <= u.top && rect->bottom >= u.bottom) {
    if (rect->left <= u.left) u.left = std::max(u.left, rect->right);
    if (rect->right >= u.right) u.right = std::min(u.right, rect->left);
  }
  if (IsRectEmpty(&u)) SetRectEmpty(&u);
}

}  // namespace

void AddUpdate(Window& window, const RECT* rect, bool erase) {
  SIZE size = ClientSize(window);
  RECT client{0, 0, size.cx, size.cy};
  RECT area = client;
  if (rect != nullptr && !IntersectRect(&area, rect, &client)) return;
  UnionRect(&window.update, &window.update, &area);
  window.eraseBackground = window.eraseBackground || erase;
  window.queue->Wake();
}

void SizeSurface(Window& window) {
  // The surface holds the whole client area wherever the window is, so a move never replaces it under a
  // drawer and never leaves a part that comes onto the screen unpainted. Only a client area past the bound
  // gets the part of it from its top-left corner that is twice the screen each way: what the screen shows
  // of it while its corner is no more than a screen past the screen's top-left edge. Drawing past that is
  // clipped.
  SIZE size = ClientSize(window);
  const RECT screen = ScreenRect();
  const SIZE screenSize{screen.right - screen.left, screen.bottom - screen.top};
  const SIZE bound{kScreensEachWay * screenSize.cx, kScreensEachWay * screenSize.cy};
  if (size.cx > kMaxSurfaceSide || size.cy > kMaxSurfaceSide ||
      int64_t{size.cx} * size.cy > int64_t{bound.cx} * bound.cy) {
    size.cx = std::min<LONG>({size.cx, bound.cx, kMaxSurfaceSide});
    size.cy = std::min<LONG>({size.cy, bound.cy, kMaxSurfaceSide});
  }
  cairo_surface_t* old = window.surface;
  if (old != nullptr && cairo_image_surface_get_width(old) == size.cx && cairo_image_surface_get_height(old) == size.cy)
    return;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size.cx, size.cy);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    // No memory for it: the window has no surface (device contexts are refused) until its next size.
    cairo_surface_destroy(surface);
    ReleaseSurface(window);
    return;
  }
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  if (old != nullptr) {
    cairo_set_source_surface(cr, old, 0, 0);
    cairo_paint(cr);
    cairo_surface_destroy(old);
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  window.surface = surface;
}

void ReleaseSurface(Window& window) {
  if (window.surface != nullptr) cairo_surface_destroy(window.surface);
  window.surface = nullptr;
}

void FillSurfaceRect(HDC dc, const RECT& rect, COLORREF color) {
  UserGuard guard(UserLock());
  DeviceContext* context = FindContext(dc);
  if (context == nullptr) return;
  RECT area = rect;
  OffsetRect(&area, context->origin.x, context->origin.y);
  if (!IntersectRect(&area, &area, &context->clip)) return;
  Fill(context->surface, area, GetRValue(color) / 255.0, GetGValue(color) / 255.0, GetBValue(color) / 255.0);
}

bool GetWindowSurfaceView(HWND handle, SurfaceView* view) {
  UserGuard guard(UserLock());
  Window* window = FindWindowRecord(handle);
  return window != nullptr && view != nullptr && ViewOf(*window, view);
}

bool GetDCSurfaceView(HDC dc, SurfaceView* view) {
  UserGuard guard(UserLock());
  DeviceContext* context = FindContext(dc);
  if (context == nullptr || view == nullptr) return false;
  *view = SurfaceView{cairo_surface_reference(context->surface), context->origin, context->clip};
  return true;
}

void SurfaceDrawn(HWND handle) {
  UserGuard guard(UserLock());
  Drawn(handle, nullptr);
}

void SurfaceDrawn(HWND handle, const RECT& part) {
  UserGuard guard(UserLock());
  // No place given: the window's client area where it is now.
  Drawn(handle, IsRectEmpty(&part) ? nullptr : &part);
}

uint32_t ReadWindowPixel(HWND handle, int x, int y) {
  SurfaceView view;
  if (!GetWindowSurfaceView(handle, &view)) return 0;
  POINT point{view.origin.x + x, view.origin.y + y};
  uint32_t pixel = 0;
  if (PtInRect(&view.clip, point)) {
    cairo_surface_flush(view.surface);
    const unsigned char* row = cairo_image_surface_get_data(view.surface) + point.y * cairo_image_surface_get_stride(view.surface);
    pixel = reinterpret_cast<const uint32_t*>(row)[point.x];
  }
  cairo_surface_destroy(view.surface);
  return pixel;
}

bool WriteWindowPng(HWND handle, const std::string& hostPath) {
  SurfaceView view;
  if (!GetWindowSurfaceView(handle, &view)) return false;
  bool written = cairo_surface_write_to_png(view.surface, hostPath.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(view.surface);
  return written;
}

}  // namespace sim

using sim::FindWindowRecord;
using sim::UserGuard;
using sim::UserLock;

BOOL InvalidateRect(HWND handle, const RECT* rect, BOOL erase) {
  UserGuard guard(UserLock());
  if (handle == nullptr) {
    for (HWND top : sim::ZOrder()) sim::AddUpdate(*FindWindowRecord(top), nullptr, erase != FALSE);
    return TRUE;
  }
  sim::Window* window = FindWindowRecord(handle);
  if (window == nullptr) return sim::FailWith(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  sim::AddUpdate(*window, rect, erase != FALSE);
  return TRUE;
}

BOOL ValidateRect(HWND handle, const RECT* rect) {
  UserGuard guard(UserLock());
  sim::Window* window = FindWindowRecord(handle);
  if (window == nullptr) return sim::FailWith(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  sim::Validate(*window, rect);
  return TRUE;
}

BOOL GetUpdateRect(HWND handle, LPRECT rect, BOOL erase) {
  RECT update;
  {
    UserGuard guard(UserLock());
    sim::Window* window = FindWindowRecord(handle);
    if (window == nullptr) return sim::FailWith(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    update = window->update;
  }
  if (erase && !IsRectEmpty(&update)) {
    HDC dc = GetDC(handle);
    sim::Erase(handle, dc);
    ReleaseDC(handle, dc);
  }
  if (rect != nullptr) *rect = update;
  return IsRectEmpty(&update) ? FALSE : TRUE;
}

BOOL UpdateWindow(HWND handle) {
  {
    UserGuard guard(UserLock());
    sim::Window* window = FindWindowRecord(handle);
    if (window == nullptr) return sim::FailWith(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    if (IsRectEmpty(&window->update) || !sim::IsShown(*window)) return TRUE;
  }
  SendMessageW(handle, WM_PAINT, 0, 0);
  return TRUE;
}

BOOL RedrawWindow(HWND handle, const RECT* rect, HRGN region, UINT flags) {
  if (region != nullptr) return sim::FailWith(ERROR_INVALID_PARAMETER, FALSE);
  std::vector<HWND> windows{handle};
  {
    UserGuard guard(UserLock());
    sim::Window* window = FindWindowRecord(handle);
    if (window == nullptr) return sim::FailWith(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    if ((flags & RDW_ALLCHILDREN) != 0) {
      for (size_t i = 0; i < windows.size(); ++i)
        for (HWND child : FindWindowRecord(windows[i])->children) windows.push_back(child);
    }
    for (HWND each : windows) {
      sim::Window* w = FindWindowRecord(each);
      const RECT* area = each == handle ? rect : nullptr;
      if ((flags & RDW_INVALIDATE) != 0) sim::AddUpdate(*w, area, (flags & RDW_ERASE) != 0);
      if ((flags & RDW_VALIDATE) != 0) sim::Validate(*w, area);
    }
  }
  if ((flags & RDW_ERASENOW) != 0)
    for (HWND each : windows) GetUpdateRect(each, nullptr, TRUE);
  if ((flags & RDW_UPDATENOW) != 0)
    for (HWND each : windows) UpdateWindow(each);
  return TRUE;
}

HDC BeginPaint(HWND handle, LPPAINTSTRUCT paint) {
  if (paint == nullptr) return sim::FailWith(ERROR_INVALID_PARAMETER, HDC(nullptr));
  RECT update;
  {
    UserGuard guard(UserLock());
    sim::Window* window = FindWindowRecord(handle);
    if (window == nullptr) return sim::FailWith(ERROR_INVALID_WINDOW_HANDLE, HDC(nullptr));
    update = window->update;
  }
  HDC dc = sim::NewContext(handle, &update);
  *paint = PAINTSTRUCT{dc, FALSE, update, FALSE, FALSE, {}};
  paint->fErase = sim::Erase(handle, dc) ? FALSE : TRUE;
  UserGuard guard(UserLock());
  if (sim::Window* window = FindWindowRecord(handle)) sim::Validate(*window, nullptr);
  return dc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* paint) {
  if (paint == nullptr) return FALSE;
  sim::FreeContext(paint->hdc);
  return TRUE;
}

HDC GetDC(HWND window) { return sim::NewContext(window, nullptr); }

int ReleaseDC(HWND, HDC dc) { return sim::FreeContext(dc) ? 1 : 0; }

HWND WindowFromDC(HDC dc) {
  UserGuard guard(UserLock());
  sim::DeviceContext* context = sim::FindContext(dc);
  return context != nullptr ? context->window : nullptr;
}
