#include "host/sdl/scancodes.h"

namespace host {

PcKey pcKeyFor(SDL_Scancode sc) {
  // Letters in the order of the alphabet: their set-1 codes.
  static const std::uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                           0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                           0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return {false, letters[sc - SDL_SCANCODE_A]};
  if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_0)   // 1..9, 0
    return {false, static_cast<std::uint8_t>(0x02 + (sc - SDL_SCANCODE_1))};
  if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F10)
    return {false, static_cast<std::uint8_t>(0x3B + (sc - SDL_SCANCODE_F1))};
  switch (sc) {
    case SDL_SCANCODE_ESCAPE: return {false, 0x01};
    case SDL_SCANCODE_MINUS: return {false, 0x0C};
    case SDL_SCANCODE_EQUALS: return {false, 0x0D};
    case SDL_SCANCODE_BACKSPACE: return {false, 0x0E};
    case SDL_SCANCODE_TAB: return {false, 0x0F};
    case SDL_SCANCODE_LEFTBRACKET: return {false, 0x1A};
    case SDL_SCANCODE_RIGHTBRACKET: return {false, 0x1B};
    case SDL_SCANCODE_RETURN: return {false, 0x1C};
    case SDL_SCANCODE_LCTRL: return {false, 0x1D};
    case SDL_SCANCODE_SEMICOLON: return {false, 0x27};
    case SDL_SCANCODE_APOSTROPHE: return {false, 0x28};
    case SDL_SCANCODE_GRAVE: return {false, 0x29};
    case SDL_SCANCODE_LSHIFT: return {false, 0x2A};
    case SDL_SCANCODE_BACKSLASH: return {false, 0x2B};
    case SDL_SCANCODE_NONUSBACKSLASH: return {false, 0x56};
    case SDL_SCANCODE_COMMA: return {false, 0x33};
    case SDL_SCANCODE_PERIOD: return {false, 0x34};
    case SDL_SCANCODE_SLASH: return {false, 0x35};
    case SDL_SCANCODE_RSHIFT: return {false, 0x36};
    case SDL_SCANCODE_KP_MULTIPLY: return {false, 0x37};
    case SDL_SCANCODE_LALT: return {false, 0x38};
    case SDL_SCANCODE_SPACE: return {false, 0x39};
    case SDL_SCANCODE_CAPSLOCK: return {false, 0x3A};
    case SDL_SCANCODE_NUMLOCKCLEAR: return {false, 0x45};
    case SDL_SCANCODE_SCROLLLOCK: return {false, 0x46};
    case SDL_SCANCODE_KP_7: return {false, 0x47};
    case SDL_SCANCODE_KP_8: return {false, 0x48};
    case SDL_SCANCODE_KP_9: return {false, 0x49};
    case SDL_SCANCODE_KP_MINUS: return {false, 0x4A};
    case SDL_SCANCODE_KP_4: return {false, 0x4B};
    case SDL_SCANCODE_KP_5: return {false, 0x4C};
    case SDL_SCANCODE_KP_6: return {false, 0x4D};
    case SDL_SCANCODE_KP_PLUS: return {false, 0x4E};
    case SDL_SCANCODE_KP_1: return {false, 0x4F};
    case SDL_SCANCODE_KP_2: return {false, 0x50};
    case SDL_SCANCODE_KP_3: return {false, 0x51};
    case SDL_SCANCODE_KP_0: return {false, 0x52};
    case SDL_SCANCODE_KP_PERIOD: return {false, 0x53};
    case SDL_SCANCODE_F11: return {false, 0x57};
    case SDL_SCANCODE_F12: return {false, 0x58};
    // the grey keys
    case SDL_SCANCODE_KP_ENTER: return {true, 0x1C};
    case SDL_SCANCODE_RCTRL: return {true, 0x1D};
    case SDL_SCANCODE_KP_DIVIDE: return {true, 0x35};
    case SDL_SCANCODE_RALT: return {true, 0x38};
    case SDL_SCANCODE_HOME: return {true, 0x47};
    case SDL_SCANCODE_UP: return {true, 0x48};
    case SDL_SCANCODE_PAGEUP: return {true, 0x49};
    case SDL_SCANCODE_LEFT: return {true, 0x4B};
    case SDL_SCANCODE_RIGHT: return {true, 0x4D};
    case SDL_SCANCODE_END: return {true, 0x4F};
    case SDL_SCANCODE_DOWN: return {true, 0x50};
    case SDL_SCANCODE_PAGEDOWN: return {true, 0x51};
    case SDL_SCANCODE_INSERT: return {true, 0x52};
    case SDL_SCANCODE_DELETE: return {true, 0x53};
    case SDL_SCANCODE_LGUI: return {true, 0x5B};
    case SDL_SCANCODE_RGUI: return {true, 0x5C};
    case SDL_SCANCODE_APPLICATION: return {true, 0x5D};
    default: return {};
  }
}

}  // namespace host

namespace host {

bool pcBytesFor(SDL_Scancode sc, bool down, std::vector<std::uint8_t>& out) {
  if (sc == SDL_SCANCODE_PRINTSCREEN) {
    if (down) out.insert(out.end(), {0xE0, 0x2A, 0xE0, 0x37});
    else out.insert(out.end(), {0xE0, 0xB7, 0xE0, 0xAA});
    return true;
  }
  if (sc == SDL_SCANCODE_PAUSE) {
    if (down) out.insert(out.end(), {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5});
    return true;
  }
  const PcKey key = pcKeyFor(sc);
  if (key.make == 0) return false;
  if (key.extended) out.push_back(0xE0);
  out.push_back(static_cast<std::uint8_t>(down ? key.make : key.make | 0x80));
  return true;
}

}  // namespace host
