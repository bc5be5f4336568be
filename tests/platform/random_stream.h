// Random register streams for the YM3812: a fixed stream per state number,
// played through a write and a render callback, so that several chips (or
// several builds of one) hear exactly the same writes at the same samples.
// The streams lean towards sound: most operators attack fast and are loud
// enough to hear; odd states are in rhythm mode; half the states select
// waveforms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>

namespace ym3812_test {

constexpr int kStates = 300;
constexpr std::size_t kLongestRender = 800;

inline bool isRhythmState(int state) { return state % 2 == 1; }

inline void playRandomStream(int state, const std::function<void(int reg, int value)>& write,
                             const std::function<void(std::size_t samples)>& render) {
  static constexpr int kOffsets[18] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x08, 0x09, 0x0A,
                                       0x0B, 0x0C, 0x0D, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15};
  std::mt19937 rng(7919u * static_cast<unsigned>(state) + 1u);
  auto byte = [&rng] { return static_cast<int>(rng() & 0xFF); };
  const int rhythm = isRhythmState(state) ? 0x20 : 0;
  write(0x01, state % 4 < 2 ? 0x20 : 0x00);
  write(0x08, byte() & 0x40);
  // Every draw in its own statement: the order in which a call's
  // arguments (or an operator's operands) are worked out is the compiler's,
  // and each build must hear the same stream.
  for (int op : kOffsets) {
    write(0x20 + op, byte());
    const int ksl = byte() & 0xC0;
    const bool loud = rng() % 4 == 0;
    write(0x40 + op, ksl | (loud ? byte() & 0x3F : byte() & 0x0F));
    const bool anyAttack = rng() % 4 == 0;
    write(0x60 + op, anyAttack ? byte() : (byte() | 0xA0));
    write(0x80 + op, byte());
    write(0xE0 + op, byte());
  }
  for (int ch = 0; ch < 9; ++ch) {
    write(0xC0 + ch, byte());
    write(0xA0 + ch, byte());
    write(0xB0 + ch, byte());
  }
  write(0xBD, (byte() & 0xDF) | rhythm);
  for (int round = 0; round < 12; ++round) {
    const int changes = static_cast<int>(rng() % 6);
    for (int c = 0; c < changes; ++c) {
      const std::uint32_t kind = rng() % 5;
      // (the value is drawn before the register it goes to)
      const int value = kind == 2 ? 0 : byte();
      switch (kind) {
        case 0: write(0xB0 + static_cast<int>(rng() % 9), value); break;   // key on or off, new block
        case 1: write(0xA0 + static_cast<int>(rng() % 9), value); break;
        case 2: write(0xBD, (byte() & 0xDF) | rhythm); break;              // drums, LFO depths
        case 3: write(0xC0 + static_cast<int>(rng() % 9), value); break;   // feedback, connection
        default: write(0x40 + kOffsets[rng() % 18], value); break;
      }
    }
    // Short renders (blocks that start and end between the 32-sample
    // marks) and long ones.
    render(1 + rng() % (round % 3 == 0 ? 31 : kLongestRender - 1));
  }
}

}   // namespace ym3812_test
