// Polygon fills out of clipped spans: the quadrilateral (painted or tinted)
// and the triangle.
//
// Edge positions are 16.16 fixed-point columns: the high part is the integer
// column (the floor), the low 16 bits the fraction; a slope is the column
// change per row in the same form, one division per edge. Vertices may lie
// anywhere in the 16-bit range. The edge arithmetic is carried at 64 bits:
// a column difference between corners more than 32,767 apart, or its slope
// over a single row, would wrap in 16 or 32 bits and send the span to the
// wrong side; for corners nearer than that the results are the same as
// 16-bit differences and 32-bit slopes give.
#include <algorithm>
#include <cstdint>

#include "gfx/pages.h"
#include "gfx/pen.h"
#include "gfx/span_fill.h"

namespace {

using Fixed = std::int64_t;   // 16.16 column, widened

constexpr Fixed kQuadBias = 0x8001;       // just over one half: rounds to nearest, halves go right
constexpr Fixed kTriangleBias = 0x8000;   // exactly one half

Fixed atColumn(int x) { return static_cast<Fixed>(x) * 65536; }

// ((xEnd - xStart) * 65536) / (yEnd - yStart), truncated toward zero. The
// common case, a difference that fits 16 bits, divides in 32 bits.
Fixed slope(int xStart, int xEnd, int yStart, int yEnd) {
  const int dx = xEnd - xStart;
  if (dx >= INT16_MIN && dx <= INT16_MAX && yEnd > yStart)
    return static_cast<std::int32_t>(dx * 65536) / (yEnd - yStart);
  return atColumn(dx) / (yEnd - yStart);
}

// The integer column of an edge position, held to the 16-bit range (the span
// clips it to the window anyway).
std::int16_t column(Fixed position) {
  const Fixed c = position >> 16;   // floor
  return static_cast<std::int16_t>(std::clamp<Fixed>(c, INT16_MIN, INT16_MAX));
}

struct Vertex {
  int x;
  int y;
};

// The quad fill's row walk; `Tint` picks tintSpan over span.
template <bool Tint>
void quadRows(Pen& pen, const Vertex (&corner)[4]) {
  const gfx_detail::SpanTarget target = gfx_detail::SpanTarget::current();
  const std::uint8_t colour = pen.colour;
  // Each instance uses only some of what is captured.
  const auto draw = [&](Fixed a, Fixed b, int y) {
    if constexpr (Tint) pen.tintSpan(column(a), column(b), static_cast<std::int16_t>(y));
    else target.span(colour, column(a), column(b), y);
  };
  // A row between the window's top and bottom rows.
  const auto drawInside = [&](Fixed a, Fixed b, int y) {
    if constexpr (Tint) pen.tintSpan(column(a), column(b), static_cast<std::int16_t>(y));
    else target.rowSpan(colour, a >> 16, b >> 16, y);
  };

  // The four rows in order, by a network of compare-exchanges: there are no
  // branches for the corners' order to mislead.
  int ys[4] = {corner[0].y, corner[1].y, corner[2].y, corner[3].y};
  const auto order = [](int& p, int& q) {
    const int low = std::min(p, q), high = std::max(p, q);
    p = low;
    q = high;
  };
  order(ys[0], ys[1]);
  order(ys[2], ys[3]);
  order(ys[0], ys[2]);
  order(ys[1], ys[3]);
  order(ys[1], ys[2]);
  const int bottom = target.bottom;
  // A window without rows (top below bottom) takes no span at all.
  if (ys[0] > bottom || ys[3] < target.top || target.top > bottom) return;

  // The closed outline from the first corner on the top row.
  int first = 0;
  while (corner[first].y != ys[0]) ++first;
  Vertex v[5];
  for (int i = 0; i < 5; ++i) v[i] = corner[(first + i) % 4];

  // Chain A walks forward from v[0], chain B backward from v[4] (= v[0]).
  int a = 0, b = 4, k = 0;
  int y = ys[0];
  Fixed colA = atColumn(v[0].x) + kQuadBias, colB = colA;
  Fixed slopeA = 0, slopeB = 0;

  // The top row, drawn once for every corner on it.
  while (k < 4) {
    draw(colA, colB, y);
    if (v[a + 1].y == y) {
      ++a;
      ++k;
      colA = atColumn(v[a].x) + kQuadBias;
    } else if (v[b - 1].y == y) {
      --b;
      ++k;
      colB = atColumn(v[b].x) + kQuadBias;
    } else {
      break;
    }
  }

  while (k < 4) {
    bool moved = false;
    // At a corner a chain restarts on the corner's exact column, so rounding
    // does not carry from one edge to the next. A horizontal edge keeps the
    // slope it had.
    if (v[a].y == y) {
      ++a;
      colA = atColumn(v[a - 1].x) + kQuadBias;
      if (v[a].y != y) slopeA = slope(v[a - 1].x, v[a].x, y, v[a].y);
      ++k;
      moved = true;
    }
    if (v[b].y == y) {
      --b;
      colB = atColumn(v[b + 1].x) + kQuadBias;
      if (v[b].y != y) slopeB = slope(v[b + 1].x, v[b].x, y, v[b].y);
      ++k;
      moved = true;
    }
    if (k > 4) return;
    const int yEnd = ys[k - 1];   // the next break row
    // Rows above the window draw nothing, so the edges step over them in one
    // go: the same sums as row by row. A corner far above the screen (a
    // block top behind the camera) would otherwise cost thousands of rows.
    if (const int skip = std::min({yEnd, target.top - 1, bottom}) - y; skip > 0) {
      y += skip;
      colA += slopeA * skip;
      colB += slopeB * skip;
      moved = true;
    }
    // From here every row stepped to lies inside the window.
    while (y < yEnd && y < bottom) {
      ++y;
      colA += slopeA;
      colB += slopeB;
      drawInside(colA, colB, y);
      moved = true;
    }
    if (y >= bottom) return;
    // Neither chain reached its next corner: a concave outline whose chains
    // ran out together.
    if (v[a].y > y && v[b].y > y) return;
    // Defensive: a pass that stepped neither a chain nor a row would repeat
    // itself for ever. The tests above stop every outline tried so far
    // before this one does.
    if (!moved) return;
  }
}

}   // namespace

void Pen::fillQuad(std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2,
                   std::int16_t x3, std::int16_t y3) {
  const Vertex corner[4] = {{x0, y0}, {x1, y1}, {x2, y2}, {x3, y3}};
  quadRows<false>(*this, corner);
}

void Pen::tintQuad(std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2,
                   std::int16_t x3, std::int16_t y3) {
  const Vertex corner[4] = {{x0, y0}, {x1, y1}, {x2, y2}, {x3, y3}};
  quadRows<true>(*this, corner);
}

void Pen::fillTriangle(std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1, std::int16_t x2,
                       std::int16_t y2) {
  const Vertex p0{x0, y0}, p1{x1, y1}, p2{x2, y2};
  // Top, middle and bottom; the order of the tests fixes the ties.
  Vertex t, m, d;
  if (y0 > y1) {
    if (y2 > y1) {
      if (y2 > y0) {
        t = p1, m = p0, d = p2;
      } else {
        t = p1, m = p2, d = p0;
      }
    } else {
      t = p2, m = p1, d = p0;
    }
  } else if (y0 > y2) {
    t = p2, m = p0, d = p1;
  } else if (y2 >= y1) {
    t = p0, m = p1, d = p2;
  } else {
    t = p0, m = p2, d = p1;
  }

  const gfx_detail::SpanTarget target = gfx_detail::SpanTarget::current();
  const auto draw = [&target, c = colour](Fixed r, Fixed l, int row) { target.span(c, column(r), column(l), row); };

  // The long edge T-D gives L, the short edges T-M and M-D give R. Each row
  // is sampled half a row further down the edge.
  int row = t.y;
  Fixed l = atColumn(t.x) + kTriangleBias;
  Fixed r = l;
  const Fixed sTD = t.y != d.y ? slope(t.x, d.x, t.y, d.y) : 0;

  if (t.y == m.y) {
    r = atColumn(m.x);
  } else {
    const Fixed sTM = slope(t.x, m.x, t.y, m.y);
    r += sTM / 2;
    l += sTD / 2;
    for (;;) {
      draw(r, l, row);
      if (row >= m.y - 1) break;
      ++row;
      r += sTM;
      l += sTD;
    }
    ++row;
    r += sTM / 2;
    l += sTD;
  }
  draw(r, l, row);   // row M.y, or the top row when T and M share it

  r = atColumn(m.x) + kTriangleBias;
  if (m.y == d.y) {
    l = atColumn(d.x);
    draw(r, l, row);
    return;
  }
  const Fixed sMD = slope(m.x, d.x, m.y, d.y);
  ++row;
  r += sMD / 2;
  for (;;) {
    l += sTD;
    draw(r, l, row);
    if (row >= d.y) return;
    ++row;
    r += sMD;
  }
}
