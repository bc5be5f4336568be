// Test fonts whose glyphs can be read back from the page, a Johab encoder,
// and a fixture with the text statics built on a fresh machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gfx/pages.h"
#include "support/test_support.h"
#include "text/text_statics.h"

namespace text_test {

// 6 x 8 one-byte font, codes 32..127 (768 bytes). Every glyph is a box
// outline filling its whole cell, with its code inside (row r = 1..6 carries
// bit r - 1 in column 2; row 1 carries bit 6 in column 3). The two low bits of
// every row byte, beyond the glyph width, are set: they must never draw.
std::vector<std::uint8_t> narrowFontBytes();

// 12 x 11 Hangul font in the 6 / 2 / 4 layout (264 glyphs, 5,808 bytes).
// Each glyph carries its number within its group, plus one, as a 12-bit
// value on one row: initial glyphs on row 0, vowel glyphs on row 4, final
// glyphs on row 8 (most significant bit leftmost). The four bits beyond the
// width are set on every row and must never draw.
std::vector<std::uint8_t> hangulFontBytes();

inline constexpr int kMedialGroupGlyph = 6 * 19;           // first vowel glyph
inline constexpr int kFinalGroupGlyph = 6 * 19 + 2 * 21;   // first final glyph

// The two bytes of the Johab syllable (i, v, f).
std::string johab(int i, int v, int f);

// The 12-bit value drawn in `colour` on a row of the work page from x.
int readRow12(int x, int y, std::uint8_t colour);
// The code of the narrow test glyph whose cell has its top-left corner at
// (x, y), drawn in `colour`; -1 when no such glyph box is there.
int readNarrow(int x, int y, std::uint8_t colour);
// How many work-page pixels differ from `background` inside / outside the
// rectangle (inclusive corners).
int inkInside(int x0, int y0, int x1, int y1, std::uint8_t background);
int inkOutside(int x0, int y0, int x1, int y1, std::uint8_t background);

// A fresh machine whose current directory holds the three test fonts, with
// the text statics started on it and the work page filled with colour 15.
class TextFixture {
 public:
  TextFixture();
  ~TextFixture();
  testing_support::MachineFixture machine;
  testing_support::TempDir dir;
};

}   // namespace text_test
