// The YM3812's block loops for processors with vector instructions: the
// sounding channels of one block (up to 64 samples, within which the LFOs
// hold still) are made a stage at a time instead of a sample at a time.
//
//   1. Each operator's attenuation for every sample of the block (the
//      envelopes do not depend on the sound; most hold one value for the
//      whole block) and its wave index.
//   2. The modulators with feedback wait on their own last two outputs, so
//      they go sample by sample, several side by side.
//   3. The modulators without feedback, the carriers and the mix, a vector
//      of samples at a time; in rhythm mode the four drums of channels 7
//      and 8 the same way (they take no modulation or feedback).
//
// Stage 3 comes in two kinds. With AVX2 an operator's two ROM lookups are
// two gathers: the wave table gives the log-sine level with the sign as an
// offset into an exponential table that holds both signs, and the
// attenuation is limited to the level that sounds nothing, so their sum
// needs no clamp. With AVX-512 the two ROMs themselves, 256 16-bit entries
// each, sit in registers and are read with two-table permutes, 32 samples
// at a time: the quarter-wave log-sine is mirrored and signed by the
// phase's top two bits, and the exponential's mantissa is shifted by the
// level's octave. There, a feedback modulator whose attenuation holds still
// reads its output for each wave index from a table made for that
// attenuation, so that its loop waits on one lookup a sample instead of two.
// In the browser, WebAssembly's 128-bit SIMD has no gathers: its loop is
// the AVX2 one, four samples to a vector, with each table read a load into
// a lane. The samples are those of the portable loop, bit for bit.
#include <algorithm>
#include <utility>

#include "platform/ym3812.h"
#include "platform/ym3812_tables.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define WALK13_YM3812_X86 1
#define WALK13_YM3812_WASM 0
#include <immintrin.h>
#define WALK13_AVX2 __attribute__((target("avx2")))
#define WALK13_AVX512 __attribute__((target("avx2,avx512f,avx512bw")))
#elif defined(__wasm_simd128__)
#define WALK13_YM3812_X86 0
#define WALK13_YM3812_WASM 1
#include <wasm_simd128.h>
#define WALK13_AVX2
#else
#define WALK13_YM3812_X86 0
#define WALK13_YM3812_WASM 0
#endif
#define WALK13_YM3812_SIMD (WALK13_YM3812_X86 || WALK13_YM3812_WASM)

namespace pc {

bool Ym3812::kernelAvailable(Kernel kernel) {
#if WALK13_YM3812_X86
  static const bool avx2 = __builtin_cpu_supports("avx2");
  static const bool avx512 = avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  switch (kernel) {
    case Kernel::Portable: return true;
    case Kernel::Simd128: return false;
    case Kernel::Avx2: return avx2;
    case Kernel::Avx512: return avx512;
  }
  return false;
#elif WALK13_YM3812_WASM
  return kernel == Kernel::Portable || kernel == Kernel::Simd128;
#else
  return kernel == Kernel::Portable;
#endif
}

Ym3812::Kernel Ym3812::fastestKernel() {
  for (Kernel k : {Kernel::Avx512, Kernel::Avx2, Kernel::Simd128})
    if (kernelAvailable(k)) return k;
  return Kernel::Portable;
}

void Ym3812::setKernel(Kernel kernel) {
  while (!kernelAvailable(kernel)) kernel = static_cast<Kernel>(static_cast<int>(kernel) - 1);
  kernel_ = kernel;
}

bool Ym3812::blockAttenuation(Operator& op, std::int32_t* att, std::uint32_t n) {
  // An operator whose rate moves it at most once in 64 samples can only move
  // on a block's first sample (blocks end on the 64-sample marks); a faster
  // one is looked at every sample while it stays fast.
  auto level = [this](const Operator& o) {
    return std::min<std::int32_t>((o.env + o.base + (tremolo_ & o.amMask)) << 3, static_cast<std::int32_t>(kExpZero));
  };
  if (op.egActive && (egCounter_ & op.egMask) == 0) stepEnvelope(op, egCounter_);
  std::int32_t a = level(op);
  att[0] = a;
  if (!op.egActive || op.egShift >= kVectorBlockShift) return true;
  for (std::uint32_t i = 1; i < n; ++i) {
    const std::uint32_t now = egCounter_ + i;
    if (op.egActive && (now & op.egMask) == 0) {
      stepEnvelope(op, now);
      a = level(op);
    }
    att[i] = a;
  }
  return false;
}

#if WALK13_YM3812_SIMD

namespace {

// A block: up to 64 samples, ending on the 64-sample marks of the LFO
// clock (the tremolo steps on them; the vibrato on every 16th).
constexpr int kBlock = kVectorBlock;
// Samples in one AVX-512 register of 16-bit lanes.
constexpr int kLanes = 32;
constexpr int kMaxChannels = 9;
// Feedback loops side by side, at most: more would not fit the registers.
constexpr int kLoopGroup = 7;

// ---- the AVX2 tables --------------------------------------------------------

struct GatherTables {
  // Levels 0 .. 2 x kExpZero (a limited log-sine plus a limited
  // attenuation), per sign, rounded up.
  static constexpr int kHalf = 6152;
  // Element 0 of each table is padding: a 32-bit gather at element i - 1
  // brings element i into its upper half, which a shift then sign-extends.
  // exp[1 + l] = exp(l), exp[1 + kHalf + l] = -exp(l).
  alignas(32) std::int16_t exp[1 + 2 * kHalf];
  // wave[1 + 1024 w + phase] = waveform w's log-sine level, at most
  // kExpZero, plus kHalf on the negative half.
  alignas(32) std::int16_t wave[1 + 4 * 1024];

  GatherTables() {
    const ChipTables& t = chipTables();
    exp[0] = 0;
    for (int l = 0; l < kHalf; ++l) {
      const std::int16_t v = l < 4096 ? t.exp[l] : 0;
      exp[1 + l] = v;
      exp[1 + kHalf + l] = static_cast<std::int16_t>(-v);
    }
    wave[0] = 0;
    for (int w = 0; w < 4; ++w)
      for (int i = 0; i < 1024; ++i) {
        const std::uint16_t e = t.wave[w][i];
        const int lvl = std::min<int>(e & 0x7FFF, static_cast<int>(kExpZero));
        wave[1 + 1024 * w + i] = static_cast<std::int16_t>(lvl + ((e & kNegative) ? kHalf : 0));
      }
  }
};

const GatherTables& gatherTables() {
  static const GatherTables t;
  return t;
}

// ---- the working arrays of one block ---------------------------------------

// One channel's two operators (0 modulator, 1 carrier).
struct alignas(64) ChannelLanes {
  std::int32_t index[2][kBlock];   // wave index (phase >> 10) per sample
  std::int32_t att[2][kBlock];     // attenuation per sample, limited
  std::int32_t mod[kBlock];        // the modulator's output, where it has feedback
  bool steady[2];                  // one attenuation for the block (AVX-512: only in att[j][0])
};

struct BlockLanes {
  ChannelLanes ch[kMaxChannels];
  std::uint8_t wave[kMaxChannels][2];
  bool additive[kMaxChannels];
  int count = 0;
  int loops = 0;   // channels 0 .. loops - 1 have feedback: their mod is made
  int bassDrum = -1;
  std::int32_t lastMod[kMaxChannels][2];   // out: modulator outputs n - 2 and n - 1
};

// The four drums of rhythm mode: hi-hat, snare, cymbal, tom-tom.
struct alignas(64) DrumLanes {
  std::int32_t att[4][kBlock];
  std::int32_t hh[kBlock], tc[kBlock], tom[kBlock];   // hi-hat's, cymbal's and tom's wave index
  std::uint8_t wave[4];
  bool steady[4];
  std::int32_t lastTom[2];   // out: tom-tom outputs n - 2 and n - 1
};

// The drums' wave indices from the hi-hat's and cymbal's phases and the
// noise bit, in lanes of any width (the compiler's vector types: V is
// 8 x 32 bits for AVX2, 32 x 16 bits for AVX-512). The hi-hat and the
// cymbal sound a "ring" bit of the two phase counters; the snare the
// hi-hat's bit 8.
using Lanes8x32 = std::int32_t __attribute__((vector_size(32)));
using Lanes32x16 = std::int16_t __attribute__((vector_size(64)));

template <class V>
__attribute__((always_inline)) inline void drumIndices(const V& hh, const V& tc, const V& bit, V& hhIndex, V& sdIndex,
                                                       V& tcIndex) {
  const V ring = (((hh >> 2) ^ (hh >> 7)) | ((hh >> 3) ^ (tc >> 5)) | ((tc >> 3) ^ (tc >> 5))) & 1;
  // 0xD0 where ring ^ bit, else 0x34 (0x34 ^ 0xE4 = 0xD0).
  hhIndex = (ring << 9) | (0x34 ^ (-(ring ^ bit) & 0xE4));
  const V bit8 = (hh >> 8) & 1;
  sdIndex = (bit8 << 9) | ((bit8 ^ bit) << 8);
  tcIndex = (ring << 9) | 0x80;
}

#if WALK13_YM3812_X86

// ---- AVX2 -------------------------------------------------------------------

WALK13_AVX2 inline __m256i gather16(const std::int16_t* table, __m256i index) {
  // Elements index - 1 and index as one 32-bit word; the upper one is wanted.
  const __m256i pair = _mm256_i32gather_epi32(reinterpret_cast<const int*>(table - 1), index, 2);
  return _mm256_srai_epi32(pair, 16);
}

WALK13_AVX2 inline __m256i load(const std::int32_t* p) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
}

WALK13_AVX2 inline void store(std::int32_t* p, __m256i v) { _mm256_store_si256(reinterpret_cast<__m256i*>(p), v); }

// One operator's output for eight samples: its wave index (any bits above
// the tenth are ignored) and limited attenuation.
WALK13_AVX2 inline __m256i operatorOut(const GatherTables& t, int wave, __m256i index, __m256i att) {
  const __m256i wrapped = _mm256_and_si256(index, _mm256_set1_epi32(1023));
  return gather16(t.exp + 1, _mm256_add_epi32(gather16(t.wave + 1 + 1024 * wave, wrapped), att));
}

// Wave indices of one operator for the padded block: phase >> 10 per sample.
WALK13_AVX2 void phaseIndices(std::uint32_t phase, std::uint32_t inc, std::int32_t* out, std::uint32_t vectors) {
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i mask = _mm256_set1_epi32(0xFFFFF);
  const __m256i step = _mm256_set1_epi32(static_cast<int>(inc * 8));
  __m256i p = _mm256_and_si256(_mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(phase)),
                                                _mm256_mullo_epi32(lanes, _mm256_set1_epi32(static_cast<int>(inc)))),
                               mask);
  for (std::uint32_t v = 0; v < vectors; ++v) {
    store(out + 8 * v, _mm256_srli_epi32(p, 10));
    p = _mm256_and_si256(_mm256_add_epi32(p, step), mask);
  }
}

// The same for a whole block in 512-bit stores: the AVX-512 loop reads the
// lanes back 64 bytes at a time, and a read that spans two smaller stores
// waits for them to reach the cache.
WALK13_AVX512 void phaseIndices512(std::uint32_t phase, std::uint32_t inc, std::int32_t* out, std::uint32_t vectors) {
  const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m512i mask = _mm512_set1_epi32(0xFFFFF);
  const __m512i step = _mm512_set1_epi32(static_cast<int>(inc * 16));
  __m512i p = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(phase)),
                               _mm512_mullo_epi32(lanes, _mm512_set1_epi32(static_cast<int>(inc))));
  for (std::uint32_t v = 0; v < vectors; ++v) {
    _mm512_store_si512(out + 16 * v, _mm512_maskz_srli_epi32(0xFFFF, _mm512_and_si512(p, mask), 10));
    p = _mm512_add_epi32(p, step);
  }
}

WALK13_AVX2 void channels256(BlockLanes& b, std::int32_t* __restrict mix, std::uint32_t n) {
  const GatherTables& t = gatherTables();
  const std::uint32_t vectors = (n + 7) / 8;
  __m256i sum[kBlock / 8];
  for (std::uint32_t v = 0; v < vectors; ++v) sum[v] = _mm256_setzero_si256();
  for (int k = 0; k < b.count; ++k) {
    ChannelLanes& c = b.ch[k];
    // In rhythm mode the bass drum sounds at twice a melodic channel's
    // level, and with the additive connection only its carrier sounds.
    const bool additive = b.additive[k];
    const __m256i modIn = _mm256_set1_epi32(additive ? 0 : -1);
    const __m256i modOut = _mm256_set1_epi32(additive && k != b.bassDrum ? -1 : 0);
    const bool twice = k == b.bassDrum;
    for (std::uint32_t v = 0; v < vectors; ++v) {
      const __m256i mv = k < b.loops ? load(c.mod + 8 * v)
                                     : operatorOut(t, b.wave[k][0], load(c.index[0] + 8 * v), load(c.att[0] + 8 * v));
      if (k >= b.loops) store(c.mod + 8 * v, mv);
      const __m256i ix = _mm256_add_epi32(load(c.index[1] + 8 * v), _mm256_and_si256(mv, modIn));
      __m256i out = operatorOut(t, b.wave[k][1], ix, load(c.att[1] + 8 * v));
      out = _mm256_add_epi32(out, _mm256_and_si256(mv, modOut));
      if (twice) out = _mm256_add_epi32(out, out);
      sum[v] = _mm256_add_epi32(sum[v], out);
    }
    b.lastMod[k][0] = n >= 2 ? c.mod[n - 2] : 0;
    b.lastMod[k][1] = c.mod[n - 1];
  }
  alignas(32) std::int32_t acc[kBlock];
  for (std::uint32_t v = 0; v < vectors; ++v) store(acc + 8 * v, sum[v]);
  for (std::uint32_t i = 0; i < n; ++i) mix[i] += acc[i];
}

WALK13_AVX2 void drums256(DrumLanes& d, const std::uint8_t* noise, std::int32_t* __restrict mix, std::uint32_t n) {
  const GatherTables& t = gatherTables();
  const std::uint32_t vectors = (n + 7) / 8;
  alignas(32) std::int32_t acc[kBlock] = {}, tom[kBlock] = {};
  for (std::uint32_t v = 0; v < vectors; ++v) {
    const __m256i bit = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(noise + 8 * v)));
    Lanes8x32 hhIndex, sdIndex, tcIndex;
    drumIndices<Lanes8x32>(Lanes8x32(load(d.hh + 8 * v)), Lanes8x32(load(d.tc + 8 * v)), Lanes8x32(bit), hhIndex,
                           sdIndex, tcIndex);
    const __m256i tv = operatorOut(t, d.wave[3], load(d.tom + 8 * v), load(d.att[3] + 8 * v));
    __m256i sum = operatorOut(t, d.wave[0], __m256i(hhIndex), load(d.att[0] + 8 * v));
    sum = _mm256_add_epi32(sum, operatorOut(t, d.wave[1], __m256i(sdIndex), load(d.att[1] + 8 * v)));
    sum = _mm256_add_epi32(sum, operatorOut(t, d.wave[2], __m256i(tcIndex), load(d.att[2] + 8 * v)));
    sum = _mm256_add_epi32(sum, tv);
    // The rhythm section sounds at twice the level of a melodic channel.
    store(acc + 8 * v, _mm256_add_epi32(sum, sum));
    store(tom + 8 * v, tv);
  }
  for (std::uint32_t i = 0; i < n; ++i) mix[i] += acc[i];
  d.lastTom[0] = n >= 2 ? tom[n - 2] : 0;
  d.lastTom[1] = tom[n - 1];
}

// ---- AVX-512 ----------------------------------------------------------------

// The two ROMs of 256 16-bit entries: the log-sine of the first quarter
// wave, and the exponential's mantissa, (ROM + 1024) x 2, indexed by the
// level's low byte.
struct alignas(64) RomTables {
  std::int16_t logSin[256];
  std::int16_t expMantissa[256];
  RomTables() {
    const ChipTables& t = chipTables();
    for (int i = 0; i < 256; ++i) {
      logSin[i] = static_cast<std::int16_t>(t.wave[2][i]);   // the rectified sine's first quarter
      expMantissa[i] = t.exp[i];                             // octave 0: the mantissa unshifted
    }
  }
};

const RomTables& romTables() {
  static const RomTables t;
  return t;
}

// A ROM in eight registers of 32 entries.
struct Rom512 {
  __m512i part[8];
  WALK13_AVX512 explicit Rom512(const std::int16_t* rom) {
    for (int i = 0; i < 8; ++i) part[i] = _mm512_loadu_si512(rom + 32 * i);
  }
  // The entries at the low byte of each 16-bit lane of `index`.
  WALK13_AVX512 __m512i operator()(__m512i index) const {
    const __m512i r0 = _mm512_permutex2var_epi16(part[0], index, part[1]);
    const __m512i r1 = _mm512_permutex2var_epi16(part[2], index, part[3]);
    const __m512i r2 = _mm512_permutex2var_epi16(part[4], index, part[5]);
    const __m512i r3 = _mm512_permutex2var_epi16(part[6], index, part[7]);
    const __mmask32 b6 = _mm512_test_epi16_mask(index, _mm512_set1_epi16(0x40));
    const __mmask32 b7 = _mm512_test_epi16_mask(index, _mm512_set1_epi16(0x80));
    return _mm512_mask_blend_epi16(b7, _mm512_mask_blend_epi16(b6, r0, r1), _mm512_mask_blend_epi16(b6, r2, r3));
  }
};

struct Roms512 {
  Rom512 logSin, expMantissa;
  WALK13_AVX512 Roms512() : logSin(romTables().logSin), expMantissa(romTables().expMantissa) {}
};

// One operator's output for 32 samples: 16-bit wave index (bits above the
// tenth ignored) and limited attenuation.
WALK13_AVX512 inline __m512i operatorOut(const Roms512& rom, int wave, __m512i index, __m512i att) {
  const __mmask32 oddQuarter = _mm512_test_epi16_mask(index, _mm512_set1_epi16(0x100));
  const __mmask32 secondHalf = _mm512_test_epi16_mask(index, _mm512_set1_epi16(0x200));
  // The quarter wave runs backwards in the second and fourth quarters.
  const __m512i mirror = _mm512_maskz_mov_epi16(oddQuarter, _mm512_set1_epi16(0xFF));
  __m512i level = rom.logSin(_mm512_xor_si512(index, mirror));
  // Silent quarters: a level past the exponential's last octave.
  const __m512i silent = _mm512_set1_epi16(0x1000);
  __mmask32 negative = 0;
  switch (wave) {
    case 0: negative = secondHalf; break;                                       // sine
    case 1: level = _mm512_mask_mov_epi16(level, secondHalf, silent); break;    // half sine
    case 2: break;                                                              // rectified sine
    default: level = _mm512_mask_mov_epi16(level, oddQuarter, silent); break;   // rising quarters
  }
  level = _mm512_add_epi16(level, att);
  const __m512i out = _mm512_srlv_epi16(rom.expMantissa(level), _mm512_srli_epi16(level, 8));
  return _mm512_mask_sub_epi16(out, negative, _mm512_setzero_si512(), out);
}

// 32 lanes of 32 bits as one register of 16-bit lanes (the values fit):
// the low halves of both registers' lanes, in order.
WALK13_AVX512 inline __m512i narrow(const std::int32_t* p) {
  const __m512i lowHalves = _mm512_set_epi16(62, 60, 58, 56, 54, 52, 50, 48, 46, 44, 42, 40, 38, 36, 34, 32, 30, 28, 26,
                                             24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0);
  return _mm512_permutex2var_epi16(_mm512_load_si512(p), lowHalves, _mm512_load_si512(p + 16));
}

// (The zero-masked forms: GCC 12's plain ones warn of an uninitialised
// pass-through.)
WALK13_AVX512 inline void accumulate(__m512i& lo, __m512i& hi, __m512i v) {
  lo = _mm512_add_epi32(lo, _mm512_maskz_cvtepi16_epi32(0xFFFF, _mm512_maskz_extracti64x4_epi64(0xF, v, 0)));
  hi = _mm512_add_epi32(hi, _mm512_maskz_cvtepi16_epi32(0xFFFF, _mm512_maskz_extracti64x4_epi64(0xF, v, 1)));
}

// Adds the block's sums (16 samples to a register) into the mix.
WALK13_AVX512 inline void mixInto(std::int32_t* __restrict mix, std::uint32_t n, const __m512i* sum) {
  for (std::uint32_t q = 0; 16 * q < n; ++q) {
    const __mmask16 m = n - 16 * q >= 16 ? 0xFFFF : static_cast<__mmask16>((1u << (n - 16 * q)) - 1);
    std::int32_t* at = mix + 16 * q;
    _mm512_mask_storeu_epi32(at, m, _mm512_add_epi32(_mm512_maskz_loadu_epi32(m, at), sum[q]));
  }
}

// An operator's attenuation lanes from sample `at`: one value for the
// block, or one a sample.
WALK13_AVX512 inline __m512i attenuation(bool steady, const std::int32_t* att, std::uint32_t at) {
  return steady ? _mm512_set1_epi16(static_cast<short>(att[0])) : narrow(att + at);
}

WALK13_AVX512 void channels512(BlockLanes& b, std::int32_t* __restrict mix, std::uint32_t n) {
  const Roms512 rom;
  const std::uint32_t vectors = (n + kLanes - 1) / kLanes;
  __m512i sum[kBlock / 16];
  for (__m512i& s : sum) s = _mm512_setzero_si512();
  for (int k = 0; k < b.count; ++k) {
    const ChannelLanes& c = b.ch[k];
    alignas(64) std::int16_t mods[kBlock];
    for (std::uint32_t v = 0; v < vectors; ++v) {
      const std::uint32_t at = kLanes * v;
      const __m512i mv =
          k < b.loops ? narrow(c.mod + at)
                      : operatorOut(rom, b.wave[k][0], narrow(c.index[0] + at), attenuation(c.steady[0], c.att[0], at));
      _mm512_store_si512(mods + at, mv);
      // In rhythm mode the bass drum sounds at twice a melodic channel's
      // level, and with the additive connection only its carrier sounds.
      const bool additive = b.additive[k];
      const __m512i index = additive ? narrow(c.index[1] + at) : _mm512_add_epi16(narrow(c.index[1] + at), mv);
      __m512i out = operatorOut(rom, b.wave[k][1], index, attenuation(c.steady[1], c.att[1], at));
      if (k == b.bassDrum) out = _mm512_add_epi16(out, out);
      else if (additive) out = _mm512_add_epi16(out, mv);
      accumulate(sum[2 * v], sum[2 * v + 1], out);
    }
    b.lastMod[k][0] = n >= 2 ? mods[n - 2] : 0;
    b.lastMod[k][1] = mods[n - 1];
  }
  mixInto(mix, n, sum);
}

WALK13_AVX512 void drums512(DrumLanes& d, const std::uint8_t* noise, std::int32_t* __restrict mix, std::uint32_t n) {
  const Roms512 rom;
  const std::uint32_t vectors = (n + kLanes - 1) / kLanes;
  __m512i sum[kBlock / 16];
  alignas(64) std::int16_t tom[kBlock];
  for (std::uint32_t v = 0; v < vectors; ++v) {
    const std::uint32_t at = kLanes * v;
    const __m512i bit = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(noise + at)));
    Lanes32x16 hhIndex, sdIndex, tcIndex;
    drumIndices<Lanes32x16>(Lanes32x16(narrow(d.hh + at)), Lanes32x16(narrow(d.tc + at)), Lanes32x16(bit), hhIndex,
                            sdIndex, tcIndex);
    const __m512i tv = operatorOut(rom, d.wave[3], narrow(d.tom + at), attenuation(d.steady[3], d.att[3], at));
    __m512i s = operatorOut(rom, d.wave[0], __m512i(hhIndex), attenuation(d.steady[0], d.att[0], at));
    s = _mm512_add_epi16(s, operatorOut(rom, d.wave[1], __m512i(sdIndex), attenuation(d.steady[1], d.att[1], at)));
    s = _mm512_add_epi16(s, operatorOut(rom, d.wave[2], __m512i(tcIndex), attenuation(d.steady[2], d.att[2], at)));
    s = _mm512_add_epi16(s, tv);
    // The rhythm section sounds at twice the level of a melodic channel
    // (four drums at most 4 x 4,084, twice that still fits 16 bits).
    s = _mm512_add_epi16(s, s);
    sum[2 * v] = sum[2 * v + 1] = _mm512_setzero_si512();
    accumulate(sum[2 * v], sum[2 * v + 1], s);
    _mm512_store_si512(tom + at, tv);
  }
  mixInto(mix, n, sum);
  d.lastTom[0] = n >= 2 ? tom[n - 2] : 0;
  d.lastTom[1] = tom[n - 1];
}

#endif

// ---- the feedback loops -------------------------------------------------------

// Modulators with feedback, sample by sample, side by side. Each sample
// waits on that modulator's last two outputs: their sum, the shift, and
// the output at the wave index that gives (out(k, i, index): two lookups,
// or one from the modulator's table); the phase's index and the
// attenuation come from the lanes, off that path. Two samples a turn, so
// that the newer and the older output trade places instead of being
// copied (the feedback is their sum).
template <int F, class Out>
void feedbackLoops(ChannelLanes* __restrict a, const std::int32_t* shift, std::int32_t* o0, std::int32_t* o1,
                   std::uint32_t n, const Out& out) {
  std::int32_t p[F], q[F];
  for (int k = 0; k < F; ++k) {
    p[k] = o0[k];
    q[k] = o1[k];
  }
  // One sample: `older` receives the new output.
  auto step = [&](std::uint32_t i, std::int32_t * newer, std::int32_t * older) __attribute__((always_inline)) {
#pragma GCC unroll 8
    for (int k = 0; k < F; ++k) {
      const std::int32_t v = out(k, i, (a[k].index[0][i] + ((newer[k] + older[k]) >> shift[k])) & 1023);
      a[k].mod[i] = v;
      older[k] = v;
    }
  };
  std::uint32_t i = 0;
  for (; i + 2 <= n; i += 2) {
    step(i, p, q);
    step(i + 1, q, p);
  }
  if (i < n) {
    step(i, p, q);
    for (int k = 0; k < F; ++k) std::swap(p[k], q[k]);
  }
  for (int k = 0; k < F; ++k) {
    o0[k] = p[k];
    o1[k] = q[k];
  }
}

// A group of f loops (1 to kLoopGroup).
template <class Out>
void feedbackGroup(int f, ChannelLanes* a, const std::int32_t* shift, std::int32_t* o0, std::int32_t* o1,
                   std::uint32_t n, const Out& out) {
  switch (f) {
    case 7: feedbackLoops<7>(a, shift, o0, o1, n, out); break;
    case 6: feedbackLoops<6>(a, shift, o0, o1, n, out); break;
    case 5: feedbackLoops<5>(a, shift, o0, o1, n, out); break;
    case 4: feedbackLoops<4>(a, shift, o0, o1, n, out); break;
    case 3: feedbackLoops<3>(a, shift, o0, o1, n, out); break;
    case 2: feedbackLoops<2>(a, shift, o0, o1, n, out); break;
    default: feedbackLoops<1>(a, shift, o0, o1, n, out); break;
  }
}

#if WALK13_YM3812_X86
// An operator's output for each of the 1,024 wave indices at one
// attenuation.
WALK13_AVX512 void outputTable(std::int16_t* out, int wave, std::int32_t att) {
  const Roms512 rom;
  const __m512i level = _mm512_set1_epi16(static_cast<short>(att));
  __m512i index = _mm512_set_epi16(31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11,
                                   10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  for (int v = 0; v < 1024 / kLanes; ++v) {
    _mm512_store_si512(out + kLanes * v, operatorOut(rom, wave, index, level));
    index = _mm512_add_epi16(index, _mm512_set1_epi16(kLanes));
  }
}
#endif

#if WALK13_YM3812_WASM

// ---- SIMD128 ----------------------------------------------------------------

// WebAssembly has no gathers: the four table reads of a lookup are loads
// into the lanes, and the rest goes four samples to an instruction, as in
// the AVX2 loop. As there, each load brings elements index - 1 and index
// as one 32-bit word, whose upper half a shift then sign-extends.
inline v128_t gather16(const std::int16_t* table, v128_t index) {
  const std::int16_t* base = table - 1;
  v128_t pair = wasm_v128_load32_zero(base + wasm_i32x4_extract_lane(index, 0));
  pair = wasm_v128_load32_lane(base + wasm_i32x4_extract_lane(index, 1), pair, 1);
  pair = wasm_v128_load32_lane(base + wasm_i32x4_extract_lane(index, 2), pair, 2);
  pair = wasm_v128_load32_lane(base + wasm_i32x4_extract_lane(index, 3), pair, 3);
  return wasm_i32x4_shr(pair, 16);
}

inline v128_t load(const std::int32_t* p) { return wasm_v128_load(p); }
inline void store(std::int32_t* p, v128_t v) { wasm_v128_store(p, v); }

// One operator's output for four samples: its wave index (any bits above
// the tenth are ignored) and limited attenuation.
inline v128_t operatorOut(const GatherTables& t, int wave, v128_t index, v128_t att) {
  const v128_t wrapped = wasm_v128_and(index, wasm_i32x4_splat(1023));
  return gather16(t.exp + 1, wasm_i32x4_add(gather16(t.wave + 1 + 1024 * wave, wrapped), att));
}

// Wave indices of one operator for the padded block: phase >> 10 per sample.
void phaseIndices(std::uint32_t phase, std::uint32_t inc, std::int32_t* out, std::uint32_t vectors) {
  const v128_t mask = wasm_i32x4_splat(0xFFFFF);
  const v128_t step = wasm_i32x4_splat(static_cast<std::int32_t>(inc * 4));
  v128_t p = wasm_v128_and(
      wasm_i32x4_make(static_cast<std::int32_t>(phase), static_cast<std::int32_t>(phase + inc),
                      static_cast<std::int32_t>(phase + 2 * inc), static_cast<std::int32_t>(phase + 3 * inc)),
      mask);
  for (std::uint32_t v = 0; v < vectors; ++v) {
    store(out + 4 * v, wasm_u32x4_shr(p, 10));
    p = wasm_v128_and(wasm_i32x4_add(p, step), mask);
  }
}

using Lanes4x32 = std::int32_t __attribute__((vector_size(16)));

void channels128(BlockLanes& b, std::int32_t* __restrict mix, std::uint32_t n) {
  const GatherTables& t = gatherTables();
  const std::uint32_t vectors = (n + 3) / 4;
  alignas(16) std::int32_t acc[kBlock] = {};
  for (int k = 0; k < b.count; ++k) {
    ChannelLanes& c = b.ch[k];
    // In rhythm mode the bass drum sounds at twice a melodic channel's
    // level, and with the additive connection only its carrier sounds.
    const bool additive = b.additive[k];
    const v128_t modIn = wasm_i32x4_splat(additive ? 0 : -1);
    const v128_t modOut = wasm_i32x4_splat(additive && k != b.bassDrum ? -1 : 0);
    const bool twice = k == b.bassDrum;
    const bool loop = k < b.loops;
    for (std::uint32_t v = 0; v < vectors; ++v) {
      const v128_t mv =
          loop ? load(c.mod + 4 * v) : operatorOut(t, b.wave[k][0], load(c.index[0] + 4 * v), load(c.att[0] + 4 * v));
      if (!loop) store(c.mod + 4 * v, mv);
      const v128_t ix = wasm_i32x4_add(load(c.index[1] + 4 * v), wasm_v128_and(mv, modIn));
      v128_t out = operatorOut(t, b.wave[k][1], ix, load(c.att[1] + 4 * v));
      out = wasm_i32x4_add(out, wasm_v128_and(mv, modOut));
      if (twice) out = wasm_i32x4_add(out, out);
      store(acc + 4 * v, wasm_i32x4_add(load(acc + 4 * v), out));
    }
    b.lastMod[k][0] = n >= 2 ? c.mod[n - 2] : 0;
    b.lastMod[k][1] = c.mod[n - 1];
  }
  for (std::uint32_t i = 0; i < n; ++i) mix[i] += acc[i];
}

void drums128(DrumLanes& d, const std::uint8_t* noise, std::int32_t* __restrict mix, std::uint32_t n) {
  const GatherTables& t = gatherTables();
  const std::uint32_t vectors = (n + 3) / 4;
  alignas(16) std::int32_t acc[kBlock] = {}, tom[kBlock] = {};
  for (std::uint32_t v = 0; v < vectors; ++v) {
    const v128_t bit = wasm_u32x4_extend_low_u16x8(wasm_u16x8_extend_low_u8x16(wasm_v128_load32_zero(noise + 4 * v)));
    Lanes4x32 hhIndex, sdIndex, tcIndex;
    drumIndices<Lanes4x32>(Lanes4x32(load(d.hh + 4 * v)), Lanes4x32(load(d.tc + 4 * v)), Lanes4x32(bit), hhIndex,
                           sdIndex, tcIndex);
    const v128_t tv = operatorOut(t, d.wave[3], load(d.tom + 4 * v), load(d.att[3] + 4 * v));
    v128_t sum = operatorOut(t, d.wave[0], v128_t(hhIndex), load(d.att[0] + 4 * v));
    sum = wasm_i32x4_add(sum, operatorOut(t, d.wave[1], v128_t(sdIndex), load(d.att[1] + 4 * v)));
    sum = wasm_i32x4_add(sum, operatorOut(t, d.wave[2], v128_t(tcIndex), load(d.att[2] + 4 * v)));
    sum = wasm_i32x4_add(sum, tv);
    // The rhythm section sounds at twice the level of a melodic channel.
    store(acc + 4 * v, wasm_i32x4_add(sum, sum));
    store(tom + 4 * v, tv);
  }
  for (std::uint32_t i = 0; i < n; ++i) mix[i] += acc[i];
  d.lastTom[0] = n >= 2 ? tom[n - 2] : 0;
  d.lastTom[1] = tom[n - 1];
}

#endif

}   // namespace

#if WALK13_YM3812_X86

WALK13_AVX2 bool Ym3812::operatorLanes(Operator& op, std::int32_t* att, std::int32_t* index, std::uint32_t n,
                                       std::uint32_t padded) {
  const bool steady = blockAttenuation(op, att, n);
  if (steady) {
    const __m256i all = _mm256_set1_epi32(att[0]);   // read once: the stores overlap att[0]
    for (std::uint32_t v = 0; v < padded / 8; ++v) store(att + 8 * v, all);
  } else {
    std::fill(att + n, att + padded, att[n - 1]);
  }
  phaseIndices(op.phase, op.inc, index, padded / 8);
  op.phase = (op.phase + op.inc * n) & 0xFFFFF;
  return steady;
}

WALK13_AVX512 bool Ym3812::operatorLanes512(Operator& op, std::int32_t* att, std::int32_t* index, std::uint32_t n,
                                            std::uint32_t padded) {
  const bool steady = blockAttenuation(op, att, n);
  if (!steady) std::fill(att + n, att + padded, att[n - 1]);
  phaseIndices512(op.phase, op.inc, index, padded / 16);
  op.phase = (op.phase + op.inc * n) & 0xFFFFF;
  return steady;
}
#endif

#if WALK13_YM3812_WASM

bool Ym3812::operatorLanes(Operator& op, std::int32_t* att, std::int32_t* index, std::uint32_t n,
                           std::uint32_t padded) {
  const bool steady = blockAttenuation(op, att, n);
  if (steady) {
    const v128_t all = wasm_i32x4_splat(att[0]);   // read once: the stores overlap att[0]
    for (std::uint32_t v = 0; v < padded / 4; ++v) store(att + 4 * v, all);
  } else {
    std::fill(att + n, att + padded, att[n - 1]);
  }
  phaseIndices(op.phase, op.inc, index, padded / 4);
  op.phase = (op.phase + op.inc * n) & 0xFFFFF;
  return steady;
}

// Never reached: only the AVX-512 loop takes these lanes.
bool Ym3812::operatorLanes512(Operator&, std::int32_t*, std::int32_t*, std::uint32_t, std::uint32_t) { return false; }

#endif

WALK13_AVX2 void Ym3812::renderChannelsVector(const int* chs, int count, std::int32_t* __restrict mix, std::uint32_t n,
                                              int bassDrumAt) {
  const GatherTables& gt = gatherTables();
  // The AVX-512 loop always takes all 32 lanes; the AVX2 and SIMD128 ones
  // whole vectors of eight (two of four).
  const std::uint32_t padded = kernel_ == Kernel::Avx512 ? (n + kLanes - 1) / kLanes * kLanes : (n + 7) / 8 * 8;

  // The channels with feedback first, so that their loops run side by
  // side; the order of the channels in the mix changes no sum.
  BlockLanes b;
  int order[kMaxChannels];
  b.count = count;
  for (int pass = 0, at = 0; pass < 2; ++pass)
    for (int k = 0; k < count; ++k)
      if ((channels_[chs[k]].feedback != 0) == (pass == 0)) {
        if (k == bassDrumAt) b.bassDrum = at;
        b.loops += pass == 0;
        order[at++] = chs[k];
      }

  // 1. Attenuations and wave indices; the phases move on to the block's end.
  Operator* mods[kMaxChannels];
  bool steadyLoops = kernel_ == Kernel::Avx512;
  for (int k = 0; k < count; ++k) {
    mods[k] = &modulatorOf(order[k]);
    Operator& car = carrierOf(order[k]);
    ChannelLanes& c = b.ch[k];
    if (kernel_ == Kernel::Avx512) {
      c.steady[0] = operatorLanes512(*mods[k], c.att[0], c.index[0], n, padded);
      c.steady[1] = operatorLanes512(car, c.att[1], c.index[1], n, padded);
    } else {
      c.steady[0] = operatorLanes(*mods[k], c.att[0], c.index[0], n, padded);
      c.steady[1] = operatorLanes(car, c.att[1], c.index[1], n, padded);
    }
    if (k < b.loops) steadyLoops = steadyLoops && c.steady[0];
    b.wave[k][0] = mods[k]->wave;
    b.wave[k][1] = car.wave;
    b.additive[k] = channels_[order[k]].additive;
  }

  // 2. The modulators with feedback.
  const std::int16_t* wave[kMaxChannels];    // in the gather tables
  const std::int16_t* table[kMaxChannels];   // their outputs by wave index, where steady
  std::int32_t shift[kMaxChannels], loop0[kMaxChannels], loop1[kMaxChannels];
  for (int k = 0; k < b.loops; ++k) {
    wave[k] = gt.wave + 1 + 1024 * mods[k]->wave;
    shift[k] = 9 - channels_[order[k]].feedback;
    loop0[k] = mods[k]->out0;
    loop1[k] = mods[k]->out1;
    if (steadyLoops) {
      FeedbackTable& t = feedbackTables_[order[k]];
      const std::int32_t key = b.ch[k].att[0][0] | mods[k]->wave << 16;
      if (t.key != key) {
#if WALK13_YM3812_X86
        outputTable(t.out, mods[k]->wave, b.ch[k].att[0][0]);
#endif
        t.key = key;
      }
      table[k] = t.out;
    }
  }
  const std::int16_t* exp = gt.exp + 1;
  for (int first = 0; first < b.loops;) {
    // Groups of about even size: a loop alone waits on itself.
    const int groups = (b.loops - first + kLoopGroup - 1) / kLoopGroup;
    const int f = (b.loops - first + groups - 1) / groups;
    ChannelLanes* at = b.ch + first;
    const std::int32_t* sh = shift + first;
    std::int32_t* p = loop0 + first;
    std::int32_t* q = loop1 + first;
    if (steadyLoops) {
      const std::int16_t* const* t = table + first;
      feedbackGroup(f, at, sh, p, q, n, [t](int k, std::uint32_t, std::int32_t index) { return t[k][index]; });
    } else {
      if (kernel_ == Kernel::Avx512)   // these loops read every sample's attenuation
        for (int k = 0; k < f; ++k)
          if (at[k].steady[0]) std::fill(at[k].att[0] + 1, at[k].att[0] + n, at[k].att[0][0]);
      const std::int16_t* const* w = wave + first;
      feedbackGroup(f, at, sh, p, q, n, [w, exp, at](int k, std::uint32_t i, std::int32_t index) {
        return exp[static_cast<std::uint16_t>(w[k][index]) + at[k].att[0][i]];
      });
    }
    first += f;
  }
  for (int k = 0; k < b.loops; ++k) std::fill(b.ch[k].mod + n, b.ch[k].mod + padded, 0);   // never written by the loop

    // 3. The other modulators, the carriers and the mix.
#if WALK13_YM3812_X86
  if (kernel_ == Kernel::Avx512) channels512(b, mix, n);
  else channels256(b, mix, n);
#else
  channels128(b, mix, n);
#endif

  for (int k = 0; k < count; ++k) {
    Operator& m = *mods[k];
    if (k < b.loops) {
      m.out0 = loop0[k];
      m.out1 = loop1[k];
    } else {
      m.out1 = n >= 2 ? b.lastMod[k][0] : m.out0;
      m.out0 = b.lastMod[k][1];
    }
  }
}

WALK13_AVX2 void Ym3812::renderDrumsVector(std::int32_t* __restrict mix, const std::uint8_t* noise, std::uint32_t n) {
  const std::uint32_t padded = kernel_ == Kernel::Avx512 ? (n + kLanes - 1) / kLanes * kLanes : (n + 7) / 8 * 8;
  Operator& hhOp = ops_[13];
  Operator& tomOp = ops_[14];
  Operator& sdOp = ops_[16];
  Operator& tcOp = ops_[17];
  // Hi-hat (slot 13), snare (16) and cymbal (17) take their phases from
  // bits of the hi-hat's and the cymbal's phase counters, with noise; the
  // tom-tom is channel 8's modulator alone, a plain wave at its own phase.
  DrumLanes d;
  alignas(32) std::int32_t unused[kBlock];   // the snare's own phase moves on, unheard
  Operator* drum[4] = {&hhOp, &sdOp, &tcOp, &tomOp};
  std::int32_t* index[4] = {d.hh, unused, d.tc, d.tom};
  for (int j = 0; j < 4; ++j)
    d.steady[j] = kernel_ == Kernel::Avx512 ? operatorLanes512(*drum[j], d.att[j], index[j], n, padded)
                                            : operatorLanes(*drum[j], d.att[j], index[j], n, padded);
  d.wave[0] = hhOp.wave;
  d.wave[1] = sdOp.wave;
  d.wave[2] = tcOp.wave;
  d.wave[3] = tomOp.wave;
#if WALK13_YM3812_X86
  if (kernel_ == Kernel::Avx512) drums512(d, noise, mix, n);
  else drums256(d, noise, mix, n);
#else
  drums128(d, noise, mix, n);
#endif
  tomOp.out1 = n >= 2 ? d.lastTom[0] : tomOp.out0;
  tomOp.out0 = d.lastTom[1];
}

#else

// Never reached: setKernel keeps the portable loop where there are no
// vector instructions.
void Ym3812::renderChannelsVector(const int*, int, std::int32_t*, std::uint32_t, int) {}
void Ym3812::renderDrumsVector(std::int32_t*, const std::uint8_t*, std::uint32_t) {}
bool Ym3812::operatorLanes(Operator&, std::int32_t*, std::int32_t*, std::uint32_t, std::uint32_t) { return false; }
bool Ym3812::operatorLanes512(Operator&, std::int32_t*, std::int32_t*, std::uint32_t, std::uint32_t) { return false; }

#endif

}   // namespace pc
