// The clipped horizontal span that the fills and Pen::span share, kept
// inline so that a polygon row costs a few compares and one block fill.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>

#include "gfx/pages.h"

namespace gfx_detail {

// n > 0 bytes of `colour` from p. Short runs, the usual polygon row, are
// written as a few overlapping stores instead of a library call.
inline void fillRun(std::uint8_t* p, std::uint8_t colour, int n) {
  const std::uint64_t v = 0x0101010101010101ull * colour;
  if (n >= 16) {
    if (n > 128) {
      std::memset(p, colour, static_cast<std::size_t>(n));
      return;
    }
    const std::uint64_t q[4] = {v, v, v, v};
    if (n >= 32) {
      for (int i = 0; i + 32 < n; i += 32) std::memcpy(p + i, q, 32);
      std::memcpy(p + n - 32, q, 32);
    } else {
      std::memcpy(p, q, 16);
      std::memcpy(p + n - 16, q, 16);
    }
  } else if (n >= 8) {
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
    return {workPage, ClipWindow::left, ClipWindow::top, ClipWindow::right, ClipWindow::bottom};
  }
  // Row y from column xa to xb inclusive, either order, clipped to the
  // window, in `colour`.
  void span(std::uint8_t colour, int xa, int xb, int y) const {
    if (y < top || y > bottom) return;
    if (xb < xa) std::swap(xa, xb);
    if (xa > right || xb < left) return;
    if (xa < left) xa = left;
    if (xb > right) xb = right;
    fillRun(page + y * kPageWidth + xa, colour, xb - xa + 1);
  }
};

inline void clippedSpan(std::uint8_t colour, std::int16_t xa, std::int16_t xb, std::int16_t y) {
  SpanTarget::current().span(colour, xa, xb, y);
}

}  // namespace gfx_detail
