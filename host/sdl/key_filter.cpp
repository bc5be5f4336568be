// The Ctrl and Alt hold-back of the window's keyboard.
#include "host/sdl/key_filter.h"

#include <algorithm>

#include "host/sdl/scancodes.h"

namespace host {
namespace {

bool isModifier(SDL_Scancode sc) {
  return sc == SDL_SCANCODE_LCTRL || sc == SDL_SCANCODE_RCTRL || sc == SDL_SCANCODE_LALT || sc == SDL_SCANCODE_RALT;
}
unsigned bitOf(SDL_Scancode sc) {
  return sc == SDL_SCANCODE_LCTRL ? 1u : sc == SDL_SCANCODE_RCTRL ? 2u : sc == SDL_SCANCODE_LALT ? 4u : 8u;
}
unsigned modsOf(Uint16 mod) {
  return ((mod & KMOD_CTRL) != 0 ? kModCtrl : 0u) | ((mod & KMOD_ALT) != 0 ? kModAlt : 0u);
}

}   // namespace

const Shortcut* KeyFilter::take(const SDL_KeyboardEvent& key, std::vector<std::uint8_t>& out) {
  const SDL_Scancode sc = key.keysym.scancode;
  const bool down = key.type == SDL_KEYDOWN;
  if (isModifier(sc)) {
    const unsigned bit = bitOf(sc);
    if (down) {
      if (key.repeat != 0) {
        // A modifier held down repeats; while it is held back, so are they.
        if ((held_ & bit) == 0 && (eaten_ & bit) == 0) pcBytesFor(sc, true, out);
        return nullptr;
      }
      held_ |= bit;
      order_.push_back(sc);
      return nullptr;
    }
    if ((eaten_ & bit) != 0) {   // it was part of a shortcut
      eaten_ &= ~bit;
      return nullptr;
    }
    if ((held_ & bit) != 0) flush(out);   // pressed and released alone
    pcBytesFor(sc, false, out);
    return nullptr;
  }
  if (down) {
    const Shortcut* s = findShortcut(modsOf(key.keysym.mod), static_cast<int>(sc));
    if (s != nullptr) {
      // Every modifier held back belongs to the shortcut: they are the
      // ones pressed, and the match is exact.
      eaten_ |= held_;
      held_ = 0;
      order_.clear();
      takenKeys_.push_back(sc);
      return key.repeat == 0 ? s : nullptr;
    }
  } else {
    const auto taken = std::find(takenKeys_.begin(), takenKeys_.end(), sc);
    if (taken != takenKeys_.end()) {
      takenKeys_.erase(taken);
      return nullptr;
    }
  }
  flush(out);
  pcBytesFor(sc, down, out);
  return nullptr;
}

void KeyFilter::flush(std::vector<std::uint8_t>& out) {
  for (SDL_Scancode sc : order_)
    if ((held_ & bitOf(sc)) != 0) pcBytesFor(sc, true, out);
  held_ = 0;
  order_.clear();
}

}   // namespace host
