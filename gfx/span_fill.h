// The clipped horizontal span that the fills and Pen::span share, kept
// inline so that a polygon row costs a few compares and one block fill.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>

#include "gfx/pages.h"

namespace gfx_detail {

// n > 0 bytes of `colour` from p. Short runs, the usual polygon row, are
// written as a few overlapping stores instead of a library call; from 16
// bytes on, as 16-byte blocks held in a register.
inline void fillRun(std::uint8_t* p, std::uint8_t colour, int n) {
  if (n >= 16) {
    if (n > 128) {
      std::memset(p, colour, static_cast<std::size_t>(n));
      return;
    }
    using Block = std::uint8_t __attribute__((vector_size(16)));
    const Block block = Block{} + colour;
    for (int i = 0; i + 16 < n; i += 16) std::memcpy(p + i, &block, 16);
    std::memcpy(p + n - 16, &block, 16);
    return;
  }
  const std::uint64_t v = 0x0101010101010101ull * colour;
  if (n >= 8) {
    std::memcpy(p, &v, 8);
    std::memcpy(p + n - 8, &v, 8);
  } else if (n >= 4) {
    std::memcpy(p, &v, 4);
    std::memcpy(p + n - 4, &v, 4);
  } else {
    p[0] = colour;
    p[n - 1] = colour;
    p[n / 2] = colour;
  }
}

// The clip window and the page, read once for a whole polygon: the pixel
// stores could otherwise alias them and force a reload on every row.
struct SpanTarget {
  std::uint8_t* page;
  int left, top, right, bottom;
  static SpanTarget current() {
    const ClipRect w = clipOnPage();
    return {workPage, w.left, w.top, w.right, w.bottom};
  }
  // Row y from column xa to xb inclusive, either order, clipped to the
  // window, in `colour`.
  void span(std::uint8_t colour, int xa, int xb, int y) const {
    if (y < top || y > bottom) return;
    rowSpan(colour, xa, xb, y);
  }
  // The same for a row already known to lie inside the window. The columns
  // may be wider than 16 bits (a fill's edge positions): for a window inside
  // the page, clipping them straight to it gives what clipping them to the
  // 16-bit range first would.
  template <typename Column>
  void rowSpan(std::uint8_t colour, Column xa, Column xb, int y) const {
    if (xb < xa) std::swap(xa, xb);
    if (xa > right || xb < left) return;
    if (xa < left) xa = left;
    if (xb > right) xb = right;
    fillRun(page + y * kPageWidth + xa, colour, static_cast<int>(xb - xa + 1));
  }
};

inline void clippedSpan(std::uint8_t colour, std::int16_t xa, std::int16_t xb, std::int16_t y) {
  SpanTarget::current().span(colour, xa, xb, y);
}

}   // namespace gfx_detail
