// The scaled blits: a W x H sprite stretched or shrunk to dw x dh through
// per-column and per-row replicate counts kept in the sprite's own block.
#include <cstring>

#include "gfx/pages.h"
#include "sprite/blit_clip.h"
#include "sprite/sprite.h"

void spreadSteps(std::uint16_t total, std::uint16_t n, std::uint8_t* table) {
  if (n == 0) return;
  const std::int32_t q = total / n;
  const std::int32_t r = total % n;
  std::int32_t e = 2 * r - n;
  for (std::uint16_t i = 0; i < n; ++i) {
    if (e < 0) {
      table[i] = static_cast<std::uint8_t>(q);
      e += 2 * r;
    } else {
      table[i] = static_cast<std::uint8_t>(q + 1);
      e += 2 * r - 2 * n;
    }
  }
}

void Sprite::scaledCore(std::int32_t x, std::int32_t y, std::int32_t dw, std::int32_t dh,
                        bool glow) {
  if (pixels == nullptr || columnSteps == nullptr || rowSteps == nullptr) return;
  if (width <= 0 || height <= 0 || dw <= 0 || dh <= 0) return;
  const sprite_blit::Bounds bounds = sprite_blit::clipBounds();
  const std::uint32_t sourceW = static_cast<std::uint32_t>(width);
  const std::uint32_t sourceH = static_cast<std::uint32_t>(height);

  // Rows. A cut edge costs one multiplication and one division: the hidden
  // source rows are worked out from the hidden page rows as a whole.
  const SpanClip rows = clipSpan(y, dh, bounds.top, bounds.bottom);
  if (rows.visible == 0) return;
  std::uint32_t firstRow = 0;
  std::uint32_t keptRows = sourceH;
  if (rows.first != y || rows.visible != dh) {
    if (rows.first != y)
      firstRow = static_cast<std::uint32_t>(static_cast<std::uint64_t>(rows.first - y) * sourceH /
                                            static_cast<std::uint32_t>(dh));
    keptRows = sourceH - static_cast<std::uint32_t>(
                             static_cast<std::uint64_t>(dh - rows.visible) * sourceH /
                             static_cast<std::uint32_t>(dh));
    if (keptRows == 0) return;
  }
  spreadSteps(static_cast<std::uint16_t>(rows.visible), static_cast<std::uint16_t>(keptRows),
              rowSteps);

  // Columns, the same way.
  const SpanClip columns = clipSpan(x, dw, bounds.left, bounds.right);
  if (columns.visible == 0) return;
  std::uint32_t firstColumn = 0;
  std::uint32_t keptColumns = sourceW;
  if (columns.first != x || columns.visible != dw) {
    if (columns.first != x)
      firstColumn = static_cast<std::uint32_t>(
          static_cast<std::uint64_t>(columns.first - x) * sourceW / static_cast<std::uint32_t>(dw));
    const std::uint32_t hidden = static_cast<std::uint32_t>(
        static_cast<std::uint64_t>(dw - columns.visible) * sourceW / static_cast<std::uint32_t>(dw));
    keptColumns = sourceW - hidden;
    if (keptColumns == 0) return;
  }
  spreadSteps(static_cast<std::uint16_t>(columns.visible),
              static_cast<std::uint16_t>(keptColumns), columnSteps);
  // The counts are bytes. Visible spans are at most 320 wide, so only a lone
  // kept column can cover more than 255 page pixels; it then covers the whole
  // visible width, which is taken as its count directly.
  const bool loneColumn = keptColumns == 1;

  const std::uint8_t key = keyColour;
  const std::uint8_t* sourceRow = pixels + firstRow * sourceW + firstColumn;
  std::uint8_t* page = workPage + (rows.first << 8) + (rows.first << 6) + columns.first;

  // Shrunk across (every kept column covers at most one page pixel, as the
  // girl and a fire further off are drawn): page pixel j of a row is the
  // j-th column whose count is 1, listed once for all rows, and each pixel
  // is chosen by a mask rather than by a branch on the sprite's content.
  bool shrunk = !glow && (loneColumn ? columns.visible == 1 : true);
  for (std::uint32_t column = 0; shrunk && !loneColumn && column < keptColumns; ++column)
    shrunk = columnSteps[column] <= 1;
  if (shrunk) {
    std::uint16_t shown[kPageWidth];
    std::int32_t visible = 0;
    for (std::uint32_t column = 0; column < keptColumns; ++column)
      if (loneColumn || columnSteps[column] != 0) shown[visible++] = static_cast<std::uint16_t>(column);
    for (std::uint32_t row = 0; row < keptRows; ++row, sourceRow += sourceW)
      for (std::uint8_t emission = 0; emission < rowSteps[row]; ++emission, page += kPageWidth)
        for (std::int32_t j = 0; j < visible; ++j) {
          const std::uint8_t v = sourceRow[shown[j]];
          const auto mask = static_cast<std::uint8_t>(-static_cast<int>(v != key));
          page[j] = static_cast<std::uint8_t>((v & mask) | (page[j] & ~mask));
        }
    return;
  }

  for (std::uint32_t row = 0; row < keptRows; ++row, sourceRow += sourceW) {
    const std::uint8_t rowCount = rowSteps[row];
    for (std::uint8_t emission = 0; emission < rowCount; ++emission, page += kPageWidth) {
      std::uint8_t* out = page;
      for (std::uint32_t column = 0; column < keptColumns; ++column) {
        const std::int32_t count = loneColumn ? columns.visible : columnSteps[column];
        if (count == 0) continue;
        const std::uint8_t v = sourceRow[column];
        if (v != key) {
          std::uint8_t colour = v;
          if (glow) {
            // Lowered by the darkness of the first page pixel underneath,
            // never below colour 144 (8-bit wrap first, then the floor).
            const std::uint8_t u = static_cast<std::uint8_t>(v - (15 - (out[0] & 15)));
            colour = u <= 144 ? 144 : u;
          }
          std::memset(out, colour, static_cast<std::size_t>(count));
        }
        out += count;
      }
    }
  }
}

void Sprite::blitScaled(std::int16_t x, std::int16_t y, std::int16_t dw, std::int16_t dh) {
  scaledCore(x, y, dw, dh, false);
}

void Sprite::blitGlow(std::int16_t x, std::int16_t y, std::int16_t dw, std::int16_t dh) {
  scaledCore(x, y, dw, dh, true);
}

void Sprite::blitGlowFoot(std::int16_t x, std::int16_t y, std::int16_t s) {
  std::int32_t sw = 0;
  std::int32_t sh = 0;
  if (!sprite_blit::percentSize(s, width, height, sw, sh)) return;
  scaledCore(x - sw / 2, y - sh, sw, sh, true);
}

void Sprite::blitScaledTopLeft(std::int16_t x, std::int16_t y, std::int16_t s) {
  std::int32_t sw = 0;
  std::int32_t sh = 0;
  if (!sprite_blit::percentSize(s, width, height, sw, sh)) return;
  scaledCore(x, y, sw, sh, false);
}

void Sprite::blitScaledCentred(std::int16_t x, std::int16_t y, std::int16_t s) {
  std::int32_t sw = 0;
  std::int32_t sh = 0;
  if (!sprite_blit::percentSize(s, width, height, sw, sh)) return;
  scaledCore(x - sw / 2, y - sh / 2, sw, sh, false);
}

void Sprite::blitScaledFoot(std::int16_t x, std::int16_t y, std::int16_t s) {
  std::int32_t sw = 0;
  std::int32_t sh = 0;
  if (!sprite_blit::percentSize(s, width, height, sw, sh)) return;
  scaledCore(x - sw / 2, y - sh, sw, sh, false);
}
