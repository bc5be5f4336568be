// The text writer: pen and line rules, wrapping and cut-off, the composed
// Hangul cell, numbers, text files, and random bytes that must never lead
// outside the fonts, the text or the clip window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "platform/machine.h"
#include "text_fixtures.h"

using namespace text_test;

namespace {

class Writer : public ::testing::Test {
 protected:
  TextFixture fx;
  // The help page's settings: line step 11 + 2.
  void helpSettings() {
    hangulFont.lineGap = 2;
    helpWriter.setFont(hangulFont);
  }
  // The codes of the narrow glyphs in a row of cells starting at x, one
  // per 6 pixels; -1 where no glyph is drawn.
  std::vector<int> cells(int x, int y, int count, std::uint8_t colour) {
    std::vector<int> codes;
    for (int k = 0; k < count; ++k) codes.push_back(readNarrow(x + 6 * k, y, colour));
    return codes;
  }
};

}   // namespace

TEST_F(Writer, ConstructorsAndFontRoles) {
  TextWriter plain;
  EXPECT_EQ(plain.packing, 1);
  EXPECT_EQ(plain.posX, 0);
  EXPECT_EQ(plain.posY, 0);
  EXPECT_EQ(plain.colour, 15);
  EXPECT_EQ(plain.keyColour, 0);
  EXPECT_EQ(plain.pixels, nullptr);
  EXPECT_EQ(plain.wideFont, &emptyFont);
  EXPECT_EQ(plain.narrowFont, &emptyFont);
  EXPECT_EQ(plain.lineHeight, 0);
  EXPECT_EQ(plain.hasWideFont, 0);

  // The fonts find their roles by their flags, in either order.
  TextWriter swapped(hangulFont, englishFont);
  EXPECT_EQ(swapped.narrowFont, &englishFont);
  EXPECT_EQ(swapped.wideFont, &hangulFont);
  EXPECT_EQ(swapped.maxGlyphWidth, 12);
  EXPECT_EQ(swapped.lineHeight, 11);

  // The line gap is the taller font's; the narrow font's only when it is
  // strictly taller.
  Font tall("oeng.fnt", 6, 11, 0);
  tall.lineGap = 5;
  hangulFont.lineGap = 1;
  TextWriter sameHeight(tall, hangulFont);
  EXPECT_EQ(sameHeight.lineGap, 1);
  Font taller("oeng.fnt", 6, 12, 0);
  taller.lineGap = 5;
  TextWriter narrowTaller(taller, hangulFont);
  EXPECT_EQ(narrowTaller.lineGap, 5);
  EXPECT_EQ(narrowTaller.lineHeight, 12);
  // Setting a font again after its gap changed brings the writer up to date.
  hangulFont.lineGap = 2;
  sameHeight.setFont(hangulFont);
  EXPECT_EQ(sameHeight.lineGap, 2);
}

TEST_F(Writer, HintExample) {
  helpWriter.colour = 216;
  helpWriter.posX = 260;
  helpWriter.posY = 0;
  helpWriter.draw("F1: HELP");
  EXPECT_EQ(helpWriter.posX, 308);
  EXPECT_EQ(helpWriter.posY, 0);
  EXPECT_EQ(helpWriter.pixels, nullptr);
  // Eight places of 6 pixels, the glyphs 3 rows below the pen, the blank empty.
  EXPECT_EQ(cells(260, 3, 8, 216), (std::vector<int>{'F', '1', ':', -1, 'H', 'E', 'L', 'P'}));
  EXPECT_EQ(inkInside(278, 0, 283, 199, 15), 0);
  EXPECT_EQ(inkOutside(260, 3, 307, 10, 15), 0);
}

TEST_F(Writer, NewlineStepsALineAndReturnsToTheClipWindowsLeftEdge) {
  helpSettings();
  setClipWindow(20, 0, 319, 199);
  helpWriter.colour = 7;
  helpWriter.posX = 100;
  helpWriter.posY = 10;
  helpWriter.draw("A\nB\n\nC");
  EXPECT_EQ(readNarrow(100, 13, 7), 'A');
  EXPECT_EQ(readNarrow(20, 26, 7), 'B');   // 10 + 13, plus the drop of 3
  EXPECT_EQ(readNarrow(20, 52, 7), 'C');   // an empty line between
  EXPECT_EQ(helpWriter.posX, 26);
  EXPECT_EQ(helpWriter.posY, 49);
}

TEST_F(Writer, WrapsAtTheClipWindowsRightEdge) {
  helpSettings();
  helpWriter.colour = 7;
  setClipWindow(10, 0, 100, 199);
  helpWriter.posX = 84;
  helpWriter.posY = 0;
  // 84 + 6 + 6 = 96; the third glyph would end at 102, beyond column 100.
  helpWriter.draw("ABCD");
  EXPECT_EQ(readNarrow(84, 3, 7), 'A');
  EXPECT_EQ(readNarrow(90, 3, 7), 'B');
  EXPECT_EQ(readNarrow(10, 16, 7), 'C');
  EXPECT_EQ(readNarrow(16, 16, 7), 'D');
  EXPECT_EQ(inkOutside(10, 0, 100, 199, 15), 0);
  // A cell that ends exactly on the right edge stays on its line.
  std::memset(workPage, 15, 64000);
  helpWriter.posX = 95;
  helpWriter.posY = 40;
  helpWriter.draw("E");
  EXPECT_EQ(readNarrow(95, 43, 7), 'E');
  // Korean cells wrap by the wide width.
  helpWriter.posX = 90;
  helpWriter.posY = 60;
  helpWriter.draw(johab(20, 3, 5).c_str());
  EXPECT_EQ(helpWriter.posX, 22);
  EXPECT_EQ(helpWriter.posY, 73);
  EXPECT_EQ(readRow12(10, 73, 7), 75 + 1);
}

TEST_F(Writer, OnlyFifteenLinesOfTheHelpPageFit) {
  helpSettings();
  helpWriter.colour = 7;
  std::string lines;
  for (int k = 0; k < 20; ++k) lines += static_cast<char>('A' + k) + std::string("\n");
  helpWriter.draw(lines.c_str());
  for (int k = 0; k < 15; ++k) EXPECT_EQ(readNarrow(0, 13 * k + 3, 7), 'A' + k) << k;
  EXPECT_EQ(inkInside(0, 195, 319, 199, 15), 0);   // the 16th line would start at row 195
  EXPECT_EQ(helpWriter.posY, 195);
}

TEST_F(Writer, ALineMadeByWrappingMustFitAsWell) {
  helpSettings();
  helpWriter.colour = 7;
  // Fourteen short lines, then 60 glyphs: 53 fill the 15th line and the
  // wrap would put the rest on a 16th line at row 195.
  std::string text(14, '\n');
  text += std::string(60, 'W');
  helpWriter.draw(text.c_str());
  EXPECT_EQ(readNarrow(0, 182 + 3, 7), 'W');
  EXPECT_EQ(readNarrow(52 * 6, 182 + 3, 7), 'W');
  EXPECT_EQ(inkInside(0, 195, 319, 199, 15), 0);
  EXPECT_EQ(inkOutside(0, 185, 317, 192, 15), 0);
}

TEST_F(Writer, ComposesTheHangulCellFromItsJamo) {
  helpWriter.colour = 9;
  const std::string text = johab(20, 3, 5) + " " + johab(20, 3, 5) + johab(1, 3, 1) + johab(20, 13, 23);
  helpWriter.draw(text.c_str());
  // 한: initial 75, vowel 21, final 3 (each drawn as its number plus one).
  EXPECT_EQ(readRow12(0, 0, 9), 76);
  EXPECT_EQ(readRow12(0, 4, 9), 22);
  EXPECT_EQ(readRow12(0, 8, 9), 4);
  // A blank between syllables advances by the narrow width.
  EXPECT_EQ(readRow12(18, 0, 9), 76);
  EXPECT_EQ(inkInside(12, 0, 17, 199, 15), 0);
  // ㅏ without an initial starts from a cleared cell: nothing of 한 stays.
  EXPECT_EQ(readRow12(30, 0, 9), 0);
  EXPECT_EQ(readRow12(30, 4, 9), 1);
  EXPECT_EQ(readRow12(30, 8, 9), 0);
  // 홍: initial set 4, vowel set 1, final set 3.
  EXPECT_EQ(readRow12(42, 0, 9), 4 * 19 + 18 + 1);
  EXPECT_EQ(readRow12(42, 4, 9), 21 + 8 + 1);
  EXPECT_EQ(readRow12(42, 8, 9), 3 * 27 + 20 + 1);
  EXPECT_EQ(helpWriter.posX, 54);
  // Only the three jamo rows carry ink; the bits beyond the width never draw.
  EXPECT_EQ(inkOutside(0, 0, 53, 8, 15), 0);
  for (int y : {1, 2, 3, 5, 6, 7}) EXPECT_EQ(inkInside(0, y, 53, y, 15), 0) << y;
}

TEST_F(Writer, InkInTheKeyColourIsInvisible) {
  helpWriter.colour = 0;
  helpWriter.draw(("AB" + johab(20, 3, 5)).c_str());
  EXPECT_EQ(inkOutside(0, 0, -1, -1, 15), 0);
  EXPECT_EQ(helpWriter.posX, 24);
  // With another key colour, clear glyph bits are written with it and left
  // out by the blit; ink in it is invisible as well.
  helpWriter.keyColour = 40;
  helpWriter.colour = 40;
  helpWriter.draw("A");
  EXPECT_EQ(inkOutside(0, 0, -1, -1, 15), 0);
  helpWriter.colour = 41;
  helpWriter.posX = 0;
  helpWriter.draw("A");
  EXPECT_EQ(readNarrow(0, 3, 41), 'A');
  EXPECT_EQ(inkOutside(0, 3, 5, 10, 15), 0);
  EXPECT_EQ(std::count(workPage, workPage + 64000, 40), 0);   // clear bits never reach the page
}

TEST_F(Writer, Numbers) {
  helpWriter.colour = 3;
  helpWriter.drawNumberPadded(7, 3);
  EXPECT_EQ(helpWriter.posX, 18);
  EXPECT_EQ(cells(0, 3, 3, 3), (std::vector<int>{'7', -1, -1}));
  const struct {
    void (*draw)();
    const char* text;
  } cases[] = {
      {[] { helpWriter.drawNumber(-42); }, "-42"},
      {[] { helpWriter.drawNumber(0); }, "0"},
      {[] { helpWriter.drawNumberPadded(std::int16_t{-5}); }, "-5 "},
      {[] { helpWriter.drawNumberPadded(std::int32_t{12}); }, "12    "},
      {[] { helpWriter.drawNumberPadded(123456, 3); }, "123456"},
      {[] { helpWriter.drawNumber(INT32_MIN); }, "-2147483648"},
      {[] { helpWriter.drawNumberPadded(std::int32_t{INT32_MIN}); }, "-2147483648"},
  };
  for (const auto& c : cases) {
    std::memset(workPage, 15, 64000);
    helpWriter.posX = 0;
    c.draw();
    const int n = static_cast<int>(std::strlen(c.text));
    EXPECT_EQ(helpWriter.posX, 6 * n) << c.text;
    for (int k = 0; k < n; ++k) EXPECT_EQ(readNarrow(6 * k, 3, 3), c.text[k] == ' ' ? -1 : c.text[k]) << c.text;
  }
}

TEST_F(Writer, ControlCodesAndALoneLeadByte) {
  helpWriter.colour = 5;
  const struct {
    const char* text;
    std::vector<int> codes;   // cells from x = 0
    int penX;
  } cases[] = {
      {"A\x01"
       "B",
       {'A', 'B'},
       12},   // no glyph and no place
      {"A\x1b[1mB", {'A', '[', '1', 'm', 'B'}, 30},
      {"A\tB", {'A', -1, 'B'}, 18},   // a tab takes one blank's place
      {"A\r\x7f", {'A', 127}, 12},
      {"AB\xD0", {'A', 'B', -1}, 12},   // the text ends at a lone lead byte
      {"\xFF", {-1}, 0},
  };
  for (const auto& c : cases) {
    std::memset(workPage, 15, 64000);
    helpWriter.posX = 0;
    helpWriter.posY = 0;
    helpWriter.draw(c.text);
    EXPECT_EQ(cells(0, 3, static_cast<int>(c.codes.size()), 5), c.codes) << c.text;
    EXPECT_EQ(helpWriter.posX, c.penX) << c.text;
    EXPECT_EQ(helpWriter.posY, 0) << c.text;
    EXPECT_EQ(inkOutside(0, 3, c.penX - 1, 10, 15), 0) << c.text;
  }
}

TEST_F(Writer, WriterWithoutAKoreanFontDrawsAtThePen) {
  TextWriter writer(englishFont);
  writer.colour = 6;
  writer.posX = 10;
  writer.posY = 20;
  writer.draw("A\nB");
  EXPECT_EQ(readNarrow(10, 20, 6), 'A');
  EXPECT_EQ(readNarrow(0, 28, 6), 'B');   // line step 8
  // Two-byte codes have no font: nothing is drawn and the pen stays.
  writer.posX = 100;
  writer.draw(johab(20, 3, 5).c_str());
  EXPECT_EQ(writer.posX, 100);
}

TEST_F(Writer, MissingFontsDrawNothing) {
  // A missing Korean font blanks only the Korean text.
  HangulFont noKorean("none.fnt", kJamoLayout, 12, 11);
  TextWriter writer(englishFont, noKorean);
  EXPECT_EQ(writer.narrowFont, &englishFont);
  writer.colour = 6;
  writer.draw(("A" + johab(20, 3, 5) + "B").c_str());
  EXPECT_EQ(cells(0, 0, 2, 6), (std::vector<int>{'A', 'B'}));
  EXPECT_EQ(writer.posX, 12);
  // Neither font: no ink, and the pen does not move.
  Font noEnglish("none.fnt", 6, 8, 0);
  TextWriter none(noEnglish, noKorean);
  std::memset(workPage, 15, 64000);
  none.draw(("A B" + johab(20, 3, 5)).c_str());
  EXPECT_EQ(inkOutside(0, 0, -1, -1, 15), 0);
  EXPECT_EQ(none.posX, 0);
}

TEST_F(Writer, GlyphsBiggerThanTheCellAreNotDrawn) {
  fx.dir.write("big.fnt", std::vector<std::uint8_t>(96 * 96, 0xFF));
  // 24 x 24 fills the 576-byte cell exactly and is drawn.
  Font fits("big.fnt", 24, 24, 0);
  TextWriter writer(fits);
  writer.colour = 6;
  writer.draw("A");
  EXPECT_EQ(inkInside(0, 0, 23, 23, 6), 0);
  EXPECT_EQ(inkOutside(0, 0, 23, 23, 15), 0);
  // 25 x 24 does not fit: nothing is drawn, but the pen moves on as usual.
  std::memset(workPage, 15, 64000);
  Font big("big.fnt", 25, 24, 0);
  TextWriter bigWriter(big);
  bigWriter.colour = 6;
  bigWriter.draw("AB");
  EXPECT_EQ(inkOutside(0, 0, -1, -1, 15), 0);
  EXPECT_EQ(bigWriter.posX, 50);
}

TEST_F(Writer, LoadTextDropsCarriageReturnsAndEndsAtByte26) {
  fx.dir.write("t.doc", std::string("Ab\r\nc\r\n\x1a"
                                    "after the end"));
  ASSERT_EQ(helpWriter.loadText("t.doc"), 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(helpWriter.text.get()), "Ab\nc\n");
  // Loading again replaces the text; a missing file reads nothing.
  fx.dir.write("u.doc", std::string("second"));
  ASSERT_EQ(helpWriter.loadText("u.doc"), 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(helpWriter.text.get()), "second");
  EXPECT_EQ(helpWriter.loadText("missing.doc"), 0);
  // An empty file is an empty text.
  fx.dir.write("empty.doc", std::string());
  ASSERT_EQ(helpWriter.loadText("empty.doc"), 1);
  EXPECT_EQ(helpWriter.text.get()[0], 0);
}

TEST_F(Writer, LoadTextNeverWritesPastItsBlock) {
  // 65,535 bytes and more: the text is cut to what one block holds.
  for (std::size_t length : {std::size_t{65534}, std::size_t{65535}, std::size_t{70000}}) {
    fx.dir.write("long.doc", std::string(length, 'x'));
    ASSERT_EQ(helpWriter.loadText("long.doc"), 1) << length;
    const std::size_t kept = std::min<std::size_t>(length, 65534);
    EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(helpWriter.text.get())), kept) << length;
  }
  // A heap that cannot give the block: no text is held.
  helpWriter.text.reset();
  fx.machine.machine().heap().setFreeBytes(10);
  fx.dir.write("t.doc", std::string("some text"));
  EXPECT_EQ(helpWriter.loadText("t.doc"), 0);
  EXPECT_FALSE(helpWriter.text);
}

TEST_F(Writer, RandomBytesStayInsideTheFontsTheTextAndTheClipWindow) {
  std::mt19937 random(1234);
  const std::vector<std::uint8_t> narrow = narrowFontBytes(), wide = hangulFontBytes();
  for (int round = 0; round < 300; ++round) {
    // Fonts cut short at random places, a random text file, a random clip
    // window and pen.
    const std::size_t narrowLength = random() % (narrow.size() + 1);
    const std::size_t wideLength = random() % (wide.size() + 1);
    fx.dir.write("n.fnt", std::vector<std::uint8_t>(narrow.begin(), narrow.begin() + narrowLength));
    fx.dir.write("w.fnt", std::vector<std::uint8_t>(wide.begin(), wide.begin() + wideLength));
    std::string bytes(random() % 600, '\0');
    for (char& b : bytes) b = static_cast<char>(random() % 8 == 0 ? random() % 32 : random() % 256);
    fx.dir.write("r.doc", bytes);
    Font n("n.fnt", 6, 8, 0);
    HangulFont w("w.fnt", kJamoLayout, 12, 11);
    TextWriter writer(n, w);
    ASSERT_EQ(writer.loadText("r.doc"), 1);
    const std::int16_t left = random() % 200, top = random() % 150;
    const std::int16_t right = left + random() % (320 - left), bottom = top + random() % (200 - top);
    setClipWindow(left, top, right, bottom);
    std::memset(workPage, 15, 64000);
    writer.colour = 1 + random() % 254;
    writer.keyColour = random() % 256;
    writer.posX = left + random() % 40;
    writer.posY = top + random() % 20;
    writer.draw(writer.text.get());
    ASSERT_EQ(writer.pixels, nullptr);
    ASSERT_EQ(inkOutside(left, top, right, bottom, 15), 0) << round;
  }
  setClipWindow(0, 0, 319, 199);
}
