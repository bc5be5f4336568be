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

namespace {

// One axis of a scaled blit: the page span the clip window leaves of the
// drawn size, and the source pixels kept to fill it.
struct ScaledAxis {
  SpanClip page;                   // page coordinates shown
  std::uint32_t firstSource = 0;   // first source pixel drawn
  std::uint32_t kept = 0;          // source pixels drawn
};

// Clips a `size` span at `at`, drawn from `source` pixels, to [low, high].
// A cut edge costs one multiplication and one division: the hidden source
// pixels are worked out from the hidden page pixels as a whole. False when
// nothing of the axis shows.
bool clipAxis(std::int32_t at, std::int32_t size, std::uint32_t source, std::int32_t low, std::int32_t high,
              ScaledAxis& axis) {
  axis.page = clipSpan(at, size, low, high);
  if (axis.page.visible == 0) return false;
  axis.firstSource = 0;
  axis.kept = source;
  if (axis.page.first != at || axis.page.visible != size) {
    if (axis.page.first != at)
      axis.firstSource = static_cast<std::uint32_t>(static_cast<std::uint64_t>(axis.page.first - at) * source /
                                                    static_cast<std::uint32_t>(size));
    const std::uint32_t hidden = static_cast<std::uint32_t>(static_cast<std::uint64_t>(size - axis.page.visible) *
                                                            source / static_cast<std::uint32_t>(size));
    axis.kept = source - hidden;
    if (axis.kept == 0) return false;
  }
  return true;
}

// What the drawing loops share: the first source pixel and page pixel, the
// kept columns and rows with their replicate counts, and the key colour.
struct ScaledDraw {
  const std::uint8_t* sourceRow;
  std::uint32_t sourceWidth;
  std::uint8_t* page;
  std::uint32_t keptColumns, keptRows;
  const std::uint8_t* columnSteps;
  const std::uint8_t* rowSteps;
  // A lone kept column covers the whole visible width, taken as its count.
  bool loneColumn;
  std::int32_t visibleColumns;
  std::uint8_t key;
};

// Shrunk across (every kept column covers at most one page pixel, as the
// girl and a fire further off are drawn): page pixel j of a row is the j-th
// column whose count is 1, listed once for all rows, and each pixel is
// chosen by a mask rather than by a branch on the sprite's content.
void drawShrunk(ScaledDraw d) {
  std::uint16_t shown[kPageWidth];
  std::int32_t visible = 0;
  for (std::uint32_t column = 0; column < d.keptColumns; ++column)
    if (d.loneColumn || d.columnSteps[column] != 0) shown[visible++] = static_cast<std::uint16_t>(column);
  for (std::uint32_t row = 0; row < d.keptRows; ++row, d.sourceRow += d.sourceWidth)
    for (std::uint8_t emission = 0; emission < d.rowSteps[row]; ++emission, d.page += kPageWidth)
      for (std::int32_t j = 0; j < visible; ++j) {
        const std::uint8_t v = d.sourceRow[shown[j]];
        const auto mask = static_cast<std::uint8_t>(-static_cast<int>(v != d.key));
        d.page[j] = static_cast<std::uint8_t>((v & mask) | (d.page[j] & ~mask));
      }
}

// Any scale: each kept column is a run of its count, lowered in glow mode by
// the darkness of the first page pixel underneath, never below colour 144
// (8-bit wrap first, then the floor).
void drawRuns(ScaledDraw d, bool glow) {
  for (std::uint32_t row = 0; row < d.keptRows; ++row, d.sourceRow += d.sourceWidth) {
    const std::uint8_t rowCount = d.rowSteps[row];
    for (std::uint8_t emission = 0; emission < rowCount; ++emission, d.page += kPageWidth) {
      std::uint8_t* out = d.page;
      for (std::uint32_t column = 0; column < d.keptColumns; ++column) {
        const std::int32_t count = d.loneColumn ? d.visibleColumns : d.columnSteps[column];
        if (count == 0) continue;
        const std::uint8_t v = d.sourceRow[column];
        if (v != d.key) {
          std::uint8_t colour = v;
          if (glow) {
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

}   // namespace

void Sprite::scaledCore(std::int32_t x, std::int32_t y, std::int32_t dw, std::int32_t dh, bool glow) {
  if (pixels == nullptr || columnSteps == nullptr || rowSteps == nullptr) return;
  if (width <= 0 || height <= 0 || dw <= 0 || dh <= 0) return;
  const sprite_blit::Bounds bounds = sprite_blit::clipBounds();
  const std::uint32_t sourceW = static_cast<std::uint32_t>(width);

  ScaledAxis rows, columns;
  if (!clipAxis(y, dh, static_cast<std::uint32_t>(height), bounds.top, bounds.bottom, rows)) return;
  spreadSteps(static_cast<std::uint16_t>(rows.page.visible), static_cast<std::uint16_t>(rows.kept), rowSteps);
  if (!clipAxis(x, dw, sourceW, bounds.left, bounds.right, columns)) return;
  spreadSteps(static_cast<std::uint16_t>(columns.page.visible), static_cast<std::uint16_t>(columns.kept), columnSteps);
  // The counts are bytes. Visible spans are at most 320 wide, so only a lone
  // kept column can cover more than 255 page pixels.
  const bool loneColumn = columns.kept == 1;

  const ScaledDraw draw{pixels + rows.firstSource * sourceW + columns.firstSource,
                        sourceW,
                        workPage + (rows.page.first << 8) + (rows.page.first << 6) + columns.page.first,
                        columns.kept,
                        rows.kept,
                        columnSteps,
                        rowSteps,
                        loneColumn,
                        columns.page.visible,
                        keyColour};
  bool shrunk = !glow && (loneColumn ? columns.page.visible == 1 : true);
  for (std::uint32_t column = 0; shrunk && !loneColumn && column < columns.kept; ++column)
    shrunk = columnSteps[column] <= 1;
  if (shrunk) {
    drawShrunk(draw);
  } else {
    drawRuns(draw, glow);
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
