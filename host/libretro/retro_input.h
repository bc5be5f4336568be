// The frontend's keyboard and joypad as PC keyboard bytes. Keys come as
// the frontend's key codes, pressed and released; the joypad's buttons
// stand for the keys of the program's commands, and a held button repeats
// its key as a held key does on the PC.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "host/input/gamepad.h"
#include "host/input/pc_keyboard.h"

namespace host::libretro {

// The PC key of a frontend key code (RETROK_*); no make code for a key the
// PC keyboard lacks.
PcKey pcKeyForRetroKey(unsigned retroKey);

// One joypad button: its id (RETRO_DEVICE_ID_JOYPAD_*), the key it holds
// down and what the frontend's menu calls it. The buttons and their
// commands are the one controller mapping of every host (kPadMapping); the
// machine's pause is the frontend's own, so Start has none here.
struct RetroButton {
  unsigned id;
  PcKey key;
  const char* action;
  bool quitWhenHeld = false;   // Esc once held for kDeliberateHoldNanos, no repeat
};
// Every button the core uses, in the order of the mapping.
const std::vector<RetroButton>& padButtons();

// The joypad's held buttons turned into key presses, releases and repeats,
// one frame at a time.
class PadKeys {
 public:
  // A held key repeats after kRepeatDelay frames, then every kRepeatEvery
  // (about the PC keyboard's half second and eleven a second at 70 frames
  // a second).
  static constexpr int kRepeatDelay = 35;
  static constexpr int kRepeatEvery = 6;
  // Frames a quitting button is held before Esc goes (70 a second).
  static constexpr int kQuitFrames = static_cast<int>(kDeliberateHoldNanos / 14285714);

  // held[i]: whether padButtons()[i] is down in this frame; the bytes go to
  // `out`.
  void frame(const std::vector<bool>& held, std::vector<std::uint8_t>& out);
  void clear() { frames_.fill(0); }

 private:
  std::array<int, 16> frames_{};   // frames each button has been held, 0: up
};

}   // namespace host::libretro
