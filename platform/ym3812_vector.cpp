// The YM3812's block loop for processors with AVX2: the sounding channels
// of one block (up to 32 samples, within which the LFOs hold still) are
// made a stage at a time instead of a sample at a time.
//
//   1. Each operator's attenuation for every sample of the block (the
//      envelopes do not depend on the sound) and its wave index, eight
//      samples to a vector.
//   2. The modulators: those without feedback eight samples to a vector;
//      those with feedback wait on their own last two outputs, so they go
//      sample by sample, several side by side.
//   3. The carriers, eight samples to a vector, and the mix.
//
// An operator's two ROM lookups are two table reads (gathers, in the
// vectors): the wave table gives the log-sine level with the sign as an
// offset into an exponential table that holds both signs, and the
// attenuation is limited to the level that sounds nothing, so their sum
// needs no clamp. The samples are those of the portable loop, bit for bit.
#include <algorithm>

#include "platform/ym3812.h"
#include "platform/ym3812_tables.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define WALK13_YM3812_AVX2 1
#include <immintrin.h>
#else
#define WALK13_YM3812_AVX2 0
#endif

namespace pc {

bool Ym3812::vectorKernelAvailable() {
#if WALK13_YM3812_AVX2
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
#else
  return false;
#endif
}

bool Ym3812::blockAttenuation(Operator& op, std::int32_t* att, std::uint32_t n) {
  // An operator whose rate moves it at most once in 32 samples can only move
  // on a block's first sample (blocks end on the 32-sample marks); a faster
  // one is looked at every sample while it stays fast.
  auto level = [this](const Operator& o) {
    return std::min<std::int32_t>((o.env + o.base + (tremolo_ & o.amMask)) << 3, static_cast<std::int32_t>(kExpZero));
  };
  if (op.egActive && (egCounter_ & op.egMask) == 0) stepEnvelope(op, egCounter_);
  std::int32_t a = level(op);
  att[0] = a;
  if (!op.egActive || op.egShift >= 5) return true;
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

#if WALK13_YM3812_AVX2

namespace {

struct VectorTables {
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

  VectorTables() {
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

const VectorTables& vectorTables() {
  static const VectorTables t;
  return t;
}

constexpr int kBlock = 32;
constexpr int kMaxChannels = 9;
// Feedback loops side by side, at most: more would not fit the registers.
constexpr int kLoopGroup = 7;

__attribute__((target("avx2"))) inline __m256i gather16(const std::int16_t* table, __m256i index) {
  // Elements index - 1 and index as one 32-bit word; the upper one is wanted.
  const __m256i pair = _mm256_i32gather_epi32(reinterpret_cast<const int*>(table - 1), index, 2);
  return _mm256_srai_epi32(pair, 16);
}

__attribute__((target("avx2"))) inline __m256i load(const std::int32_t* p) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
}

__attribute__((target("avx2"))) inline void store(std::int32_t* p, __m256i v) {
  _mm256_store_si256(reinterpret_cast<__m256i*>(p), v);
}

// The working arrays of one channel's two operators.
struct alignas(32) ChannelBlock {
  std::int32_t index[2][kBlock];   // wave index (phase >> 10) per sample
  std::int32_t att[2][kBlock];     // attenuation per sample, limited
  std::int32_t mod[kBlock];        // the modulator's output per sample
};

// Modulators with feedback, sample by sample, side by side. Each sample
// waits on that modulator's last two outputs: the sum, the two lookups; the
// attenuation only moves the exponential table's start, off that path.
template <int F>
void feedbackLoops(ChannelBlock* a, const std::int16_t* const* wave, const int* shift, std::int32_t* o0,
                   std::int32_t* o1, std::uint32_t n, const std::int16_t* __restrict exp) {
  std::int32_t p[F], q[F];
  for (int k = 0; k < F; ++k) {
    p[k] = o0[k];
    q[k] = o1[k];
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    for (int k = 0; k < F; ++k) {
      const std::int16_t* e = exp + a[k].att[0][i];
      const std::int32_t fb = (p[k] + q[k]) >> shift[k];
      const std::int32_t v = e[static_cast<std::uint16_t>(wave[k][(a[k].index[0][i] + fb) & 1023])];
      q[k] = p[k];
      p[k] = v;
      a[k].mod[i] = v;
    }
  }
  for (int k = 0; k < F; ++k) {
    o0[k] = p[k];
    o1[k] = q[k];
  }
}

// Wave indices of one operator for the padded block: phase >> 10 per sample.
__attribute__((target("avx2"))) void phaseIndices(std::uint32_t phase, std::uint32_t inc, std::int32_t* out,
                                                  std::uint32_t vectors) {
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

}   // namespace

__attribute__((target("avx2"))) void Ym3812::renderChannelsVector(const int* chs, int count,
                                                                  std::int32_t* __restrict mix, std::uint32_t n,
                                                                  int bassDrumAt) {
  const VectorTables& vt = vectorTables();
  const std::int16_t* exp = vt.exp + 1;
  const std::uint32_t vectors = (n + 7) / 8;
  const std::uint32_t padded = vectors * 8;
  const __m256i wrap = _mm256_set1_epi32(1023);

  // The channels with feedback first, so that their loops run side by
  // side; the order of the channels in the mix changes no sum.
  int order[kMaxChannels];
  int loops = 0, bassDrum = -1;
  for (int pass = 0, at = 0; pass < 2; ++pass)
    for (int k = 0; k < count; ++k)
      if ((channels_[chs[k]].feedback != 0) == (pass == 0)) {
        if (k == bassDrumAt) bassDrum = at;
        loops += pass == 0;
        order[at++] = chs[k];
      }

  ChannelBlock a[kMaxChannels];
  Operator* ops[2 * kMaxChannels];

  // 1. Attenuations and wave indices; the phases move on to the block's end.
  for (int k = 0; k < count; ++k) {
    ops[2 * k] = &modulatorOf(order[k]);
    ops[2 * k + 1] = &carrierOf(order[k]);
    for (int j = 0; j < 2; ++j) {
      Operator& op = *ops[2 * k + j];
      std::int32_t* att = a[k].att[j];
      // Most operators' envelopes do not move within a block: their one
      // attenuation is worked out here, without the envelope's steps.
      bool steady = !op.egActive || (op.egShift >= 5 && (egCounter_ & op.egMask) != 0);
      if (steady)
        att[0] = std::min<std::int32_t>((op.env + op.base + (tremolo_ & op.amMask)) << 3,
                                        static_cast<std::int32_t>(kExpZero));
      else steady = blockAttenuation(op, att, n);
      if (steady)
        for (std::uint32_t v = 0; v < vectors; ++v) store(att + 8 * v, _mm256_set1_epi32(att[0]));
      else std::fill(att + n, att + padded, att[n - 1]);
      phaseIndices(op.phase, op.inc, a[k].index[j], vectors);
      op.phase = (op.phase + op.inc * n) & 0xFFFFF;
    }
  }

  // 2. The modulators.
  const std::int16_t* loopWave[kMaxChannels];
  int loopShift[kMaxChannels];
  std::int32_t loop0[kMaxChannels], loop1[kMaxChannels];
  for (int k = 0; k < loops; ++k) {
    const Operator& m = *ops[2 * k];
    loopWave[k] = vt.wave + 1 + 1024 * m.wave;
    loopShift[k] = 9 - channels_[order[k]].feedback;
    loop0[k] = m.out0;
    loop1[k] = m.out1;
  }
  for (int first = 0; first < loops;) {
    // Groups of about even size: a loop alone waits on itself.
    const int groups = (loops - first + kLoopGroup - 1) / kLoopGroup;
    const int f = (loops - first + groups - 1) / groups;
    ChannelBlock* at = a + first;
    switch (f) {
      case 7: feedbackLoops<7>(at, loopWave + first, loopShift + first, loop0 + first, loop1 + first, n, exp); break;
      case 6: feedbackLoops<6>(at, loopWave + first, loopShift + first, loop0 + first, loop1 + first, n, exp); break;
      case 5: feedbackLoops<5>(at, loopWave + first, loopShift + first, loop0 + first, loop1 + first, n, exp); break;
      case 4: feedbackLoops<4>(at, loopWave + first, loopShift + first, loop0 + first, loop1 + first, n, exp); break;
      case 3: feedbackLoops<3>(at, loopWave + first, loopShift + first, loop0 + first, loop1 + first, n, exp); break;
      case 2: feedbackLoops<2>(at, loopWave + first, loopShift + first, loop0 + first, loop1 + first, n, exp); break;
      default: feedbackLoops<1>(at, loopWave + first, loopShift + first, loop0 + first, loop1 + first, n, exp); break;
    }
    first += f;
  }
  for (int k = 0; k < count; ++k) {
    Operator& m = *ops[2 * k];
    if (k < loops) {
      m.out0 = loop0[k];
      m.out1 = loop1[k];
      std::fill(a[k].mod + n, a[k].mod + padded, 0);   // never written by the loop
    } else {
      const std::int16_t* wave = vt.wave + 1 + 1024 * m.wave;
      for (std::uint32_t v = 0; v < vectors; ++v) {
        const __m256i level = _mm256_add_epi32(gather16(wave, load(a[k].index[0] + 8 * v)), load(a[k].att[0] + 8 * v));
        store(a[k].mod + 8 * v, gather16(exp, level));
      }
      m.out1 = n >= 2 ? a[k].mod[n - 2] : m.out0;
      m.out0 = a[k].mod[n - 1];
    }
  }

  // 3. The carriers and the mix. In rhythm mode the bass drum sounds at
  // twice a melodic channel's level, and with the additive connection only
  // its carrier sounds.
  __m256i sum[kBlock / 8];
  for (std::uint32_t v = 0; v < vectors; ++v) sum[v] = _mm256_setzero_si256();
  for (int k = 0; k < count; ++k) {
    const bool additive = channels_[order[k]].additive;
    const std::int16_t* wave = vt.wave + 1 + 1024 * ops[2 * k + 1]->wave;
    const __m256i modIn = _mm256_set1_epi32(additive ? 0 : -1);
    const __m256i modOut = _mm256_set1_epi32(additive && k != bassDrum ? -1 : 0);
    const bool twice = k == bassDrum;
    for (std::uint32_t v = 0; v < vectors; ++v) {
      const __m256i mv = load(a[k].mod + 8 * v);
      const __m256i ix =
          _mm256_and_si256(_mm256_add_epi32(load(a[k].index[1] + 8 * v), _mm256_and_si256(mv, modIn)), wrap);
      __m256i out = gather16(exp, _mm256_add_epi32(gather16(wave, ix), load(a[k].att[1] + 8 * v)));
      out = _mm256_add_epi32(out, _mm256_and_si256(mv, modOut));
      if (twice) out = _mm256_add_epi32(out, out);
      sum[v] = _mm256_add_epi32(sum[v], out);
    }
  }
  alignas(32) std::int32_t acc[kBlock];
  for (std::uint32_t v = 0; v < vectors; ++v) store(acc + 8 * v, sum[v]);
  for (std::uint32_t i = 0; i < n; ++i) mix[i] += acc[i];
}

#else

// Never reached: setKernel keeps the portable loop where there is no AVX2.
void Ym3812::renderChannelsVector(const int*, int, std::int32_t*, std::uint32_t, int) {}

#endif

}   // namespace pc
