/*
 * Enlarges a page of 32-bit pixels so that each output pixel is a copy of one source pixel or,
 * where a source boundary falls inside it, a mix of two neighbours weighted by the share each
 * covers. resize prepares the tables for rows and columns, the blocks for AVX2 and the buffer;
 * scale then widens every source row into that buffer and builds the output rows from it. resize
 * has to run before scale whenever the output size changes. The kernel chosen with setKernel
 * changes the speed and not the pixels, since the vector loops round as the portable ones do.
 */
#include "host/sharp_scaler.h"

#include <algorithm>
#include <cstring>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define WALK13_SCALER_X86 1
#include <immintrin.h>
// Lets single functions use AVX2 while the rest is built for the ordinary target. Such a function
// may run only after kernelAvailable has confirmed the processor has it.
#define WALK13_AVX2 __attribute__((target("avx2")))
#else
#define WALK13_SCALER_X86 0
#endif

namespace host {

namespace {

// Red and blue share one multiplication: the weights add up to 256, so a channel reaches at most
// 255 x 256 = 65,280 and never carries into the next. Channels 100 and 200 with wq 64 give (100 x
// 192 + 200 x 64) / 256 = 125. wq must lie from 0 to 256.
inline std::uint32_t mix(std::uint32_t p, std::uint32_t q, std::uint32_t wq) {
  const std::uint32_t wp = 256 - wq;
  const std::uint32_t rb = ((p & 0xFF00FFu) * wp + (q & 0xFF00FFu) * wq) >> 8;
  const std::uint32_t g = ((p & 0x00FF00u) * wp + (q & 0x00FF00u) * wq) >> 8;
  return 0xFF000000u | (rb & 0xFF00FFu) | (g & 0x00FF00u);
}

// Output columns of a source row: a copy of source column a, or where
// weight is not 0 its mix with column a + 1.
void wideRowPortable(const std::uint32_t* __restrict s, std::uint32_t* __restrict d, const std::int32_t* __restrict a,
                     const std::uint16_t* __restrict weight, int w) {
  for (int x = 0; x < w; ++x) {
    const std::uint32_t p = s[a[x]];
    // Column a + 1 is read only for a real mix, so a copy of the last source column does not read
    // past the row.
    d[x] = weight[x] == 0 ? p : mix(p, s[a[x] + 1], weight[x]);
  }
}

void mixRowPortable(const std::uint32_t* __restrict a, const std::uint32_t* __restrict b, std::uint32_t* __restrict d,
                    std::uint32_t weight, int w) {
  for (int x = 0; x < w; ++x) d[x] = mix(a[x], b[x], weight);
}

#if WALK13_SCALER_X86

// The mix of four (SSE2) or eight (AVX2) pixel pairs: each channel
// (p x (256 - w) + q x w) / 256, rounded down, as mix() makes it; the
// products and their sum stay below 65,536, so 16-bit lanes hold them.
// Alpha is 0xFF. wq holds each pixel's weight in both 16-bit halves of its
// 32 bits.
inline __m128i mix4(__m128i p, __m128i q, __m128i wq) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i wp = _mm_sub_epi16(_mm_set1_epi16(256), wq);
  // Doubling each pixel's 32 bits gives four equal 16-bit weights, in step with the four channels
  // that the byte unpacking makes of the same pixel.
  const __m128i wqLo = _mm_unpacklo_epi32(wq, wq), wqHi = _mm_unpackhi_epi32(wq, wq);
  const __m128i wpLo = _mm_unpacklo_epi32(wp, wp), wpHi = _mm_unpackhi_epi32(wp, wp);
  const __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(p, zero), wpLo),
                                                  _mm_mullo_epi16(_mm_unpacklo_epi8(q, zero), wqLo)),
                                    8);
  const __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(p, zero), wpHi),
                                                  _mm_mullo_epi16(_mm_unpackhi_epi8(q, zero), wqHi)),
                                    8);
  return _mm_or_si128(_mm_packus_epi16(lo, hi), _mm_set1_epi32(static_cast<int>(0xFF000000u)));
}

void mixRowSse2(const std::uint32_t* __restrict a, const std::uint32_t* __restrict b, std::uint32_t* __restrict d,
                std::uint32_t weight, int w) {
  const __m128i wq = _mm_set1_epi16(static_cast<short>(weight));
  int x = 0;
  for (; x + 4 <= w; x += 4) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
    const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), mix4(p, q, wq));
  }
  // The last one to three pixels go through mix(), which rounds the same way, so no seam shows.
  for (; x < w; ++x) d[x] = mix(a[x], b[x], weight);
}

WALK13_AVX2 inline __m256i mix8(__m256i p, __m256i q, __m256i wq) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i wp = _mm256_sub_epi16(_mm256_set1_epi16(256), wq);
  const __m256i wqLo = _mm256_unpacklo_epi32(wq, wq), wqHi = _mm256_unpackhi_epi32(wq, wq);
  const __m256i wpLo = _mm256_unpacklo_epi32(wp, wp), wpHi = _mm256_unpackhi_epi32(wp, wp);
  const __m256i lo = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(p, zero), wpLo),
                                                        _mm256_mullo_epi16(_mm256_unpacklo_epi8(q, zero), wqLo)),
                                       8);
  const __m256i hi = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(p, zero), wpHi),
                                                        _mm256_mullo_epi16(_mm256_unpackhi_epi8(q, zero), wqHi)),
                                       8);
  // AVX2 unpacks and packs within each 128-bit half. Both steps split the pixels alike, so they
  // come out in their first order without a permute.
  return _mm256_or_si256(_mm256_packus_epi16(lo, hi), _mm256_set1_epi32(static_cast<int>(0xFF000000u)));
}

WALK13_AVX2 void mixRowAvx2(const std::uint32_t* __restrict a, const std::uint32_t* __restrict b,
                            std::uint32_t* __restrict d, std::uint32_t weight, int w) {
  const __m256i wq = _mm256_set1_epi16(static_cast<short>(weight));
  int x = 0;
  for (; x + 8 <= w; x += 8) {
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + x));
    const __m256i q = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + x));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), mix8(p, q, wq));
  }
  for (; x < w; ++x) d[x] = mix(a[x], b[x], weight);
}

#endif

}   // namespace

// Tries the full width first and falls back to the full height when that is too tall. 1920 x 1080
// would need 1440 lines, so the picture becomes 1440 x 1080 at x = 240. An odd pixel of border
// goes to the right or the bottom.
PictureRect pictureRect(int outW, int outH) {
  if (outW <= 0 || outH <= 0) return {};
  int w = outW, h = outW * 3 / 4;
  if (h > outH) {
    h = outH;
    w = outH * 4 / 3;
  }
  return {(outW - w) / 2, (outH - h) / 2, w, h};
}

std::vector<SharpScaler::Tap> SharpScaler::taps(int source, int output) {
  // Output line i covers source positions [i * source, (i + 1) * source) in
  // units of 1/output of a source line.
  std::vector<Tap> out(static_cast<std::size_t>(std::max(output, 0)));
  for (int i = 0; i < output; ++i) {
    const long long start = static_cast<long long>(i) * source, end = start + source;
    Tap t;
    t.a = static_cast<std::uint16_t>(start / output);
    // The end is exclusive: without the - 1, a line ending exactly on a boundary would count the
    // next source line too.
    const long long last = (end - 1) / output;
    // When enlarging, an output line touches at most two source lines, so b is a + 1. When
    // shrinking it may touch more, and the line is simply a copy of a.
    if (last != t.a && source <= output) {
      t.b = static_cast<std::uint16_t>(last);
      t.weight = static_cast<std::uint16_t>((end - last * output) * 256 / source);
    } else {
      t.b = t.a;
    }
    out[static_cast<std::size_t>(i)] = t;
  }
  return out;
}

bool SharpScaler::kernelAvailable(Kernel kernel) {
#if WALK13_SCALER_X86
  static const bool avx2 = __builtin_cpu_supports("avx2");
  switch (kernel) {
    case Kernel::Portable:
    case Kernel::Sse2: return true;
    case Kernel::Avx2: return avx2;
  }
  return false;
#else
  return kernel == Kernel::Portable;
#endif
}

SharpScaler::Kernel SharpScaler::fastestKernel() {
  for (Kernel k : {Kernel::Avx2, Kernel::Sse2})
    if (kernelAvailable(k)) return k;
  return Kernel::Portable;
}

// Steps down one enum value at a time until a kernel can run here. Portable is always available
// and ends the loop, so it must stay the lowest value.
void SharpScaler::setKernel(Kernel kernel) {
  while (!kernelAvailable(kernel)) kernel = static_cast<Kernel>(static_cast<int>(kernel) - 1);
  kernel_ = kernel;
}

void SharpScaler::resize(int w, int h) {
  // Makes a call with an unchanged size cheap, and keeps the tables as they are.
  if (w == w_ && h == h_) return;
  w_ = std::max(w, 0);
  h_ = std::max(h, 0);
  rows_ = taps(kSrcH, h_);
  const std::vector<Tap> cols = taps(kSrcW, w_);
  colA_.resize(cols.size());
  colWeight_.resize(cols.size());
  for (std::size_t x = 0; x < cols.size(); ++x) {
    colA_[x] = cols[x].a;
    colWeight_[x] = cols[x].weight;   // where not 0, b is a + 1
  }
  prepareBlocks();
  wide_.assign(static_cast<std::size_t>(w_) * kSrcH, 0);
}

void SharpScaler::prepareBlocks() {
  // Eight output columns at a time from eight source pixels loaded from
  // `base`: each column's pair as two indices into them. A block whose
  // columns reach further (a picture barely wider than the page) is made
  // column by column.
  const int blocks = w_ / 8;
  blocks_.assign(static_cast<std::size_t>(blocks), Block{});
  for (int k = 0; k < blocks; ++k) {
    Block& b = blocks_[static_cast<std::size_t>(k)];
    const int first = colA_[static_cast<std::size_t>(8 * k)];
    // The cap keeps the load of eight pixels inside the source row. Near the right edge the
    // indices grow instead.
    b.base = std::min(first, kSrcW - 8);
    b.whole = true;
    for (int j = 0; j < 8; ++j) {
      const std::size_t x = static_cast<std::size_t>(8 * k + j);
      const int p = colA_[x] - b.base;
      const int q = colWeight_[x] == 0 ? p : p + 1;
      // The clamps below only keep the indices valid; a block that is not whole never uses them.
      if (p < 0 || q > 7) b.whole = false;
      b.p[j] = std::clamp(p, 0, 7);
      b.q[j] = std::clamp(q, 0, 7);
      // Copies the weight into both 16-bit halves, as mix8 expects: 128 becomes 0x00800080.
      b.weight[j] = static_cast<std::int32_t>(colWeight_[x]) * 0x10001;
    }
  }
}

// The Sse2 kernel widens with the portable loop; it differs from Portable only in mixRow.
void SharpScaler::wideRow(const std::uint32_t* s, std::uint32_t* d) const {
#if WALK13_SCALER_X86
  if (kernel_ == Kernel::Avx2) {
    wideRowAvx2(s, d);
    return;
  }
#endif
  wideRowPortable(s, d, colA_.data(), colWeight_.data(), w_);
}

#if WALK13_SCALER_X86
WALK13_AVX2 void SharpScaler::wideRowAvx2(const std::uint32_t* s, std::uint32_t* d) const {
  const int w = w_;
  const Block* blocks = blocks_.data();
  const int count = static_cast<int>(blocks_.size());
  for (int k = 0; k < count; ++k) {
    const Block& b = blocks[k];
    if (!b.whole) {
      wideRowPortable(s, d + 8 * k, colA_.data() + 8 * k, colWeight_.data() + 8 * k, 8);
      continue;
    }
    const __m256i src = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + b.base));
    // These aligned loads need p, q and weight of a Block to lie on 32-byte boundaries.
    const __m256i p = _mm256_permutevar8x32_epi32(src, _mm256_load_si256(reinterpret_cast<const __m256i*>(b.p)));
    const __m256i q = _mm256_permutevar8x32_epi32(src, _mm256_load_si256(reinterpret_cast<const __m256i*>(b.q)));
    const __m256i wq = _mm256_load_si256(reinterpret_cast<const __m256i*>(b.weight));
    // A column without a mix is its pixel as it is.
    const __m256i copy = _mm256_cmpeq_epi32(wq, _mm256_setzero_si256());
    // For weight 0 the mix would give the right colours but force alpha to 0xFF. The blend keeps
    // the source pixel whole, as the portable loop does.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 8 * k), _mm256_blendv_epi8(mix8(p, q, wq), p, copy));
  }
  // Up to seven columns are left when the width is not a multiple of 8.
  const int done = 8 * count;
  wideRowPortable(s, d + done, colA_.data() + done, colWeight_.data() + done, w - done);
}
#else
void SharpScaler::wideRowAvx2(const std::uint32_t*, std::uint32_t*) const {}
#endif

void SharpScaler::mixRow(const std::uint32_t* a, const std::uint32_t* b, std::uint32_t* d, std::uint32_t weight) const {
#if WALK13_SCALER_X86
  if (kernel_ == Kernel::Avx2) return mixRowAvx2(a, b, d, weight, w_);
  if (kernel_ == Kernel::Sse2) return mixRowSse2(a, b, d, weight, w_);
#endif
  mixRowPortable(a, b, d, weight, w_);
}

// src holds its rows without gaps, kSrcW pixels each. pitch counts pixels, not bytes, and may
// exceed the width; what lies beyond the width in dst is left untouched.
void SharpScaler::scale(const std::uint32_t* src, std::uint32_t* dst, int pitch) {
  const int w = w_, h = h_;
  if (w == 0 || h == 0) return;
  // Every source row at the output width, once.
  std::uint32_t* wide = wide_.data();
  for (int y = 0; y < kSrcH; ++y) wideRow(src + y * kSrcW, wide + static_cast<std::size_t>(y) * w);
  // Then the rows: copies, and one mix at a boundary that falls inside a row.
  const Tap* rows = rows_.data();
  for (int y = 0; y < h; ++y) {
    const Tap t = rows[y];
    std::uint32_t* d = dst + static_cast<std::size_t>(y) * pitch;
    const std::uint32_t* a = wide + static_cast<std::size_t>(t.a) * w;
    if (t.weight == 0) std::memcpy(d, a, static_cast<std::size_t>(w) * 4);
    else mixRow(a, wide + static_cast<std::size_t>(t.b) * w, d, t.weight);
  }
}

}   // namespace host
