// What the core keeps across the frontend's calls: the run of the program,
// the keys of every call since it started, and the saved states made from
// them.
//
// A saved state is the run's keys, call by call, and the sound chip as it
// stands (and which key script the run replays, if any: the state loads
// only where the same one is loaded). The engine is deterministic: the same keys in the same calls give
// the same machine and program, so loading a state starts the program
// afresh and replays the calls (the card unheard, which the program cannot
// tell, and no picture made), then puts the chip's own sound state back,
// which an unheard card leaves where it was. Every byte of the machine and
// the program is then what it was when the state was saved; nothing of it
// is copied, so nothing of it can be copied wrong. A state loads only into
// a core of the same version and build of the chip.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "host/libretro/core_run.h"

namespace host::libretro {

class CoreSession {
 public:
  explicit CoreSession(RunSettings settings);

  // One frame: see CoreRun::step. The keys are kept for saved states.
  bool step(const std::vector<std::uint8_t>& keyBytes);
  // The program afresh, with these settings.
  void restart(RunSettings settings);

  CoreRun& run() { return *run_; }
  bool ended() const { return run_->ended(); }

  // Music on: the card's samples are made and handed over; off: silence.
  void setMusic(bool on);

  // A saved state: its size now, writing it (false when `size` is too
  // small), and loading one (false, the run untouched, when the bytes are
  // not a state of this core).
  std::size_t stateSize() const;
  bool saveState(void* data, std::size_t size) const;
  bool loadState(const void* data, std::size_t size);

 private:
  struct CallKeys {
    std::uint64_t call;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<std::uint8_t> chipBytes() const;

  std::unique_ptr<CoreRun> run_;
  std::vector<CallKeys> keys_;   // every call that had keys, in order
  bool music_ = true;
};

}   // namespace host::libretro
