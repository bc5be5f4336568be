#include "text/font.h"

#include "platform/file.h"

// Initial sets by vowel: 0 for vowels written beside the consonant, 1 for
// vowels below it, 2 for the compound vowels that are both. Final sets by
// vowel: which of the four final shapes sits under that vowel.
const JamoLayout kJamoLayout = {
    6,
    2,
    4,
    //  0  1  2  3  4  5  6  7  8  9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 2, 0, 0, 2, 1, 1, 2, 2, 2, 0, 0, 1, 1, 2, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 2, 0, 2, 1, 0, 0, 2, 1, 2, 3, 0, 2, 0, 0, 1, 3, 3, 1, 2, 1, 0, 0, 3, 3, 1, 1},
};

// ---- Font

namespace {
// The largest block the far heap hands out.
constexpr std::uint32_t kMaxFontFile = 65535;
}   // namespace

Font::Font(const char* fileName, std::int16_t width, std::int16_t height, std::uint8_t fontFlags) {
  letterGap = 0;
  lineGap = 0;
  load(fileName, width, height, fontFlags);
}

std::int16_t Font::load(const char* fileName, std::int16_t width, std::int16_t height, std::uint8_t fontFlags) {
  pc::FileStream file(fileName, "rb");
  if (!file) return 0;
  // Glyph offsets are 16-bit, so a font file must stay below 64 KiB. A
  // longer one is refused rather than read into a block cut to the low 16
  // bits of its length.
  const std::uint64_t length = file.length();
  if (length > kMaxFontFile) return 0;
  bitmap = pc::farAllocate<std::uint8_t>(static_cast<std::uint32_t>(length));
  bitmapBytes = 0;
  if (!bitmap) return 0;
  bitmapBytes = static_cast<std::uint16_t>(length);
  if (file.read(bitmap.get(), length) != length) return 0;   // the block stays
  glyphWidth = width;
  glyphHeight = height;
  flags = fontFlags;
  return 1;
}

const std::uint8_t* Font::glyphAt(std::int32_t offset, std::int32_t glyphBytes) const {
  if (!bitmap || offset < 0 || glyphBytes <= 0) return nullptr;
  if (offset + glyphBytes > bitmapBytes) return nullptr;
  return bitmap.get() + offset;
}

const std::uint8_t* Font::narrowGlyph(std::uint8_t code) const {
  // Codes below 32 have no glyph: their glyph number would be negative.
  if (code < 32 || glyphWidth <= 0 || glyphHeight <= 0) return nullptr;
  const std::int32_t bytes = static_cast<std::int32_t>(rowBytes()) * glyphHeight;
  return glyphAt(bytes * (code - 32), bytes);
}

// ---- Johab glyph numbers

std::int16_t initialGlyphNumber(std::uint8_t initial) {
  if (initial < 2 || initial > 20) return -1;
  return static_cast<std::int16_t>(initial - 2);
}

std::int16_t medialGlyphNumber(std::uint8_t vowel) {
  // The vowel codes come in runs of 5, 6, 6 and 4 with two unused codes
  // between runs; the glyphs close the gaps.
  if (vowel >= 3 && vowel <= 7) return static_cast<std::int16_t>(vowel - 3);
  if (vowel >= 10 && vowel <= 15) return static_cast<std::int16_t>(vowel - 5);
  if (vowel >= 18 && vowel <= 23) return static_cast<std::int16_t>(vowel - 7);
  if (vowel >= 26 && vowel <= 29) return static_cast<std::int16_t>(vowel - 9);
  return -1;
}

std::int16_t finalGlyphNumber(std::uint8_t final) {
  // Code 18 is unused: the finals from 19 on close up behind code 17.
  if (final >= 2 && final <= 17) return static_cast<std::int16_t>(final - 2);
  if (final >= 19 && final <= 29) return static_cast<std::int16_t>(final - 3);
  return -1;
}

// ---- HangulFont

HangulFont::HangulFont(const char* fileName, const JamoLayout& jamoLayout, std::int16_t width, std::int16_t height) {
  // The geometry in 16 bits, as the offsets into a font file are; a size
  // that would wrap gives offsets the lookups refuse.
  glyphBytes = static_cast<std::int16_t>(((width - 1) / 8 + 1) * height);
  medialBase = static_cast<std::int16_t>(jamoLayout.initialSets * kInitialsPerSet * glyphBytes);
  finalBase = static_cast<std::int16_t>(medialBase + jamoLayout.medialSets * kMedialsPerSet * glyphBytes);
  halfInitialSets = static_cast<std::int16_t>(jamoLayout.initialSets / 2);
  halfMedialSets = static_cast<std::int16_t>(jamoLayout.medialSets / 2);
  layout = &jamoLayout;
  // A Hangul font is a two-byte font whether or not its file is read, so
  // that a writer given it keeps it apart from its one-byte font: a missing
  // Hangul font then blanks only the Korean text.
  flags = kTwoByteFont;
  load(fileName, width, height, kTwoByteFont);
}

namespace {
bool hasFinal(std::uint8_t f) { return finalGlyphNumber(f) >= 0; }
constexpr std::uint8_t kLayoutColumns = 30;
}   // namespace

// Codes outside the Johab ranges have no glyph, and a neighbour code beyond
// the 30 entries of a layout row picks no set: such bytes are not Korean
// text, and they draw as an empty cell rather than a stray jamo.
const std::uint8_t* HangulFont::initialGlyph(std::uint8_t i, std::uint8_t v, std::uint8_t f) const {
  const std::int16_t n = initialGlyphNumber(i);
  if (n < 0 || layout == nullptr || v >= kLayoutColumns) return nullptr;
  std::int32_t set = layout->initialSetByVowel[v];
  if (hasFinal(f)) set += halfInitialSets;
  return glyphAt((set * kInitialsPerSet + n) * glyphBytes, glyphBytes);
}

const std::uint8_t* HangulFont::medialGlyph(std::uint8_t i, std::uint8_t v, std::uint8_t f) const {
  const std::int16_t n = medialGlyphNumber(v);
  if (n < 0 || layout == nullptr || i >= kLayoutColumns) return nullptr;
  std::int32_t set = layout->medialSetByInitial[i];
  if (hasFinal(f)) set += halfMedialSets;
  return glyphAt(medialBase + (set * kMedialsPerSet + n) * glyphBytes, glyphBytes);
}

const std::uint8_t* HangulFont::finalGlyph(std::uint8_t /*i*/, std::uint8_t v, std::uint8_t f) const {
  const std::int16_t n = finalGlyphNumber(f);
  if (n < 0 || layout == nullptr || v >= kLayoutColumns) return nullptr;
  const std::int32_t set = layout->finalSetByVowel[v];
  return glyphAt(finalBase + (set * kFinalsPerSet + n) * glyphBytes, glyphBytes);
}
