// Helpers shared by the blits: the drawable rectangle and the percentage
// sizes.
#pragma once

#include <cstdint>

#include "gfx/pages.h"

namespace sprite_blit {

// The clip window, cut down to the page: whatever the window says, nothing
// is written outside the 320 x 200 page.
struct Bounds {
  std::int32_t left, top, right, bottom;
};

inline Bounds clipBounds() {
  Bounds b{ClipWindow::left, ClipWindow::top, ClipWindow::right, ClipWindow::bottom};
  if (b.left < 0) b.left = 0;
  if (b.top < 0) b.top = 0;
  if (b.right > kPageWidth - 1) b.right = kPageWidth - 1;
  if (b.bottom > kPageHeight - 1) b.bottom = kPageHeight - 1;
  return b;
}

inline Bounds pageBounds() { return {0, 0, kPageWidth - 1, kPageHeight - 1}; }

// The drawn size for percentage s: s x w / 100 by s x h / 100. The products
// are 16-bit quantities; a negative percentage, or one whose products leave
// 16 bits (an object near or behind the camera), gives no size and the
// draw is skipped rather than drawn at a wrapped size.
inline bool percentSize(std::int16_t s, std::int16_t w, std::int16_t h, std::int32_t& sw, std::int32_t& sh) {
  if (s < 0 || w < 0 || h < 0) return false;
  const std::int32_t pw = static_cast<std::int32_t>(s) * w;
  const std::int32_t ph = static_cast<std::int32_t>(s) * h;
  if (pw > 0xFFFF || ph > 0xFFFF) return false;
  sw = pw / 100;
  sh = ph / 100;
  return true;
}

}   // namespace sprite_blit
