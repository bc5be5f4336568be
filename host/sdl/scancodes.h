// The PC keyboard as the window host plays it: SDL's scan codes are USB HID
// usages, looked up in the keyboard table that every host shares.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

#include "host/input/pc_keyboard.h"

namespace host {

inline PcKey pcKeyFor(SDL_Scancode sc) { return pcKeyForUsage(static_cast<unsigned>(sc)); }

// The bytes the keyboard sends when the key goes down or up (see
// pcKeyBytes). Returns false for a key the PC keyboard does not have.
inline bool pcBytesFor(SDL_Scancode sc, bool down, std::vector<std::uint8_t>& out) {
  return pcKeyBytes(pcKeyFor(sc), down, out);
}

}   // namespace host
