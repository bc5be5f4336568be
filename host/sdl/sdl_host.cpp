// The window host's run: the window, the loudspeaker when there is an
// audio device, and the hooks that keep machine time in step with the wall
// clock (or, with sound, with the audio stream), hand the keyboard and the
// game controllers to the input layer, carry out the window's shortcuts,
// and record.
#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "formats/png_io.h"
#include "host/input/input_layer.h"
#include "host/machine_setup.h"
#include "host/options.h"
#include "host/sdl/sdl_host.h"
#include "host/sdl/speaker.h"
#include "host/sdl/window.h"
#include "host/sdl/window_settings.h"
#include "host/session_host.h"
#include "platform/adlib_card.h"

namespace host {
namespace {

constexpr pc::Nanos kMs = 1000000;

InputOptions windowInput() {
  return {{HostAction::ToggleFullscreen, HostAction::Screenshot, HostAction::Recording, HostAction::Pause,
           HostAction::Mute, HostAction::VolumeDown, HostAction::VolumeUp},
          false};
}

unsigned modsOf(Uint16 mod) {
  return ((mod & KMOD_CTRL) != 0 ? kModCtrl : 0u) | ((mod & KMOD_ALT) != 0 ? kModAlt : 0u) |
         ((mod & KMOD_GUI) != 0 ? kModMeta : 0u);
}

PadButton padButtonOf(Uint8 b) {
  switch (b) {
    case SDL_CONTROLLER_BUTTON_A: return PadButton::South;
    case SDL_CONTROLLER_BUTTON_B: return PadButton::East;
    case SDL_CONTROLLER_BUTTON_X: return PadButton::West;
    case SDL_CONTROLLER_BUTTON_Y: return PadButton::North;
    case SDL_CONTROLLER_BUTTON_BACK: return PadButton::Back;
    case SDL_CONTROLLER_BUTTON_START: return PadButton::Start;
    case SDL_CONTROLLER_BUTTON_LEFTSTICK: return PadButton::LeftStick;
    case SDL_CONTROLLER_BUTTON_RIGHTSTICK: return PadButton::RightStick;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: return PadButton::LeftShoulder;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: return PadButton::RightShoulder;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return PadButton::DpadUp;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return PadButton::DpadDown;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return PadButton::DpadLeft;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return PadButton::DpadRight;
    default: return PadButton::Guide;   // the guide and the extra buttons do nothing
  }
}

std::optional<PadAxis> padAxisOf(Uint8 a) {
  switch (a) {
    case SDL_CONTROLLER_AXIS_LEFTX: return PadAxis::LeftX;
    case SDL_CONTROLLER_AXIS_LEFTY: return PadAxis::LeftY;
    case SDL_CONTROLLER_AXIS_RIGHTX: return PadAxis::RightX;
    case SDL_CONTROLLER_AXIS_RIGHTY: return PadAxis::RightY;
    case SDL_CONTROLLER_AXIS_TRIGGERLEFT: return PadAxis::LeftTrigger;
    case SDL_CONTROLLER_AXIS_TRIGGERRIGHT: return PadAxis::RightTrigger;
    default: return std::nullopt;
  }
}

std::string screenshotDir() {
  if (const char* dir = std::getenv("WALK13_SCREENSHOT_DIR"); dir != nullptr && *dir != '\0') return dir;
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : ".") + "/Pictures/walk13";
}

class WindowHost : public SessionHost {
 public:
  WindowHost(SessionSettings settings, Window& window, Speaker* speaker, MachineRig& rig, pc::Nanos flipInterval,
             VideoSize videoSize, int volume, bool muted, const KeyBindings& bindings)
      : SessionHost(std::move(settings)),
        window_(window),
        speaker_(speaker),
        rig_(rig),
        videoSize_(videoSize),
        volume_(volume),
        muted_(muted) {
    flipInterval_ = flipInterval;
    realBase_ = SDL_GetPerformanceCounter();
    if (speaker_ != nullptr) speaker_->setVolume(volume_, muted_);
    input_.setBindings(bindings);
    updateTitle();
  }

  ~WindowHost() override {
    for (const auto& [id, pad] : pads_) SDL_GameControllerClose(pad);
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
    // meanwhile, and a key or the end of the run cuts the wait short.
    while (clockNow() < to - lead() && !ending()) {
      feedSound(std::min(to, clockNow() + lead()));
      if (pollEvents(m)) break;
      SDL_Delay(1);
    }
  }

 protected:
  pc::Nanos passFrameTime(pc::Machine& m) override {
    // The video memory takes one page per refresh (or per --speed): the
    // page shows from the next line of a grid a refresh apart, whose first
    // line is a refresh after the first flip, as on the headless clock. So
    // pages show whole refreshes apart however the host's clock ran, and a
    // recording's frames are stamped on that grid. A slow speed makes a
    // refresh a long time: the machine goes there in steps of the sound's
    // lead, each one heard before the next, so the loudspeaker (whose
    // count of samples played is the clock) is never handed more than it
    // can hold, and the window stays live meanwhile.
    pc::Nanos shown = m.now();
    if (flipInterval_ > 0) {
      const pc::Nanos line = nextRetrace(m.now());
      while (m.now() < line && !ending()) {
        m.advanceTo(speaker_ != nullptr ? std::min(line, std::max(m.now(), clockNow()) + lead()) : line);
        feedSound(m.now());
        waitForClock(m);
      }
      // A run that is ending shows its page at once, off the grid.
      if (m.now() >= line) shown = lastRetrace_ = line;
    }
    // A machine that fell behind the clock catches up, so the music keeps
    // its tempo; one that is ahead waits for it.
    const pc::Nanos clock = clockNow();
    if (clock > m.now()) m.advanceTo(std::min(clock, m.now() + 250 * kMs));
    if (speaker_ != nullptr && speaker_->waiting() < pc::AdlibCard::samplesBefore(5 * kMs))
      m.advanceTo(m.now() + lead() / 2);   // keep the stream fed
    feedSound(m.now());
    if (flipInterval_ > 0) waitForClock(m);
    if (speaker_ != nullptr) {
      // How far the machine runs ahead of the loudspeaker: the delay from
      // a register write to its sound.
      const double ahead = static_cast<double>(m.now() - clockNow()) / 1e6;
      leadSum_ += ahead;
      leadMax_ = std::max(leadMax_, ahead);
      ++leadCount_;
    }
    return shown;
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
                 "write-to-speaker delay mean %.1f ms, max %.1f ms (plus the device buffer); "
                 "level rms %.0f, peak %d\n",
                 played, wall, static_cast<double>(m.now()) / 1e9, leadSum_ / leadCount_, leadMax_, speaker_->rms(),
                 speaker_->peak());
  }

  int volume() const { return volume_; }
  bool muted() const { return muted_; }
  bool soundChanged() const { return soundChanged_; }
  bool fullscreenChanged() const { return fullscreenChanged_; }
  pc::Nanos pacedPeriod() const override { return flipInterval_ > 0 ? flipInterval_ : pc::Vga::kFramePeriod; }

 private:
  pc::Nanos lead() const { return speaker_ != nullptr ? 25 * kMs : 0; }

  // The first line of the refresh grid that is not before `now` and comes
  // after the page shown last.
  pc::Nanos nextRetrace(pc::Nanos now) const {
    if (lastRetrace_ < 0) return now + flipInterval_;
    const pc::Nanos next = lastRetrace_ + flipInterval_;
    return now <= next ? next : next + (now - next + flipInterval_ - 1) / flipInterval_ * flipInterval_;
  }

  // The run is to end (the window closed, a signal, an output failed): no
  // more waiting for the clock, so the shutdown comes at once.
  bool ending() const { return closeRequested_ || stopRequested(); }

  // Waits until the clock is at most the sound's lead behind the machine,
  // reading the host's events meanwhile.
  void waitForClock(pc::Machine& m) {
    while (m.now() - clockNow() > lead() && !ending()) {
      pollEvents(m);
      SDL_Delay(1);
    }
  }

  pc::Nanos clockNow() const {
    if (speaker_ != nullptr) return pc::AdlibCard::sampleTime(speaker_->played());
    const Uint64 ticks = SDL_GetPerformanceCounter() - realBase_;
    return static_cast<pc::Nanos>(static_cast<double>(ticks) * 1e9 /
                                  static_cast<double>(SDL_GetPerformanceFrequency()));
  }

  void feedSound(pc::Nanos upTo) {
    if (!rig_.hasSound()) return;
    rig_.renderSound(upTo);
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
        say(muted_ ? "sound off (Ctrl+F10 turns it on)" : "sound on", "sound");
        soundChanged_ = true;
        break;
      case HostAction::VolumeDown:
      case HostAction::VolumeUp:
        // a change of volume is said once, not kept in the title; muted
        // sound stays muted until the user turns it on
        volume_ = std::clamp(volume_ + (action == HostAction::VolumeUp ? 10 : -10), 0, 100);
        say("volume " + std::to_string(volume_) + "%" + (muted_ ? " (the sound is off: Ctrl+F10 turns it on)" : ""),
            "sound");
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
            input_.releaseAll();
            return input_.hasPending();
          case SDL_WINDOWEVENT_FOCUS_GAINED:
          case SDL_WINDOWEVENT_ENTER: window_.showPointer(false); break;
          default: break;
        }
        return false;
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        const InputOutcome o = input_.key(static_cast<unsigned>(e.key.keysym.scancode), e.type == SDL_KEYDOWN,
                                          e.key.repeat != 0, modsOf(e.key.keysym.mod));
        if (o.action) act(*o.action, m);
        return input_.hasPending();
      }
      // Controllers come and go at any time (SDL's database of controllers
      // maps each to the standard layout); one that goes lets go of what it
      // held, and nothing else changes.
      case SDL_CONTROLLERDEVICEADDED:
        if (SDL_GameController* pad = SDL_GameControllerOpen(e.cdevice.which)) {
          const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
          if (pads_.count(id) != 0) SDL_GameControllerClose(pad);   // already open
          else pads_[id] = pad;
        }
        return false;
      case SDL_CONTROLLERDEVICEREMOVED:
        if (const auto it = pads_.find(e.cdevice.which); it != pads_.end()) {
          SDL_GameControllerClose(it->second);
          pads_.erase(it);
        }
        input_.padRemoved(e.cdevice.which);
        return input_.hasPending();
      case SDL_CONTROLLERBUTTONDOWN:
      case SDL_CONTROLLERBUTTONUP:
        if (const InputOutcome o =
                input_.padButton(e.cbutton.which, padButtonOf(e.cbutton.button), e.type == SDL_CONTROLLERBUTTONDOWN);
            o.action)
          act(*o.action, m);
        return input_.hasPending();
      case SDL_CONTROLLERAXISMOTION:
        if (const auto axis = padAxisOf(e.caxis.axis))
          input_.padAxis(e.caxis.which, *axis, std::max(-1.0, e.caxis.value / 32767.0));
        return input_.hasPending();
      default: return false;
    }
  }

  // Reads the host's events; returns true when a key for the program came.
  bool pollEvents(pc::Machine& m) {
    bool keys = false;
    SDL_Event e;
    while (SDL_PollEvent(&e)) keys = handle(e, m) || keys;
    if (window_.noticesDue()) window_.present();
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
      if (window_.noticesDue()) window_.present();
    }
    paused_ = false;
    updateTitle();
    if (speaker_ != nullptr) speaker_->pause(false);
    realBase_ += SDL_GetPerformanceCounter() - start;   // the wall clock skips the pause
  }

  void deliverPending(pc::Machine& m, bool atHalt) {
    // Held keys repeat at the rate the program's machine has set.
    input_.setTypematic(m.bios().typematicDelay, m.bios().typematicRate);
    if (closeRequested_) input_.releaseAll();
    input_.take(m.now(), pending_);
    if (closeRequested_) {
      // Closing the window ends the program through its own shutdown.
      pending_.push_back(0x01);
      pending_.push_back(0x81);
    }
    if (pending_.empty()) return;
    const KeyLine line{flips_, pending_, std::nullopt};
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
      if (error.empty()) say("recording saved as " + path + " (" + std::to_string(frames) + " frames)");
      else say("recording stopped: " + error);
      return;
    }
    const std::string dir = recordingDir();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const std::string path = nextRecordingPath(dir, "mp4");
    if (const std::string error = rig_.startVideo(path, videoSize_); !error.empty()) {
      say("not recording: " + error);
      return;
    }
    updateTitle();
    say("recording to " + path + " (Ctrl+F11 stops)");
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
    if (error.empty()) say("screenshot saved as " + path);
    else say("screenshot not saved: " + error);
  }

  // What the window's shortcuts did: a console line, and a notice over the
  // picture for a user who started the program from a menu.
  void say(const std::string& text, const std::string& kind = {}) {
    std::fprintf(stderr, "walk13: %s\n", text.c_str());
    window_.notice(text, kind);
  }

  Window& window_;
  Speaker* speaker_;
  MachineRig& rig_;
  VideoSize videoSize_;
  pc::Nanos flipInterval_ = 0;
  pc::Nanos lastRetrace_ = -1;   // the grid line the newest page showed from; -1: none yet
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
  InputLayer input_{windowInput()};
  std::map<SDL_JoystickID, SDL_GameController*> pads_;
  std::vector<std::uint8_t> pending_;
};

// No display: SDL would pick its invisible offscreen or dummy driver and
// run where nobody can see it.
bool invisibleDriver(const char* name) {
  return name == nullptr || SDL_strcasecmp(name, "offscreen") == 0 || SDL_strcasecmp(name, "dummy") == 0;
}

constexpr const char* kNoDisplay =
    "no display: use --headless (with --frames N or --keys FILE) to run without a window";

class WindowRunHost : public Host {
 public:
  // A page a refresh, or --speed's pace; none at --speed max.
  pc::Nanos refreshPeriod() const override {
    const double speed = options_.speed ? *options_.speed : config_.config.speed;
    return speed > 0 ? static_cast<pc::Nanos>(1e9 / speed) : 0;
  }

  ~WindowRunHost() override {
    speaker_.reset();
    window_.reset();
    if (sdl_) SDL_Quit();
  }

  std::string open(const LaunchOptions& options) override {
    options_ = options;
    const char* forced = std::getenv("SDL_VIDEODRIVER");
    const bool driverForced = forced != nullptr && *forced != '\0';
    const auto set = [](const char* name) { return std::getenv(name) != nullptr && *std::getenv(name) != '\0'; };
    if (!driverForced && !set("DISPLAY") && !set("WAYLAND_DISPLAY")) return kNoDisplay;
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return kNoDisplay;
    // Controllers are a help, not a need: without the subsystem the window
    // still plays from the keyboard.
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
    sdl_ = true;
    if (!driverForced && invisibleDriver(SDL_GetCurrentVideoDriver())) return kNoDisplay;
    window_ = std::make_unique<Window>();
    config_ = loadConfig(options);
    const WindowPlan plan = planWindow(options, config_.config);
    if (!window_->open(plan)) return std::string("cannot open a window: ") + SDL_GetError();
    // said on the console already, and now in the window too
    for (const std::string& notice : {config_.notice, plan.notice})
      if (!notice.empty()) window_->notice(notice);
    return {};
  }

  void completeOptions(LaunchOptions& options) const override {
    if (options.music.empty()) options.music = config_.config.music;
    if (options.soundFont.empty()) options.soundFont = config_.config.soundFont;
  }

  std::unique_ptr<SessionHost> start(SessionSettings settings, MachineRig& rig) override {
    if (!options_.noSound && rig.hasSound()) {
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
        window_->notice("no audio device; running without sound");
        speaker_.reset();
      }
    }
    if (speaker_ != nullptr) rig.addSpeaker();
    // The machine waits for the encoder rather than lose a frame; the music
    // then stutters, so the user is told once per recording.
    rig.video().onFallingBehind = [window = window_.get()] {
      std::fprintf(stderr, "walk13: the video encoder cannot keep up; the program waits for it\n");
      window->notice("the video encoder cannot keep up; the program waits for it");
    };
    auto hooks = std::make_unique<WindowHost>(std::move(settings), *window_, speaker_.get(), rig, refreshPeriod(),
                                              options_.videoSize, config_.config.volume, !config_.config.sound,
                                              config_.config.keys);
    hooks_ = hooks.get();
    return hooks;
  }

  void stop(MachineRig& rig) override {
    WindowHost& windowHooks = *hooks_;
    windowHooks.reportAudio(rig.machine());
    windowHooks.finishRecording();
    window_->rememberGeometry();   // where the user last moved it
    WindowChoices choices;
    choices.volume = windowHooks.volume();
    choices.muted = windowHooks.muted();
    choices.soundChanged = windowHooks.soundChanged();
    choices.fullscreenChanged = windowHooks.fullscreenChanged();
    choices.fullscreenAtEnd = window_->fullscreen();
    saveConfig(config_, options_, *window_, choices);
  }

 private:
  LaunchOptions options_;
  ConfigUse config_;
  bool sdl_ = false;
  std::unique_ptr<Window> window_;
  std::unique_ptr<Speaker> speaker_;
  WindowHost* hooks_ = nullptr;   // made by start, owned by the run
};

}   // namespace

std::unique_ptr<Host> makeWindowHost() { return std::make_unique<WindowRunHost>(); }

}   // namespace host
