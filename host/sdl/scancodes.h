// The PC keyboard as the window host plays it: each key of the host's
// keyboard and the set-1 make code it sends, with the 0xE0 prefix for the
// grey keys. A break code is the make code plus 0x80.
#pragma once

#include <SDL.h>

#include <cstdint>

namespace host {

struct PcKey {
  bool extended = false;   // sent after an 0xE0 prefix
  std::uint8_t make = 0;   // 0: the PC keyboard has no such key
};

PcKey pcKeyFor(SDL_Scancode sc);

}  // namespace host
