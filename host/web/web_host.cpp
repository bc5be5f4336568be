// The web host: the visible VGA page on a <canvas>, the browser's keyboard,
// gamepads and the page's on-screen controls through the input layer, the
// AdLib card through Web Audio, and machine time kept in step with the
// page's clock. The program's frame loop waits inside
// platform calls; the host gives the browser its turn at a page flip and
// while the program halts (the only two places that yield, so only the
// calls on the way to them carry the cost of suspending).
#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/main_program.h"
#include "formats/midi_stream.h"
#include "formats/png_io.h"
#include "formats/sha256.h"
#include "host/input/input_layer.h"
#include "host/machine_setup.h"
#include "host/options.h"
#include "host/run.h"
#include "host/session_host.h"
#include "platform/adlib_card.h"

// ---- the page's side (host/web/walk13-page.js defines what these call)

// Gives the browser its turn: until the next animation frame (0), or only
// for the events already waiting (1).
EM_ASYNC_JS(void, web_yield, (int mode), { await Module.walk13Host.yield(mode); });
EM_JS(void, web_present, (const void* rgba), { Module.walk13Host.present(rgba); });
EM_JS(void, web_post_sound, (const float* samples, int count), { Module.walk13Host.sound(samples, count); });
EM_JS(void, web_flipped, (double flips), { Module.walk13Host.flipped(flips); });
EM_JS(void, web_paused, (int paused), { Module.walk13Host.paused(paused); });
EM_JS(void, web_ended, (int status), { Module.walk13Host.ended(status); });
// One whole MIDI message for the page's Web MIDI output.
EM_JS(void, web_midi, (const std::uint8_t* bytes, int count), { Module.walk13Host.midi(bytes, count); });

namespace host {
namespace {

constexpr int kPagePixels = 320 * 200;
constexpr pc::Nanos kMs = 1000000;
// After a stall (a busy page, a tab in the background) the machine catches
// up at most this much time at once; the rest is lost, as in a pause.
constexpr pc::Nanos kMaxCatchUp = 4 * kMs * 1000 / 70;
// Resampled sound held back for the browser's next turn, at most (about a
// quarter of a second): more goes at once.
constexpr std::size_t kMaxUnposted = 12000;

double pageClockMs() { return emscripten_get_now(); }

// Linear interpolation from the card's 49,716 Hz to the audio context's
// rate, as floats in -1..1.
class Resampler {
 public:
  void setRate(double outRate) { step_ = pc::Ym3812::kSampleRate / outRate; }
  // Appends the samples for `in` to `out`.
  void run(const std::vector<std::int16_t>& in, std::vector<float>& out) {
    // At most this many: one per step from pos_ on, each input sample
    // moving the position one on.
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(static_cast<double>(in.size()) / step_) + 2);
    float* o = out.data() + at;
    double pos = pos_;
    float prev = prev_;
    for (std::int16_t s : in) {
      const float next = static_cast<float>(s) / 32768.0f;
      while (pos < 1.0) {
        *o++ = prev + (next - prev) * static_cast<float>(pos);
        pos += step_;
      }
      pos -= 1.0;
      prev = next;
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
    pos_ = pos;
    prev_ = prev;
  }

 private:
  double step_ = 1.0;
  double pos_ = 0.0;
  float prev_ = 0.0f;
};

// What the page's own commands are, and the browser's keys it leaves alone.
InputOptions pageInput() {
  return {{HostAction::ToggleFullscreen, HostAction::Screenshot, HostAction::Pause, HostAction::Mute}, true};
}

// The user's own keys, kept by the page and given before the run starts.
KeyBindings g_bindings;
// Whether the card's samples are hashed as they come (--hash-sound): at
// about an eighth of a frame's time, only when asked for.
bool g_hashSound = false;

class WebHost : public SessionHost {
 public:
  WebHost(SessionSettings settings, pc::AdlibCard* card, std::vector<std::int16_t>* speaker, double flipsPerSecond,
          std::uint64_t pauseAt)
      : SessionHost(std::move(settings)), card_(card), speaker_(speaker), pauseAt_(pauseAt) {
    flipInterval_ = flipsPerSecond > 0 ? static_cast<pc::Nanos>(1e9 / flipsPerSecond) : 0;
    clockBaseMs_ = pageClockMs();
    rgba_.assign(kPagePixels, 0xFF000000u);
    input_.setBindings(g_bindings);
  }

  void afterFlip(pc::Machine& m) override {
    SessionHost::afterFlip(m);
    if (flipInterval_ == 0 && pageClockMs() - lastYieldMs_ >= 16.0) {
      // No pacing: the browser still gets its turn about every 16 ms.
      present(m);
      giveTurn(1);
    }
    deliverPending(m, false);
  }

  void beforeIdle(pc::Machine& m) override {
    SessionHost::beforeIdle(m);
    deliverPending(m, true);
  }

  void beforeTimeJump(pc::Machine& m, pc::Nanos to) override {
    // A halt: the program waits for its next interrupt. Paced, the page's
    // clock has to reach it; a key cuts the wait short. Without pacing time
    // jumps, but a program that waits for a key still lets the page run.
    holdWhilePaused(m);
    if (flipInterval_ == 0) {
      if (pageClockMs() - lastYieldMs_ >= 16.0) {
        present(m);
        giveTurn(1);
      }
      return;
    }
    // After a stall the halt, too, catches up only a few frames' time.
    if (clockNow() > to + kMaxCatchUp) clockBaseMs_ += static_cast<double>(clockNow() - to - kMaxCatchUp) / 1e6;
    while (clockNow() < to && !input_.hasPending()) {
      feedSound(m.now());
      present(m);
      giveTurn(0);
      holdWhilePaused(m);
    }
  }

  // ---- what the page asks for
  InputLayer& input() { return input_; }
  void togglePause() { setPaused(!machinePaused_ && !pausedAtFlip_); }
  void startSound(double rate) {
    resampler_.setRate(rate);
    soundOn_ = true;
  }
  // A pause asked for takes hold at the next flip or halt; the page hears
  // of it only then (holdWhilePaused), so that once it says "paused" no
  // flip follows until it resumes. Letting go takes effect at once.
  void setPaused(bool paused) {
    machinePaused_ = paused;
    if (!paused) pausedAtFlip_ = false;
    web_paused(stopped() ? 1 : 0);
  }
  void resume() { setPaused(false); }
  std::string screenshot(pc::Machine& m, const std::string& path) {
    // A mode-13h pixel is 1.2 times taller than wide: 6 pixels per unit
    // across, 5 down.
    return writeIndexedPng(path, pageImage(m.vga().memory(), m.vga().dac().data()), PngWriteOptions{6, 5});
  }
  std::uint64_t flipCount() const { return flips_; }
  bool paused() const { return machinePaused_ || pausedAtFlip_; }
  // The machine stands still: paused and waiting in holdWhilePaused.
  bool stopped() const { return holding_ && paused(); }
  const std::vector<double>& flipTimes() const { return flipTimes_; }
  // The count of the card's samples made for the page so far, and with
  // --hash-sound their hash.
  std::uint64_t cardSamples() const { return cardSamples_; }
  const formats::Sha256& cardSound() const { return cardSound_; }
  pc::Nanos pacedPeriod() const override { return flipInterval_ > 0 ? flipInterval_ : pc::Vga::kFramePeriod; }

 protected:
  pc::Nanos passFrameTime(pc::Machine& m) override {
    web_flipped(static_cast<double>(flips_));
    if (flips_ == 1 || flips_ % 100 == 0) flipTimes_.push_back(pageClockMs());
    if (flips_ == pauseAt_) pausedAtFlip_ = true;
    holdWhilePaused(m);
    if (flipInterval_ == 0) {
      m.advance(1000 * kMs / 70);   // no pacing: a frame takes its nominal time
      feedSound(m.now());
      return m.now();
    }
    // The video memory takes at most one page per refresh.
    m.advanceTo(std::max(m.now(), lastFlip_ + flipInterval_));
    lastFlip_ = m.now();
    // A machine that fell behind the page catches up, so the music keeps
    // its tempo, but only by a few frames; one that is ahead waits.
    pc::Nanos clock = clockNow();
    if (clock > m.now() + kMaxCatchUp) {
      clockBaseMs_ += static_cast<double>(clock - m.now() - kMaxCatchUp) / 1e6;
      clock = clockNow();
    }
    if (clock > m.now()) m.advanceTo(clock);
    feedSound(m.now());
    while (m.now() > clockNow()) {
      present(m);
      giveTurn(0);
    }
    return m.now();
  }

 private:
  // Nothing advances while the machine is paused: the picture stays, the
  // sound stops, and the clock starts again from where it stood.
  void holdWhilePaused(pc::Machine& m) {
    if (!paused()) return;
    present(m);
    holding_ = true;
    web_paused(1);
    while (paused()) giveTurn(0);
    holding_ = false;
    clockBaseMs_ = pageClockMs() - static_cast<double>(m.now()) / 1e6;
  }

  pc::Nanos clockNow() const { return static_cast<pc::Nanos>((pageClockMs() - clockBaseMs_) * 1e6); }

  void giveTurn(int mode) {
    postSound();
    web_yield(mode);
    lastYieldMs_ = pageClockMs();
  }

  // The visible page through the DAC into the RGBA buffer the canvas shows.
  void present(pc::Machine& m) {
    if (presentedFlip_ == flips_ && flips_ != 0 && !dacChangedSince(m)) return;
    const std::uint8_t* dac = m.vga().dac().data();
    std::uint32_t lut[256];
    for (int n = 0; n < 256; ++n)
      lut[n] = 0xFF000000u | (std::uint32_t{dacTo8(dac[n * 3 + 2])} << 16) |
               (std::uint32_t{dacTo8(dac[n * 3 + 1])} << 8) | dacTo8(dac[n * 3]);
    const std::uint8_t* page = m.vga().memory();
    for (int i = 0; i < kPagePixels; ++i) rgba_[i] = lut[page[i]];
    std::memcpy(lastDac_, dac, sizeof lastDac_);
    presentedFlip_ = flips_;
    web_present(rgba_.data());
  }
  bool dacChangedSince(pc::Machine& m) const {
    return std::memcmp(lastDac_, m.vga().dac().data(), sizeof lastDac_) != 0;
  }

  void feedSound(pc::Nanos upTo) {
    if (card_ == nullptr) return;
    card_->renderUntil(upTo);
    // Heard or not, each sample is counted, and hashed as the bytes a WAV
    // file holds (16-bit little-endian, as WebAssembly keeps them).
    cardSamples_ += speaker_->size();
    if (g_hashSound) cardSound_.update(speaker_->data(), speaker_->size() * sizeof(std::int16_t));
    if (soundOn_ && !paused()) {
      resampler_.run(*speaker_, resampled_);
      // The sound goes to the speaker whenever the browser gets its turn:
      // paced, that is right after every frame and halt; unpaced, about
      // every 16 ms, rather than after each of the many frames between.
      if (resampled_.size() >= kMaxUnposted) postSound();
    }
    speaker_->clear();
  }
  void postSound() {
    if (!resampled_.empty()) web_post_sound(resampled_.data(), static_cast<int>(resampled_.size()));
    resampled_.clear();
  }

  void deliverPending(pc::Machine& m, bool atHalt) {
    // Held keys repeat at the rate the program's machine has set.
    input_.setTypematic(m.bios().typematicDelay, m.bios().typematicRate);
    input_.take(m.now(), pending_);
    if (pending_.empty()) return;
    const KeyLine line{flips_, pending_, std::nullopt};
    pending_.clear();
    deliver(m, line, atHalt);
  }

  pc::AdlibCard* card_;
  std::vector<std::int16_t>* speaker_;   // the rig's samples for the page's sound
  std::uint64_t pauseAt_;
  pc::Nanos flipInterval_ = 0;
  pc::Nanos lastFlip_ = 0;
  double clockBaseMs_ = 0;
  double lastYieldMs_ = 0;
  bool machinePaused_ = false;
  bool pausedAtFlip_ = false;
  bool holding_ = false;
  bool soundOn_ = false;
  std::uint64_t presentedFlip_ = 0;
  std::uint8_t lastDac_[768] = {};
  std::vector<std::uint32_t> rgba_;
  InputLayer input_{pageInput()};
  std::vector<std::uint8_t> pending_;
  std::vector<float> resampled_;
  std::vector<double> flipTimes_;
  std::uint64_t cardSamples_ = 0;
  formats::Sha256 cardSound_;
  Resampler resampler_;
};

WebHost* g_host = nullptr;
MachineRig* g_rig = nullptr;
std::string g_text;   // the last string handed to the page

// Every byte sent to the keyboard goes, line by line, to this file of the
// page's own file system, which "Save keys" hands to the user.
constexpr const char* kRecordingFile = "/recorded.keys";

class WebRunHost : public Host {
 public:
  WebRunHost(double flipsPerSecond, std::uint64_t pauseAt, bool sound)
      : flipsPerSecond_(flipsPerSecond), pauseAt_(pauseAt), sound_(sound) {}
  std::unique_ptr<SessionHost> start(SessionSettings settings, MachineRig& rig) override {
    // The page plays the card once the user lets it (walk13_start_sound).
    if (sound_ && rig.hasSound()) rig.addSpeaker();
    // The MIDI interface's bytes go, a whole message at a time, to the Web
    // MIDI output the page picked; a byte that belongs to no message goes
    // only when it is a real-time one (an output takes nothing else alone).
    if (rig.midiPort() != nullptr) rig.addMidiSink([this](pc::Nanos, std::uint8_t byte) { midiStream_.put(byte); });
    auto hooks =
        std::make_unique<WebHost>(std::move(settings), rig.card(), &rig.speakerSamples(), flipsPerSecond_, pauseAt_);
    g_host = hooks.get();
    g_rig = &rig;
    return hooks;
  }
  void stop(MachineRig&) override {
    g_host = nullptr;
    g_rig = nullptr;
  }

 private:
  double flipsPerSecond_;
  std::uint64_t pauseAt_;
  bool sound_;
  formats::MidiStream midiStream_{[](formats::MidiStream::Kind kind, const std::uint8_t* bytes, std::size_t count) {
    if (kind != formats::MidiStream::Kind::Other || bytes[0] >= 0xF8) web_midi(bytes, static_cast<int>(count));
  }};
};

}   // namespace
}   // namespace host

extern "C" {

// The page hands its raw events over and carries out what comes back.
//
// A key of the browser's keyboard by KeyboardEvent.code, with its repeat
// flag and the modifiers held (1 Ctrl, 2 Alt, 4 Meta). Returns -1 for a
// key the browser keeps (the page lets its default happen), 0 for one the
// program took, or 1 + a page command: 1 fullscreen, 2 screenshot, 5 mute
// (the pause of the machine is carried out here).
EMSCRIPTEN_KEEPALIVE int walk13_key(const char* code, int down, int repeat, int mods) {
  if (host::g_host == nullptr) return -1;
  const host::InputOutcome o =
      host::g_host->input().key(host::usageForCode(code), down != 0, repeat != 0, static_cast<unsigned>(mods));
  if (o.leftToSystem) return -1;
  if (!o.action) return 0;
  if (*o.action == host::HostAction::Pause) {
    host::g_host->togglePause();
    return 0;
  }
  return 1 + static_cast<int>(*o.action);
}
// A gamepad's button (its index in the standard mapping, pressed or not,
// and its value: the triggers are buttons 6 and 7) or axis (0 to 3).
// Returns as walk13_key does.
EMSCRIPTEN_KEEPALIVE int walk13_pad_button(int pad, int index, int pressed, double value) {
  if (host::g_host == nullptr) return 0;
  using B = host::PadButton;
  constexpr B kButtons[] = {B::South,  B::East,     B::West,     B::North,     B::LeftShoulder, B::RightShoulder,
                            B::Guide,  B::Guide,    B::Back,     B::Start,     B::LeftStick,    B::RightStick,
                            B::DpadUp, B::DpadDown, B::DpadLeft, B::DpadRight, B::Guide};
  host::InputLayer& input = host::g_host->input();
  host::InputOutcome o;
  if (index == 6 || index == 7)
    o = input.padAxis(pad, index == 6 ? host::PadAxis::LeftTrigger : host::PadAxis::RightTrigger, value);
  else if (index >= 0 && index < static_cast<int>(std::size(kButtons)))
    o = input.padButton(pad, kButtons[index], pressed != 0);
  if (o.action == host::HostAction::Pause) host::g_host->togglePause();
  return 0;
}
EMSCRIPTEN_KEEPALIVE void walk13_pad_axis(int pad, int index, double value) {
  constexpr host::PadAxis kAxes[] = {host::PadAxis::LeftX, host::PadAxis::LeftY, host::PadAxis::RightX,
                                     host::PadAxis::RightY};
  if (host::g_host != nullptr && index >= 0 && index < 4) host::g_host->input().padAxis(pad, kAxes[index], value);
}
EMSCRIPTEN_KEEPALIVE void walk13_pad_gone(int pad) {
  if (host::g_host != nullptr) host::g_host->input().padRemoved(pad);
}
// An on-screen control (its data-key, a KeyboardEvent.code) held or let go.
EMSCRIPTEN_KEEPALIVE void walk13_control(const char* code, int down) {
  if (host::g_host != nullptr) host::g_host->input().control(host::usageForCode(code), down != 0);
}
// The page lost the focus: every key held is let go.
EMSCRIPTEN_KEEPALIVE void walk13_release_all() {
  if (host::g_host != nullptr) host::g_host->input().releaseAll();
}
// The user's own keys, as the settings file's [keys] section writes them:
// walk13_set_bindings takes such text (empty: none) and returns an empty
// string or why it was refused; walk13_bind gives one command one key (by
// KeyboardEvent.code; an empty code takes its keys back); walk13_bindings
// is the text to keep.
EMSCRIPTEN_KEEPALIVE const char* walk13_set_bindings(const char* text) {
  host::KeyBindings b;
  host::g_text = b.parse(text);
  if (host::g_text.empty()) {
    host::g_bindings = b;
    if (host::g_host != nullptr) host::g_host->input().setBindings(b);
  }
  return host::g_text.c_str();
}
EMSCRIPTEN_KEEPALIVE const char* walk13_bind(const char* command, const char* code) {
  host::KeyBindings b = host::g_bindings;
  if (*code == '\0') {
    if (const host::ActionInfo* a = host::findAction(command)) b.unbind(a->action);
    host::g_text.clear();
  } else {
    host::g_text = b.bind(command, code);
  }
  if (host::g_text.empty()) {
    host::g_bindings = b;
    if (host::g_host != nullptr) host::g_host->input().setBindings(b);
  }
  return host::g_text.c_str();
}
EMSCRIPTEN_KEEPALIVE const char* walk13_bindings() {
  host::g_text = host::g_bindings.format();
  return host::g_text.c_str();
}
// The keys in force, for the page's key panel: one line per command,
// "name<TAB>what<TAB>key names, comma-separated", then one per control of
// a gamepad, "pad<TAB>control<TAB>key<TAB>what".
EMSCRIPTEN_KEEPALIVE const char* walk13_keys_table() {
  std::string out;
  for (const host::ActionInfo& a : host::kActions) {
    std::string keys;
    for (unsigned usage : host::g_bindings.keysFor(a.action))
      keys += (keys.empty() ? "" : ", ") + std::string(host::keyName(usage));
    out += std::string(a.name) + "\t" + a.what + "\t" + keys + "\n";
  }
  for (const host::PadRow& row : host::kPadMapping) {
    const bool command = row.does != host::PadRow::Does::pause;
    out += std::string("pad\t") + row.control + "\t" +
           (command ? std::string(host::keyName(host::actionInfo(row.action).usage)) : "Pause") + "\t" +
           (command ? host::actionInfo(row.action).what : "pause the whole machine") + "\n";
  }
  host::g_text = out;
  return host::g_text.c_str();
}
EMSCRIPTEN_KEEPALIVE void walk13_start_sound(double rate) {
  if (host::g_host != nullptr) host::g_host->startSound(rate);
}
EMSCRIPTEN_KEEPALIVE void walk13_set_paused(int paused) {
  if (host::g_host != nullptr) host::g_host->setPaused(paused != 0);
}
EMSCRIPTEN_KEEPALIVE void walk13_resume() {
  if (host::g_host != nullptr) host::g_host->resume();
}
// Whether a pause is asked for (it may not have taken hold yet).
EMSCRIPTEN_KEEPALIVE int walk13_pause_wanted() { return host::g_host != nullptr && host::g_host->paused() ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE double walk13_flips() {
  return host::g_host != nullptr ? static_cast<double>(host::g_host->flipCount()) : 0.0;
}
EMSCRIPTEN_KEEPALIVE const std::uint8_t* walk13_page() {
  return host::g_rig != nullptr ? host::g_rig->machine().vga().memory() : nullptr;
}
EMSCRIPTEN_KEEPALIVE const std::uint8_t* walk13_dac() {
  return host::g_rig != nullptr ? host::g_rig->machine().vga().dac().data() : nullptr;
}
// Writes the screenshot to `path` in the page's file system; returns an
// empty string or the reason it failed.
EMSCRIPTEN_KEEPALIVE const char* walk13_screenshot(const char* path) {
  host::g_text = host::g_host != nullptr ? host::g_host->screenshot(host::g_rig->machine(), path) : "not running";
  return host::g_text.c_str();
}
EMSCRIPTEN_KEEPALIVE const char* walk13_recording() {
  std::string text;
  if (std::FILE* f = std::fopen(host::kRecordingFile, "rb"); f != nullptr) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    std::fclose(f);
  }
  host::g_text = text;
  return host::g_text.c_str();
}
// The card's own samples (49,716 a second, before the page resamples them
// for the browser) made so far: "COUNT SHA256", the hash over the samples
// as a WAV file holds them, or "COUNT -" without --hash-sound.
EMSCRIPTEN_KEEPALIVE const char* walk13_card_sound() {
  host::g_text.clear();
  if (host::g_host != nullptr)
    host::g_text =
        std::to_string(host::g_host->cardSamples()) + " " + (host::g_hashSound ? host::g_host->cardSound().hex() : "-");
  return host::g_text.c_str();
}
// The page clock (ms) at the first flip and at every hundredth.
EMSCRIPTEN_KEEPALIVE int walk13_flip_time_count() {
  return host::g_host != nullptr ? static_cast<int>(host::g_host->flipTimes().size()) : 0;
}
EMSCRIPTEN_KEEPALIVE double walk13_flip_time(int i) {
  if (host::g_host == nullptr || i < 0 || i >= walk13_flip_time_count()) return 0.0;
  return host::g_host->flipTimes()[static_cast<std::size_t>(i)];
}

}   // extern "C"

// The page passes its URL parameters as options: the launcher's --keys,
// --speed, --no-sound, --music and --data, --pause-at N and --hash-sound. The run is the one run
// path of every host, with the web host's clock, picture, sound and keys.
int main(int argc, char** argv) {
  std::vector<char*> args;
  std::uint64_t pauseAt = 0;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--pause-at") == 0 && i + 1 < argc) {
      pauseAt = std::strtoull(argv[++i], nullptr, 10);
      continue;
    }
    if (std::strcmp(argv[i], "--hash-sound") == 0) {
      host::g_hashSound = true;
      continue;
    }
    args.push_back(argv[i]);
  }
  host::LaunchOptions options;
  if (const std::string error = host::parseLaunchOptions(static_cast<int>(args.size()), args.data(), options);
      !error.empty()) {
    std::fprintf(stderr, "walk13: %s\n", error.c_str());
    web_ended(2);
    return 2;
  }
  if (options.recordKeys.empty()) options.recordKeys = host::kRecordingFile;
  // The page has no synthesizer of its own: with the MIDI interface chosen,
  // the page's Web MIDI output plays.
  options.noSynth = true;
  host::WebRunHost webHost(options.speed ? *options.speed : 70.0, pauseAt, !options.noSound);
  const int status = host::runOnce(options, options.dataDir.empty() ? "/data" : options.dataDir, webHost);
  web_ended(status);
  return status;
}
