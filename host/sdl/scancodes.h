// The PC keyboard as the window host plays it: each key of the host's
// keyboard and the set-1 make code it sends, with the 0xE0 prefix for the
// grey keys. A break code is the make code plus 0x80.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

namespace host {

struct PcKey {
  bool extended = false;   // sent after an 0xE0 prefix
  std::uint8_t make = 0;   // 0: the PC keyboard has no such key
};

PcKey pcKeyFor(SDL_Scancode sc);

// The bytes the keyboard sends when the key goes down or up, appended to
// `out`: prefix and make or break code, and the longer sequences of Print
// Screen (E0 2A E0 37, up E0 B7 E0 AA) and Pause (E1 1D 45 E1 9D C5 when
// pressed, nothing when released). Returns false for a key the PC keyboard
// does not have.
bool pcBytesFor(SDL_Scancode sc, bool down, std::vector<std::uint8_t>& out);

}  // namespace host
