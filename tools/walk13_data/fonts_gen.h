// The three font files of the help text, made from text sources:
//
// - "oeng.fnt": the narrow face, 96 glyphs of 6 x 8 pixels for the codes 32
//   to 127, drawn as text art (assets/fonts/oeng.txt), one byte per row.
// - "ohan.fnt" and "opil.fnt": the jamo of the Hangul faces, 12 x 11 pixels
//   (two bytes per row), 6 sets of the 19 initials, 2 sets of the 21 vowels
//   and 4 sets of the 27 finals, drawn by the jamo generator below from the
//   stroke descriptions and placements of assets/fonts/jamo.txt. "ohan.fnt"
//   is the regular face, "opil.fnt" the same strokes drawn bold.
//
// The jamo generator. Every jamo is a list of strokes in a unit box (x from 0
// at the left to 1 at the right, y from 0 at the top to 1 at the bottom,
// three decimals at most): `line` joins points with one-pixel lines, `ring`
// draws a rounded box. A placement names the pixel box (inclusive) that a
// kind of jamo fills in one set; a stroke point (x, y) lands on pixel
// (left + round(x * (width - 1)), top + round(y * (height - 1))), so the ends
// of the unit box are the edge pixels of the placement. A jamo may have
// several forms, each with a condition on its box (`rows<=N`, `cols<=N`) or
// on the set (`final`, `nofinal`); the first form whose condition holds is
// drawn. Double consonants and consonant clusters are `pair`s of two
// consonants side by side with a one-pixel gap (no gap when a half would
// then be narrower than its consonant's `min` width). Vowels are built from
// a vertical part (the strokes of ㅏ ㅐ ㅑ ㅒ ㅓ ㅔ ㅕ ㅖ ㅣ) and a horizontal part
// (ㅗ ㅛ ㅜ ㅠ ㅡ); each part has its own placement for the simple and the
// compound vowels, with and without a final.
//
// The bold face thickens every stroke one pixel to the right, inside the
// placement box, except where that would close the gap to the next stroke.
// All arithmetic is integer, so the output is the same on every run.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data_tool.h"

namespace walk13data {

constexpr int kNarrowWidth = 6;
constexpr int kNarrowHeight = 8;
constexpr int kNarrowGlyphs = 96;
constexpr int kNarrowFontBytes = kNarrowGlyphs * kNarrowHeight;   // 768

constexpr int kJamoWidth = 12;
constexpr int kJamoHeight = 11;
constexpr int kJamoGlyphBytes = 2 * kJamoHeight;   // 22
constexpr int kInitialSets = 6;
constexpr int kMedialSets = 2;
constexpr int kFinalSets = 4;
constexpr int kInitialCount = 19;
constexpr int kMedialCount = 21;
constexpr int kFinalCount = 27;
constexpr int kJamoGlyphs =
    kInitialSets * kInitialCount + kMedialSets * kMedialCount + kFinalSets * kFinalCount;   // 264
constexpr int kHangulFontBytes = kJamoGlyphs * kJamoGlyphBytes;                             // 5,808

// Which set each kind of jamo takes, as the fonts' layout table gives it
// (indexed by the Johab vowel code 0..29).
extern const std::array<std::uint8_t, 30> kInitialSetByVowel;
extern const std::array<std::uint8_t, 30> kFinalSetByVowel;

// Parses the text art of the narrow face into the 768 bytes of "oeng.fnt".
// Returns an empty string on success, else "line N: what is wrong".
std::string buildNarrowFont(std::string_view art, std::vector<std::uint8_t>& out);

// A glyph as pixels: 1 for ink, row-major, kJamoWidth x kJamoHeight.
using JamoBitmap = std::array<std::uint8_t, kJamoWidth * kJamoHeight>;

enum class FaceStyle { Regular, Bold };

// The parsed jamo design (strokes, pairs, vowels, placements).
struct JamoDesign;

class JamoGenerator {
 public:
  // Parses assets/fonts/jamo.txt; error() says what is wrong, if anything.
  explicit JamoGenerator(std::string_view designText);
  ~JamoGenerator();
  JamoGenerator(const JamoGenerator&) = delete;
  JamoGenerator& operator=(const JamoGenerator&) = delete;

  const std::string& error() const { return error_; }

  // The glyph of one jamo in one set: the initial (0..18, set 0..5), the
  // vowel (0..20, set 0..1) or the final (0..26, set 0..3), in Johab order.
  JamoBitmap initial(int glyph, int set, FaceStyle style) const;
  JamoBitmap medial(int glyph, int set, FaceStyle style) const;
  JamoBitmap finalConsonant(int glyph, int set, FaceStyle style) const;

  // The whole font file, 5,808 bytes.
  std::vector<std::uint8_t> fontFile(FaceStyle style) const;

 private:
  JamoDesign* design_ = nullptr;
  std::string error_;
};

// Packs a glyph into the file's rows: two bytes a row, leftmost pixel in the
// top bit of the first byte, the four low bits of the second byte clear.
void packJamo(const JamoBitmap& glyph, std::uint8_t* out22);

// Writes "oeng.fnt", "ohan.fnt" and "opil.fnt" into `out` from
// assets/fonts/oeng.txt and jamo.txt; a ToolError names the source and line
// of a fault. With a preview folder, PNG sheets of the three faces and of
// composed syllables go there too (fonts-*.png).
void generateFontFiles(const fs::path& assets, const fs::path& out, const fs::path& preview);

}   // namespace walk13data
