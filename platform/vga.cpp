/*
 * Keeps the adapter's colour state and answers its I/O ports. The constructor and setMode copy a
 * shared default palette into the DAC, and port accesses then change or read it one component at a
 * time. Reads and writes each keep their own position, so one does not disturb the other. A driver
 * sends an entry number first, then red, green and blue through the data port.
 */
#include "platform/vga.h"

#include <algorithm>

namespace pc {

namespace {

std::array<std::uint8_t, 768> buildDefaultPalette() {
  std::array<std::uint8_t, 768> p{};
  auto set = [&](int n, int r, int g, int b) {
    p[n * 3] = static_cast<std::uint8_t>(r);
    p[n * 3 + 1] = static_cast<std::uint8_t>(g);
    p[n * 3 + 2] = static_cast<std::uint8_t>(b);
  };
  // 0..15: the sixteen EGA colours
  static const int ega[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
                                 {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                 {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  for (int n = 0; n < 16; ++n) set(n, ega[n][0], ega[n][1], ega[n][2]);
  // 16..31: a grey ramp
  static const int grey[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  for (int n = 0; n < 16; ++n) set(16 + n, grey[n], grey[n], grey[n]);
  // 32..247: three intensities times three saturations of a 24-step hue
  // wheel, blue through magenta, red, yellow, green and cyan back to blue.
  static const int levels[9][5] = {{0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
                                   {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
                                   {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
  // Each number picks a column of the block's levels row, not a brightness. Entry 33 is block 0,
  // hue 1: {1, 0, 4} selects 16, 0, 63 from the first row.
  static const int wheel[24][3] = {{0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3},
                                   {4, 0, 2}, {4, 0, 1}, {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0},
                                   {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0}, {0, 4, 0}, {0, 4, 1},
                                   {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4}};
  for (int block = 0; block < 9; ++block)
    for (int h = 0; h < 24; ++h)
      set(32 + block * 24 + h, levels[block][wheel[h][0]], levels[block][wheel[h][1]], levels[block][wheel[h][2]]);
  // 248..255 stay black
  return p;
}

}   // namespace

Vga::Vga() {
  dac_ = defaultPalette();
  static const std::uint8_t attr[17] = {0, 1, 2, 3, 4, 5, 0x14, 7, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0};
  std::copy(std::begin(attr), std::end(attr), attributes_.begin());
}

// Built on the first call; callers assign it by value, so later DAC writes leave the defaults
// intact.
const std::array<std::uint8_t, 768>& Vga::defaultPalette() {
  static const std::array<std::uint8_t, 768> palette = buildDefaultPalette();
  return palette;
}

// The palette reload and memory clear happen for every mode number, while the attribute registers
// keep their values.
void Vga::setMode(std::uint8_t mode) {
  mode_ = mode;
  memory_.fill(0);
  dac_ = defaultPalette();
  writeIndex_ = readIndex_ = 0;
}

std::uint8_t Vga::portRead(std::uint16_t port, Nanos now) {
  switch (port) {
    case kDacData: {
      const std::uint8_t v = dac_[readIndex_];
      // Wraps after the last blue: entry 255 reads positions 765, 766 and 767, then entry 0's red.
      readIndex_ = static_cast<std::uint16_t>((readIndex_ + 1) % 768);
      return v;
    }
    // Division drops the component, so halfway through an entry this still gives that entry's
    // number.
    case kDacWriteIndex: return static_cast<std::uint8_t>(writeIndex_ / 3);
    case kInputStatus: return inRetrace(now) ? 0x09 : 0x00;   // bit 3 retrace, bit 0 display disabled
    default: return 0xFF;
  }
}

void Vga::portWrite(std::uint16_t port, std::uint8_t value, Nanos) {
  switch (port) {
    // Restarts at red, even if the previous entry was left incomplete. The largest value, 255,
    // gives 765, within the array.
    case kDacWriteIndex: writeIndex_ = static_cast<std::uint16_t>(value * 3); break;
    case kDacReadIndex: readIndex_ = static_cast<std::uint16_t>(value * 3); break;
    case kDacData:
      // Only six bits are kept, so 0xFF is stored as 63.
      dac_[writeIndex_] = value & 0x3F;
      writeIndex_ = static_cast<std::uint16_t>((writeIndex_ + 1) % 768);
      break;
    default: break;
  }
}

}   // namespace pc
