// "help.doc" as the data tool writes it: DOS line ends, the system iconv's
// Johab, both languages and every key; and the help page and the F1 hint as
// the headless program shows them with the fonts the tool makes, kept as
// golden pictures of their text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/png_io.h"
#include "support/test_support.h"
#include "text/font.h"
#include "tools/generated_data.h"

namespace {

using testing_support::readFile;
using testing_support::sourcePath;
using testing_support::TempDir;

class HelpFile : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(generatedData().run.status, 0) << generatedData().run.err;
    text_ = new std::string(readFile(generatedData().file("help.doc")));
  }
  static void TearDownTestSuite() { delete text_; }
  static std::string* text_;
};
std::string* HelpFile::text_ = nullptr;

TEST_F(HelpFile, IsTheSystemIconvsJohabWithDosLineEnds) {
  TempDir work;
  const std::string command = "iconv -f UTF-8 -t JOHAB '" + sourcePath("assets/help/help.txt") +
                              "' | sed 's/$/\\r/' > '" + work.file("expected") + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(*text_, readFile(work.file("expected")));
  for (std::size_t i = 0; i < text_->size(); ++i) {
    if ((*text_)[i] == '\n') {
      EXPECT_TRUE(i > 0 && (*text_)[i - 1] == '\r') << "a bare line feed at byte " << i;
    }
    if ((*text_)[i] == '\r') {
      EXPECT_TRUE(i + 1 < text_->size() && (*text_)[i + 1] == '\n') << "a bare return at byte " << i;
    }
  }
}

// Every byte is printable ASCII, a line end, or half of a syllable whose
// three jamo the fonts have glyphs for.
TEST_F(HelpFile, HoldsOnlyWhatTheFontsDraw) {
  int syllables = 0;
  for (std::size_t i = 0; i < text_->size(); ++i) {
    const auto b = static_cast<unsigned char>((*text_)[i]);
    if (b == '\r' || b == '\n' || (b >= 0x20 && b < 0x7F)) continue;
    ASSERT_GE(b, 0x80u) << "byte " << i;
    ASSERT_LT(i + 1, text_->size());
    const JohabCode c = splitJohab(b, static_cast<std::uint8_t>((*text_)[++i]));
    EXPECT_GE(initialGlyphNumber(c.initial), 0) << "byte " << i;
    EXPECT_GE(medialGlyphNumber(c.vowel), 0) << "byte " << i;
    EXPECT_TRUE(c.final == 1 || finalGlyphNumber(c.final) >= 0) << "byte " << i;
    ++syllables;
  }
  EXPECT_GE(syllables, 60) << "the Korean half";
}

// Both halves name every key of the walk-through.
TEST_F(HelpFile, NamesEveryKeyInBothLanguages) {
  const std::string source = readFile(sourcePath("assets/help/help.txt"));
  const std::size_t korean = source.find("\n\n");
  ASSERT_NE(korean, std::string::npos) << "an empty line between the two languages";
  for (const std::string& half : {source.substr(0, korean), source.substr(korean)}) {
    for (const char* key : {"Up/Down", "Left/Right", "5", "End/PgDn", "I/M/J/K", "-/=", "1/2/3", ",/.", "Home/PgUp",
                            "F ", "P ", "Esc", "F1"})
      EXPECT_NE(half.find(key), std::string::npos) << key;
  }
}

// The two passes as the page draws them: the text in colour 64, its shadow
// in 76, over the last frame; the hint in 216.
struct Runs {
  host::LoadedPng frame, page;
};

Runs showHelpPage(const TempDir& data, const TempDir& captures) {
  data.write("keys.txt", "3 3B BB\n100 1C 9C\n");
  const auto r = testing_support::runLauncher({"--headless", "--no-fm", "--data", data.path().string(), "--keys",
                                               data.file("keys.txt"), "--frames", "6", "--capture-at", "3,4",
                                               "--capture-dir", captures.path().string()});
  EXPECT_EQ(r.status, 0) << r.err;
  return {testing_support::loadCapture(captures.file("frame-000003.png")),
          testing_support::loadCapture(captures.file("frame-000004.png"))};
}

// A picture of the given pixels only, on black, in fixed colours.
std::string textPicture(const TempDir& dir, const std::string& name, const std::vector<std::uint8_t>& indices,
                        int width, int height) {
  host::IndexedImage image;
  image.width = width;
  image.height = height;
  image.pixels = indices;
  image.palette.assign(256, {0, 0, 0});
  image.palette[64] = {255, 255, 255};
  image.palette[76] = {110, 110, 130};
  image.palette[216] = {255, 200, 40};
  const std::string path = dir.file(name);
  EXPECT_EQ(host::writeIndexedPng(path, image), "");
  return path;
}

TEST_F(HelpFile, ShowsAllFifteenLinesOnTheHelpPageAndTheHint) {
  TempDir captures, pictures;
  const Runs runs = showHelpPage(*generatedData().dir, captures);
  ASSERT_EQ(runs.page.width, 320);
  ASSERT_EQ(runs.frame.width, 320);

  // What the page drew: the pixels that changed from the frame before.
  std::vector<std::uint8_t> page(320 * 200, 0), hint(320 * 200, 0);
  for (std::size_t i = 0; i < page.size(); ++i)
    if (runs.page.indices[i] != runs.frame.indices[i]) page[i] = runs.page.indices[i];
  for (int y = 3; y <= 10; ++y)
    for (int x = 260; x <= 307; ++x)
      if (runs.frame.indices[y * 320 + x] == 216) hint[y * 320 + x] = 216;

  // Every line of text but the empty one between the languages has ink, the
  // fifteenth included; nothing lies below it.
  const auto inkIn = [&](int top, int bottom, std::uint8_t colour) {
    int n = 0;
    for (int y = top; y <= bottom; ++y)
      for (int x = 0; x < 320; ++x) n += page[y * 320 + x] == colour;
    return n;
  };
  for (int line = 0; line < 15; ++line) {
    const int ink = inkIn(line * 13, line * 13 + 10, 64);
    if (line == 7) {
      EXPECT_EQ(ink, 0) << "the empty line";
    } else {
      EXPECT_GT(ink, 40) << "line " << line + 1;
    }
    if (line != 7) {
      EXPECT_GT(inkIn(line * 13 + 1, line * 13 + 11, 76), 40) << "shadow of line " << line + 1;
    }
  }
  EXPECT_EQ(inkIn(195, 199, 64), 0);
  // Text and shadow stay clear of the hint's box, columns 258 and right of
  // rows 0 to 10; the hint reads "F1: HELP".
  for (int y = 0; y <= 10; ++y)
    for (int x = 258; x < 320; ++x) {
      EXPECT_NE(page[y * 320 + x], 64) << "(" << x << ", " << y << ")";
      EXPECT_NE(page[y * 320 + x], 76) << "(" << x << ", " << y << ")";
    }
  int hintInk = 0;
  for (std::uint8_t p : hint) hintInk += p != 0;
  EXPECT_GT(hintInk, 60);

  EXPECT_EQ(testing_support::compareGolden(textPicture(pictures, "page.png", page, 320, 200), "help-page.png"), "");
  EXPECT_EQ(testing_support::compareGolden(textPicture(pictures, "hint.png", hint, 320, 200), "help-hint.png"), "");
}

}   // namespace
