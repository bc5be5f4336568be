// The frontend's keyboard and joypad as PC keyboard bytes. Keys come as
// the frontend's key codes, pressed and released; the joypad's buttons
// stand for the keys of the program's commands, and a held button repeats
// its key as a held key does on the PC.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "host/input/pc_keyboard.h"

namespace host::libretro {

// The PC key of a frontend key code (RETROK_*); no make code for a key the
// PC keyboard lacks.
PcKey pcKeyForRetroKey(unsigned retroKey);

// One joypad button: its id (RETRO_DEVICE_ID_JOYPAD_*), the key it presses
// and what the frontend's menu calls it.
struct PadButton {
  unsigned id;
  const char* code;   // KeyboardEvent.code of the key
  const char* action;
};
// Every button the core uses, in the order of the frontend's menu.
const std::vector<PadButton>& padButtons();

// The joypad's held buttons turned into key presses, releases and repeats,
// one frame at a time.
class PadKeys {
 public:
  // A held key repeats after kRepeatDelay frames, then every kRepeatEvery
  // (about the PC keyboard's half second and eleven a second at 70 frames
  // a second).
  static constexpr int kRepeatDelay = 35;
  static constexpr int kRepeatEvery = 6;

  // held[i]: whether padButtons()[i] is down in this frame; the bytes go to
  // `out`.
  void frame(const std::vector<bool>& held, std::vector<std::uint8_t>& out);
  void clear() { frames_.fill(0); }

 private:
  std::array<int, 16> frames_{};   // frames each button has been held, 0: up
};

}   // namespace host::libretro
