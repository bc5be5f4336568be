// Bitmap fonts: a one-byte font of fixed-size glyphs for the codes 32 to
// 127, and a Hangul font of jamo glyphs (initial consonants, vowels, final
// consonants, each in several shapes or "sets") from which Korean syllables
// written in the Johab two-byte code are composed.
//
// Glyph bitmap, both kinds: glyphHeight rows, top row first; each row is
// (glyphWidth - 1) / 8 + 1 bytes; the most significant bit of a row's first
// byte is its leftmost pixel; a set bit is ink. Glyphs follow one another
// with no gaps. Font files have no header: the program gives the glyph size.
#pragma once

#include <cstdint>

#include "platform/far_ptr.h"

class HangulFont;

class Font {
 public:
  // Empty: no bitmap, every field 0.
  Font() = default;
  // Gaps 0, then loads the file (the result is not looked at: a font that
  // was not read has glyph size 0 and draws nothing).
  Font(const char* fileName, std::int16_t width, std::int16_t height, std::uint8_t flags);
  virtual ~Font() = default;   // the bitmap goes with the font
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  // Reads the whole file into a new bitmap block; 1 on success, 0 on failure.
  // The glyph size and flags are set only on success, so a font that failed
  // to load keeps what it had (0 for a fresh font).
  std::int16_t load(const char* fileName, std::int16_t width, std::int16_t height, std::uint8_t flags);

  // Bytes of one glyph row and of one glyph for this font's size.
  std::int16_t rowBytes() const { return static_cast<std::int16_t>((glyphWidth - 1) / 8 + 1); }

  // The glyph of a one-byte code (32..127 in a full font file), or null when
  // the code has none or its glyph lies beyond the loaded file.
  const std::uint8_t* narrowGlyph(std::uint8_t code) const;

  // The Hangul font behind this font, if it is one.
  virtual const HangulFont* hangul() const { return nullptr; }

  // ---- fields
  pc::FarPtr<std::uint8_t> bitmap;   // the whole font file; may be null
  std::uint8_t flags = 0;            // 0x80: a two-byte (Hangul) font
  std::int16_t glyphWidth = 0;
  std::int16_t glyphHeight = 0;
  std::int16_t letterGap = 0;   // extra pixels after every glyph
  std::int16_t lineGap = 0;     // extra pixels between lines
  // Length of the bitmap block: no glyph is ever read beyond it.
  std::uint16_t bitmapBytes = 0;

 protected:
  // The glyph at a byte offset into the bitmap, or null unless a whole
  // glyph of glyphBytes lies inside the loaded file.
  const std::uint8_t* glyphAt(std::int32_t offset, std::int32_t glyphBytes) const;
};

inline constexpr std::uint8_t kTwoByteFont = 0x80;

// How a Hangul font's file is laid out and which set of shapes each jamo
// takes, chosen by its neighbour in the syllable. 96 bytes.
struct JamoLayout {
  std::int16_t initialSets;              // sets of 19 initial consonants
  std::int16_t medialSets;               // sets of 21 vowels
  std::int16_t finalSets;                // sets of 27 finals (documents the file)
  std::uint8_t initialSetByVowel[30];    // initial set for each vowel code
  std::uint8_t medialSetByInitial[30];   // vowel set for each initial code
  std::uint8_t finalSetByVowel[30];      // final set for each vowel code
};
static_assert(sizeof(JamoLayout) == 96);

// The layout of both Hangul fonts: six initial sets (vowel beside, below,
// both; then the same three with a final), two vowel sets (without and with
// a final), four final sets.
extern const JamoLayout kJamoLayout;

inline constexpr std::int16_t kInitialsPerSet = 19;
inline constexpr std::int16_t kMedialsPerSet = 21;
inline constexpr std::int16_t kFinalsPerSet = 27;

// The three 5-bit fields of a Johab syllable: 1 iiiii vvvvv fffff, first
// byte high. Initial code 1, vowel code 2 and final code 1 are the fills.
struct JohabCode {
  std::uint8_t initial;
  std::uint8_t vowel;
  std::uint8_t final;
};
inline constexpr JohabCode splitJohab(std::uint8_t first, std::uint8_t second) {
  return {static_cast<std::uint8_t>((first >> 2) & 31), static_cast<std::uint8_t>(((first << 3) | (second >> 5)) & 31),
          static_cast<std::uint8_t>(second & 31)};
}

// Glyph numbers within a set, or -1 for a code that is a fill or lies
// outside the Johab ranges (initials 2..20; vowels 3..7, 10..15, 18..23,
// 26..29; finals 2..17, 19..29).
std::int16_t initialGlyphNumber(std::uint8_t initial);
std::int16_t medialGlyphNumber(std::uint8_t vowel);
std::int16_t finalGlyphNumber(std::uint8_t final);

class HangulFont : public Font {
 public:
  // Empty, as the empty Font.
  HangulFont() = default;
  // Fills the glyph geometry from the size and the layout, then loads the
  // file as a two-byte font (the result is not looked at).
  HangulFont(const char* fileName, const JamoLayout& layout, std::int16_t width, std::int16_t height);

  const HangulFont* hangul() const override { return this; }

  // The glyph of each jamo of the syllable (i, v, f), or null when the jamo
  // is a fill, is not a Johab code, or its glyph is not inside the loaded file.
  // A syllable has a final when f is a final consonant code: then the
  // initial and the vowel take their shapes from the second half of their sets.
  const std::uint8_t* initialGlyph(std::uint8_t i, std::uint8_t v, std::uint8_t f) const;
  const std::uint8_t* medialGlyph(std::uint8_t i, std::uint8_t v, std::uint8_t f) const;
  const std::uint8_t* finalGlyph(std::uint8_t i, std::uint8_t v, std::uint8_t f) const;

  // ---- fields
  std::int16_t glyphBytes = 0;   // ((width - 1) / 8 + 1) x height
  std::int16_t medialBase = 0;   // offset of the first vowel glyph
  std::int16_t finalBase = 0;    // offset of the first final glyph
  std::int16_t halfInitialSets = 0;
  std::int16_t halfMedialSets = 0;
  const JamoLayout* layout = nullptr;   // not owned
};
