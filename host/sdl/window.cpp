// The window: where it opens, fullscreen with or without a window manager,
// and the page enlarged into its pixels.
#include "host/sdl/window.h"

#include <SDL_syswm.h>
#ifdef WALK13_HAVE_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

#include <algorithm>
#include <cstdio>
#include <string>

#include "formats/png_io.h"
#include "gfx/pages.h"

namespace host {
namespace {

constexpr int kPageW = kPageWidth, kPageH = kPageHeight;

// Whether a window manager looks after the window. Without one (bare X, a
// kiosk) nobody acts on a request for fullscreen, so the window host makes
// the window cover the display itself.
bool haveWindowManager(SDL_Window* window) {
#ifdef WALK13_HAVE_X11
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return true;
  Display* display = info.info.x11.display;
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;
  // The root names the manager's check window, which names itself; a root
  // property left by a manager that has gone names a window that is gone.
  const auto checkWindow = [&](::Window w) -> ::Window {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    ::Window named = 0;
    if (XGetWindowProperty(display, w, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
            Success &&
        type == XA_WINDOW && count == 1 && data != nullptr)
      named = *reinterpret_cast<::Window*>(data);
    if (data != nullptr) XFree(data);
    return named;
  };
  const ::Window named = checkWindow(DefaultRootWindow(display));
  if (named == 0) return false;
  XSync(display, False);
  const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  const ::Window self = checkWindow(named);
  XSync(display, False);
  XSetErrorHandler(previous);
  return self == named;
#else
  (void)window;
  return true;
#endif
}

// Room a window manager's frame and title bar take around the window.
constexpr int kFrameW = 8, kFrameH = 40;

}   // namespace

WindowPlan planWindow(const LaunchOptions& options, const WindowConfig& config) {
  WindowPlan plan;
  plan.fullscreen = options.fullscreen || config.fullscreen;
  // The display the window was on last time, else the first.
  int display = 0;
  if (config.x && config.y) {
    for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
      SDL_Rect b;
      const SDL_Point p{*config.x, *config.y};
      if (SDL_GetDisplayBounds(i, &b) == 0 && SDL_PointInRect(&p, &b)) display = i;
    }
  }
  SDL_Rect usable{0, 0, 0, 0};
  if (SDL_GetDisplayUsableBounds(display, &usable) != 0 || usable.w <= 0 || usable.h <= 0) usable = {0, 0, 0, 0};
  const bool known = usable.w > 0;
  const auto fits = [&](int w, int h) { return !known || (w <= usable.w - kFrameW && h <= usable.h - kFrameH); };
  if (options.scale > 0 || !(config.width && config.height)) {
    const int asked = options.scale > 0 ? options.scale : config.scale;
    int scale = asked;
    while (scale > 1 && !fits(320 * scale, 240 * scale)) --scale;
    if (scale != asked) {
      plan.notice = "scale " + std::to_string(asked) + " does not fit the display (" + std::to_string(usable.w) +
                    " x " + std::to_string(usable.h) + "); using scale " + std::to_string(scale);
      std::fprintf(stderr, "walk13: %s\n", plan.notice.c_str());
    }
    plan.w = 320 * scale;
    plan.h = 240 * scale;
  } else {
    plan.w = *config.width;
    plan.h = *config.height;
    if (known) {
      plan.w = std::max(320, std::min(plan.w, usable.w - kFrameW));
      plan.h = std::max(240, std::min(plan.h, usable.h - kFrameH));
    }
  }
  if (known) {
    const bool inside = config.x && config.y && *config.x >= usable.x && *config.y >= usable.y &&
                        *config.x + plan.w <= usable.x + usable.w && *config.y + plan.h <= usable.y + usable.h;
    if (inside) {
      plan.x = *config.x;
      plan.y = *config.y;
    } else {
      // Centred on the usable part, the title bar below its top.
      plan.x = usable.x + std::max(0, (usable.w - plan.w) / 2);
      plan.y = usable.y + std::max(kFrameH - 8, (usable.h - plan.h) / 2);
    }
  }
  return plan;
}

bool Window::open(const WindowPlan& plan) {
  // The window's pixels as plain memory shared with the display server:
  // the picture is made on the CPU, so a GL texture in between would only
  // add copies (SDL_FRAMEBUFFER_ACCELERATION in the environment still wins).
  SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
  // Opened as a window first, so that leaving fullscreen gives this size
  // and place back.
  window_ = SDL_CreateWindow("walk13", plan.x, plan.y, plan.w, plan.h, SDL_WINDOW_RESIZABLE);
  if (window_ == nullptr) return false;
  SDL_SetWindowMinimumSize(window_, 320, 240);
  pixels_.assign(kPageW * kPageH, 0xFF000000u);
  noticeOrigin_ = SDL_GetPerformanceCounter();
  normalW_ = plan.w;
  normalH_ = plan.h;
  // The program has no use for the pointer: hidden over the window and
  // in fullscreen, shown again when the window loses the focus.
  SDL_ShowCursor(SDL_DISABLE);
  opened_ = true;
  rememberGeometry();
  if (plan.fullscreen) toggleFullscreen();
  return SDL_GetWindowSurface(window_) != nullptr;
}

Window::~Window() {
  if (converted_ != nullptr) SDL_FreeSurface(converted_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
}

bool Window::fullscreen() const {
  return ownFullscreen_ || (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
}

void Window::toggleFullscreen() {
  rememberGeometry();
  if (ownFullscreen_) {
    // Back to the window as it was.
    ownFullscreen_ = false;
    SDL_SetWindowSize(window_, normalW_, normalH_);
    SDL_SetWindowPosition(window_, normalX_, normalY_);
  } else if (!fullscreen() && !haveWindowManager(window_)) {
    // No window manager, so no frame either: the window itself is made to
    // cover its display.
    SDL_Rect b;
    if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window_)), &b) != 0) return;
    ownFullscreen_ = true;
    SDL_SetWindowPosition(window_, b.x, b.y);
    SDL_SetWindowSize(window_, b.w, b.h);
  } else {
    SDL_SetWindowFullscreen(window_, fullscreen() ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  }
}

void Window::setTitle(const std::string& title) { SDL_SetWindowTitle(window_, title.c_str()); }
void Window::showPointer(bool shown) { SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE); }

void Window::rememberGeometry() {
  if (fullscreen() || !opened_ || (SDL_GetWindowFlags(window_) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_MAXIMIZED)) != 0)
    return;
  SDL_GetWindowPosition(window_, &normalX_, &normalY_);
  SDL_GetWindowSize(window_, &normalW_, &normalH_);
  int top = 0, left = 0;
  if (SDL_GetWindowBordersSize(window_, &top, &left, nullptr, nullptr) == 0) {
    frameTop_ = top;
    frameLeft_ = left;
  }
  havePosition_ = true;
}

bool Window::normalGeometry(int& x, int& y, int& w, int& h) const {
  x = normalX_ - frameLeft_;
  y = normalY_ - frameTop_;
  w = normalW_;
  h = normalH_;
  return havePosition_;
}

void Window::notice(const std::string& text, const std::string& kind) { notices_.show(text, kind); }

bool Window::noticesDue() {
  // whole milliseconds since the window opened, so that calls less than a
  // millisecond apart still add up
  const auto nowMs =
      static_cast<std::int64_t>((SDL_GetPerformanceCounter() - noticeOrigin_) * 1000 / SDL_GetPerformanceFrequency());
  const std::int64_t elapsed = nowMs - noticeMs_;
  noticeMs_ = nowMs;
  const bool focused = window_ != nullptr && (SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS) != 0;
  return notices_.advance(elapsed, focused);
}

void Window::update(const std::uint8_t* page, const std::uint8_t* dac) {
  std::uint32_t lut[256];
  for (int n = 0; n < 256; ++n)
    lut[n] = 0xFF000000u | (std::uint32_t{dacTo8(dac[n * 3])} << 16) | (std::uint32_t{dacTo8(dac[n * 3 + 1])} << 8) |
             dacTo8(dac[n * 3 + 2]);
  for (int i = 0; i < kPageW * kPageH; ++i) pixels_[i] = lut[page[i]];
}

void Window::present() {
  SDL_Surface* s = SDL_GetWindowSurface(window_);
  if (s == nullptr) return;
  const bool resized = s != surface_ || s->w != surfaceW_ || s->h != surfaceH_;
  if (resized) {
    surface_ = s;
    surfaceW_ = s->w;
    surfaceH_ = s->h;
    rect_ = pictureRect(s->w, s->h);
    scaler_.resize(rect_.w, rect_.h);
    SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));
    const SDL_PixelFormat* f = s->format;
    direct_ = f->BytesPerPixel == 4 && f->Rmask == 0xFF0000u && f->Gmask == 0xFF00u && f->Bmask == 0xFFu;
    if (converted_ != nullptr) SDL_FreeSurface(converted_);
    converted_ = direct_ ? nullptr
                         : SDL_CreateRGBSurfaceWithFormat(0, std::max(rect_.w, 1), std::max(rect_.h, 1), 32,
                                                          SDL_PIXELFORMAT_ARGB8888);
    rememberGeometry();
  }
  // The whole picture is made again at every present, and the notices are
  // drawn over it: a notice that has gone is gone from the next present on.
  if (rect_.w > 0 && rect_.h > 0) {
    if (direct_) {
      if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
      auto* row = static_cast<std::uint8_t*>(s->pixels) + static_cast<std::ptrdiff_t>(rect_.y) * s->pitch;
      auto* picture = reinterpret_cast<std::uint32_t*>(row) + rect_.x;
      scaler_.scale(pixels_.data(), picture, s->pitch / 4);
      notices_.draw(picture, s->pitch / 4, rect_.w, rect_.h);
      if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    } else if (converted_ != nullptr) {
      scaler_.scale(pixels_.data(), static_cast<std::uint32_t*>(converted_->pixels), converted_->pitch / 4);
      notices_.draw(static_cast<std::uint32_t*>(converted_->pixels), converted_->pitch / 4, rect_.w, rect_.h);
      SDL_Rect dst{rect_.x, rect_.y, rect_.w, rect_.h};
      SDL_BlitSurface(converted_, nullptr, s, &dst);
    }
  }
  if (resized) {
    SDL_UpdateWindowSurface(window_);
  } else {
    const SDL_Rect r{rect_.x, rect_.y, rect_.w, rect_.h};
    SDL_UpdateWindowSurfaceRects(window_, &r, 1);
  }
}

}   // namespace host
