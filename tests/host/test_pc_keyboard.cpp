// The keyboard table every host shares, looked up by the browser's
// KeyboardEvent.code: the same bytes as the window host's keys.
#include <gtest/gtest.h>

#include "host/input/pc_keyboard.h"

TEST(PcKeyboard, BrowserKeyCodesSendTheirSetOneCodes) {
  using Bytes = std::vector<std::uint8_t>;
  const struct {
    const char* code;
    unsigned usage;   // the same key as a USB HID usage (SDL's scan code)
    Bytes down, up;
  } cases[] = {
      {"Escape", 0x29, {0x01}, {0x81}},
      {"Digit1", 0x1E, {0x02}, {0x82}},
      {"Digit0", 0x27, {0x0B}, {0x8B}},
      {"KeyA", 0x04, {0x1E}, {0x9E}},
      {"KeyZ", 0x1D, {0x2C}, {0xAC}},
      {"Minus", 0x2D, {0x0C}, {0x8C}},
      {"Equal", 0x2E, {0x0D}, {0x8D}},
      {"Period", 0x37, {0x34}, {0xB4}},
      {"F1", 0x3A, {0x3B}, {0xBB}},
      {"F10", 0x43, {0x44}, {0xC4}},
      {"F11", 0x44, {0x57}, {0xD7}},
      {"Numpad5", 0x5D, {0x4C}, {0xCC}},
      {"Numpad8", 0x60, {0x48}, {0xC8}},
      {"ArrowUp", 0x52, {0xE0, 0x48}, {0xE0, 0xC8}},
      {"ArrowLeft", 0x50, {0xE0, 0x4B}, {0xE0, 0xCB}},
      {"End", 0x4D, {0xE0, 0x4F}, {0xE0, 0xCF}},
      {"AltRight", 0xE6, {0xE0, 0x38}, {0xE0, 0xB8}},
      {"NumpadDivide", 0x54, {0xE0, 0x35}, {0xE0, 0xB5}},
      {"PrintScreen", 0x46, {0xE0, 0x2A, 0xE0, 0x37}, {0xE0, 0xB7, 0xE0, 0xAA}},
      {"Pause", 0x48, {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}, {}},
  };
  for (const auto& c : cases) {
    Bytes down, up, usageDown;
    EXPECT_TRUE(host::pcKeyBytes(host::pcKeyForCode(c.code), true, down)) << c.code;
    EXPECT_TRUE(host::pcKeyBytes(host::pcKeyForCode(c.code), false, up)) << c.code;
    EXPECT_EQ(down, c.down) << c.code;
    EXPECT_EQ(up, c.up) << c.code;
    EXPECT_TRUE(host::pcKeyBytes(host::pcKeyForUsage(c.usage), true, usageDown)) << c.code;
    EXPECT_EQ(usageDown, c.down) << c.code;
  }
  // Keys the PC keyboard lacks, and names no browser sends, send nothing.
  for (const char* code : {"F13", "MediaPlayPause", "", "keya", "ArrowUp "}) {
    Bytes none;
    EXPECT_FALSE(host::pcKeyBytes(host::pcKeyForCode(code), true, none)) << code;
    EXPECT_TRUE(none.empty()) << code;
  }
}
