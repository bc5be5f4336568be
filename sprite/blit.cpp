// The natural-size blits, the tint boxes and the brighten and ramp effects.
#include <cstring>

#include "gfx/pages.h"
#include "sprite/blit_clip.h"
#include "sprite/pixel_groups.h"
#include "sprite/sprite.h"

using sprite_blit::Bounds;

SpanClip clipSpan(std::int32_t start, std::int32_t length, std::int32_t low, std::int32_t high) {
  SpanClip clip;
  if (length <= 0) return clip;
  const std::int32_t end = start + length - 1;
  if (end < low || start > high) return clip;
  std::int32_t visible = length;
  if (end > high) visible -= end - high;
  if (low > start) visible -= low - start;
  if (visible <= 0) return clip;   // a window with low above high shows nothing
  clip.first = start > low ? start : low;
  clip.visible = visible;
  return clip;
}

namespace {

// Walks the visible part of a w x h image at (x, y), handing each visible row
// to rule(page, source, count). source is null when there is no image.
template <typename Rule>
void eachVisibleRow(const Bounds& bounds, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                    const std::uint8_t* image, Rule rule) {
  const SpanClip rows = clipSpan(y, h, bounds.top, bounds.bottom);
  if (rows.visible == 0) return;
  const SpanClip columns = clipSpan(x, w, bounds.left, bounds.right);
  if (columns.visible == 0) return;
  const std::uint8_t* source = nullptr;
  if (image != nullptr) source = image + (rows.first - y) * w + (columns.first - x);
  // y x 320 as (y x 256) + (y x 64)
  std::uint8_t* page = workPage + (rows.first << 8) + (rows.first << 6) + columns.first;
  for (std::int32_t row = 0; row < rows.visible; ++row) {
    rule(page, source, columns.visible);
    page += kPageWidth;
    if (source != nullptr) source += w;
  }
}

bool hasImage(const Sprite& sprite) { return sprite.pixels != nullptr && sprite.width > 0 && sprite.height > 0; }

void opaqueRows(const Sprite& sprite, const Bounds& bounds, std::int32_t x, std::int32_t y) {
  if (!hasImage(sprite)) return;
  // A sprite as wide as the page with every column showing (the panorama):
  // its visible rows lie back to back in the image and on the page, so they
  // go as one block move.
  if (sprite.width == kPageWidth && x == bounds.left && bounds.left == 0 && bounds.right == kPageWidth - 1) {
    const SpanClip rows = clipSpan(y, sprite.height, bounds.top, bounds.bottom);
    if (rows.visible == 0) return;
    std::memcpy(workPage + (rows.first << 8) + (rows.first << 6), sprite.pixels + (rows.first - y) * kPageWidth,
                static_cast<std::size_t>(rows.visible) * kPageWidth);
    return;
  }
  eachVisibleRow(bounds, x, y, sprite.width, sprite.height, sprite.pixels,
                 [](std::uint8_t* page, const std::uint8_t* source, std::int32_t count) {
                   std::memcpy(page, source, static_cast<std::size_t>(count));
                 });
}

void keyedRows(const Sprite& sprite, std::int32_t x, std::int32_t y) {
  if (!hasImage(sprite)) return;
  const std::uint8_t key = sprite.keyColour;
  eachVisibleRow(
      sprite_blit::clipBounds(), x, y, sprite.width, sprite.height, sprite.pixels,
      [keys = pixel_groups::broadcast(key)](std::uint8_t* page, const std::uint8_t* source, std::int32_t count) {
        // Eight pixels at a time, chosen by a mask rather than by
        // a branch on the picture's content; the page pixels
        // under key pixels are written back as they were.
        for (std::int32_t i = 0; i < count; i += 8) {
          const int n = count - i < 8 ? static_cast<int>(count - i) : 8;
          const std::uint64_t s = pixel_groups::read(source + i, n);
          const std::uint64_t under = pixel_groups::read(page + i, n);
          pixel_groups::write(page + i, pixel_groups::choose(pixel_groups::differing(s, keys), s, under), n);
        }
      });
}

void brightenRows(const Sprite& sprite, std::int32_t x, std::int32_t y) {
  if (!hasImage(sprite)) return;
  const std::uint8_t key = sprite.keyColour;
  eachVisibleRow(sprite_blit::clipBounds(), x, y, sprite.width, sprite.height, sprite.pixels,
                 [key](std::uint8_t* page, const std::uint8_t* source, std::int32_t count) {
                   for (std::int32_t i = 0; i < count; ++i)
                     if (source[i] != key && (page[i] & 15) != 15) ++page[i];
                 });
}

void tintRows(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
  eachVisibleRow(sprite_blit::clipBounds(), x, y, w, h, nullptr,
                 [](std::uint8_t* page, const std::uint8_t*, std::int32_t count) {
                   for (std::int32_t i = 0; i < count; ++i) page[i] = static_cast<std::uint8_t>(48 + (page[i] & 15));
                 });
}

}   // namespace

// Clipped against the page (never against a narrower clip window), so a
// sprite inside the page draws exactly as an unclipped copy would and one
// that strays outside cannot write past the page.
void Sprite::blitOpaque(std::int16_t x, std::int16_t y) const { opaqueRows(*this, sprite_blit::pageBounds(), x, y); }

void Sprite::blitOpaqueClipped(std::int16_t x, std::int16_t y) const {
  opaqueRows(*this, sprite_blit::clipBounds(), x, y);
}

SpanClip Sprite::opaqueClippedRows(std::int16_t x, std::int16_t y) const {
  const sprite_blit::Bounds bounds = sprite_blit::clipBounds();
  if (!hasImage(*this) || bounds.left != 0 || bounds.right != kPageWidth - 1 || x > 0 || x + width < kPageWidth)
    return {};
  return clipSpan(y, height, bounds.top, bounds.bottom);
}

void Sprite::blitKeyed(std::int16_t x, std::int16_t y) const { keyedRows(*this, x, y); }

void Sprite::blitKeyedCentred(std::int16_t x, std::int16_t y) const { keyedRows(*this, x - width / 2, y - height / 2); }

void Sprite::tintBox(std::int16_t x, std::int16_t y, std::int16_t w, std::int16_t h) const { tintRows(x, y, w, h); }

void Sprite::tintBoxScaled(std::int16_t x, std::int16_t y, std::int16_t s) const {
  std::int32_t sw = 0;
  std::int32_t sh = 0;
  if (!sprite_blit::percentSize(s, width, height, sw, sh)) return;
  tintRows(x - sw / 2, y - sh, sw, sh);
}

void Sprite::blitBrighten(std::int16_t x, std::int16_t y) const { brightenRows(*this, x, y); }

// Anchored by the foot of the scaled size, drawn at the natural size.
void Sprite::blitBrightenFoot(std::int16_t x, std::int16_t y, std::int16_t s) const {
  std::int32_t sw = 0;
  std::int32_t sh = 0;
  if (!sprite_blit::percentSize(s, width, height, sw, sh)) return;
  brightenRows(*this, x - sw / 2, y - sh);
}

void Sprite::blitRamp(std::int16_t x, std::int16_t y) const {
  if (!hasImage(*this)) return;
  const std::uint8_t key = keyColour;
  eachVisibleRow(sprite_blit::clipBounds(), x, y, width, height, pixels,
                 [key](std::uint8_t* page, const std::uint8_t* source, std::int32_t count) {
                   for (std::int32_t i = 0; i < count; ++i)
                     if (source[i] != key) page[i] = static_cast<std::uint8_t>(page[i] | ((source[i] << 4) & 255));
                 });
}
