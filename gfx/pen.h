// The pen and the 2D primitives that write single-colour pixels into the
// work page: pixels, clipped lines, spans, rectangles, outlines, and the
// polygon fills (quad, tinted quad, triangle) built out of spans.
//
// Coordinates are 16-bit signed screen positions, x to the right and y
// downwards. Spans and fills respect the ClipWindow (gfx/pages.h); lines are
// clipped to it too. The pixel operations and the unclipped rectangle fill
// trust their caller. No primitive allocates memory.
#pragma once

#include <cstdint>
#include <type_traits>

struct Pen {
  std::int16_t x = 0;            // current position, column
  std::int16_t y = 0;            // current position, row
  std::uint8_t colour = 0;       // palette index the primitives write
  std::uint16_t codes[2] = {};   // region codes of the two line ends (clipping scratch)

  // ---- region codes of the clip window, bits of a 16-bit word
  static constexpr std::uint16_t kLeft = 1;     // x < ClipWindow::left
  static constexpr std::uint16_t kTop = 2;      // y < ClipWindow::top
  static constexpr std::uint16_t kRight = 4;    // x > ClipWindow::right
  static constexpr std::uint16_t kBottom = 8;   // y > ClipWindow::bottom

  // ---- pixels (no checks: the caller keeps (x, y) on the page)
  std::uint16_t pixelOffset(std::int16_t px, std::int16_t py) const;   // py * 320 + px
  std::uint8_t getPixel(std::int16_t px, std::int16_t py) const;
  void putPixel(std::int16_t px, std::int16_t py, std::uint8_t c) const;
  // Moves the pen to (px, py), then writes `colour` there if it is on the page
  // (the page, not the clip window).
  void plot(std::int16_t px, std::int16_t py);

  // ---- clipping against the ClipWindow (Cohen-Sutherland)
  static void outcode(std::uint16_t& code, std::int16_t px, std::int16_t py);
  // 1 when part of the segment lies in the window (the ends then hold the
  // clipped segment), 0 when it lies wholly outside.
  static std::uint16_t clipLine(std::uint16_t codes[2], std::int16_t& x0, std::int16_t& y0, std::int16_t& x1,
                                std::int16_t& y1);

  // ---- lines and outlines (clipped; both ends drawn)
  void line(std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1);
  void lineTo(std::int16_t px, std::int16_t py);
  void rect(std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1);
  void rectWH(std::int16_t px, std::int16_t py, std::int16_t w, std::int16_t h);
  void quad(std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2,
            std::int16_t x3, std::int16_t y3);
  // Closed outline through n points given as 2n values x0, y0, x1, y1, ...;
  // n = 1 draws the single point, n < 1 draws nothing.
  void polygon(std::int16_t n, const std::int16_t* xy);
  template <class... C>
  requires(sizeof...(C) >= 2 && (std::is_integral_v<C> && ...)) void polygon(std::int16_t n, C... coords) {
    const std::int16_t xy[] = {static_cast<std::int16_t>(coords)...};
    if (n > static_cast<std::int16_t>(sizeof...(C) / 2)) n = static_cast<std::int16_t>(sizeof...(C) / 2);
    polygon(n, xy);
  }
  // Closed outline through n points whose coordinates are read through
  // references: refs[2i] points at the column and refs[2i + 1] at the row of
  // point i. Draws exactly what polygon draws for the same n points.
  void polyline(std::int16_t n, const std::int16_t* const* refs);

  // ---- spans and filled rectangles
  // Row py from column xa to xb inclusive, either order, clipped to the window.
  void span(std::int16_t xa, std::int16_t xb, std::int16_t py);
  // h rows of w pixels from (px, py); no clipping: the caller keeps it on the
  // page, with w >= 0 and h >= 1.
  void fillRectWH(std::int16_t px, std::int16_t py, std::int16_t w, std::int16_t h);
  void fillRect(std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1);

  // ---- polygon fills (gfx/fill.cpp), every row drawn through a clipped span
  // Fills the quadrilateral p0, p1, p2, p3 (either winding), edges included.
  void fillQuad(std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2,
                std::int16_t x3, std::int16_t y3);
  // The same area, each pixel recoloured as tintSpan does; `colour` unused.
  void tintQuad(std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2,
                std::int16_t x3, std::int16_t y3);
  // Clipped as span; every pixel p becomes (p & 0x0F) | 0x30.
  void tintSpan(std::int16_t xa, std::int16_t xb, std::int16_t py);
  void fillTriangle(std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1, std::int16_t x2,
                    std::int16_t y2);
};
