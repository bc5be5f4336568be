/*
 * Enlarges a page in two passes, each driven by a table of taps that says which one or two source
 * lines make an output line. resize() builds the column table, the row table and the intermediate
 * buffer. scale() then widens the source rows into that buffer, and copies or mixes its rows into
 * the destination. resize() has to come first: until it has set a size, scale() draws nothing.
 */
#include "host/sharp_scaler.h"

#include <algorithm>
#include <cstring>

namespace host {

namespace {

// Red and blue share one multiplication: the weights add up to 256, so a channel reaches at most
// 0xFF00 and cannot spill into its neighbour. The result is opaque whatever alpha came in.
inline std::uint32_t mix(std::uint32_t p, std::uint32_t q, std::uint32_t wq) {
  const std::uint32_t wp = 256 - wq;
  const std::uint32_t rb = ((p & 0xFF00FFu) * wp + (q & 0xFF00FFu) * wq) >> 8;
  const std::uint32_t g = ((p & 0x00FF00u) * wp + (q & 0x00FF00u) * wq) >> 8;
  return 0xFF000000u | (rb & 0xFF00FFu) | (g & 0x00FF00u);
}

}   // namespace

PictureRect pictureRect(int outW, int outH) {
  if (outW <= 0 || outH <= 0) return {};
  // 1920 x 1080 gives a height of 1440, too tall, so the height becomes 1080, the width 1440 and
  // the left margin 240.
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
    const long long last = (end - 1) / output;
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

void SharpScaler::resize(int w, int h) {
  if (w == w_ && h == h_) return;
  w_ = std::max(w, 0);
  h_ = std::max(h, 0);
  cols_ = taps(kSrcW, w_);
  rows_ = taps(kSrcH, h_);
  wide_.assign(static_cast<std::size_t>(w_) * kSrcH, 0);
}

void SharpScaler::scale(const std::uint32_t* src, std::uint32_t* dst, int pitch) {
  if (w_ == 0 || h_ == 0) return;
  // Every source row at the output width, once.
  for (int y = 0; y < kSrcH; ++y) {
    const std::uint32_t* s = src + y * kSrcW;
    std::uint32_t* d = wide_.data() + static_cast<std::size_t>(y) * w_;
    for (int x = 0; x < w_; ++x) {
      const Tap& t = cols_[static_cast<std::size_t>(x)];
      d[x] = t.weight == 0 ? s[t.a] : mix(s[t.a], s[t.b], t.weight);
    }
  }
  // Then the rows: copies, and one mix at a boundary that falls inside a row.
  for (int y = 0; y < h_; ++y) {
    const Tap& t = rows_[static_cast<std::size_t>(y)];
    std::uint32_t* d = dst + static_cast<std::size_t>(y) * pitch;
    const std::uint32_t* a = wide_.data() + static_cast<std::size_t>(t.a) * w_;
    if (t.weight == 0) {
      std::memcpy(d, a, static_cast<std::size_t>(w_) * 4);
    } else {
      const std::uint32_t* b = wide_.data() + static_cast<std::size_t>(t.b) * w_;
      for (int x = 0; x < w_; ++x) d[x] = mix(a[x], b[x], t.weight);
    }
  }
}

}   // namespace host
