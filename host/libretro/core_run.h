// One run of the program for a libretro frontend, which calls the core once
// a frame. The run goes through the one run path of every host, on a stack
// of its own (see coroutine.h) that is left at each flip and taken up again
// at the next call:
//   - a call runs the program up to and including its next flip, which
//     passes one frame period of machine time as headless runs do, so call
//     N shows flip N of a headless run with the same keys;
//   - while the program waits for a key (the help page), a call spends one
//     frame period of machine time without a flip and shows the page as it
//     stands; the call in which the wait begins stops right there, so that
//     a key of the next call is taken where a headless run takes it;
//   - the keys of a call go to the keyboard where the program stands when
//     the call begins;
//   - a run with a key script replays it as a headless run does (each line
//     at its flip, or at its machine time when it has one; a wait for a key
//     answered by the script's line, at that line's time, while the calls
//     go on through the wait), and the keys of the calls are passed over
//     until its last line has gone: then the player's keys take over.
// The run is a function of the keys of each call alone: the same keys give
// the same frames, which is what a saved state replays (see core_state.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/key_script.h"
#include "host/libretro/coroutine.h"
#include "host/machine_setup.h"
#include "host/session_host.h"
#include "platform/adlib_card.h"
#include "platform/machine.h"

namespace host::libretro {

struct RunSettings {
  bool card = true;      // the AdLib card in its slot
  std::string dataDir;   // the data folder; empty: the built-in data
  // With a MIDI output (the frontend's): the music card is the MIDI
  // interface, and each of its bytes goes here with its machine time.
  std::function<void(pc::Nanos time, std::uint8_t byte)> midiOut;
  // A key script to replay from the start (none: the player's keys from
  // the first call on), and its name in messages.
  std::shared_ptr<const KeyScript> script;
  std::string scriptName;
  // Where the run's messages go, a line each (none: standard error).
  std::function<void(const std::string& line)> say;
  // A folder to record the run's keys in (empty: not recorded): a new
  // walk13-NNNN.keys for each run, which replays it from a fresh start.
  std::string recordDir;
};

// Makes the first walk13-NNNN.keys (from 0001) not yet in the folder and
// returns its path; on failure an empty string, and `error` says why.
std::string newRecording(const std::string& dir, std::string& error);

// A frame period of machine time: the VGA's 70 refreshes a second.
inline constexpr pc::Nanos kFramePeriod = 1000000000 / 70;

class CoreRun {
 public:
  explicit CoreRun(RunSettings settings);
  // Ends the program through its own shutdown (Esc at its next flip or
  // wait) and frees its stack.
  ~CoreRun();
  CoreRun(const CoreRun&) = delete;
  CoreRun& operator=(const CoreRun&) = delete;

  // One call of the frontend: the bytes go to the keyboard, the program
  // runs to its next flip or through a frame period of its wait. Returns
  // false once the program has ended (then nothing runs any more).
  bool step(const std::vector<std::uint8_t>& keyBytes);
  bool ended() const { return !coroutine_ || coroutine_->finished(); }
  // True while the key script has lines to go (the calls' keys are then
  // passed over).
  bool replaying() const;
  // True when the run ended with no key of the player's: the script's own
  // keys ended the program, as they ended the recorded run.
  bool endedByScript() const { return ended() && settings_.script != nullptr && !playerKeys_; }
  // The key recording of this run (empty: none), or why it could not be
  // made.
  const std::string& recording() const { return recording_; }
  const std::string& recordingError() const { return recordingError_; }
  // The run's messages are dropped while quiet (a saved state replayed).
  void setQuiet(bool quiet) { quiet_ = quiet; }
  int status() const { return status_; }
  const RunSettings& settings() const { return settings_; }

  // While the run has not ended: its machine and card (null without one).
  pc::Machine* machine() { return rig_ != nullptr ? &rig_->machine() : nullptr; }
  pc::AdlibCard* card() { return rig_ != nullptr ? rig_->card() : nullptr; }
  // Whether the card's samples are made (music on) or it plays unheard.
  void setHeard(bool heard);

  // The sound of the last call: the card's samples (or silence without a
  // card, or with the music off) from the end of the call before up to the
  // end of this one. Taken by the caller, which clears it.
  std::vector<std::int16_t>& sound() { return sound_; }
  // Samples handed over since the start.
  std::int64_t soundSamples() const { return soundSamples_; }

  std::uint64_t flips() const;
  std::uint64_t calls() const { return calls_; }
  // The machine time at which the last call ended: where the program
  // stands for the keys of the next one.
  pc::Nanos callEnd() const { return soundUntil_; }

  // The run path's side (core_run.cpp).
  class Hooks;
  class RunHost;

 private:
  friend class Hooks;
  friend class RunHost;
  // Called by the hooks where the call ends: hands the sound over up to
  // machine time `soundUntil` and returns to the frontend. When the call
  // after it comes, its keys are delivered here; true when there were any.
  // atHalt: the program waits for a key (the keys answer it), else it
  // has just flipped.
  bool endCall(pc::Machine& machine, pc::Nanos soundUntil, bool atHalt);
  void body();

  RunSettings settings_;
  std::unique_ptr<Coroutine> coroutine_;
  MachineRig* rig_ = nullptr;
  Hooks* hooks_ = nullptr;
  bool heard_ = true;
  bool stopping_ = false;
  bool quiet_ = false;
  bool playerKeys_ = false;   // a key of the player's has gone to the keyboard
  int status_ = 0;
  std::uint64_t calls_ = 0;
  std::uint64_t flips_ = 0;          // kept when the run has ended
  std::vector<std::uint8_t> keys_;   // this call's keys, until delivered
  std::string recording_;
  std::string recordingError_;
  std::vector<std::int16_t> sound_;
  std::int64_t soundSamples_ = 0;
  pc::Nanos soundUntil_ = 0;
};

}   // namespace host::libretro
