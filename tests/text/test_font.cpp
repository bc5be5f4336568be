// Fonts: loading, the Johab split, the glyph numbers of the three jamo kinds,
// the set each jamo takes in a syllable, and lookups that stay inside the
// loaded file whatever the codes.
#include <gtest/gtest.h>

#include "platform/machine.h"
#include "text_fixtures.h"

using testing_support::MachineFixture;
using testing_support::TempDir;
using namespace text_test;

namespace {

// Where a lookup's glyph lies, as a glyph number within its group; -1 for none.
int glyphIndex(const HangulFont& font, const std::uint8_t* glyph, int base) {
  // Turns a pointer into a number the tables below can list: 1650 bytes past the base, at 22 bytes
  // a glyph, is glyph 75. An offset that is no multiple of the glyph size fails the calling test.
  if (glyph == nullptr) return -1;
  const long offset = glyph - font.bitmap.get() - base;
  EXPECT_EQ(offset % font.glyphBytes, 0);
  return static_cast<int>(offset / font.glyphBytes);
}

// Gives each test its own machine with an empty temporary folder as the current directory, so
// plain names such as "oeng.fnt" refer to what the test wrote there, or to nothing.
struct LoadedFonts {
  MachineFixture machine;
  TempDir dir;
  LoadedFonts() { machine.machine().dos().currentDirectory = dir.path().string(); }
};

}   // namespace

// Below the top bit, the two bytes hold three fields of five bits. 0xD065 is 1 10100 00011 00101
// in binary, which gives 20, 3 and 5. The pairs FF FF and 80 00 take every field to its ends and
// show that the top bit reaches none of them.
TEST(Johab, SplitsTheThreeFiveBitFields) {
  const struct {
    std::uint8_t first, second;
    int i, v, f;
  } cases[] = {
      {0xD0, 0x65, 20, 3, 5},   // 한
      {0x88, 0x61, 2, 3, 1},    // 가
      {0x84, 0x41, 1, 2, 1},    // all three fills
      {0xFF, 0xFF, 31, 31, 31}, {0x80, 0x00, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const JohabCode code = splitJohab(c.first, c.second);
    EXPECT_EQ(code.initial, c.i) << std::hex << int(c.first) << int(c.second);
    EXPECT_EQ(code.vowel, c.v) << std::hex << int(c.first) << int(c.second);
    EXPECT_EQ(code.final, c.f) << std::hex << int(c.first) << int(c.second);
  }
}

// Initials run from code 2 to 20 without a gap, so their number is the code less 2. Vowels come in
// four runs (3-7, 10-15, 18-23, 26-29), numbered 0 to 20 straight through. Finals skip code 18: 17
// gives 15 and 19 gives 16. The counts of 19, 21 and 27 glyphs are the set sizes used in the tests
// further down.
TEST(Johab, GlyphNumbersCloseTheGapsBetweenCodeRuns) {
  // code: initial, vowel, final glyph number (-1: fill or not a code)
  const int expected[32][3] = {
      {-1, -1, -1}, {-1, -1, -1}, {0, -1, 0},   {1, 0, 1},    {2, 1, 2},    {3, 2, 3},    {4, 3, 4},    {5, 4, 5},
      {6, -1, 6},   {7, -1, 7},   {8, 5, 8},    {9, 6, 9},    {10, 7, 10},  {11, 8, 11},  {12, 9, 12},  {13, 10, 13},
      {14, -1, 14}, {15, -1, 15}, {16, 11, -1}, {17, 12, 16}, {18, 13, 17}, {-1, 14, 18}, {-1, 15, 19}, {-1, 16, 20},
      {-1, -1, 21}, {-1, -1, 22}, {-1, 17, 23}, {-1, 18, 24}, {-1, 19, 25}, {-1, 20, 26}, {-1, -1, -1}, {-1, -1, -1},
  };
  for (int code = 0; code < 32; ++code) {
    EXPECT_EQ(initialGlyphNumber(code), expected[code][0]) << "initial " << code;
    EXPECT_EQ(medialGlyphNumber(code), expected[code][1]) << "vowel " << code;
    EXPECT_EQ(finalGlyphNumber(code), expected[code][2]) << "final " << code;
  }
}

TEST(Font, LoadsTheWholeFileAndFindsOneByteGlyphs) {
  LoadedFonts t;
  t.dir.write("oeng.fnt", narrowFontBytes());
  Font font("oeng.fnt", 6, 8, 0);
  ASSERT_TRUE(font.bitmap);
  // 96 glyphs of 8 bytes, for the codes 32 to 127.
  EXPECT_EQ(font.bitmapBytes, 768);
  EXPECT_EQ(font.glyphWidth, 6);
  EXPECT_EQ(font.glyphHeight, 8);
  EXPECT_EQ(font.flags, 0);
  EXPECT_EQ(font.letterGap, 0);
  EXPECT_EQ(font.lineGap, 0);
  EXPECT_EQ(font.narrowGlyph('A'), font.bitmap.get() + 264);   // 33 glyphs of 8 bytes in
  EXPECT_EQ(font.narrowGlyph(' '), font.bitmap.get());
  EXPECT_EQ(font.narrowGlyph(127), font.bitmap.get() + 760);   // the last glyph of the file
  EXPECT_EQ(font.narrowGlyph(31), nullptr);                    // no glyph below 32
  EXPECT_EQ(font.narrowGlyph(10), nullptr);
  EXPECT_EQ(font.narrowGlyph(128), nullptr);   // beyond the file
}

TEST(Font, FailedLoadsKeepTheSizeAtZero) {
  LoadedFonts t;
  // Compared after the missing and the oversized file, to show that neither failed load keeps heap
  // memory.
  const std::uint32_t before = t.machine.machine().heap().freeBytes();
  Font missing("nothing.fnt", 6, 8, 0);
  EXPECT_FALSE(missing.bitmap);
  EXPECT_EQ(missing.glyphWidth, 0);
  EXPECT_EQ(missing.glyphHeight, 0);
  EXPECT_EQ(missing.narrowGlyph('A'), nullptr);
  EXPECT_EQ(missing.load("nothing.fnt", 6, 8, 0), 0);

  // Glyph offsets are 16-bit: a file of 64 KiB or more is refused outright.
  t.dir.write("huge.fnt", std::vector<std::uint8_t>(65536, 0xFF));
  Font huge;
  EXPECT_EQ(huge.load("huge.fnt", 6, 8, 0), 0);
  EXPECT_FALSE(huge.bitmap);
  EXPECT_EQ(huge.glyphWidth, 0);
  EXPECT_EQ(t.machine.machine().heap().freeBytes(), before);

  // A heap that cannot give the block.
  t.dir.write("oeng.fnt", narrowFontBytes());
  // 100 bytes are too few for the 768-byte bitmap, so the file is there but its block cannot be
  // had.
  t.machine.machine().heap().setFreeBytes(100);
  Font starved("oeng.fnt", 6, 8, 0);
  EXPECT_FALSE(starved.bitmap);
  EXPECT_EQ(starved.glyphWidth, 0);
}

TEST(Font, ReloadingReplacesTheBitmap) {
  LoadedFonts t;
  t.dir.write("oeng.fnt", narrowFontBytes());
  Font font("oeng.fnt", 6, 8, 0);
  // Counted with the first bitmap already loaded; an equal count after the reload shows that the
  // old block was given back.
  const std::size_t blocks = t.machine.machine().heap().liveBlocks();
  EXPECT_EQ(font.load("oeng.fnt", 6, 8, 0), 1);
  EXPECT_EQ(t.machine.machine().heap().liveBlocks(), blocks);
  // A failed reload keeps what the font had.
  EXPECT_EQ(font.load("missing.fnt", 8, 16, 0), 0);
  EXPECT_EQ(font.glyphWidth, 6);
  EXPECT_EQ(font.narrowGlyph('A'), font.bitmap.get() + 264);
}

// A glyph 12 pixels wide takes 2 bytes a row, and 11 rows make 22 bytes. The file holds 6 sets of
// 19 initials (114 glyphs), 2 sets of 21 vowels (42) and 4 sets of 27 finals (108): 264 glyphs, or
// 5808 bytes. The vowels therefore start at glyph 114 and the finals at 156. The half counts, 3
// and 1, are the sets for syllables without a final; the sets after them serve those with one.
TEST(HangulFont, GeometryOfTheLayout) {
  LoadedFonts t;
  t.dir.write("ohan.fnt", hangulFontBytes());
  HangulFont font("ohan.fnt", kJamoLayout, 12, 11);
  ASSERT_EQ(font.bitmapBytes, 5808);
  EXPECT_EQ(font.flags, 0x80);
  EXPECT_EQ(font.glyphBytes, 22);
  EXPECT_EQ(font.medialBase, 114 * 22);
  EXPECT_EQ(font.finalBase, 156 * 22);
  EXPECT_EQ(font.halfInitialSets, 3);
  EXPECT_EQ(font.halfMedialSets, 1);
  EXPECT_EQ(font.layout, &kJamoLayout);
}

// Initial code 20 is glyph 18, and a syllable with a final and this vowel takes set 3: 3 * 19 + 18
// = 75. The vowel is glyph 0 of set 1, so 21. The final is glyph 3 of set 0.
TEST(HangulFont, WorkedExampleHan) {
  LoadedFonts t;
  t.dir.write("ohan.fnt", hangulFontBytes());
  HangulFont font("ohan.fnt", kJamoLayout, 12, 11);
  const std::uint8_t* base = font.bitmap.get();
  // 한: ㅎ (20), ㅏ (3), ㄴ (5), with a final.
  EXPECT_EQ(font.initialGlyph(20, 3, 5), base + 75 * 22);
  EXPECT_EQ(font.medialGlyph(20, 3, 5), base + font.medialBase + 21 * 22);
  EXPECT_EQ(font.finalGlyph(20, 3, 5), base + font.finalBase + 3 * 22);
}

// Each expected number is set * set size + glyph number. The vowel picks one of three initial
// sets, and a final moves the choice up by 3; for "hong" that is set 1 + 3 = 4, so 4 * 19 + 18 =
// 94. The vowel's own set depends here only on whether there is a final, and the final's set
// follows the vowel. The last rows leave out one or two jamo: the fill gives no glyph, but the
// others keep theirs.
TEST(HangulFont, SetsFollowTheVowelAndTheFinal) {
  LoadedFonts t;
  t.dir.write("ohan.fnt", hangulFontBytes());
  HangulFont font("ohan.fnt", kJamoLayout, 12, 11);
  const int medial = font.medialBase, final = font.finalBase;
  const struct {
    const char* name;
    int i, v, f;
    int initial, vowel, finalGlyph;   // glyph numbers in their groups; -1 none
  } cases[] = {
      {"ha (no final: first halves)", 20, 3, 1, 18, 0, -1},
      {"ho (vowel below)", 20, 13, 1, 19 + 18, 8, -1},
      {"hwa (compound vowel)", 20, 14, 1, 38 + 18, 9, -1},
      {"hong (below, with final)", 20, 13, 23, 4 * 19 + 18, 21 + 8, 3 * 27 + 20},
      {"hwan", 20, 14, 5, 5 * 19 + 18, 21 + 9, 0 * 27 + 3},
      {"bam (final 17)", 9, 3, 17, 3 * 19 + 7, 21, 15},
      {"bap (final 19 follows 17)", 9, 3, 19, 3 * 19 + 7, 21, 16},
      {"i (vowel 29, the last)", 13, 29, 1, 11, 20, -1},
      {"il (final set 1 under i)", 13, 29, 9, 3 * 19 + 11, 21 + 20, 27 + 7},
      {"a without an initial", 1, 3, 1, -1, 0, -1},
      {"an initial alone (vowel fill)", 2, 2, 1, 0, -1, -1},
      {"a final alone", 1, 2, 5, -1, -1, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(glyphIndex(font, font.initialGlyph(c.i, c.v, c.f), 0), c.initial) << c.name;
    EXPECT_EQ(glyphIndex(font, font.medialGlyph(c.i, c.v, c.f), medial), c.vowel) << c.name;
    EXPECT_EQ(glyphIndex(font, font.finalGlyph(c.i, c.v, c.f), final), c.finalGlyph) << c.name;
  }
}

TEST(HangulFont, CodesOutsideTheJohabRangesHaveNoGlyph) {
  LoadedFonts t;
  t.dir.write("ohan.fnt", hangulFontBytes());
  HangulFont font("ohan.fnt", kJamoLayout, 12, 11);
  for (int i : {0, 21, 25, 31}) EXPECT_EQ(font.initialGlyph(i, 3, 1), nullptr) << i;
  for (int v : {0, 1, 8, 9, 16, 17, 24, 25, 30, 31}) EXPECT_EQ(font.medialGlyph(2, v, 1), nullptr) << v;
  for (int f : {0, 18, 30, 31}) EXPECT_EQ(font.finalGlyph(2, 3, f), nullptr) << f;
  // A neighbour beyond the 30 entries of a layout row chooses no set.
  EXPECT_EQ(font.initialGlyph(2, 30, 1), nullptr);
  EXPECT_EQ(font.finalGlyph(2, 31, 5), nullptr);
  // The initial itself can be the fill (1) and the vowel still has a glyph, but 31 lies outside
  // the layout row, so the vowel has none.
  EXPECT_EQ(font.medialGlyph(31, 3, 1), nullptr);
  // An unused final code does not count as a final for the other shapes.
  EXPECT_EQ(font.initialGlyph(2, 3, 18), font.initialGlyph(2, 3, 1));
}

TEST(HangulFont, EveryCodeStaysInsideTheLoadedFile) {
  // Whole, cut short at odd places, a single glyph, empty.
  const std::vector<std::uint8_t> whole = hangulFontBytes();
  // 3000 bytes end inside the vowels, 8 bytes into a glyph. 2509 is one byte more than the 114
  // initials take (2508). 22 and 21 lie on either side of one whole glyph.
  for (std::size_t length :
       {whole.size(), std::size_t{3000}, std::size_t{2509}, std::size_t{22}, std::size_t{21}, std::size_t{0}}) {
    LoadedFonts t;
    t.dir.write("ohan.fnt", std::vector<std::uint8_t>(whole.begin(), whole.begin() + length));
    HangulFont font("ohan.fnt", kJamoLayout, 12, 11);
    // An empty file counts as loaded with size 0, so the last round tests lookups in a bitmap of
    // no bytes.
    ASSERT_EQ(font.bitmapBytes, length);
    const std::uint8_t* begin = font.bitmap.get();
    const std::uint8_t* end = begin + length;
    // Counts the glyphs handed out, since lookups that gave null for every code would pass the
    // bounds checks without showing anything.
    int found = 0;
    // With the top bit set, these 32768 codes cover every combination of the three five-bit
    // fields, including those that are no jamo.
    for (int code = 0x8000; code <= 0xFFFF; ++code) {
      const JohabCode c = splitJohab(code >> 8, code & 0xFF);
      for (const std::uint8_t* g :
           {font.initialGlyph(c.initial, c.vowel, c.final), font.medialGlyph(c.initial, c.vowel, c.final),
            font.finalGlyph(c.initial, c.vowel, c.final)}) {
        if (g == nullptr) continue;
        ++found;
        ASSERT_GE(g, begin) << std::hex << code;
        // The whole glyph must fit, not just its first byte; ending exactly at `end` is allowed.
        ASSERT_LE(g + 22, end) << std::hex << code << " in a file of " << std::dec << length;
      }
    }
    if (length >= 22) EXPECT_GT(found, 0);
    else EXPECT_EQ(found, 0);
  }
}

// The flag that marks a two-byte font is set even though the load fails, while the sizes stay 0
// and each lookup gives null.
TEST(HangulFont, AMissingFileStaysATwoByteFontWithoutGlyphs) {
  LoadedFonts t;
  HangulFont font("ohan.fnt", kJamoLayout, 12, 11);
  EXPECT_EQ(font.flags, 0x80);
  EXPECT_EQ(font.glyphWidth, 0);
  EXPECT_EQ(font.glyphHeight, 0);
  EXPECT_EQ(font.initialGlyph(20, 3, 5), nullptr);
  EXPECT_EQ(font.medialGlyph(20, 3, 5), nullptr);
  EXPECT_EQ(font.finalGlyph(20, 3, 5), nullptr);
}

TEST(TextStatics, StartUpLoadsTheFontsAndBuildsTheWriterAndShutdownFreesThem) {
  MachineFixture machine;
  TempDir dir;
  machine.machine().dos().currentDirectory = dir.path().string();
  dir.write("oeng.fnt", narrowFontBytes());
  dir.write("ohan.fnt", hangulFontBytes());
  // Much shorter than a full Hangul font, yet it loads: the size is taken from the file and not
  // from the layout.
  dir.write("opil.fnt", std::vector<std::uint8_t>(100, 0));
  // Taken before startUp, so that the count after shutdown can be held against it.
  const std::size_t blocks = machine.machine().heap().liveBlocks();

  text_statics::startUp();
  EXPECT_EQ(englishFont.bitmapBytes, 768);
  EXPECT_EQ(englishFont.glyphWidth, 6);
  EXPECT_EQ(hangulFont.bitmapBytes, 5808);
  EXPECT_EQ(hangulFont.glyphHeight, 11);
  EXPECT_EQ(secondHangulFont.bitmapBytes, 100);
  EXPECT_EQ(secondHangulFont.layout, &kJamoLayout);
  EXPECT_FALSE(emptyFont.bitmap);
  EXPECT_EQ(helpWriter.narrowFont, &englishFont);
  EXPECT_EQ(helpWriter.wideFont, &hangulFont);
  EXPECT_EQ(helpWriter.hasWideFont, 1);
  EXPECT_EQ(helpWriter.lineHeight, 11);
  EXPECT_EQ(helpWriter.maxGlyphWidth, 12);
  EXPECT_EQ(helpWriter.lineGap, 0);
  EXPECT_EQ(helpWriter.colour, 15);
  // One block for each of the three font files; emptyFont and the writer add none.
  EXPECT_EQ(machine.machine().heap().liveBlocks(), blocks + 3);

  // Any file in the folder will do as text. Loading one gives the writer something of its own, so
  // the block count after shutdown covers the text as well as the bitmaps.
  ASSERT_EQ(helpWriter.loadText("oeng.fnt"), 1);
  // A value other than 0, so that the loop at the end can tell a reset from a field nobody
  // touched.
  hangulFont.lineGap = 2;
  text_statics::shutdown();
  EXPECT_EQ(machine.machine().heap().liveBlocks(), blocks);
  EXPECT_FALSE(helpWriter.text);
  EXPECT_EQ(helpWriter.pixels, nullptr);
  // After shutdown the writer points to the font without a bitmap, not to null.
  EXPECT_EQ(helpWriter.wideFont, &emptyFont);
  for (const Font* f : {static_cast<const Font*>(&englishFont), static_cast<const Font*>(&hangulFont),
                        static_cast<const Font*>(&secondHangulFont)}) {
    EXPECT_FALSE(f->bitmap);
    EXPECT_EQ(f->glyphWidth, 0);
    EXPECT_EQ(f->lineGap, 0);
  }
}
