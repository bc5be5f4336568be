// The host's keyboard as the program gets it, less the window's own
// shortcuts. A Ctrl or Alt press is held back until the next key shows
// whether it starts a shortcut: with a shortcut key, neither the modifier's
// press nor its release reaches the program; with any other key, or
// released alone, it goes to the program first, as it came.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

#include "host/shortcuts.h"

namespace host {

class KeyFilter {
 public:
  // What one SDL key event gives: bytes for the program (appended to out)
  // and the shortcut it was, if any.
  const Shortcut* take(const SDL_KeyboardEvent& key, std::vector<std::uint8_t>& out);

  // The held-back presses, in their order, to the program.
  void flush(std::vector<std::uint8_t>& out);

 private:
  unsigned held_ = 0;    // modifiers pressed, not yet passed on
  unsigned eaten_ = 0;   // modifiers taken by a shortcut: their release is dropped too
  std::vector<SDL_Scancode> order_;
  std::vector<SDL_Scancode> takenKeys_;   // shortcut keys still down
};

}   // namespace host
