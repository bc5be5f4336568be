// The YM3812's two ROMs as tables, shared by the chip's sample loops: the
// log-sine of each waveform and the exponential that turns an attenuation
// back into a linear level.
#pragma once

#include <cmath>
#include <cstdint>

namespace pc {

// Any attenuation index at or above this gives a zero sample: the
// exponential's result is shifted out completely.
constexpr std::uint32_t kExpZero = 3072;
// Log-sine entry for "no output" (half-sine and pulse waveforms).
constexpr std::uint16_t kWaveOff = 0x0FFF;
constexpr std::uint16_t kNegative = 0x8000;

// The vector loops' blocks: up to 64 samples, ending on the LFO clock's
// 64-sample marks, at which the tremolo steps (the portable loop takes 32).
constexpr int kVectorBlockShift = 6;
constexpr int kVectorBlock = 1 << kVectorBlockShift;

struct ChipTables {
  // Per waveform and 10-bit phase: the log-sine attenuation (1/256 of an
  // octave) with bit 15 set for the negative half.
  std::uint16_t wave[4][1024];
  // Attenuation index (1/256 octave) -> linear output, 0..4084.
  std::int16_t exp[4096];

  ChipTables() {
    std::uint16_t logSin[256];
    for (int i = 0; i < 256; ++i) {
      const double s = std::sin((i + 0.5) * M_PI / 512.0);
      logSin[i] = static_cast<std::uint16_t>(std::lround(-std::log2(s) * 256.0));
    }
    for (int i = 0; i < 1024; ++i) {
      const int quarter = i >> 8;
      const int low = (quarter & 1) ? 255 - (i & 255) : (i & 255);
      const std::uint16_t s = logSin[low];
      const bool negative = quarter >= 2;
      wave[0][i] = negative ? static_cast<std::uint16_t>(s | kNegative) : s;   // sine
      wave[1][i] = negative ? kWaveOff : s;                                    // half sine
      wave[2][i] = s;                                                          // rectified sine
      wave[3][i] = (quarter & 1) ? kWaveOff : s;                               // rising quarters
    }
    std::uint16_t expRom[256];
    for (int i = 0; i < 256; ++i)
      expRom[i] = static_cast<std::uint16_t>(std::lround((std::exp2(i / 256.0) - 1.0) * 1024.0));
    for (int l = 0; l < 4096; ++l) {
      const int mantissa = (expRom[255 - (l & 255)] + 1024) << 1;
      const int shift = l >> 8;
      exp[l] = static_cast<std::int16_t>(shift >= 13 ? 0 : mantissa >> shift);
    }
  }
};

// Built on first use.
const ChipTables& chipTables();

}   // namespace pc
