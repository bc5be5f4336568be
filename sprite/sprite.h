// A rectangular image of 8-bit palette indices with its own far-heap block,
// its sprite file (magic "OWL SPR ", raw or run-length packed pixels) and the
// blits that draw it into the work page.
//
// The block holds width x height pixel bytes, row-major, followed by one
// replicate count per source column and one per source row: the scratch
// tables of the scaled blits, which travel with the pixels so that a scaled
// draw needs no allocation.
#pragma once

#include <cstdint>

#include "platform/far_ptr.h"
#include "platform/file.h"

inline constexpr char kSpriteMagic[8] = {'O', 'W', 'L', ' ', 'S', 'P', 'R', ' '};
// The largest block the far heap hands out.
inline constexpr std::uint32_t kMaxSpriteBlock = 65535;

// The part of a run of coordinates along one axis that shows.
struct SpanClip {
  std::int32_t first = 0;     // first visible coordinate
  std::int32_t visible = 0;   // 0: nothing of it shows
};

class Sprite {
 public:
  // Empty: packing 1, position and size 0, no pixels, key colour 0.
  Sprite() = default;
  // Empty, then loads the file (the result is not looked at; a sprite whose
  // file was not read draws nothing).
  explicit Sprite(const char* fileName);
  ~Sprite() = default;   // the block goes with the sprite
  Sprite(const Sprite&) = delete;
  Sprite& operator=(const Sprite&) = delete;

  // ---- the image and its files; 1 on success, 0 on failure
  // Reads a sprite file. A file that cannot be opened or lacks the magic
  // leaves the sprite as it was.
  std::int16_t load(const char* fileName);
  // Writes a sprite file (created or truncated).
  std::int16_t save(const char* fileName) const;
  // Reads one body (five words, then raw or packed pixels) from a byte-mode
  // stream positioned at it. The current block is freed first.
  std::int16_t readBody(pc::FileStream& stream);
  // Writes one body; 0 for a sprite without pixels or a failed write.
  std::int16_t writeBody(pc::FileStream& stream) const;
  // Copies the w x h rectangle of the work page at (x, y); posX, posY become
  // x, y and packing is kept.
  std::int16_t grab(std::int16_t x, std::int16_t y, std::int16_t w, std::int16_t h);
  // Frees the block: no pixels afterwards (the size fields are kept).
  void freeBlock();

  // ---- blits into the work page. All but blitOpaque respect the ClipWindow;
  // none draws for a sprite without pixels except the two tint boxes.
  // s is a percentage: the drawn size is s x width / 100 by s x height / 100.
  void blitOpaque(std::int16_t x, std::int16_t y) const;
  void blitOpaqueClipped(std::int16_t x, std::int16_t y) const;
  // The page rows that blitOpaqueClipped(x, y) writes in every column:
  // `count` rows from `first` (none when some column of every row is left
  // as it was, or the sprite has no pixels).
  SpanClip opaqueClippedRows(std::int16_t x, std::int16_t y) const;
  void blitKeyed(std::int16_t x, std::int16_t y) const;
  void blitKeyedCentred(std::int16_t x, std::int16_t y) const;
  // The page rectangle moves into ramp 3 (colours 48..63), keeping shades.
  void tintBox(std::int16_t x, std::int16_t y, std::int16_t w, std::int16_t h) const;
  void tintBoxScaled(std::int16_t x, std::int16_t y, std::int16_t s) const;
  // Page pixels under non-key pixels go up one shade (never past shade 15).
  void blitBrighten(std::int16_t x, std::int16_t y) const;
  void blitBrightenFoot(std::int16_t x, std::int16_t y, std::int16_t s) const;
  // Non-key pixels lowered by the darkness of the page underneath, never
  // below colour 144; drawn at dw x dh.
  void blitGlow(std::int16_t x, std::int16_t y, std::int16_t dw, std::int16_t dh);
  void blitGlowFoot(std::int16_t x, std::int16_t y, std::int16_t s);
  // Page pixels under non-key pixels take their ramp from the sprite pixel.
  void blitRamp(std::int16_t x, std::int16_t y) const;
  // Non-key pixels stretched to dw x dh.
  void blitScaled(std::int16_t x, std::int16_t y, std::int16_t dw, std::int16_t dh);
  void blitScaledTopLeft(std::int16_t x, std::int16_t y, std::int16_t s);
  void blitScaledCentred(std::int16_t x, std::int16_t y, std::int16_t s);
  void blitScaledFoot(std::int16_t x, std::int16_t y, std::int16_t s);

  // ---- fields
  std::int16_t packing = 1;   // 1: the body's pixels are run-length packed
  std::int16_t posX = 0;      // top-left corner recorded with the image
  std::int16_t posY = 0;
  std::int16_t width = 0;
  std::int16_t height = 0;
  std::uint8_t* columnSteps = nullptr;   // width bytes after the pixels
  std::uint8_t* rowSteps = nullptr;      // height bytes after the column steps
  std::uint8_t* pixels = nullptr;        // null: no image
  std::uint8_t keyColour = 0;            // transparent in the keyed blits

 private:
  // Allocates the block for width x height and aims the three pointers into
  // it; false (and no pixels) when the size is not drawable or the heap is short.
  bool allocateBlock();
  // Shared body of blitScaled and blitGlow, in 32-bit page coordinates.
  void scaledCore(std::int32_t x, std::int32_t y, std::int32_t dw, std::int32_t dh, bool glow);

  pc::FarPtr<std::uint8_t> block_;   // owner of what pixels points into
};

// One axis of a rectangle clipped against the inclusive range low..high.
SpanClip clipSpan(std::int32_t start, std::int32_t length, std::int32_t low, std::int32_t high);

// Fills n replicate counts that add up to total, the larger ones spread
// evenly (5 over 3 gives 2 1 2).
void spreadSteps(std::uint16_t total, std::uint16_t n, std::uint8_t* table);

// Decodes w x h packed pixels into destination. Always 1: a stream that ends
// early leaves the rest of the pixels 0.
std::int16_t unpackRuns(pc::FileStream& stream, std::uint8_t* destination, std::int16_t w, std::int16_t h);
// Encodes w x h pixels as a packed stream; 1 when every byte was written.
std::int16_t packRuns(pc::FileStream& stream, const std::uint8_t* source, std::int16_t w, std::int16_t h);
