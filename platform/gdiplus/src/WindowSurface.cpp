#include <sim/UserSurface.h>
#include <sim/WindowSurface.h>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "WindowSurfaceSource.h"

namespace sim {
namespace {

struct StandIn {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
};

struct Surfaces {
  std::mutex lock;
  WindowSurfaceSource source;
  std::map<HWND, std::unique_ptr<StandIn>> standIns;
};

Surfaces& State() {
  static Surfaces* state = new Surfaces;  // windows may draw during exit
  return *state;
}

// A real window's client area on its top-level window's surface (user32's). The pixels stay where they are
// until the window changes size; the view's reference goes out as their owner, so a graphics that holds it
// draws into memory that is still there after a size change, if no longer shown.
bool UserWindowPixels(HWND window, WindowPixels& out) {
  SurfaceView view;
  if (!GetWindowSurfaceView(window, &view)) return false;
  cairo_surface_flush(view.surface);
  int stride = cairo_image_surface_get_stride(view.surface);
  unsigned char* data = cairo_image_surface_get_data(view.surface);
  out = {data + view.clip.top * stride + view.clip.left * 4, view.clip.right - view.clip.left,
         view.clip.bottom - view.clip.top, stride, view.surface};
  out.place = view.clip;
  if (out.width > 0 && out.height > 0) return true;
  cairo_surface_destroy(view.surface);
  out.owner = nullptr;
  return false;
}

bool StandInPixels(HWND window, WindowPixels& out) {
  Surfaces& state = State();
  std::unique_lock<std::mutex> hold(state.lock);
  auto found = state.standIns.find(window);
  if (found == state.standIns.end()) {
    hold.unlock();
    return UserWindowPixels(window, out);
  }
  StandIn& standIn = *found->second;
  out = {standIn.pixels.data(), standIn.width, standIn.height, standIn.width * 4};
  out.place = RECT{0, 0, standIn.width, standIn.height};
  return true;
}

}  // namespace

void SetWindowSurfaceSource(const WindowSurfaceSource& source) {
  Surfaces& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  state.source = source;
}

void SetStandInWindowSize(HWND window, int width, int height) {
  Surfaces& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  if (width <= 0 || height <= 0) {
    state.standIns.erase(window);
    return;
  }
  auto standIn = std::make_unique<StandIn>();
  standIn->width = width;
  standIn->height = height;
  standIn->pixels.assign(static_cast<size_t>(width) * height, 0);
  state.standIns[window] = std::move(standIn);
}

bool GetWindowPixels(HWND window, WindowPixels& out) {
  WindowSurfaceSource source = CurrentWindowSurfaceSource();
  if (!source.pixels(window, out)) return false;
  cairo_surface_destroy(out.owner);
  out.owner = nullptr;
  return true;
}

WindowSurfaceSource CurrentWindowSurfaceSource() {
  Surfaces& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  WindowSurfaceSource source = state.source;
  if (source.pixels == nullptr) source = {StandInPixels, SurfaceDrawn};
  return source;
}

}  // namespace sim
