// The window host: the visible VGA page in a window with the 4:3 shape of a
// CRT, the host's keyboard as a PC keyboard, the AdLib card through the
// loudspeaker, and machine time kept in step with the wall clock (or, with
// sound, with the audio stream).
#include <SDL.h>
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
#include "host/launcher.h"
#include "host/machine_setup.h"
#include "host/png_io.h"
#include "host/sdl/scancodes.h"
#include "host/sdl/sdl_host.h"
#include "host/session_host.h"
#include "platform/adlib_card.h"

namespace host {
namespace {

constexpr int kPageW = 320, kPageH = 200;
constexpr pc::Nanos kMs = 1000000;

std::string screenshotDir() {
  if (const char* dir = std::getenv("WALK13_SCREENSHOT_DIR"); dir != nullptr && *dir != '\0') return dir;
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : ".") + "/Pictures/walk13";
}

// The window and its picture: the page is first enlarged by whole numbers
// with nearest-pixel sampling, then brought to the exact output size with
// linear filtering, so edges stay crisp and no pixel column is wider than
// its neighbours.
class Window {
 public:
  bool open(const LaunchOptions& options) {
    const int scale = options.scale > 0 ? options.scale : 3;
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_ = SDL_CreateWindow("walk13", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 320 * scale, 240 * scale,
                               flags);
    if (window_ == nullptr) return false;
    SDL_SetWindowMinimumSize(window_, 320, 240);
    // No vertical-sync wait: presenting never holds the frame loop.
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
    if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (renderer_ == nullptr) return false;
    page_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, kPageW, kPageH);
    if (page_ == nullptr) return false;
    SDL_SetTextureScaleMode(page_, SDL_ScaleModeNearest);
    pixels_.assign(kPageW * kPageH, 0xFF000000u);
    return true;
  }

  ~Window() {
    if (scaled_ != nullptr) SDL_DestroyTexture(scaled_);
    if (page_ != nullptr) SDL_DestroyTexture(page_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
  }

  void setTitle(const std::string& title) { SDL_SetWindowTitle(window_, title.c_str()); }

  void toggleFullscreen() {
    const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  }

  // Takes the visible page through the DAC.
  void update(const std::uint8_t* page, const std::uint8_t* dac) {
    std::uint32_t lut[256];
    for (int n = 0; n < 256; ++n)
      lut[n] = 0xFF000000u | (std::uint32_t{dacTo8(dac[n * 3])} << 16) | (std::uint32_t{dacTo8(dac[n * 3 + 1])} << 8) |
               dacTo8(dac[n * 3 + 2]);
    for (int i = 0; i < kPageW * kPageH; ++i) pixels_[i] = lut[page[i]];
    SDL_UpdateTexture(page_, nullptr, pixels_.data(), kPageW * 4);
  }

  void present() {
    int outW = 0, outH = 0;
    SDL_GetRendererOutputSize(renderer_, &outW, &outH);
    // The largest 4:3 picture that fits, centred, with black borders.
    int w = outW, h = outW * 3 / 4;
    if (h > outH) {
      h = outH;
      w = outH * 4 / 3;
    }
    const SDL_Rect dst{(outW - w) / 2, (outH - h) / 2, w, h};
    const int kx = std::max(1, w / kPageW), ky = std::max(1, h / kPageH);
    ensureScaled(kx, ky);
    SDL_SetRenderTarget(renderer_, nullptr);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    if (scaled_ != nullptr) {
      SDL_SetRenderTarget(renderer_, scaled_);
      SDL_RenderCopy(renderer_, page_, nullptr, nullptr);
      SDL_SetRenderTarget(renderer_, nullptr);
      SDL_RenderCopy(renderer_, scaled_, nullptr, &dst);
    } else {
      SDL_RenderCopy(renderer_, page_, nullptr, &dst);
    }
    SDL_RenderPresent(renderer_);
  }

 private:
  void ensureScaled(int kx, int ky) {
    if (scaled_ != nullptr && kx == scaledX_ && ky == scaledY_) return;
    if (scaled_ != nullptr) SDL_DestroyTexture(scaled_);
    scaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, kPageW * kx, kPageH * ky);
    if (scaled_ != nullptr) SDL_SetTextureScaleMode(scaled_, SDL_ScaleModeLinear);
    scaledX_ = kx;
    scaledY_ = ky;
  }

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* page_ = nullptr;
  SDL_Texture* scaled_ = nullptr;
  int scaledX_ = 0, scaledY_ = 0;
  std::vector<std::uint32_t> pixels_;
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
    SDL_QueueAudio(device_, samples.data(), static_cast<Uint32>(samples.size() * 2));
    queued_ += static_cast<std::int64_t>(samples.size());
  }
  std::int64_t played() const { return queued_ - static_cast<std::int64_t>(SDL_GetQueuedAudioSize(device_) / 2); }
  std::int64_t waiting() const { return static_cast<std::int64_t>(SDL_GetQueuedAudioSize(device_) / 2); }

 private:
  SDL_AudioDeviceID device_ = 0;
  std::int64_t queued_ = 0;
};

class WindowHost : public SessionHost {
 public:
  WindowHost(SessionSettings settings, Window& window, Speaker* speaker, MachineRig& rig, double flipsPerSecond,
             VideoSize videoSize)
      : SessionHost(std::move(settings)),
        window_(window),
        speaker_(speaker),
        card_(rig.card()),
        rig_(rig),
        videoSize_(videoSize) {
    flipInterval_ = flipsPerSecond > 0 ? static_cast<pc::Nanos>(1e9 / flipsPerSecond) : 0;
    realBase_ = SDL_GetPerformanceCounter();
  }


  void afterFlip(pc::Machine& m) override {
    SessionHost::afterFlip(m);
    const Uint64 t = SDL_GetPerformanceCounter();
    // At --speed max the window is still only drawn at a display's pace.
    if (flipInterval_ != 0 || t - lastPresent_ >= SDL_GetPerformanceFrequency() / 120) {
      window_.update(m.vga().memory(), m.vga().dac().data());
      window_.present();
      lastPresent_ = t;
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
    const double played = static_cast<double>(speaker_->played()) / (3579545.0 / 72.0);
    std::fprintf(stderr,
                 "walk13: audio: %.3f s played in %.3f s of wall time, machine time %.3f s; "
                 "write-to-speaker delay mean %.1f ms, max %.1f ms (plus the device buffer)\n",
                 played, wall, static_cast<double>(m.now()) / 1e9, leadSum_ / leadCount_, leadMax_);
  }

 private:
  pc::Nanos lead() const { return speaker_ != nullptr ? 25 * kMs : 0; }

  pc::Nanos clockNow() const {
    if (speaker_ != nullptr) return pc::AdlibCard::sampleTime(speaker_->played());
    const Uint64 ticks = SDL_GetPerformanceCounter() - realBase_;
    return static_cast<pc::Nanos>(static_cast<double>(ticks) * 1e9 / static_cast<double>(SDL_GetPerformanceFrequency()));
  }

  void feedSound(pc::Nanos upTo) {
    if (card_ == nullptr) return;
    card_->renderUntil(upTo);
    if (speaker_ != nullptr) speaker_->queue(card_->samples());
    card_->samples().clear();
  }

  // Reads the host's events; returns true when a key for the program came.
  bool pollEvents(pc::Machine&) {
    bool keys = false;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      switch (e.type) {
        case SDL_QUIT:
          closeRequested_ = true;
          break;
        case SDL_WINDOWEVENT:
          if (e.window.event == SDL_WINDOWEVENT_CLOSE) closeRequested_ = true;
          if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            window_.present();
          break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
          const bool down = e.type == SDL_KEYDOWN;
          const SDL_Keymod mods = static_cast<SDL_Keymod>(e.key.keysym.mod);
          // The host's own shortcuts take a modifier and stay with the host.
          if (e.key.keysym.scancode == SDL_SCANCODE_RETURN && (mods & KMOD_ALT) != 0) {
            if (down && e.key.repeat == 0) window_.toggleFullscreen();
            break;
          }
          if (e.key.keysym.scancode == SDL_SCANCODE_F12 && (mods & KMOD_CTRL) != 0) {
            if (down && e.key.repeat == 0) screenshot_ = true;
            break;
          }
          if (e.key.keysym.scancode == SDL_SCANCODE_F11 && (mods & KMOD_CTRL) != 0) {
            if (down && e.key.repeat == 0) toggleRecording_ = true;
            break;
          }
          // A held key repeats its make code at the system's typematic rate.
          if (pcBytesFor(e.key.keysym.scancode, down, pending_)) keys = true;
          break;
        }
        default:
          break;
      }
    }
    return keys || closeRequested_;
  }

  void deliverPending(pc::Machine& m, bool atHalt) {
    if (screenshot_) {
      screenshot_ = false;
      saveScreenshot(m);
    }
    if (toggleRecording_) {
      toggleRecording_ = false;
      toggleRecording();
    }
    if (closeRequested_) {
      // Closing the window ends the program through its own shutdown.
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
      window_.setTitle("walk13");
      if (error.empty())
        std::fprintf(stderr, "walk13: recording saved as %s (%llu frames)\n", path.c_str(),
                     static_cast<unsigned long long>(frames));
      else
        std::fprintf(stderr, "walk13: recording stopped: %s\n", error.c_str());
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
    const std::string name = std::filesystem::path(path).filename().string();
    window_.setTitle("walk13 - recording " + name + " (Ctrl+F11 stops)");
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
  bool toggleRecording_ = false;
  pc::Nanos flipInterval_ = 0;
  pc::Nanos lastFlip_ = 0;
  Uint64 realBase_ = 0;
  Uint64 lastPresent_ = 0;
  bool closeRequested_ = false;
  bool screenshot_ = false;
  double leadSum_ = 0, leadMax_ = 0;
  long leadCount_ = 0;
  std::vector<std::uint8_t> pending_;
};

// No display: SDL would pick its invisible offscreen or dummy driver and
// run where nobody can see it.
bool invisibleDriver(const char* name) {
  return name == nullptr || SDL_strcasecmp(name, "offscreen") == 0 || SDL_strcasecmp(name, "dummy") == 0;
}

constexpr const char* kNoDisplay = "no display: use --headless (with --frames N or --keys FILE) to run without a window";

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
    if (!window_->open(options)) return std::string("cannot open a window: ") + SDL_GetError();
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
    const double speed = options_.speed ? *options_.speed : 70.0;
    // The machine waits for the encoder rather than lose a frame; the music
    // then stutters, so the user is told once per recording.
    rig.video().onFallingBehind = [] {
      std::fprintf(stderr, "walk13: the video encoder cannot keep up; the program waits for it\n");
    };
    return std::make_unique<WindowHost>(std::move(settings), *window_, speaker_.get(), rig, speed,
                                        options_.videoSize);
  }

  void stop(SessionHost& hooks, MachineRig& rig) override {
    static_cast<WindowHost&>(hooks).reportAudio(rig.machine());
    static_cast<WindowHost&>(hooks).finishRecording();
  }

 private:
  LaunchOptions options_;
  bool sdl_ = false;
  std::unique_ptr<Window> window_;
  std::unique_ptr<Speaker> speaker_;
};

}  // namespace

std::unique_ptr<Host> makeWindowHost(const LaunchOptions& options, std::string& error) {
  auto host = std::make_unique<WindowRunHost>();
  error = host->open(options);
  if (!error.empty()) return nullptr;
  return host;
}

}  // namespace host
