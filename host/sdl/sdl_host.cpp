// The window host: the visible VGA page in a window with the 4:3 shape of a
// CRT, the host's keyboard as a PC keyboard, the AdLib card through the
// loudspeaker, and machine time kept in step with the wall clock (or, with
// sound, with the audio stream).
#include <SDL.h>
#include <SDL_syswm.h>
#ifdef WALK13_HAVE_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/main_program.h"
#include "formats/png_io.h"
#include "gfx/pages.h"
#include "host/config_file.h"
#include "host/launcher.h"
#include "host/machine_setup.h"
#include "host/sdl/scancodes.h"
#include "host/sdl/sdl_host.h"
#include "host/session_host.h"
#include "host/sharp_scaler.h"
#include "host/shortcuts.h"
#include "platform/adlib_card.h"

namespace host {
namespace {

constexpr int kPageW = kPageWidth, kPageH = kPageHeight;
constexpr pc::Nanos kMs = 1000000;

std::string screenshotDir() {
  if (const char* dir = std::getenv("WALK13_SCREENSHOT_DIR"); dir != nullptr && *dir != '\0') return dir;
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : ".") + "/Pictures/walk13";
}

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

// Where the window opens and how large, from the options and the settings
// file, kept on the usable part of a display.
struct WindowPlan {
  int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
  int w = 960, h = 720;
  bool fullscreen = false;
};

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
    if (scale != asked)
      std::fprintf(stderr, "walk13: scale %d does not fit the display (%d x %d); using scale %d\n", asked, usable.w,
                   usable.h, scale);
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

// The window and its picture: the page through the DAC, enlarged on the CPU
// into the window's own pixels (see sharp_scaler.h), the largest 4:3 picture
// that fits, centred, on black. The picture's place is worked out again
// whenever the window's pixels change size, which is checked at every
// present, so fullscreen, a display change or a missing window manager all
// leave a whole picture.
class Window {
 public:
  bool open(const WindowPlan& plan) {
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

  ~Window() {
    if (converted_ != nullptr) SDL_FreeSurface(converted_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
  }

  bool fullscreen() const {
    return ownFullscreen_ || (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  }
  void toggleFullscreen() {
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
  void setTitle(const std::string& title) { SDL_SetWindowTitle(window_, title.c_str()); }
  void showPointer(bool shown) { SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE); }

  // The window's place and size when not fullscreen, for the settings file.
  void rememberGeometry() {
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
  // The position is the one to open the window at next time: a window
  // manager puts the frame where the window was asked to be, so the frame
  // is taken off (else the window would creep by it run after run).
  bool normalGeometry(int& x, int& y, int& w, int& h) const {
    x = normalX_ - frameLeft_;
    y = normalY_ - frameTop_;
    w = normalW_;
    h = normalH_;
    return havePosition_;
  }

  // Takes the visible page through the DAC.
  void update(const std::uint8_t* page, const std::uint8_t* dac) {
    std::uint32_t lut[256];
    for (int n = 0; n < 256; ++n)
      lut[n] = 0xFF000000u | (std::uint32_t{dacTo8(dac[n * 3])} << 16) | (std::uint32_t{dacTo8(dac[n * 3 + 1])} << 8) |
               dacTo8(dac[n * 3 + 2]);
    for (int i = 0; i < kPageW * kPageH; ++i) pixels_[i] = lut[page[i]];
  }

  void present() {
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
    if (rect_.w > 0 && rect_.h > 0) {
      if (direct_) {
        if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
        auto* row = static_cast<std::uint8_t*>(s->pixels) + static_cast<std::ptrdiff_t>(rect_.y) * s->pitch;
        scaler_.scale(pixels_.data(), reinterpret_cast<std::uint32_t*>(row) + rect_.x, s->pitch / 4);
        if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
      } else if (converted_ != nullptr) {
        scaler_.scale(pixels_.data(), static_cast<std::uint32_t*>(converted_->pixels), converted_->pitch / 4);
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

 private:
  SDL_Window* window_ = nullptr;
  SDL_Surface* surface_ = nullptr;
  SDL_Surface* converted_ = nullptr;   // for a window whose pixels are not 32-bit RGB
  int surfaceW_ = 0, surfaceH_ = 0;
  bool direct_ = true;
  PictureRect rect_;
  SharpScaler scaler_;
  std::vector<std::uint32_t> pixels_;
  int normalX_ = 0, normalY_ = 0, normalW_ = 0, normalH_ = 0;
  int frameTop_ = 0, frameLeft_ = 0;
  bool havePosition_ = false;
  bool ownFullscreen_ = false;   // covering the display without a window manager
  bool opened_ = false;
};

// The loudspeaker: the card's samples queued to the audio device. Its
// count of samples played is the clock that machine time follows.
class Speaker {
 public:
  bool open() {
    SDL_AudioSpec want{};
    want.freq = pc::Ym3812::kSampleRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 256;   // about 5 ms
    SDL_AudioSpec have{};
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) return false;
    SDL_PauseAudioDevice(device_, 0);
    return true;
  }
  ~Speaker() {
    if (device_ != 0) SDL_CloseAudioDevice(device_);
  }
  void queue(const std::vector<std::int16_t>& samples) {
    if (samples.empty()) return;
    const std::int16_t* data = samples.data();
    if (muted_ || volume_ != 100) {
      // The samples still go out, so the clock goes on; only quieter.
      const int gain = muted_ ? 0 : volume_ * 256 / 100;
      scaled_.resize(samples.size());
      for (std::size_t i = 0; i < samples.size(); ++i) scaled_[i] = static_cast<std::int16_t>(samples[i] * gain / 256);
      data = scaled_.data();
    }
    SDL_QueueAudio(device_, data, static_cast<Uint32>(samples.size() * 2));
    queued_ += static_cast<std::int64_t>(samples.size());
  }
  std::int64_t played() const { return queued_ - static_cast<std::int64_t>(SDL_GetQueuedAudioSize(device_) / 2); }
  std::int64_t waiting() const { return static_cast<std::int64_t>(SDL_GetQueuedAudioSize(device_) / 2); }
  // While paused the device plays nothing and takes nothing from the queue,
  // so the clock stands still.
  void pause(bool paused) { SDL_PauseAudioDevice(device_, paused ? 1 : 0); }
  void setVolume(int percent, bool muted) {
    volume_ = percent;
    muted_ = muted;
  }

 private:
  SDL_AudioDeviceID device_ = 0;
  std::int64_t queued_ = 0;
  int volume_ = 100;
  bool muted_ = false;
  std::vector<std::int16_t> scaled_;
};

// The host's keyboard as the program gets it, less the window's own
// shortcuts. A Ctrl or Alt press is held back until the next key shows
// whether it starts a shortcut: with a shortcut key, neither the modifier's
// press nor its release reaches the program; with any other key, or
// released alone, it goes to the program first, as it came.
class KeyFilter {
 public:
  // What one SDL key event gives: bytes for the program (appended to out)
  // and the shortcut it was, if any.
  const Shortcut* take(const SDL_KeyboardEvent& key, std::vector<std::uint8_t>& out) {
    const SDL_Scancode sc = key.keysym.scancode;
    const bool down = key.type == SDL_KEYDOWN;
    if (isModifier(sc)) {
      const unsigned bit = bitOf(sc);
      if (down) {
        if (key.repeat != 0) {
          // A modifier held down repeats; while it is held back, so are they.
          if ((held_ & bit) == 0 && (eaten_ & bit) == 0) pcBytesFor(sc, true, out);
          return nullptr;
        }
        held_ |= bit;
        order_.push_back(sc);
        return nullptr;
      }
      if ((eaten_ & bit) != 0) {   // it was part of a shortcut
        eaten_ &= ~bit;
        return nullptr;
      }
      if ((held_ & bit) != 0) flush(out);   // pressed and released alone
      pcBytesFor(sc, false, out);
      return nullptr;
    }
    if (down) {
      const Shortcut* s = findShortcut(modsOf(key.keysym.mod), static_cast<int>(sc));
      if (s != nullptr) {
        // Every modifier held back belongs to the shortcut: they are the
        // ones pressed, and the match is exact.
        eaten_ |= held_;
        held_ = 0;
        order_.clear();
        takenKeys_.push_back(sc);
        return key.repeat == 0 ? s : nullptr;
      }
    } else {
      const auto taken = std::find(takenKeys_.begin(), takenKeys_.end(), sc);
      if (taken != takenKeys_.end()) {
        takenKeys_.erase(taken);
        return nullptr;
      }
    }
    flush(out);
    pcBytesFor(sc, down, out);
    return nullptr;
  }

  // The held-back presses, in their order, to the program.
  void flush(std::vector<std::uint8_t>& out) {
    for (SDL_Scancode sc : order_)
      if ((held_ & bitOf(sc)) != 0) pcBytesFor(sc, true, out);
    held_ = 0;
    order_.clear();
  }

 private:
  static bool isModifier(SDL_Scancode sc) {
    return sc == SDL_SCANCODE_LCTRL || sc == SDL_SCANCODE_RCTRL || sc == SDL_SCANCODE_LALT || sc == SDL_SCANCODE_RALT;
  }
  static unsigned bitOf(SDL_Scancode sc) {
    return sc == SDL_SCANCODE_LCTRL ? 1u : sc == SDL_SCANCODE_RCTRL ? 2u : sc == SDL_SCANCODE_LALT ? 4u : 8u;
  }
  static unsigned modsOf(Uint16 mod) {
    return ((mod & KMOD_CTRL) != 0 ? kModCtrl : 0u) | ((mod & KMOD_ALT) != 0 ? kModAlt : 0u);
  }

  unsigned held_ = 0;    // modifiers pressed, not yet passed on
  unsigned eaten_ = 0;   // modifiers taken by a shortcut: their release is dropped too
  std::vector<SDL_Scancode> order_;
  std::vector<SDL_Scancode> takenKeys_;   // shortcut keys still down
};

class WindowHost : public SessionHost {
 public:
  WindowHost(SessionSettings settings, Window& window, Speaker* speaker, MachineRig& rig, double flipsPerSecond,
             VideoSize videoSize, int volume, bool muted)
      : SessionHost(std::move(settings)),
        window_(window),
        speaker_(speaker),
        card_(rig.card()),
        rig_(rig),
        videoSize_(videoSize),
        volume_(volume),
        muted_(muted) {
    flipInterval_ = flipsPerSecond > 0 ? static_cast<pc::Nanos>(1e9 / flipsPerSecond) : 0;
    realBase_ = SDL_GetPerformanceCounter();
    if (speaker_ != nullptr) speaker_->setVolume(volume_, muted_);
    updateTitle();
  }

  void afterFlip(pc::Machine& m) override {
    SessionHost::afterFlip(m);
    const Uint64 t = SDL_GetPerformanceCounter();
    // At --speed max the window is still only drawn at a display's pace:
    // at most 120 presents a second, timed from the end of the last, so a
    // slow present does not make every flip present.
    if (flipInterval_ != 0 || t - lastPresent_ >= SDL_GetPerformanceFrequency() / 120) {
      window_.update(m.vga().memory(), m.vga().dac().data());
      window_.present();
      lastPresent_ = SDL_GetPerformanceCounter();
    }
    pollEvents(m);
    deliverPending(m, false);
  }

  void beforeIdle(pc::Machine& m) override {
    SessionHost::beforeIdle(m);
    pollEvents(m);
    deliverPending(m, true);
  }

  void beforeTimeJump(pc::Machine& m, pc::Nanos to) override {
    // A halt: the machine waits for its next interrupt. The sound goes on
    // meanwhile, and a key cuts the wait short.
    while (clockNow() < to - lead()) {
      feedSound(std::min(to, clockNow() + lead()));
      if (pollEvents(m)) break;
      SDL_Delay(1);
    }
  }

 protected:
  void passFrameTime(pc::Machine& m) override {
    // The video memory takes at most one page per refresh (or per --speed).
    if (flipInterval_ > 0) m.advanceTo(std::max(m.now(), lastFlip_ + flipInterval_));
    lastFlip_ = m.now();
    // A machine that fell behind the clock catches up, so the music keeps
    // its tempo; one that is ahead waits for it.
    const pc::Nanos clock = clockNow();
    if (clock > m.now()) m.advanceTo(std::min(clock, m.now() + 250 * kMs));
    if (speaker_ != nullptr && speaker_->waiting() < pc::AdlibCard::samplesBefore(5 * kMs))
      m.advanceTo(m.now() + lead() / 2);   // keep the stream fed
    feedSound(m.now());
    while (flipInterval_ > 0 && m.now() - clockNow() > lead()) {
      pollEvents(m);
      SDL_Delay(1);
    }
    if (speaker_ != nullptr) {
      // How far the machine runs ahead of the loudspeaker: the delay from
      // a register write to its sound.
      const double ahead = static_cast<double>(m.now() - clockNow()) / 1e6;
      leadSum_ += ahead;
      leadMax_ = std::max(leadMax_, ahead);
      ++leadCount_;
    }
  }

 public:
  // A recording still going when the program ends is finished and said.
  void finishRecording() {
    if (rig_.video().recording()) toggleRecording();
  }

  // With WALK13_AUDIO_STATS set, a line on the sound's timing at the end.
  void reportAudio(const pc::Machine& m) const {
    if (speaker_ == nullptr || std::getenv("WALK13_AUDIO_STATS") == nullptr || leadCount_ == 0) return;
    const double wall = static_cast<double>(SDL_GetPerformanceCounter() - realBase_) /
                        static_cast<double>(SDL_GetPerformanceFrequency());
    const double played = static_cast<double>(speaker_->played()) /
                          (static_cast<double>(pc::Ym3812::kMasterClockHz) / pc::Ym3812::kClocksPerSample);
    std::fprintf(stderr,
                 "walk13: audio: %.3f s played in %.3f s of wall time, machine time %.3f s; "
                 "write-to-speaker delay mean %.1f ms, max %.1f ms (plus the device buffer)\n",
                 played, wall, static_cast<double>(m.now()) / 1e9, leadSum_ / leadCount_, leadMax_);
  }

  int volume() const { return volume_; }
  bool muted() const { return muted_; }
  bool soundChanged() const { return soundChanged_; }
  bool fullscreenChanged() const { return fullscreenChanged_; }

 private:
  pc::Nanos lead() const { return speaker_ != nullptr ? 25 * kMs : 0; }

  pc::Nanos clockNow() const {
    if (speaker_ != nullptr) return pc::AdlibCard::sampleTime(speaker_->played());
    const Uint64 ticks = SDL_GetPerformanceCounter() - realBase_;
    return static_cast<pc::Nanos>(static_cast<double>(ticks) * 1e9 /
                                  static_cast<double>(SDL_GetPerformanceFrequency()));
  }

  void feedSound(pc::Nanos upTo) {
    if (card_ == nullptr) return;
    card_->renderUntil(upTo);
    if (speaker_ != nullptr) speaker_->queue(rig_.speakerSamples());
    rig_.speakerSamples().clear();
  }

  void updateTitle() {
    if (rig_.video().recording()) {
      const std::string name = std::filesystem::path(rig_.video().path()).filename().string();
      window_.setTitle(std::string("walk13 - ") + (paused_ ? "paused, " : "") + "recording " + name +
                       " (Ctrl+F11 stops)");
      return;
    }
    std::string state;
    if (paused_) state = "paused";
    if (muted_) state += std::string(state.empty() ? "" : ", ") + "muted";
    else if (volume_ != 100)
      state += std::string(state.empty() ? "" : ", ") + "volume " + std::to_string(volume_) + "%";
    window_.setTitle(state.empty() ? "walk13" : "walk13 (" + state + ")");
  }

  void act(HostAction action, pc::Machine& m) {
    switch (action) {
      case HostAction::ToggleFullscreen:
        window_.toggleFullscreen();
        fullscreenChanged_ = true;
        break;
      case HostAction::Screenshot: saveScreenshot(m); break;
      case HostAction::Recording: toggleRecording(); break;
      case HostAction::Pause: paused_ = !paused_; break;
      case HostAction::Mute:
        muted_ = !muted_;
        soundChanged_ = true;
        break;
      case HostAction::VolumeDown:
      case HostAction::VolumeUp:
        volume_ = std::clamp(volume_ + (action == HostAction::VolumeUp ? 10 : -10), 0, 100);
        muted_ = false;
        soundChanged_ = true;
        break;
    }
    if (speaker_ != nullptr) speaker_->setVolume(volume_, muted_);
    updateTitle();
  }

  // Handles one event; true when it brought a key for the program.
  bool handle(const SDL_Event& e, pc::Machine& m) {
    switch (e.type) {
      case SDL_QUIT: closeRequested_ = true; return true;
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_CLOSE: closeRequested_ = true; return true;
          case SDL_WINDOWEVENT_EXPOSED:
          case SDL_WINDOWEVENT_SIZE_CHANGED: window_.present(); break;
          case SDL_WINDOWEVENT_FOCUS_LOST:
            window_.showPointer(true);
            keys_.flush(pending_);
            break;
          case SDL_WINDOWEVENT_FOCUS_GAINED:
          case SDL_WINDOWEVENT_ENTER: window_.showPointer(false); break;
          default: break;
        }
        return false;
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        const std::size_t before = pending_.size();
        // A held key repeats its make code as the window system repeats it.
        if (const Shortcut* s = keys_.take(e.key, pending_)) act(s->action, m);
        return pending_.size() != before;
      }
      default: return false;
    }
  }

  // Reads the host's events; returns true when a key for the program came.
  bool pollEvents(pc::Machine& m) {
    bool keys = false;
    SDL_Event e;
    while (SDL_PollEvent(&e)) keys = handle(e, m) || keys;
    if (paused_) waitWhilePaused(m);
    return keys || closeRequested_;
  }

  // The whole machine stands still: no flips, no machine time, no sound;
  // the window still redraws, and keys for the program wait until it goes
  // on. Closing the window ends the pause.
  void waitWhilePaused(pc::Machine& m) {
    const Uint64 start = SDL_GetPerformanceCounter();
    if (speaker_ != nullptr) speaker_->pause(true);
    SDL_Event e;
    while (paused_ && !closeRequested_) {
      if (SDL_WaitEventTimeout(&e, 100) != 0) handle(e, m);
    }
    paused_ = false;
    updateTitle();
    if (speaker_ != nullptr) speaker_->pause(false);
    realBase_ += SDL_GetPerformanceCounter() - start;   // the wall clock skips the pause
  }

  void deliverPending(pc::Machine& m, bool atHalt) {
    if (closeRequested_) {
      // Closing the window ends the program through its own shutdown.
      keys_.flush(pending_);
      pending_.push_back(0x01);
      pending_.push_back(0x81);
    }
    if (pending_.empty()) return;
    const KeyLine line{flips_, pending_};
    pending_.clear();
    deliver(m, line, atHalt);
  }

  // Ctrl+F11: a numbered .mp4 in the recordings folder, from this moment
  // until the next Ctrl+F11 (or the end of the run). The encoder works
  // beside the machine; the title bar says while it records.
  void toggleRecording() {
    VideoRecorder& video = rig_.video();
    if (video.recording()) {
      const std::string path = video.path();
      const std::uint64_t frames = video.frames();
      const std::string error = rig_.stopVideo();
      updateTitle();
      if (error.empty())
        std::fprintf(stderr, "walk13: recording saved as %s (%llu frames)\n", path.c_str(),
                     static_cast<unsigned long long>(frames));
      else std::fprintf(stderr, "walk13: recording stopped: %s\n", error.c_str());
      return;
    }
    const std::string dir = recordingDir();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const std::string path = nextRecordingPath(dir, "mp4");
    if (const std::string error = rig_.startVideo(path, videoSize_); !error.empty()) {
      std::fprintf(stderr, "walk13: not recording: %s\n", error.c_str());
      return;
    }
    updateTitle();
    std::fprintf(stderr, "walk13: recording to %s (Ctrl+F11 stops)\n", path.c_str());
  }

  void saveScreenshot(pc::Machine& m) {
    const std::string dir = screenshotDir();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    char name[64];
    const std::time_t now = std::time(nullptr);
    std::strftime(name, sizeof name, "walk13-%Y%m%d-%H%M%S", std::localtime(&now));
    std::string path = dir + "/" + name + ".png";
    for (int n = 2; std::filesystem::exists(path, ec); ++n) path = dir + "/" + name + "-" + std::to_string(n) + ".png";
    const std::string error = writeCapture(path, pageImage(m.vga().memory(), m.vga().dac().data()));
    if (error.empty()) std::fprintf(stderr, "walk13: screenshot saved as %s\n", path.c_str());
    else std::fprintf(stderr, "walk13: screenshot not saved: %s\n", error.c_str());
  }

  Window& window_;
  Speaker* speaker_;
  pc::AdlibCard* card_;
  MachineRig& rig_;
  VideoSize videoSize_;
  pc::Nanos flipInterval_ = 0;
  pc::Nanos lastFlip_ = 0;
  Uint64 realBase_ = 0;
  Uint64 lastPresent_ = 0;
  bool closeRequested_ = false;
  bool paused_ = false;
  int volume_ = 100;
  bool muted_ = false;
  bool soundChanged_ = false;
  bool fullscreenChanged_ = false;
  double leadSum_ = 0, leadMax_ = 0;
  long leadCount_ = 0;
  KeyFilter keys_;
  std::vector<std::uint8_t> pending_;
};

// The settings file of this run: read unless --no-config; one warning line
// when it is damaged, and then it is left as it is at the end.
struct ConfigUse {
  std::string path;
  WindowConfig config;
  bool save = false;
};

ConfigUse loadConfig(const LaunchOptions& options) {
  ConfigUse use;
  if (options.noConfig) return use;
  use.path = configPath();
  if (use.path.empty()) return use;
  const std::string warning = readConfig(use.path, use.config);
  if (!warning.empty())
    std::fprintf(stderr, "walk13: settings file %s; using the defaults and leaving the file as it is\n",
                 warning.c_str());
  use.save = warning.empty();
  return use;
}

// What this run leaves in the settings file: the window as it was at the
// end, and the sound; what the command line set for this run only stays as
// the file had it.
void saveConfig(ConfigUse& use, const LaunchOptions& options, const Window& window, const WindowHost& hooks,
                bool fullscreenAtEnd) {
  if (!use.save) return;
  WindowConfig c = use.config;
  int x = 0, y = 0, w = 0, h = 0;
  if (window.normalGeometry(x, y, w, h)) {
    c.x = x;
    c.y = y;
    if (options.scale == 0 || w != 320 * options.scale || h != 240 * options.scale) {
      if (w % 320 == 0 && h == w / 320 * 240) {
        c.scale = w / 320;
        c.width.reset();
        c.height.reset();
      } else {
        c.width = w;
        c.height = h;
      }
    }
  }
  if (hooks.fullscreenChanged()) c.fullscreen = fullscreenAtEnd;
  c.volume = hooks.volume();
  if (hooks.soundChanged()) c.sound = !hooks.muted();
  if (c == use.config && std::filesystem::exists(use.path)) return;
  if (const std::string error = writeConfig(use.path, c); !error.empty())
    std::fprintf(stderr, "walk13: settings not saved: %s\n", error.c_str());
}

// No display: SDL would pick its invisible offscreen or dummy driver and
// run where nobody can see it.
bool invisibleDriver(const char* name) {
  return name == nullptr || SDL_strcasecmp(name, "offscreen") == 0 || SDL_strcasecmp(name, "dummy") == 0;
}

constexpr const char* kNoDisplay =
    "no display: use --headless (with --frames N or --keys FILE) to run without a window";

class WindowRunHost : public Host {
 public:
  ~WindowRunHost() override {
    speaker_.reset();
    window_.reset();
    if (sdl_) SDL_Quit();
  }

  std::string open(const LaunchOptions& options) {
    options_ = options;
    const char* forced = std::getenv("SDL_VIDEODRIVER");
    const bool driverForced = forced != nullptr && *forced != '\0';
    const auto set = [](const char* name) { return std::getenv(name) != nullptr && *std::getenv(name) != '\0'; };
    if (!driverForced && !set("DISPLAY") && !set("WAYLAND_DISPLAY")) return kNoDisplay;
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return kNoDisplay;
    sdl_ = true;
    if (!driverForced && invisibleDriver(SDL_GetCurrentVideoDriver())) return kNoDisplay;
    window_ = std::make_unique<Window>();
    config_ = loadConfig(options);
    if (!window_->open(planWindow(options, config_.config)))
      return std::string("cannot open a window: ") + SDL_GetError();
    return {};
  }

  std::unique_ptr<SessionHost> start(SessionSettings settings, MachineRig& rig) override {
    if (!options_.noSound && rig.card() != nullptr) {
      speaker_ = std::make_unique<Speaker>();
      // The sound libraries under SDL report a missing card at length on the
      // standard error; the one line below says what matters.
      const int savedStderr = ::dup(2);
      const int devNull = ::open("/dev/null", O_WRONLY);
      if (devNull >= 0) ::dup2(devNull, 2);
      const bool opened = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0 && speaker_->open();
      if (savedStderr >= 0) ::dup2(savedStderr, 2);
      if (savedStderr >= 0) ::close(savedStderr);
      if (devNull >= 0) ::close(devNull);
      if (!opened) {
        std::fprintf(stderr, "walk13: no audio device; running without sound\n");
        speaker_.reset();
      }
    }
    const double speed = options_.speed ? *options_.speed : config_.config.speed;
    // The machine waits for the encoder rather than lose a frame; the music
    // then stutters, so the user is told once per recording.
    rig.video().onFallingBehind = [] {
      std::fprintf(stderr, "walk13: the video encoder cannot keep up; the program waits for it\n");
    };
    return std::make_unique<WindowHost>(std::move(settings), *window_, speaker_.get(), rig, speed, options_.videoSize,
                                        config_.config.volume, !config_.config.sound);
  }

  void stop(SessionHost& hooks, MachineRig& rig) override {
    auto& windowHooks = static_cast<WindowHost&>(hooks);
    windowHooks.reportAudio(rig.machine());
    windowHooks.finishRecording();
    window_->rememberGeometry();   // where the user last moved it
    saveConfig(config_, options_, *window_, windowHooks, window_->fullscreen());
  }

 private:
  LaunchOptions options_;
  ConfigUse config_;
  bool sdl_ = false;
  std::unique_ptr<Window> window_;
  std::unique_ptr<Speaker> speaker_;
};

}   // namespace

std::unique_ptr<Host> makeWindowHost(const LaunchOptions& options, std::string& error) {
  auto host = std::make_unique<WindowRunHost>();
  error = host->open(options);
  if (!error.empty()) return nullptr;
  return host;
}

}   // namespace host
