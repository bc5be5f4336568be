// The window host's keyboard: host keys to the bytes a PC keyboard sends.
#ifdef WALK13_HAVE_SDL
#include <gtest/gtest.h>

#include "host/sdl/scancodes.h"

TEST(PcKeyboard, HostKeysSendTheirSetOneCodes) {
  using Bytes = std::vector<std::uint8_t>;
  const struct {
    SDL_Scancode key;
    Bytes down, up;
  } cases[] = {
      {SDL_SCANCODE_ESCAPE, {0x01}, {0x81}},
      {SDL_SCANCODE_1, {0x02}, {0x82}},
      {SDL_SCANCODE_0, {0x0B}, {0x8B}},
      {SDL_SCANCODE_A, {0x1E}, {0x9E}},
      {SDL_SCANCODE_Z, {0x2C}, {0xAC}},
      {SDL_SCANCODE_P, {0x19}, {0x99}},
      {SDL_SCANCODE_COMMA, {0x33}, {0xB3}},
      {SDL_SCANCODE_F1, {0x3B}, {0xBB}},
      {SDL_SCANCODE_F12, {0x58}, {0xD8}},
      {SDL_SCANCODE_KP_8, {0x48}, {0xC8}},
      {SDL_SCANCODE_KP_5, {0x4C}, {0xCC}},
      {SDL_SCANCODE_UP, {0xE0, 0x48}, {0xE0, 0xC8}},   // the grey keys: the keypad's code after E0
      {SDL_SCANCODE_PAGEDOWN, {0xE0, 0x51}, {0xE0, 0xD1}},
      {SDL_SCANCODE_RCTRL, {0xE0, 0x1D}, {0xE0, 0x9D}},
      {SDL_SCANCODE_KP_ENTER, {0xE0, 0x1C}, {0xE0, 0x9C}},
      {SDL_SCANCODE_PRINTSCREEN, {0xE0, 0x2A, 0xE0, 0x37}, {0xE0, 0xB7, 0xE0, 0xAA}},
      {SDL_SCANCODE_PAUSE, {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}, {}},
  };
  for (const auto& c : cases) {
    Bytes down, up;
    EXPECT_TRUE(host::pcBytesFor(c.key, true, down)) << c.key;
    EXPECT_TRUE(host::pcBytesFor(c.key, false, up)) << c.key;
    EXPECT_EQ(down, c.down) << c.key;
    EXPECT_EQ(up, c.up) << c.key;
  }
  Bytes none;
  EXPECT_FALSE(host::pcBytesFor(SDL_SCANCODE_F13, true, none));
  EXPECT_TRUE(none.empty());
}
#endif
