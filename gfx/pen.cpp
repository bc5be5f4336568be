#include "gfx/pen.h"

#include "gfx/pages.h"

std::uint16_t Pen::pixelOffset(std::int16_t px, std::int16_t py) const {
  return static_cast<std::uint16_t>(py * 320 + px);
}
std::uint8_t Pen::getPixel(std::int16_t px, std::int16_t py) const { return workPage[pixelOffset(px, py)]; }
void Pen::putPixel(std::int16_t px, std::int16_t py, std::uint8_t c) const { workPage[pixelOffset(px, py)] = c; }
void Pen::plot(std::int16_t, std::int16_t) {}
void Pen::outcode(std::uint16_t& code, std::int16_t, std::int16_t) { code = 0; }
std::uint16_t Pen::clipLine(std::uint16_t*, std::int16_t&, std::int16_t&, std::int16_t&, std::int16_t&) { return 0; }
void Pen::line(std::int16_t, std::int16_t, std::int16_t, std::int16_t) {}
void Pen::lineTo(std::int16_t, std::int16_t) {}
void Pen::rect(std::int16_t, std::int16_t, std::int16_t, std::int16_t) {}
void Pen::rectWH(std::int16_t, std::int16_t, std::int16_t, std::int16_t) {}
void Pen::quad(std::int16_t, std::int16_t, std::int16_t, std::int16_t, std::int16_t, std::int16_t, std::int16_t,
               std::int16_t) {}
void Pen::polygon(std::int16_t, const std::int16_t*) {}
void Pen::polyline(std::int16_t, const std::int16_t* const*) {}
void Pen::span(std::int16_t, std::int16_t, std::int16_t) {}
void Pen::fillRectWH(std::int16_t, std::int16_t, std::int16_t, std::int16_t) {}
void Pen::fillRect(std::int16_t, std::int16_t, std::int16_t, std::int16_t) {}
void Pen::fillQuad(std::int16_t, std::int16_t, std::int16_t, std::int16_t, std::int16_t, std::int16_t,
                   std::int16_t, std::int16_t) {}
void Pen::tintQuad(std::int16_t, std::int16_t, std::int16_t, std::int16_t, std::int16_t, std::int16_t,
                   std::int16_t, std::int16_t) {}
void Pen::tintSpan(std::int16_t, std::int16_t, std::int16_t) {}
void Pen::fillTriangle(std::int16_t, std::int16_t, std::int16_t, std::int16_t, std::int16_t, std::int16_t) {}
