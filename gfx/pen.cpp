#include "gfx/pen.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "gfx/pages.h"
#include "gfx/span_fill.h"

std::uint16_t Pen::pixelOffset(std::int16_t px, std::int16_t py) const {
  return static_cast<std::uint16_t>(py * kPageWidth + px);   // 16-bit offset
}

std::uint8_t Pen::getPixel(std::int16_t px, std::int16_t py) const { return workPage[pixelOffset(px, py)]; }

void Pen::putPixel(std::int16_t px, std::int16_t py, std::uint8_t c) const { workPage[pixelOffset(px, py)] = c; }

void Pen::plot(std::int16_t px, std::int16_t py) {
  x = px;
  y = py;
  if (px >= 0 && px < kPageWidth && py >= 0 && py < kPageHeight) putPixel(px, py, colour);
}

// ---------------------------------------------------------------------------
// clipping

void Pen::outcode(std::uint16_t& code, std::int16_t px, std::int16_t py) {
  const ClipRect w = clipOnPage();
  code = 0;
  if (px < w.left) code |= kLeft;
  if (py < w.top) code |= kTop;
  if (px > w.right) code |= kRight;
  if (py > w.bottom) code |= kBottom;
}

namespace {

// The point of the segment a-b where the other coordinate reaches `border`:
// a + (b - a) * (border - aOther) / (bOther - aOther), truncated toward zero.
// The differences are taken at full width, so ends that lie more than 32,767
// apart do not wrap; the result always lies between a and b.
std::int16_t crossing(std::int16_t a, std::int16_t b, std::int16_t aOther, std::int16_t bOther, std::int16_t border) {
  const std::int64_t numerator = static_cast<std::int64_t>(b - a) * (border - aOther);
  return static_cast<std::int16_t>(a + numerator / (bOther - aOther));
}

}   // namespace

std::uint16_t Pen::clipLine(std::uint16_t codes[2], std::int16_t& x0, std::int16_t& y0, std::int16_t& x1,
                            std::int16_t& y1) {
  const ClipRect w = clipOnPage();
  outcode(codes[0], x0, y0);
  outcode(codes[1], x1, y1);
  for (;;) {
    if ((codes[0] | codes[1]) == 0) return 1;
    if ((codes[0] & codes[1]) != 0) return 0;
    if (codes[0] == 0) {   // end 0 becomes the outside one
      std::swap(x0, x1);
      std::swap(y0, y1);
      std::swap(codes[0], codes[1]);
    }
    // A set bit means the other end lies beyond that border, so the
    // denominator is never 0.
    if (codes[0] & kLeft) {
      y0 = crossing(y0, y1, x0, x1, w.left);
      x0 = w.left;
    } else if (codes[0] & kTop) {
      x0 = crossing(x0, x1, y0, y1, w.top);
      y0 = w.top;
    } else if (codes[0] & kRight) {
      y0 = crossing(y0, y1, x0, x1, w.right);
      x0 = w.right;
    } else {
      x0 = crossing(x0, x1, y0, y1, w.bottom);
      y0 = w.bottom;
    }
    outcode(codes[0], x0, y0);
  }
}

// ---------------------------------------------------------------------------
// lines and outlines

void Pen::line(std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1) {
  if (clipLine(codes, x0, y0, x1, y1) == 0) return;

  if (x0 == x1) {   // vertical run
    if (y1 < y0) std::swap(y0, y1);
    std::uint8_t* p = workPage + pixelOffset(x0, y0);
    for (int n = y1 - y0 + 1; n > 0; --n, p += kPageWidth) *p = colour;
    return;
  }
  if (x1 < x0) {   // x always grows
    std::swap(x0, x1);
    std::swap(y0, y1);
  }
  std::uint8_t* p = workPage + pixelOffset(x0, y0);
  if (y0 == y1) {   // horizontal run
    std::memset(p, colour, static_cast<std::size_t>(x1 - x0 + 1));
    return;
  }

  const int rowStep = y1 > y0 ? kPageWidth : -kPageWidth;
  const int dx = x1 - x0;
  const int dy = std::abs(y1 - y0);
  // Bresenham; a 45-degree line counts as x-major, and a tie (err = 0) steps
  // the minor axis.
  const bool xMajor = dx >= dy;
  const int major = xMajor ? dx : dy;
  const int minor = xMajor ? dy : dx;
  const int majorStep = xMajor ? 1 : rowStep;
  const int minorStep = xMajor ? rowStep : 1;
  int err = 2 * minor - major;
  for (int n = major + 1; n > 0; --n) {
    *p = colour;
    if (n == 1) break;   // the last pixel is drawn; no step past the end
    p += majorStep;
    if (err >= 0) {
      p += minorStep;
      err += 2 * minor - 2 * major;
    } else {
      err += 2 * minor;
    }
  }
}

void Pen::lineTo(std::int16_t px, std::int16_t py) {
  line(x, y, px, py);
  x = px;
  y = py;
}

void Pen::rect(std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1) {
  line(x0, y0, x1, y0);
  line(x1, y0, x1, y1);
  line(x1, y1, x0, y1);
  line(x0, y1, x0, y0);
}

void Pen::rectWH(std::int16_t px, std::int16_t py, std::int16_t w, std::int16_t h) {
  rect(px, py, static_cast<std::int16_t>(px + w - 1), static_cast<std::int16_t>(py + h - 1));
}

void Pen::quad(std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2,
               std::int16_t x3, std::int16_t y3) {
  line(x0, y0, x1, y1);
  line(x1, y1, x2, y2);
  line(x2, y2, x3, y3);
  line(x3, y3, x0, y0);
}

void Pen::polygon(std::int16_t n, const std::int16_t* xy) {
  if (n < 1) return;
  for (int i = 0; i + 1 < n; ++i) line(xy[2 * i], xy[2 * i + 1], xy[2 * i + 2], xy[2 * i + 3]);
  line(xy[2 * (n - 1)], xy[2 * (n - 1) + 1], xy[0], xy[1]);
}

// The references are taken in pairs, a column and a row per point, and n
// counts the points: the same closed outline as polygon, read through
// references so that the caller's own coordinate variables can be drawn
// as they change.
void Pen::polyline(std::int16_t n, const std::int16_t* const* refs) {
  if (n < 1) return;
  for (int i = 0; i + 1 < n; ++i) line(*refs[2 * i], *refs[2 * i + 1], *refs[2 * i + 2], *refs[2 * i + 3]);
  line(*refs[2 * (n - 1)], *refs[2 * (n - 1) + 1], *refs[0], *refs[1]);
}

// ---------------------------------------------------------------------------
// spans and filled rectangles

void Pen::span(std::int16_t xa, std::int16_t xb, std::int16_t py) { gfx_detail::clippedSpan(colour, xa, xb, py); }

void Pen::tintSpan(std::int16_t xa, std::int16_t xb, std::int16_t py) {
  const ClipRect w = clipOnPage();
  if (py < w.top || py > w.bottom) return;
  if (xb < xa) std::swap(xa, xb);
  if (xa > w.right || xb < w.left) return;
  if (xa < w.left) xa = w.left;
  if (xb > w.right) xb = w.right;
  // Each pixel keeps its low four bits and moves into the block 48..63.
  std::uint8_t* p = workPage + py * kPageWidth + xa;
  for (int n = xb - xa + 1; n > 0; --n, ++p) *p = static_cast<std::uint8_t>((*p & 0x0F) | 0x30);
}

void Pen::fillRectWH(std::int16_t px, std::int16_t py, std::int16_t w, std::int16_t h) {
  if (w <= 0) return;
  std::uint8_t* p = workPage + pixelOffset(px, py);
  for (int row = 0; row < h; ++row, p += kPageWidth) std::memset(p, colour, static_cast<std::size_t>(w));
}

void Pen::fillRect(std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1) {
  fillRectWH(x0, y0, static_cast<std::int16_t>(x1 - x0 + 1), static_cast<std::int16_t>(y1 - y0 + 1));
}
