#include "text/text_writer.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "gfx/pages.h"
#include "platform/file.h"
#include "sprite/pixel_groups.h"
#include "text/text_statics.h"

namespace {

constexpr std::uint8_t kNewline = 10;
constexpr std::uint8_t kTab = 9;
constexpr std::uint8_t kBlank = 32;

// The word of pixels that each glyph byte inks (sprite/pixel_groups.h).
constexpr std::array<std::uint64_t, 256> makeInkMasks() {
  std::array<std::uint64_t, 256> masks{};
  for (int bits = 0; bits < 256; ++bits) masks[bits] = pixel_groups::spread(static_cast<std::uint8_t>(bits));
  return masks;
}
constexpr std::array<std::uint64_t, 256> kInkMasks = makeInkMasks();

// Both sizes drawable and the cell big enough for them.
bool cellFits(std::int16_t w, std::int16_t h) {
  return w > 0 && h > 0 && static_cast<std::int32_t>(w) * h <= kGlyphCellBytes;
}

}   // namespace

TextWriter::TextWriter() : wideFont(&emptyFont), narrowFont(&emptyFont) {}

TextWriter::TextWriter(Font& font) : TextWriter() { setFont(font); }

TextWriter::TextWriter(Font& first, Font& second) : TextWriter() {
  setFont(first);
  setFont(second);
}

void TextWriter::setFont(Font& font) {
  if (font.flags & kTwoByteFont) {
    wideFont = &font;
    hasWideFont = 1;
  } else {
    narrowFont = &font;
  }
  maxGlyphWidth = std::max(wideFont->glyphWidth, narrowFont->glyphWidth);
  lineHeight = std::max(wideFont->glyphHeight, narrowFont->glyphHeight);
  lineGap = narrowFont->glyphHeight > wideFont->glyphHeight ? narrowFont->lineGap : wideFont->lineGap;
}

void TextWriter::renderGlyph(const std::uint8_t* glyph, std::int16_t w, std::int16_t h, bool replace) {
  if (glyph == nullptr || w <= 0 || h <= 0) return;
  const std::int16_t rowBytes = static_cast<std::int16_t>((w - 1) / 8 + 1);
  // Eight pixels at a time: a glyph byte picks the word of its inked
  // pixels, and the group is written in one go, never past its row.
  const std::uint64_t ink = pixel_groups::broadcast(colour);
  const std::uint64_t paper = pixel_groups::broadcast(keyColour);
  std::uint8_t* cell = pixels;
  for (std::int16_t row = 0; row < h; ++row, cell += w) {
    const std::uint8_t* bits = glyph + row * rowBytes;
    for (int col = 0; col < w; col += 8) {
      const int n = w - col < 8 ? w - col : 8;
      const std::uint64_t under = replace ? paper : pixel_groups::read(cell + col, n);
      pixel_groups::write(cell + col, pixel_groups::choose(kInkMasks[bits[col >> 3]], ink, under), n);
    }
  }
}

void TextWriter::drawSyllable(std::uint8_t first, std::uint8_t second) {
  const Font& font = *wideFont;
  const std::int16_t w = font.glyphWidth, h = font.glyphHeight;
  if (cellFits(w, h)) {
    // The cell starts clear, so a syllable without an initial still shows
    // only its own jamo.
    std::fill_n(pixels, w * h, keyColour);
    if (const HangulFont* hangul = font.hangul()) {
      const JohabCode code = splitJohab(first, second);
      renderGlyph(hangul->initialGlyph(code.initial, code.vowel, code.final), w, h, false);
      renderGlyph(hangul->medialGlyph(code.initial, code.vowel, code.final), w, h, false);
      renderGlyph(hangul->finalGlyph(code.initial, code.vowel, code.final), w, h, false);
    }
    width = w;
    height = h;
    blitKeyed(posX, posY);
  }
  posX = static_cast<std::int16_t>(posX + w + font.letterGap);   // 16-bit pen, as the page coordinates
}

void TextWriter::drawNarrow(std::uint8_t code) {
  const Font& font = *narrowFont;
  const std::int16_t w = font.glyphWidth, h = font.glyphHeight;
  // A code with no glyph in the loaded file draws nothing but still takes
  // its cell, so the rest of the line keeps its place.
  const std::uint8_t* glyph = font.narrowGlyph(code);
  if (glyph != nullptr && cellFits(w, h)) {
    renderGlyph(glyph, w, h, true);
    width = w;
    height = h;
    // Narrow glyphs stand on the bottom line of the line's taller glyphs.
    // A writer without a taller two-byte font draws them at the pen.
    const std::int16_t drop = static_cast<std::int16_t>(std::max<std::int16_t>(wideFont->glyphHeight, h) - h);
    blitKeyed(posX, static_cast<std::int16_t>(posY + drop));
  }
  posX = static_cast<std::int16_t>(posX + w + font.letterGap);
}

TextWriter& TextWriter::draw(const char* string) { return draw(reinterpret_cast<const std::uint8_t*>(string)); }

TextWriter& TextWriter::draw(const std::uint8_t* p) {
  if (p == nullptr) return *this;
  std::uint8_t glyphCell[kGlyphCellBytes];
  pixels = glyphCell;
  const auto lineFits = [this] { return posY + lineHeight + lineGap <= ClipWindow::bottom + 1; };
  const auto newLine = [this] {
    posX = ClipWindow::left;
    posY = static_cast<std::int16_t>(posY + lineHeight + lineGap);
  };
  while (*p != 0) {
    std::uint8_t b1 = *p;
    // A lead byte right before the terminator has no second byte: the text
    // ends there and nothing is drawn for it.
    if ((b1 & 0x80) && p[1] == 0) break;
    // Codes below 32 other than newline and tab have no glyph: they are
    // passed over without moving the pen. A tab takes one blank's place.
    if (b1 < kBlank && b1 != kNewline && b1 != kTab) {
      ++p;
      continue;
    }
    if (b1 == kTab) b1 = kBlank;

    if (!lineFits()) break;   // the rest of the text is cut off
    const std::int16_t w = (b1 & 0x80) ? wideFont->glyphWidth : narrowFont->glyphWidth;
    if (posX + w > ClipWindow::right + 1) {
      newLine();
      // The wrapped line must fit as well: a character is never drawn on a
      // line that reaches below the clip window.
      if (!lineFits()) break;
    }
    ++p;

    if (b1 == kNewline) {
      newLine();
    } else if (b1 == kBlank) {
      posX = static_cast<std::int16_t>(posX + narrowFont->glyphWidth + narrowFont->letterGap);
    } else if (b1 & 0x80) {
      drawSyllable(b1, *p++);
    } else {
      drawNarrow(b1);
    }
  }
  pixels = nullptr;
  return *this;
}

void TextWriter::drawNumber(std::int32_t value) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%ld", static_cast<long>(value));
  draw(digits);
}

namespace {
// Room for any 32-bit value with its sign, padded to at most 31 places.
constexpr int kNumberField = 32;
}   // namespace

void TextWriter::drawNumberPadded(std::int32_t value, std::int16_t minimumWidth) {
  char digits[kNumberField];
  const int fieldWidth = std::clamp<int>(minimumWidth, 0, kNumberField - 1);
  std::snprintf(digits, sizeof digits, "%-*ld", fieldWidth, static_cast<long>(value));
  draw(digits);
}

void TextWriter::drawNumberPadded(std::int16_t value, std::int16_t minimumWidth) {
  drawNumberPadded(static_cast<std::int32_t>(value), minimumWidth);
}

std::int16_t TextWriter::loadText(const char* fileName) {
  pc::FileStream file(fileName, "r");
  if (!file) return 0;
  text.reset();
  // The whole file and its terminator in one block of at most 65,535
  // bytes: a longer text is cut short, never read past the block.
  const auto capacity = static_cast<std::uint32_t>(std::min<std::uint64_t>(file.length() + 1, 65535));
  text = pc::farAllocate<std::uint8_t>(capacity);
  if (!text) return 0;
  std::uint32_t n = 0;
  for (int c; n + 1 < capacity && (c = file.getByte()) >= 0;) text.get()[n++] = static_cast<std::uint8_t>(c);
  text.get()[n] = 0;
  return 1;
}
