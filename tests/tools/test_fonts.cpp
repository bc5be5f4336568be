// The three font files that walk13-data makes: their sizes, that every
// glyph stays in its cell, that the narrow face has its gap column and its
// descenders, and that every modern syllable composes from the Hangul faces
// (read with the engine's own font loader and glyph lookup) with its pieces
// apart and different from every other syllable. Also: the files come out
// the same on every run, and a broken source stops the tool with its name.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "text/font.h"
#include "tools/generated_data.h"

namespace {

namespace fs = std::filesystem;
using testing_support::binaryPath;
using testing_support::readBytes;
using testing_support::runProgram;
using testing_support::sourcePath;
using testing_support::TempDir;

// The output folder is the last, positional argument. The caller gets the exit status and the
// error text back and does its own checks, since some tests here expect the tool to fail.
testing_support::RunResult runTool(const std::string& assets, const std::string& out) {
  return runProgram(binaryPath("walk13-data"), {"--assets", assets, out});
}

// The data files made once for the whole suite.
class FontFiles : public ::testing::Test {
 protected:
  // A failed run of the tool is reported here with its own error text, before any test opens a
  // font. The folder is shared by all tests of the suite, so they only read from it.
  static void SetUpTestSuite() { ASSERT_EQ(generatedData().run.status, 0) << generatedData().run.err; }
  static std::string file(const std::string& name) { return generatedData().file(name); }
};

TEST_F(FontFiles, HaveTheSizesTheLoaderExpects) {
  EXPECT_EQ(readBytes(file("oeng.fnt")).size(), 768u);    // 96 glyphs x 8 rows
  // 22 bytes are 11 rows of two bytes each.
  EXPECT_EQ(readBytes(file("ohan.fnt")).size(), 5808u);   // 264 glyphs x 22 bytes
  EXPECT_EQ(readBytes(file("opil.fnt")).size(), 5808u);
}

TEST_F(FontFiles, NarrowGlyphsStayInsideSixColumnsAndKeepTheGapColumn) {
  const std::vector<std::uint8_t> f = readBytes(file("oeng.fnt"));
  ASSERT_EQ(f.size(), 768u);
  // The file holds codes 32 to 127 in order, eight bytes each, one per row: code 65 takes bytes
  // 264 to 271.
  for (int code = 32; code < 128; ++code) {
    int ink = 0;
    for (int row = 0; row < 8; ++row) {
      const std::uint8_t bits = f[(code - 32) * 8 + row];
      // The leftmost column is the top bit, so six columns use bits 7 to 2. The mask 0x03 covers
      // the two bits past the cell, and 0x04 is the sixth column, which stays blank to part
      // neighbouring letters.
      EXPECT_EQ(bits & 0x03, 0) << "code " << code << " row " << row << " draws beyond the 6 columns";
      EXPECT_EQ(bits & 0x04, 0) << "code " << code << " row " << row << " fills the gap column";
      ink += __builtin_popcount(bits);
    }
    if (code == 32) {
      EXPECT_EQ(ink, 0) << "the blank";
    } else {
      EXPECT_GT(ink, 0) << "code " << code << " has no ink";
    }
  }
}

TEST_F(FontFiles, NarrowFaceHasDescendersBelowTheBaseline) {
  const std::vector<std::uint8_t> f = readBytes(file("oeng.fnt"));
  ASSERT_EQ(f.size(), 768u);
  // Picks the last of a glyph's eight rows, the one below the baseline: for 'g', code 103, that is
  // byte 71 * 8 + 7 = 575.
  const auto row7 = [&](char c) { return f[(c - 32) * 8 + 7]; };
  for (char c : std::string("gjpqy,;_")) EXPECT_NE(row7(c), 0) << c << " should reach below the baseline";
  for (char c : std::string("ABHOXaemnox0123456789")) EXPECT_EQ(row7(c), 0) << c << " should stand on the baseline";
}

TEST_F(FontFiles, JamoGlyphsStayInsideTwelveColumns) {
  for (const char* name : {"ohan.fnt", "opil.fnt"}) {
    const std::vector<std::uint8_t> f = readBytes(file(name));
    ASSERT_EQ(f.size(), 5808u);
    for (std::size_t g = 0; g < 264; ++g) {
      int ink = 0;
      for (int row = 0; row < 11; ++row) {
        // A row is two bytes, left half first. Twelve columns fill the first byte and the high
        // half of the second, so the low four bits of the second must be clear. Glyph 1, row 2 is
        // bytes 26 and 27.
        EXPECT_EQ(f[g * 22 + row * 2 + 1] & 0x0F, 0) << name << " glyph " << g << " row " << row;
        ink += __builtin_popcount(f[g * 22 + row * 2]) + __builtin_popcount(f[g * 22 + row * 2 + 1]);
      }
      EXPECT_GT(ink, 0) << name << " glyph " << g << " is empty";
    }
  }
}

TEST_F(FontFiles, TheTwoHangulFacesDiffer) { EXPECT_NE(readBytes(file("ohan.fnt")), readBytes(file("opil.fnt"))); }

// Every modern syllable through the engine's lookup: three pieces (two
// without a final), which overlap in at most a few pixels, and no two
// syllables alike.
TEST_F(FontFiles, EveryModernSyllableComposesWithItsPiecesApart) {
  // Johab's codes for the 21 vowels in Unicode order. They are not consecutive: 8, 9, 16, 17, 24
  // and 25 are left out, so a table is needed.
  constexpr int kVowelCode[21] = {3, 4, 5, 6, 7, 10, 11, 12, 13, 14, 15, 18, 19, 20, 21, 22, 23, 26, 27, 28, 29};
  // The same for the finals, where 1 means no final and 18 is left out.
  constexpr int kFinalCode[28] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                                  15, 16, 17, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29};
  testing_support::MachineFixture machine;
  // The fonts are opened below by bare name, so the machine's current directory has to be the
  // generated folder before the first one is constructed.
  machine.machine().dos().currentDirectory = generatedData().dir->path().string();
  for (const char* name : {"ohan.fnt", "opil.fnt"}) {
    SCOPED_TRACE(name);
    HangulFont font(name, kJamoLayout, 12, 11);
    ASSERT_EQ(font.glyphWidth, 12);
    // Starts empty for each face: syllables are compared within one face, not across the two.
    std::set<std::array<std::uint8_t, 22>> seen;
    int worstOverlap = 0;
    // 11172 is 19 initials x 21 vowels x 28 finals, in Unicode order from U+AC00, with 588 = 21 x
    // 28 syllables to an initial. For s = 10000 the initial is 17 + 2 = 19, the vowel index 4 / 28
    // = 0 gives code 3, and the final index 4 gives code 5: U+D310.
    for (int s = 0; s < 11172; ++s) {
      const auto i = static_cast<std::uint8_t>(s / 588 + 2);
      const auto v = static_cast<std::uint8_t>(kVowelCode[(s % 588) / 28]);
      const auto f = static_cast<std::uint8_t>(kFinalCode[s % 28]);
      const std::uint8_t* pieces[3] = {font.initialGlyph(i, v, f), font.medialGlyph(i, v, f), font.finalGlyph(i, v, f)};
      ASSERT_NE(pieces[0], nullptr) << "syllable " << s;
      ASSERT_NE(pieces[1], nullptr) << "syllable " << s;
      // The final piece must be null exactly when the code is 1, and the loop below skips it then.
      ASSERT_EQ(pieces[2] != nullptr, f > 1) << "syllable " << s;
      std::array<std::uint8_t, 22> cell{};
      int overlap = 0;
      for (const std::uint8_t* p : pieces) {
        if (!p) continue;
        for (int k = 0; k < 22; ++k) {
          // The overlap is counted before the piece is merged into the cell; the other way round,
          // each pixel would count as overlapping itself.
          overlap += __builtin_popcount(cell[k] & p[k]);
          cell[k] |= p[k];
        }
      }
      worstOverlap = std::max(worstOverlap, overlap);
      EXPECT_LE(overlap, 2) << "syllable U+" << std::hex << (0xAC00 + s) << " has pieces on top of each other";
      // The set refuses a cell it already holds, which means two syllables have the same pixels.
      EXPECT_TRUE(seen.insert(cell).second) << "syllable U+" << std::hex << (0xAC00 + s) << " looks like another";
    }
    // Goes into the test report, not the verdict. The font name in the key keeps the second face
    // from overwriting the first one's value.
    RecordProperty(std::string("worst_overlap_") + name, worstOverlap);
  }
}

TEST(FontTool, MakesTheSameBytesOnEveryRun) {
  TempDir a, b;
  ASSERT_EQ(runTool(sourcePath("assets"), a.path().string()).status, 0);
  ASSERT_EQ(runTool(sourcePath("assets"), b.path().string()).status, 0);
  // Besides the fonts, the help text and the music file are compared too.
  for (const char* name : {"oeng.fnt", "ohan.fnt", "opil.fnt", "help.doc", "d.mid"})
    EXPECT_EQ(readBytes(a.file(name)), readBytes(b.file(name))) << name;
}

// A copy of the sources with one line of one file replaced.
void copyAssetsWith(const TempDir& dir, const std::string& relative, const std::string& from, const std::string& to) {
  // The repository's own sources stay untouched; the edit is made in the temporary copy.
  fs::copy(sourcePath("assets"), dir.path() / "assets", fs::copy_options::recursive);
  const fs::path path = dir.path() / "assets" / relative;
  std::string text = testing_support::readFile(path.string());
  // Only the first match is replaced, so the text to find has to be distinctive enough to hit the
  // intended place.
  const std::size_t at = text.find(from);
  // Catches a case whose text no longer occurs in the source, before npos reaches replace(), which
  // would throw.
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
  dir.write("assets/" + relative, text);
}

struct BrokenSource {
  // Relative to the assets folder; the tool's error must contain this same path.
  const char* file;
  const char* from;
  const char* to;
  const char* message;   // part of what the tool says
};

// GoogleTest finds this by the argument's type and uses it to describe a case; without it, the
// struct would be shown as raw bytes.
void PrintTo(const BrokenSource& c, std::ostream* os) { *os << c.file << ": " << c.message; }

class FontToolRefuses : public ::testing::TestWithParam<BrokenSource> {};

TEST_P(FontToolRefuses, ABrokenSourceWithItsPlace) {
  const BrokenSource& c = GetParam();
  TempDir dir;
  copyAssetsWith(dir, c.file, c.from, c.to);
  const auto r = runTool((dir.path() / "assets").string(), (dir.path() / "out").string());
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find(c.file), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  // The Hangul font must be absent even when the mistake is in the narrow face's source.
  EXPECT_FALSE(fs::exists(dir.path() / "out" / "ohan.fnt"));
}

// Each case breaks one rule with a small edit. Renumbering glyph 65 to 66, for example, collides
// with the glyph 66 already there, and cutting "#####." to "####" leaves a row of four cells
// instead of six.
INSTANTIATE_TEST_SUITE_P(
    Cases, FontToolRefuses,
    ::testing::Values(BrokenSource{"fonts/oeng.txt", "glyph 65 A\n", "glyph 66 A\n", "drawn twice"},
                      BrokenSource{"fonts/oeng.txt", "glyph 90 Z\n#####.", "glyph 90 Z\n####", "6 cells"},
                      BrokenSource{"fonts/jamo.txt", "place final 3", "place final 7", "final sets are 0 to 3"},
                      BrokenSource{"fonts/jamo.txt", "pair ㄲ ㄱ ㄱ", "pair ㄲ ㄱ ㄲㄲ", "two consonants"},
                      BrokenSource{"fonts/jamo.txt", "  line 0 0  1 0  1 1\n", "  line 0 0  1 0  1 2\n",
                                   "from 0 to 1"}));

}   // namespace
