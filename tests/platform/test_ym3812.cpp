// The YM3812 emulation, heard through its samples: pitch by FFT, envelope
// levels over time, waveforms, modulation, the LFOs, the rhythm section and
// the timers with the status register.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/random_stream.h"
#include "platform/ym3812.h"

namespace {

using pc::Ym3812;

constexpr double kRate = 3579545.0 / 72.0;

// ---- analysis helpers -------------------------------------------------------

void fft(std::vector<std::complex<double>>& a) {
  const std::size_t n = a.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const double ang = -2.0 * M_PI / static_cast<double>(len);
    const std::complex<double> wl(std::cos(ang), std::sin(ang));
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> w(1.0);
      for (std::size_t k = 0; k < len / 2; ++k) {
        const auto u = a[i + k], v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        w *= wl;
      }
    }
  }
}

// Hann-windowed magnitude spectrum of the first n (a power of two) samples.
std::vector<double> spectrum(const std::vector<std::int16_t>& s, std::size_t n) {
  std::vector<std::complex<double>> a(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / static_cast<double>(n));
    a[i] = w * s[i];
  }
  fft(a);
  std::vector<double> mag(n / 2);
  for (std::size_t i = 0; i < n / 2; ++i) mag[i] = std::abs(a[i]);
  return mag;
}

// The strongest frequency, refined by a parabola through the log magnitudes
// of the peak bin and its neighbours.
double peakFrequency(const std::vector<std::int16_t>& s, std::size_t n, double rate = kRate) {
  const auto mag = spectrum(s, n);
  std::size_t k = 1;
  for (std::size_t i = 1; i + 1 < mag.size(); ++i)
    if (mag[i] > mag[k]) k = i;
  const double a = std::log(mag[k - 1]), b = std::log(mag[k]), c = std::log(mag[k + 1]);
  const double offset = 0.5 * (a - c) / (a - 2 * b + c);
  return (static_cast<double>(k) + offset) * rate / static_cast<double>(n);
}

// Spectral magnitude near a frequency (max over +-2 bins).
double magnitudeAt(const std::vector<double>& mag, std::size_t n, double hz) {
  const auto k = static_cast<std::size_t>(std::lround(hz * static_cast<double>(n) / kRate));
  double m = 0;
  for (std::size_t i = k - 2; i <= k + 2; ++i) m = std::max(m, mag[i]);
  return m;
}

int peakAbs(const std::vector<std::int16_t>& s, std::size_t from, std::size_t to) {
  int m = 0;
  for (std::size_t i = from; i < to && i < s.size(); ++i) m = std::max(m, std::abs(static_cast<int>(s[i])));
  return m;
}

double rms(const std::vector<std::int16_t>& s, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(s[i]) * s[i];
  return std::sqrt(sum / static_cast<double>(to - from));
}

double cents(double f, double ref) { return 1200.0 * std::log2(f / ref); }

std::vector<std::int16_t> render(Ym3812& chip, std::size_t n) {
  std::vector<std::int16_t> out(n);
  chip.generate(out.data(), n);
  return out;
}

// ---- voice set-up -------------------------------------------------------------

struct Voice {
  std::uint8_t carrier20 = 0x21;   // sustained, multiple 1
  std::uint8_t carrier40 = 0x00;   // full level
  std::uint8_t carrier60 = 0xF0;   // instant attack, no decay
  std::uint8_t carrier80 = 0x0F;   // sustain at full level, fastest release
  std::uint8_t carrierE0 = 0;
  std::uint8_t modulator20 = 0x01;
  std::uint8_t modulator40 = 0x3F;
  std::uint8_t modulator60 = 0x00;   // no attack: the modulator never sounds
  std::uint8_t modulator80 = 0x0F;
  std::uint8_t modulatorE0 = 0;
  std::uint8_t c0 = 0x00;   // FM connection, no feedback
};

// Channel 0: modulator slot at offset 0, carrier at offset 3.
void setVoice(Ym3812& chip, const Voice& v, int ch = 0) {
  static constexpr int kModOffset[9] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};
  const int m = kModOffset[ch], c = m + 3;
  chip.write(static_cast<std::uint8_t>(0x20 + m), v.modulator20);
  chip.write(static_cast<std::uint8_t>(0x40 + m), v.modulator40);
  chip.write(static_cast<std::uint8_t>(0x60 + m), v.modulator60);
  chip.write(static_cast<std::uint8_t>(0x80 + m), v.modulator80);
  chip.write(static_cast<std::uint8_t>(0xE0 + m), v.modulatorE0);
  chip.write(static_cast<std::uint8_t>(0x20 + c), v.carrier20);
  chip.write(static_cast<std::uint8_t>(0x40 + c), v.carrier40);
  chip.write(static_cast<std::uint8_t>(0x60 + c), v.carrier60);
  chip.write(static_cast<std::uint8_t>(0x80 + c), v.carrier80);
  chip.write(static_cast<std::uint8_t>(0xE0 + c), v.carrierE0);
  chip.write(static_cast<std::uint8_t>(0xC0 + ch), v.c0);
}

void keyOn(Ym3812& chip, int fnum, int block, int ch = 0) {
  chip.write(static_cast<std::uint8_t>(0xA0 + ch), static_cast<std::uint8_t>(fnum & 0xFF));
  chip.write(static_cast<std::uint8_t>(0xB0 + ch), static_cast<std::uint8_t>(0x20 | (block << 2) | (fnum >> 8)));
}

void keyOff(Ym3812& chip, int fnum, int block, int ch = 0) {
  chip.write(static_cast<std::uint8_t>(0xB0 + ch), static_cast<std::uint8_t>((block << 2) | (fnum >> 8)));
}

// ---- pitch ------------------------------------------------------------------------

TEST(Ym3812Pitch, MiddleCFromFNumber690Block3) {
  Ym3812 chip;
  setVoice(chip, Voice{});
  keyOn(chip, 690, 3);
  const auto s = render(chip, 65536);
  const double f = peakFrequency(s, 65536);
  EXPECT_LT(std::abs(cents(f, 261.626)), 1.0) << f;
  // and the chip's own step: 690 x 2^3 x rate / 2^20
  EXPECT_NEAR(f, 690.0 * 8 * kRate / 1048576.0, 0.05);
  // A plain sine: the harmonics stay far below the fundamental.
  const auto mag = spectrum(s, 65536);
  const double fundamental = magnitudeAt(mag, 65536, f);
  for (int h = 2; h <= 5; ++h) EXPECT_LT(magnitudeAt(mag, 65536, f * h), fundamental * 0.01) << "harmonic " << h;
  // Full level: the carrier's peak is the chip's full operator swing.
  EXPECT_GE(peakAbs(s, 0, s.size()), 4000);
  EXPECT_LE(peakAbs(s, 0, s.size()), 4084);
}

struct PitchCase {
  int fnum, block, mult;
  double ratioToMiddleC;
};

class Ym3812PitchTable : public ::testing::TestWithParam<PitchCase> {};

TEST_P(Ym3812PitchTable, FollowsFNumberBlockAndMultiple) {
  const PitchCase p = GetParam();
  Ym3812 chip;
  Voice v;
  v.carrier20 = static_cast<std::uint8_t>(0x20 | p.mult);
  setVoice(chip, v);
  keyOn(chip, p.fnum, p.block);
  const auto s = render(chip, 65536);
  const double middleC = 690.0 * 8 * kRate / 1048576.0;
  EXPECT_LT(std::abs(cents(peakFrequency(s, 65536), middleC * p.ratioToMiddleC)), 1.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, Ym3812PitchTable,
                         ::testing::Values(PitchCase{690, 4, 1, 2.0},     // one block up: an octave
                                           PitchCase{690, 3, 0, 0.5},     // multiple 1/2
                                           PitchCase{690, 3, 2, 2.0},     // multiple 2
                                           PitchCase{690, 3, 11, 10.0},   // 11 plays as 10
                                           PitchCase{690, 3, 15, 15.0},   // 15
                                           PitchCase{345, 3, 1, 0.5},     // half the F-number
                                           PitchCase{1023, 2, 1, 1023.0 / 1380.0}));

// ---- envelope -------------------------------------------------------------------

TEST(Ym3812Envelope, AttackRisesToFullLevelThenHolds) {
  Ym3812 chip;
  Voice v;
  v.carrier60 = 0x40;   // attack rate 4, no decay
  setVoice(chip, v);
  keyOn(chip, 690, 5);   // 1047 Hz: a peak every 48 samples
  const auto s = render(chip, 49716);
  // Starts from silence, ends at full level, and does not fall back on the way.
  EXPECT_LT(peakAbs(s, 0, 200), 400);
  EXPECT_GE(peakAbs(s, 40000, 49716), 4000);
  int last = 0;
  for (std::size_t w = 0; w + 480 <= s.size(); w += 480) {
    const int p = peakAbs(s, w, w + 480);
    EXPECT_GE(p + 40, last) << "window at " << w;
    last = p;
  }
  // Effective rate 4 x 4 + 2 (block 5 without KSR): documented 0-100 % attack
  // 2826.24 ms at rate 4, halving every 4 rates, so 2826.24 x (4/6) / 8 = 235.5 ms.
  std::size_t full = 0;
  while (full < s.size() && peakAbs(s, full, full + 48) < 4000) full += 48;
  EXPECT_NEAR(full / kRate, 0.2355, 0.06);
}

TEST(Ym3812Envelope, DecaysToTheSustainLevelAndHoldsIt) {
  Ym3812 chip;
  Voice v;
  v.carrier60 = 0xF8;   // instant attack, decay rate 8
  v.carrier80 = 0x4F;   // sustain level 4: 12 dB down
  setVoice(chip, v);
  keyOn(chip, 690, 5);
  const auto s = render(chip, 49716 * 2);
  EXPECT_GE(peakAbs(s, 0, 48), 4000);
  const double expected = 4084.0 * std::pow(10.0, -12.0 / 20.0);
  EXPECT_NEAR(peakAbs(s, 49716, 49716 * 2), expected, expected * 0.05);
  EXPECT_NEAR(peakAbs(s, 49716 * 2 - 480, 49716 * 2), expected, expected * 0.05);
}

TEST(Ym3812Envelope, PercussiveToneKeepsDecayingWhileKeyed) {
  Ym3812 chip;
  Voice v;
  v.carrier20 = 0x01;   // EG type 0: no sustain
  v.carrier60 = 0xF8;
  v.carrier80 = 0x48;   // sustain level 4, then release rate 8
  setVoice(chip, v);
  keyOn(chip, 690, 5);
  const auto s = render(chip, 49716 * 4);
  EXPECT_EQ(peakAbs(s, 49716 * 4 - 4800, 49716 * 4), 0);
}

TEST(Ym3812Envelope, KeyOffReleasesToSilence) {
  struct Case {
    std::uint8_t r80;
    double silentWithinSeconds;
    int levelJustAfter;   // peak of the first 48 samples after key-off at least
  };
  for (const Case c : {Case{0x0F, 0.004, 50}, Case{0x0A, 0.2, 3000}, Case{0x06, 2.5, 3900}}) {
    Ym3812 chip;
    Voice v;
    v.carrier80 = c.r80;
    setVoice(chip, v);
    keyOn(chip, 690, 5);
    auto before = render(chip, 4800);
    EXPECT_GE(peakAbs(before, 0, before.size()), 4000);
    keyOff(chip, 690, 5);
    const auto s = render(chip, static_cast<std::size_t>(c.silentWithinSeconds * kRate) + 4800);
    EXPECT_GE(peakAbs(s, 0, 48), c.levelJustAfter) << "release " << int(c.r80 & 15) << " is not instant";
    const std::size_t silentFrom = static_cast<std::size_t>(c.silentWithinSeconds * kRate);
    EXPECT_EQ(peakAbs(s, silentFrom, s.size()), 0) << "release " << int(c.r80 & 15);
  }
}

TEST(Ym3812Envelope, EachDecayRateStepHalvesTheTime) {
  // Time for the level to fall 24 dB (to about 1/16) at decay rates 5..9.
  std::vector<double> times;
  for (int dr = 5; dr <= 9; ++dr) {
    Ym3812 chip;
    Voice v;
    v.carrier60 = static_cast<std::uint8_t>(0xF0 | dr);
    v.carrier80 = 0xFF;   // decay all the way
    setVoice(chip, v);
    keyOn(chip, 690, 5);
    const auto s = render(chip, 49716 * 8);
    std::size_t t = 0;
    while (t + 48 < s.size() && peakAbs(s, t, t + 48) > 4084 / 16) t += 48;
    times.push_back(static_cast<double>(t));
  }
  for (std::size_t i = 1; i < times.size(); ++i) EXPECT_NEAR(times[i - 1] / times[i], 2.0, 0.2) << i;
  // Documented: 100 % decay (96 dB) takes 39280.64 ms at rate 4, halving every
  // 4 rates; decay rate 5 at block 5 is rate 22, so 96 dB take
  // 39280.64 x (4/6) / 16 = 1636.7 ms and 24 dB a quarter of that.
  EXPECT_NEAR(times[0] / kRate, 1.6367 / 4, 0.05);
}

TEST(Ym3812Envelope, KeyScaleLevelAttenuatesHigherBlocks) {
  // KSL code 3 (6 dB/octave): F-number 690 at block 3 is 14.25 dB down and
  // at block 4 20.25 dB.
  const double expectDb[2] = {14.25, 20.25};
  for (int block = 3; block <= 4; ++block) {
    Ym3812 chip;
    Voice v;
    v.carrier40 = 0xC0;
    setVoice(chip, v);
    keyOn(chip, 690, block);
    const auto s = render(chip, 4800);
    const double db = 20.0 * std::log10(4084.0 / peakAbs(s, 0, s.size()));
    EXPECT_NEAR(db, expectDb[block - 3], 0.4) << "block " << block;
  }
}

TEST(Ym3812Envelope, TotalLevelStepsAreThreeQuarterDecibels) {
  for (int tl : {0, 8, 16, 32}) {
    Ym3812 chip;
    Voice v;
    v.carrier40 = static_cast<std::uint8_t>(tl);
    setVoice(chip, v);
    keyOn(chip, 690, 5);
    const auto s = render(chip, 4800);
    const double db = 20.0 * std::log10(4084.0 / peakAbs(s, 0, s.size()));
    EXPECT_NEAR(db, tl * 0.75, 0.3) << "TL " << tl;
  }
}

// ---- waveforms and connection ---------------------------------------------------------

TEST(Ym3812Wave, WaveformsNeedTheSelectEnable) {
  struct Case {
    std::uint8_t ws;
    bool enable;
    bool hasNegative;
    double fractionZero;   // share of samples at exactly 0
  };
  const Case cases[] = {
      {0, true, true, 0.0},  {1, true, false, 0.5}, {2, true, false, 0.0},
      {3, true, false, 0.5}, {3, false, true, 0.0},   // selection off: a sine whatever is set
  };
  for (const Case& c : cases) {
    Ym3812 chip;
    chip.write(0x01, c.enable ? 0x20 : 0x00);
    Voice v;
    v.carrierE0 = c.ws;
    setVoice(chip, v);
    keyOn(chip, 512, 4);   // a period of 128 samples
    const auto s = render(chip, 512 * 16);
    int negatives = 0, zeros = 0;
    for (auto x : s) {
      negatives += x < 0;
      zeros += x == 0;
    }
    EXPECT_EQ(negatives > 0, c.hasNegative) << "ws " << int(c.ws) << " enable " << c.enable;
    EXPECT_NEAR(static_cast<double>(zeros) / s.size(), c.fractionZero, 0.02) << "ws " << int(c.ws);
  }
}

TEST(Ym3812Wave, AdditiveConnectionSumsBothOperators) {
  Ym3812 chip;
  Voice v;
  v.modulator20 = 0x22;   // multiple 2, sustained
  v.modulator40 = 0x00;
  v.modulator60 = 0xF0;
  v.c0 = 0x01;
  setVoice(chip, v);
  keyOn(chip, 690, 3);
  const auto s = render(chip, 65536);
  const auto mag = spectrum(s, 65536);
  const double f = 690.0 * 8 * kRate / 1048576.0;
  const double a1 = magnitudeAt(mag, 65536, f), a2 = magnitudeAt(mag, 65536, 2 * f);
  EXPECT_NEAR(a2 / a1, 1.0, 0.05);
  EXPECT_LT(magnitudeAt(mag, 65536, 3 * f), a1 * 0.01);
}

TEST(Ym3812Wave, FrequencyModulationAddsSidebandsAndFeedbackHarmonics) {
  const double f = 690.0 * 8 * kRate / 1048576.0;
  auto harmonicShare = [&](const Voice& v) {
    Ym3812 chip;
    setVoice(chip, v);
    keyOn(chip, 690, 3);
    const auto s = render(chip, 65536);
    const auto mag = spectrum(s, 65536);
    double h = 0;
    for (int k = 2; k <= 6; ++k) h += magnitudeAt(mag, 65536, f * k);
    return h / magnitudeAt(mag, 65536, f);
  };
  Voice plain;
  Voice fm;   // modulator at full level on the carrier
  fm.modulator40 = 0x10;
  fm.modulator60 = 0xF0;
  fm.modulator20 = 0x21;
  Voice feedback;   // the modulator alone (additive, carrier silent) with feedback 6
  feedback.modulator40 = 0x00;
  feedback.modulator60 = 0xF0;
  feedback.modulator20 = 0x21;
  feedback.carrier60 = 0x00;
  feedback.c0 = 0x0D;
  Voice noFeedback = feedback;
  noFeedback.c0 = 0x01;
  EXPECT_LT(harmonicShare(plain), 0.02);
  EXPECT_GT(harmonicShare(fm), 0.3);
  EXPECT_LT(harmonicShare(noFeedback), 0.02);
  EXPECT_GT(harmonicShare(feedback), 0.3);
}

// ---- LFOs --------------------------------------------------------------------------------

TEST(Ym3812Lfo, TremoloDepths) {
  for (const bool deep : {false, true}) {
    Ym3812 chip;
    chip.write(0xBD, deep ? 0x80 : 0x00);
    Voice v;
    v.carrier20 = 0xA1;   // AM on
    setVoice(chip, v);
    keyOn(chip, 512, 7);   // a period of 16 samples
    const auto s = render(chip, 49716);
    int hi = 0, lo = 1 << 30;
    for (std::size_t w = 0; w + 64 <= s.size(); w += 64) {
      const int p = peakAbs(s, w, w + 64);
      hi = std::max(hi, p);
      lo = std::min(lo, p);
    }
    const double db = 20.0 * std::log10(static_cast<double>(hi) / lo);
    EXPECT_NEAR(db, deep ? 4.875 : 1.125, 0.35) << "deep " << deep;
  }
}

TEST(Ym3812Lfo, VibratoDepths) {
  for (const bool deep : {false, true}) {
    Ym3812 chip;
    chip.write(0xBD, deep ? 0x40 : 0x00);
    Voice v;
    v.carrier20 = 0x61;   // vibrato on
    setVoice(chip, v);
    keyOn(chip, 1023, 5);
    const auto s = render(chip, 8192 * 3);
    // The frequency holds within each 1024-sample vibrato step: count the
    // rising zero crossings, interpolated, over each step.
    double fmax = 0, fmin = 1e9;
    for (std::size_t w = 1024 * 2; w + 1024 <= s.size(); w += 1024) {
      double first = -1, last = -1;
      int n = 0;
      for (std::size_t i = w + 1; i < w + 1024; ++i)
        if (s[i - 1] < 0 && s[i] >= 0) {
          const double t = static_cast<double>(i - 1) + static_cast<double>(-s[i - 1]) / (s[i] - s[i - 1]);
          if (first < 0) first = t;
          last = t;
          ++n;
        }
      const double freq = (n - 1) * kRate / (last - first);
      fmax = std::max(fmax, freq);
      fmin = std::min(fmin, freq);
    }
    // Peak offsets: F-number 1023 >> 7 = 7 (deep) or >> 8 = 3 steps.
    const double expected = 2 * 1200.0 * std::log2(1023.0 / (1023.0 - (deep ? 7 : 3)));
    EXPECT_NEAR(1200.0 * std::log2(fmax / fmin), expected, 2.5) << "deep " << deep;
  }
}

// ---- rhythm --------------------------------------------------------------------------------

TEST(Ym3812Rhythm, EachDrumSoundsOnlyInRhythmMode) {
  struct Drum {
    const char* name;
    std::uint8_t bit;
  };
  const Drum drums[] = {{"bass drum", 0x10}, {"snare", 0x08}, {"tom-tom", 0x04}, {"cymbal", 0x02}, {"hi-hat", 0x01}};
  for (const Drum& d : drums) {
    for (const bool rhythmMode : {false, true}) {
      Ym3812 chip;
      // Every slot of channels 6..8 at full level with an instant attack.
      for (int off : {0x10, 0x11, 0x12, 0x13, 0x14, 0x15}) {
        chip.write(static_cast<std::uint8_t>(0x20 + off), 0x21);
        chip.write(static_cast<std::uint8_t>(0x40 + off), 0x00);
        chip.write(static_cast<std::uint8_t>(0x60 + off), 0xF0);
        chip.write(static_cast<std::uint8_t>(0x80 + off), 0x0F);
      }
      for (int ch = 6; ch <= 8; ++ch) {
        chip.write(static_cast<std::uint8_t>(0xA0 + ch), 0x58);
        chip.write(static_cast<std::uint8_t>(0xB0 + ch), 0x09);   // block 2, key off
        chip.write(static_cast<std::uint8_t>(0xC0 + ch), 0x00);
      }
      chip.write(0xBD, static_cast<std::uint8_t>((rhythmMode ? 0x20 : 0x00) | d.bit));
      const auto s = render(chip, 8192);
      if (rhythmMode) EXPECT_GT(rms(s, 0, s.size()), 500) << d.name;
      else EXPECT_EQ(peakAbs(s, 0, s.size()), 0) << d.name << " without rhythm mode";
    }
  }
}

TEST(Ym3812Rhythm, SnareAndHiHatAreNoisyTomIsTonal) {
  // A tonal drum repeats with its phase; the noise drums do not.
  auto selfSimilarity = [](std::uint8_t bit) {
    Ym3812 chip;
    for (int off : {0x10, 0x11, 0x12, 0x13, 0x14, 0x15}) {
      chip.write(static_cast<std::uint8_t>(0x20 + off), 0x21);
      chip.write(static_cast<std::uint8_t>(0x60 + off), 0xF0);
    }
    for (int ch = 6; ch <= 8; ++ch) {
      chip.write(static_cast<std::uint8_t>(0xA0 + ch), 0x00);
      chip.write(static_cast<std::uint8_t>(0xB0 + ch), 0x12);   // F-number 512, block 4: 128 samples a period
    }
    chip.write(0xBD, static_cast<std::uint8_t>(0x20 | bit));
    const auto s = render(chip, 4096);
    double diff = 0, energy = 0;
    for (std::size_t i = 1024; i < 1024 + 2048; ++i) {
      diff += std::abs(s[i] - s[i + 512]);
      energy += std::abs(s[i]);
    }
    return diff / energy;
  };
  EXPECT_LT(selfSimilarity(0x04), 0.05);   // tom-tom
  EXPECT_GT(selfSimilarity(0x08), 0.3);    // snare
  EXPECT_GT(selfSimilarity(0x01), 0.3);    // hi-hat
}

TEST(Ym3812Rhythm, OnlyTheBassDrumTakesFeedback) {
  // Each drum struck alone with its channel's feedback at 0 and at 7 (and
  // the FM connection): the drums of channels 7 and 8 take neither, so the
  // samples are the same; the bass drum's modulator feeds back as in a
  // melodic channel, so its sound changes.
  struct Case {
    const char* name;
    std::uint8_t bit;
    int channel;   // whose C0 register is set
    bool changes;
  };
  const Case cases[] = {{"tom-tom", 0x04, 8, false},
                        {"cymbal", 0x02, 8, false},
                        {"hi-hat", 0x01, 7, false},
                        {"snare", 0x08, 7, false},
                        {"bass drum", 0x10, 6, true}};
  auto strike = [](std::uint8_t bit, int channel, std::uint8_t c0) {
    Ym3812 chip;
    for (int off : {0x10, 0x11, 0x12, 0x13, 0x14, 0x15}) {
      chip.write(static_cast<std::uint8_t>(0x20 + off), 0x21);
      chip.write(static_cast<std::uint8_t>(0x40 + off), 0x00);
      chip.write(static_cast<std::uint8_t>(0x60 + off), 0xF4);
      chip.write(static_cast<std::uint8_t>(0x80 + off), 0x0F);
    }
    for (int ch = 6; ch <= 8; ++ch) {
      chip.write(static_cast<std::uint8_t>(0xA0 + ch), 0x58);
      chip.write(static_cast<std::uint8_t>(0xB0 + ch), 0x09);
    }
    chip.write(static_cast<std::uint8_t>(0xC0 + channel), c0);
    chip.write(0xBD, static_cast<std::uint8_t>(0x20 | bit));
    return render(chip, 8192);
  };
  for (const Case& c : cases) {
    const auto plain = strike(c.bit, c.channel, 0x00);
    ASSERT_GT(rms(plain, 0, plain.size()), 500) << c.name;
    for (const std::uint8_t c0 : {0x0E, 0x0F, 0x06}) {
      const auto fed = strike(c.bit, c.channel, c0);
      if (c.changes) EXPECT_TRUE(fed != plain) << c.name << " C0 " << int{c0};
      else EXPECT_TRUE(fed == plain) << c.name << " C0 " << int{c0};
    }
  }
}

// ---- timers and status ---------------------------------------------------------------------

TEST(Ym3812Timer, DetectionSequenceReadsZeroThenTimerOneIrq) {
  Ym3812 chip;
  std::vector<std::int16_t> buf(64);
  chip.write(0x04, 0x60);
  chip.write(0x04, 0x80);
  EXPECT_EQ(chip.readStatus() & 0xE0, 0x00);
  EXPECT_EQ(chip.readStatus(), 0x00);   // the unused bits read 0 too
  chip.write(0x02, 0xFF);
  chip.write(0x04, 0x21);
  chip.generate(buf.data(), 4);   // 80 us: one step counted, not yet over
  EXPECT_EQ(chip.readStatus(), 0x00);
  chip.generate(buf.data(), 1);
  EXPECT_EQ(chip.readStatus(), 0xC0);
  chip.write(0x04, 0x60);
  EXPECT_EQ(chip.readStatus(), 0xC0);   // masking does not clear a flag
  chip.write(0x04, 0x80);
  EXPECT_EQ(chip.readStatus(), 0x00);
}

struct TimerCase {
  const char* name;
  std::uint8_t presetReg, preset, control;
  std::size_t samplesToFlag;   // 0: never within the run
  std::uint8_t status;
};

class Ym3812TimerTable : public ::testing::TestWithParam<TimerCase> {};

TEST_P(Ym3812TimerTable, FlagsAfterThePresetCount) {
  const TimerCase c = GetParam();
  Ym3812 chip;
  chip.write(c.presetReg, c.preset);
  chip.write(0x04, c.control);
  std::vector<std::int16_t> buf(1);
  std::size_t t = 0;
  while (t < 20000 && chip.readStatus() == 0) {
    chip.generate(buf.data(), 1);
    ++t;
  }
  if (c.samplesToFlag == 0) {
    EXPECT_EQ(chip.readStatus(), 0) << c.name;
  } else {
    // The flag is up once the sample that lies a whole period after the start is made.
    EXPECT_EQ(t, c.samplesToFlag + 1) << c.name;
    EXPECT_EQ(chip.readStatus(), c.status) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Ym3812TimerTable,
                         ::testing::Values(TimerCase{"t1 one step", 0x02, 0xFF, 0x21, 4, 0xC0},
                                           TimerCase{"t1 100 steps", 0x02, 156, 0x01, 400, 0xC0},
                                           TimerCase{"t1 full count", 0x02, 0x00, 0x01, 1024, 0xC0},
                                           TimerCase{"t2 one step", 0x03, 0xFF, 0x42, 16, 0xA0},
                                           TimerCase{"t2 10 steps", 0x03, 246, 0x02, 160, 0xA0},
                                           TimerCase{"t1 masked", 0x02, 0xFF, 0x41, 0, 0},
                                           TimerCase{"t2 masked", 0x03, 0xFF, 0x22, 0, 0},
                                           TimerCase{"not started", 0x02, 0xFF, 0x00, 0, 0}));

TEST(Ym3812Timer, RunningTimerReloadsAndStopping) {
  Ym3812 chip;
  std::vector<std::int16_t> buf(4096);
  chip.write(0x02, 0xF0);   // 16 steps = 64 samples
  chip.write(0x04, 0x01);
  chip.generate(buf.data(), 65);
  EXPECT_EQ(chip.readStatus(), 0xC0);
  chip.write(0x04, 0x80);   // clear; the timer goes on and flags again 64 samples on
  chip.write(0x04, 0x01);   // (start written again: no reload)
  chip.generate(buf.data(), 63);
  EXPECT_EQ(chip.readStatus(), 0x00);
  chip.generate(buf.data(), 1);
  EXPECT_EQ(chip.readStatus(), 0xC0);
  chip.write(0x04, 0x00);   // stop
  chip.write(0x04, 0x80);
  chip.generate(buf.data(), 4096);
  EXPECT_EQ(chip.readStatus(), 0x00);
}

// ---- registers and state ------------------------------------------------------------------

TEST(Ym3812Registers, DecodedRegisterSet) {
  int count = 0;
  for (int r = 0; r < 256; ++r) count += Ym3812::isRegister(static_cast<std::uint8_t>(r));
  EXPECT_EQ(count, 5 + 18 * 5 + 9 * 3 + 1);
  for (int r : {0x01, 0x04, 0x08, 0x20, 0x35, 0x48, 0x75, 0x95, 0xA8, 0xB8, 0xBD, 0xC8, 0xE0, 0xF5})
    EXPECT_TRUE(Ym3812::isRegister(static_cast<std::uint8_t>(r))) << std::hex << r;
  for (int r : {0x00, 0x05, 0x06, 0x07, 0x26, 0x2E, 0x36, 0xA9, 0xB9, 0xBE, 0xC9, 0xD0, 0xE6, 0xF6, 0xFF})
    EXPECT_FALSE(Ym3812::isRegister(static_cast<std::uint8_t>(r))) << std::hex << r;
}

TEST(Ym3812Registers, SameWritesSameSamplesAndResetSilences) {
  auto play = [](Ym3812& chip) {
    chip.write(0xBD, 0xC0);
    Voice v;
    v.carrier20 = 0xE1;
    v.modulator40 = 0x08;
    v.modulator60 = 0xF4;
    v.c0 = 0x0E;
    for (int ch = 0; ch < 9; ++ch) {
      setVoice(chip, v, ch);
      keyOn(chip, 500 + ch * 50, 4, ch);
    }
    return render(chip, 20000);
  };
  Ym3812 a, b;
  const auto first = play(a);
  EXPECT_EQ(first, play(b));
  EXPECT_GT(rms(first, 0, first.size()), 1000);
  a.reset();
  EXPECT_EQ(first, play(a));   // reset is power-on: the same run again
  a.reset();
  EXPECT_EQ(a.registerValue(0xB0), 0);
  const auto after = render(a, 1000);
  EXPECT_EQ(peakAbs(after, 0, after.size()), 0);
}

TEST(Ym3812Registers, NineLoudChannelsClipInsteadOfWrapping) {
  Ym3812 chip;
  Voice v;
  v.modulator40 = 0x00;
  v.modulator60 = 0xF0;
  v.c0 = 0x01;   // additive: two full operators per channel
  for (int ch = 0; ch < 9; ++ch) {
    setVoice(chip, v, ch);
    keyOn(chip, 512, 4, ch);
  }
  const auto s = render(chip, 512);
  // All 18 in phase sum to 18 x 4084; the output saturates at the 16-bit limits.
  EXPECT_EQ(*std::max_element(s.begin(), s.end()), 32767);
  EXPECT_EQ(*std::min_element(s.begin(), s.end()), -32768);
}

// ---- the two sample loops, and the samples they make -------------------------------------

// Random register streams, each on a chip with the portable loop and one
// with a vector loop, rendered in random lengths (so that blocks start
// anywhere between the 32-sample marks): every sample must agree.
class Ym3812VectorLoops : public ::testing::TestWithParam<Ym3812::Kernel> {};

std::string kernelName(const ::testing::TestParamInfo<Ym3812::Kernel>& info) {
  switch (info.param) {
    case Ym3812::Kernel::Simd128: return "Simd128";
    case Ym3812::Kernel::Avx2: return "Avx2";
    default: return "Avx512";
  }
}

TEST_P(Ym3812VectorLoops, VectorLoopMakesThePortableSamplesOnRandomStreams) {
  if (!Ym3812::kernelAvailable(GetParam())) GTEST_SKIP() << "this processor lacks the loop's instructions";
  int loud = 0, rhythmStates = 0;
  std::vector<std::int16_t> a(ym3812_test::kLongestRender), b(ym3812_test::kLongestRender);
  for (int state = 0; state < ym3812_test::kStates; ++state) {
    Ym3812 portable, vector;
    portable.setKernel(Ym3812::Kernel::Portable);
    vector.setKernel(GetParam());
    ASSERT_EQ(vector.kernel(), GetParam());
    double energy = 0;
    int round = 0;
    ym3812_test::playRandomStream(
        state,
        [&](int reg, int value) {
          portable.write(static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(value));
          vector.write(static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(value));
        },
        [&](std::size_t n) {
          portable.generate(a.data(), n);
          vector.generate(b.data(), n);
          for (std::size_t i = 0; i < n; ++i) {
            ASSERT_EQ(a[i], b[i]) << "state " << state << ", round " << round << ", sample " << i << " of " << n;
            energy += static_cast<double>(a[i]) * a[i];
          }
          ++round;
        });
    if (HasFatalFailure()) return;
    loud += energy > 0;
    rhythmStates += ym3812_test::isRhythmState(state);
  }
  // The streams are not silent: the comparison saw sound in most states,
  // half of them in rhythm mode.
  EXPECT_GT(loud, ym3812_test::kStates * 4 / 5);
  EXPECT_EQ(rhythmStates, ym3812_test::kStates / 2);
}

// A sounding modulator with feedback that holds its level, and each of the
// things that change its sound with the level unchanged (waveform, feedback,
// connection) or without (total level), one at a time: the vector loop must
// follow every change on the sample.
TEST_P(Ym3812VectorLoops, SteadyFeedbackModulatorFollowsEveryChange) {
  if (!Ym3812::kernelAvailable(GetParam())) GTEST_SKIP() << "this processor lacks the loop's instructions";
  Ym3812 portable, vector;
  portable.setKernel(Ym3812::Kernel::Portable);
  vector.setKernel(GetParam());
  auto write = [&](int reg, int value) {
    portable.write(static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(value));
    vector.write(static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(value));
  };
  Voice v;
  v.modulator20 = 0x21;   // sustained at full level: the same attenuation block after block
  v.modulator40 = 0x00;
  v.modulator60 = 0xF0;
  v.c0 = 0x0E;         // feedback 7, FM
  write(0x01, 0x20);   // waveform select
  for (Ym3812* chip : {&portable, &vector}) {
    setVoice(*chip, v);
    keyOn(*chip, 600, 4);
  }
  const std::vector<std::pair<int, int>> changes = {{0xE0, 1},    {0xE0, 2},    {0xE0, 3}, {0xE0, 0},   {0xC0, 0x06},
                                                    {0xC0, 0x07}, {0x40, 0x10}, {0xE0, 2}, {0xC0, 0x0E}};
  for (std::size_t c = 0; c <= changes.size(); ++c) {
    const auto a = render(portable, 777), b = render(vector, 777);
    ASSERT_EQ(a, b) << "after change " << c;
    EXPECT_GT(rms(a, 0, a.size()), 100) << "after change " << c;
    if (c < changes.size()) write(changes[c].first, changes[c].second);
  }
}

INSTANTIATE_TEST_SUITE_P(Loops, Ym3812VectorLoops,
                         ::testing::Values(Ym3812::Kernel::Simd128, Ym3812::Kernel::Avx2, Ym3812::Kernel::Avx512),
                         kernelName);

// A chip starts with the fastest loop the processor has, and a loop it
// lacks falls back to a slower one it has.
TEST(Ym3812KernelChoice, FastestFirstAndFallBack) {
  Ym3812 chip;
  EXPECT_EQ(chip.kernel(), Ym3812::fastestKernel());
  EXPECT_TRUE(Ym3812::kernelAvailable(Ym3812::Kernel::Portable));
  for (Ym3812::Kernel k :
       {Ym3812::Kernel::Portable, Ym3812::Kernel::Simd128, Ym3812::Kernel::Avx2, Ym3812::Kernel::Avx512}) {
    chip.setKernel(k);
    EXPECT_TRUE(Ym3812::kernelAvailable(chip.kernel()));
    EXPECT_LE(static_cast<int>(chip.kernel()), static_cast<int>(k));
    if (Ym3812::kernelAvailable(k)) {
      EXPECT_EQ(chip.kernel(), k);
    }
  }
}

// The samples of the same streams, pinned: whatever is changed in how the
// chip makes them (either loop), not one sample may change. Only a change
// of the chip's sound that is meant may give a new number.
TEST(Ym3812Kernels, RandomStreamsSoundAsTheyAlwaysHave) {
  constexpr std::uint64_t kPinned = 0xfd02a29f78f3bdb1ull;
  for (Ym3812::Kernel kernel :
       {Ym3812::Kernel::Portable, Ym3812::Kernel::Simd128, Ym3812::Kernel::Avx2, Ym3812::Kernel::Avx512}) {
    if (!Ym3812::kernelAvailable(kernel)) continue;
    std::uint64_t hash = 14695981039346656037ull;   // FNV-1a over the samples' bytes
    std::vector<std::int16_t> out(ym3812_test::kLongestRender);
    for (int state = 0; state < ym3812_test::kStates; ++state) {
      Ym3812 chip;
      chip.setKernel(kernel);
      ym3812_test::playRandomStream(
          state,
          [&](int reg, int value) { chip.write(static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(value)); },
          [&](std::size_t n) {
            chip.generate(out.data(), n);
            for (std::size_t i = 0; i < n; ++i)
              for (int shift : {0, 8})
                hash = (hash ^ ((static_cast<std::uint16_t>(out[i]) >> shift) & 0xFF)) * 1099511628211ull;
          });
    }
    EXPECT_EQ(hash, kPinned) << "loop " << static_cast<int>(kernel);
  }
}

}   // namespace
