#include "host/libretro/core_run.h"

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/libretro/built_in_data.h"
#include "host/run.h"

namespace host::libretro {

namespace {
// The program's stack: its frame loop and what it calls, with room to spare
// for the sanitizers' larger frames.
constexpr std::size_t kStackBytes = std::size_t{8} << 20;

}   // namespace

std::string newRecording(const std::string& dir, std::string& error) {
  error.clear();
  for (int n = 1; n <= 9999; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "/walk13-%04d.keys", n);
    const std::string path = dir + name;
    // made here, so that no other run takes the same name
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST) {
      error = path + ": " + std::strerror(errno);
      return {};
    }
  }
  error = dir + " already holds walk13-0001.keys to walk13-9999.keys";
  return {};
}

// The hooks of the core's run: headless machine time (each flip waits for
// the retrace, as a headless run's does), and the call to the frontend ending at each flip and after
// each frame period of a wait for a key.
class CoreRun::Hooks : public SessionHost {
 public:
  Hooks(SessionSettings settings, CoreRun& run) : SessionHost(std::move(settings)), run_(run) {}

  void afterFlip(pc::Machine& m) override {
    SessionHost::afterFlip(m);   // the frame's time passes; Esc when the run is ending
    waiting_ = false;
    run_.endCall(m, m.now(), false);
  }

  void beforeIdle(pc::Machine& m) override {
    SessionHost::beforeIdle(m);
    if (stopRequested()) return;
    if (!waiting_) {
      // The wait begins: the call ends here, so that the next call's key
      // comes at the very point where a headless run gives it.
      waiting_ = true;
      run_.endCall(m, m.now(), true);
      waitUntil_ = m.now() + kFramePeriod;
    } else if (m.nextEventTime() == pc::kNever) {
      // Nothing will ever be due: each halt is a call of its own.
      run_.endCall(m, m.now(), true);
    }
  }

  void beforeTimeJump(pc::Machine& m, pc::Nanos to) override {
    // A wait's halts pass machine time; each frame period of it is a call.
    // A key ends the halts of the wait: the program looks at it next.
    while (waiting_ && !stopRequested() && to > waitUntil_) {
      const bool keys = run_.endCall(m, waitUntil_, true);
      waitUntil_ += kFramePeriod;
      if (keys) break;
    }
  }

  bool stopping() const { return stopRequested(); }
  // The player's keys of a call, after a flip or while the program waits:
  // they go to the keyboard as a key script's line would, and into the
  // key recording with their machine time.
  void deliverKeys(pc::Machine& m, std::vector<std::uint8_t> bytes, bool atHalt) {
    deliver(m, KeyLine{flips(), std::move(bytes), std::nullopt}, atHalt);
  }
  pc::Nanos pacedPeriod() const override { return kFramePeriod; }

 protected:
  pc::Nanos passFrameTime(pc::Machine& machine) override { return waitForRetrace(machine, kFramePeriod); }

 private:
  CoreRun& run_;
  bool waiting_ = false;
  pc::Nanos waitUntil_ = 0;
};

class CoreRun::RunHost : public Host {
 public:
  explicit RunHost(CoreRun& run) : run_(run) {}

  std::unique_ptr<SessionHost> start(SessionSettings settings, MachineRig& rig) override {
    if (run_.settings_.dataDir.empty()) rig.machine().dos().memoryFolder = &builtInData();
    // The run ends when the frontend ends it, through the program's own
    // shutdown, as on the user's Esc.
    auto inner = std::move(settings.stop);
    settings.stop = [this, inner] { return run_.stopping_ || (inner && inner()); };
    if (rig.hasSound()) rig.addSpeaker();   // the frontend's sound
    // The MIDI bytes go out only while the music is heard (not while a
    // loaded state is replayed, nor with the music off).
    if (run_.settings_.midiOut && rig.midiPort() != nullptr)
      rig.addMidiSink([this](pc::Nanos t, std::uint8_t b) {
        if (run_.heard_) run_.settings_.midiOut(t, b);
      });
    auto hooks = std::make_unique<Hooks>(std::move(settings), run_);
    run_.rig_ = &rig;
    run_.hooks_ = hooks.get();
    run_.setHeard(run_.heard_);
    return hooks;
  }

  void stop(MachineRig&) override {
    if (run_.hooks_ != nullptr) run_.flips_ = run_.hooks_->flips();
    run_.rig_ = nullptr;
    run_.hooks_ = nullptr;
  }

  bool catchesStopSignals() const override { return false; }
  const KeyScript* keyScript() const override { return run_.settings_.script.get(); }
  std::string keyScriptName() const override {
    return run_.settings_.scriptName.empty() ? Host::keyScriptName() : run_.settings_.scriptName;
  }
  void say(const std::string& line) const override {
    if (run_.quiet_) return;
    if (run_.settings_.say) run_.settings_.say(line);
    else Host::say(line);
  }

 private:
  CoreRun& run_;
};

CoreRun::CoreRun(RunSettings settings) : settings_(std::move(settings)) {
  if (!settings_.recordDir.empty()) recording_ = newRecording(settings_.recordDir, recordingError_);
  coroutine_ = std::make_unique<Coroutine>([this] { body(); }, kStackBytes);
}

CoreRun::~CoreRun() {
  if (coroutine_ != nullptr && !coroutine_->finished() && calls_ > 0) {
    stopping_ = true;
    coroutine_->resume();
  }
}

void CoreRun::body() {
  LaunchOptions options;
  options.noFm = !settings_.card;
  options.dataDir = settings_.dataDir;
  if (settings_.midiOut) {
    options.music = "mpu";
    options.noSynth = true;   // the frontend's MIDI output plays
  }
  options.recordKeys = recording_;
  RunHost host(*this);
  status_ = runOnce(options, settings_.dataDir, host);
}

std::uint64_t CoreRun::flips() const { return hooks_ != nullptr ? hooks_->flips() : flips_; }

void CoreRun::setHeard(bool heard) {
  heard_ = heard;
  if (pc::AdlibCard* c = card(); c != nullptr) c->setHeard(heard);
}

bool CoreRun::replaying() const {
  if (ended() || settings_.script == nullptr) return false;
  // Before the first call the program has not started: the whole script
  // is to come.
  return hooks_ != nullptr ? !hooks_->scriptDone() : !settings_.script->lines.empty() && calls_ == 0;
}

bool CoreRun::step(const std::vector<std::uint8_t>& keyBytes) {
  if (ended()) return false;
  // During a replay the script's keys alone go to the keyboard: the run is
  // the recorded one.
  if (replaying()) keys_.clear();
  else keys_ = keyBytes;
  ++calls_;
  sound_.clear();
  coroutine_->resume();
  keys_.clear();
  return !ended();
}

bool CoreRun::endCall(pc::Machine& machine, pc::Nanos soundUntil, bool atHalt) {
  if (stopping_) return false;
  // The sound of the call: every sample due before its end, each once.
  const std::int64_t due = pc::AdlibCard::samplesBefore(soundUntil);
  pc::AdlibCard* c = card();
  std::vector<std::int16_t>& made = rig_->speakerSamples();
  rig_->renderSound(soundUntil);   // unheard, the chip's time passes all the same
  if (c != nullptr && heard_) sound_.insert(sound_.end(), made.begin(), made.end());
  else sound_.resize(sound_.size() + static_cast<std::size_t>(std::max<std::int64_t>(due - soundSamples_, 0)), 0);
  made.clear();
  soundSamples_ += static_cast<std::int64_t>(sound_.size());
  soundUntil_ = soundUntil;

  coroutine_->yield();

  // The next call: its keys go to the keyboard here.
  if (stopping_ || keys_.empty()) return false;
  std::vector<std::uint8_t> keys = std::move(keys_);
  keys_.clear();
  playerKeys_ = true;
  hooks_->deliverKeys(machine, std::move(keys), atHalt);
  return true;
}

}   // namespace host::libretro
