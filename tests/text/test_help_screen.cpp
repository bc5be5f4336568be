// The help page and the F1 hint: in-process against the text statics, and
// through the whole program headless, with golden captures of the hint and
// of the help page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "input/keyboard_handler.h"
#include "platform/machine.h"
#include "text/help_screen.h"
#include "text_fixtures.h"

using namespace text_test;
using testing_support::TempDir;

namespace {

// Presses keys when the program waits for one; Esc if it waits again, so a
// test that goes wrong ends instead of waiting for ever.
class KeysWhenIdle : public pc::HostHooks {
 public:
  std::vector<std::uint8_t> bytes;
  int idles = 0;
  void beforeIdle(pc::Machine& machine) override {
    ++idles;
    if (bytes.empty()) bytes = {0x01, 0x81};
    for (std::uint8_t b : bytes) machine.pressByte(b);
    bytes.clear();
  }
};

class Help : public ::testing::Test {
 protected:
  Help() { fx.machine.machine().setHooks(&hooks); }
  ~Help() override { fx.machine.machine().setHooks(nullptr); }
  // One help page; the key that ends it comes with more keys behind it.
  void showWithKeys(std::vector<std::uint8_t> bytes) {
    hooks.bytes = std::move(bytes);
    KeyboardHandler keys(KeyboardHandler::kQueueType);
    HelpScreen::show();
    EXPECT_EQ(keyboard_handler::keyCount, 0);
    EXPECT_EQ(KeyboardHandler::takeKey(), 0);
  }
  TextFixture fx;
  KeysWhenIdle hooks;
};

const char kMissing[] = "\"help.doc\" file missing!!";

}   // namespace

TEST_F(Help, HintSitsInTheTopRightCorner) {
  HelpScreen::drawHint();
  EXPECT_EQ(readNarrow(260, 3, 216), 'F');
  EXPECT_EQ(readNarrow(302, 3, 216), 'P');
  EXPECT_EQ(inkOutside(260, 3, 307, 10, 15), 0);
  EXPECT_GT(inkInside(260, 3, 307, 10, 15), 0);
  EXPECT_EQ(helpWriter.posX, 308);
  EXPECT_EQ(helpWriter.posY, 0);
  EXPECT_EQ(helpWriter.colour, 216);
}

TEST_F(Help, ShowsTheTextWithItsShadowOverTheFrame) {
  // The frame underneath: a band of colour 3 that must survive outside the ink.
  std::memset(workPage + 150 * 320, 3, 320);
  fx.dir.write("help.doc", "AB\r\n" + johab(20, 3, 5) + "\r\n");
  showWithKeys({0x1C, 0x9C, 0x48, 0xC8, 0x3B, 0xBB});   // Enter, then cursor up and F1 to be flushed

  EXPECT_EQ(readNarrow(0, 3, 64), 'A');
  EXPECT_EQ(readNarrow(6, 3, 64), 'B');
  // The shadow: the same glyph one pixel down and right in colour 76, where
  // the text does not cover it.
  for (int x = 1; x <= 6; ++x) EXPECT_EQ(workPage[11 * 320 + x], 76) << x;
  for (int y = 5; y <= 11; ++y) EXPECT_EQ(workPage[y * 320 + 12], 76) << y;
  // The second line 13 rows down: the line gap of the Korean font is 2.
  EXPECT_EQ(readRow12(0, 13, 64), 76);
  EXPECT_EQ(readRow12(1, 14, 76), 76);
  for (int x = 0; x < 320; ++x) ASSERT_EQ(workPage[150 * 320 + x], 3);
  // What the page leaves behind.
  EXPECT_EQ(ClipWindow::left, 0);
  EXPECT_EQ(ClipWindow::top, 0);
  EXPECT_EQ(ClipWindow::right, 319);
  EXPECT_EQ(ClipWindow::bottom, 199);
  EXPECT_EQ(hangulFont.lineGap, 2);
  EXPECT_EQ(helpWriter.lineGap, 2);
  EXPECT_EQ(helpWriter.keyColour, 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(helpWriter.text.get()), ("AB\n" + johab(20, 3, 5) + "\n").c_str());
  EXPECT_EQ(hooks.idles, 1);
}

TEST_F(Help, AMissingFileGivesAOneLineMessageInTheClipWindowInForce) {
  // The clip window stays as it was: the message wraps at its right edge.
  setClipWindow(0, 0, 100, 199);
  showWithKeys({0x39, 0xB9});
  const std::string message = kMissing;
  for (int k = 0; k < 16; ++k) EXPECT_EQ(readNarrow(1 + 6 * k, 4, 64), message[k] == ' ' ? -1 : message[k]) << k;
  for (int k = 16; k < static_cast<int>(message.size()); ++k)
    EXPECT_EQ(readNarrow(6 * (k - 16), 17, 64), message[k] == ' ' ? -1 : message[k]) << k;
  EXPECT_EQ(ClipWindow::right, 100);
  EXPECT_EQ(std::count(workPage, workPage + 64000, 76), 0);   // no shadow
  setClipWindow(0, 0, 319, 199);
}

TEST_F(Help, EachShowReadsTheFileAfresh) {
  fx.dir.write("help.doc", std::string("AB"));
  showWithKeys({0x1C, 0x9C});
  EXPECT_EQ(readNarrow(0, 3, 64), 'A');

  std::memset(workPage, 15, 64000);
  std::filesystem::remove(fx.dir.file("help.doc"));
  showWithKeys({0x1C, 0x9C});
  EXPECT_EQ(readNarrow(1, 4, 64), '"');

  std::memset(workPage, 15, 64000);
  fx.dir.write("help.doc", std::string("CD"));
  showWithKeys({0x1C, 0x9C});
  EXPECT_EQ(readNarrow(0, 3, 64), 'C');
  EXPECT_EQ(readNarrow(6, 3, 64), 'D');
}

// ---- the whole program, headless

namespace {

// The help text of the runs: English and Korean, DOS line ends, a line that
// wraps, more lines than the page shows, and the end-of-file mark.
std::string helpDoc() {
  const std::string doumal = johab(5, 13, 1) + johab(13, 20, 17) + johab(8, 3, 9);
  const std::string lines[] = {
      "walk13 HELP  " + doumal,
      "",
      "Cursor keys: walk and turn  " + johab(2, 7, 8) + johab(2, 29, 1),
      "Keypad 1, 3: step aside",
      "1 2 3: look down, level, up",
      "Home, PgUp: roll",
      "- =: lower, raise   , .: zoom",
      "F: fire  " + johab(9, 20, 9),
      "P: music  " + johab(13, 27, 17) + johab(13, 3, 2),
      "5: reset the view",
      "This line is long enough that the writer has to wrap it onto the next line.",
      "Esc: quit  " + johab(3, 27, 27),
      "line 14",
      "line 15 " + johab(20, 3, 5) + johab(2, 27, 9),
      "line 16 is not shown",
      "line 17 is not shown",
  };
  std::string doc;
  for (const auto& line : lines) doc += line + "\r\n";
  return doc + "\x1a";
}

// A capture as the work page, for the glyph readers.
class PageView {
 public:
  explicit PageView(const host::LoadedPng& png) : page_(png.indices) {
    page_.resize(64000);
    workPage = page_.data();
  }
  ~PageView() { workPage = nullptr; }

 private:
  std::vector<std::uint8_t> page_;
};

void writeFonts(const TempDir& data) {
  data.write("oeng.fnt", narrowFontBytes());
  data.write("ohan.fnt", hangulFontBytes());
  data.write("opil.fnt", hangulFontBytes());
}

// Captures turned into golden pictures that depend only on the text: a
// fixed palette (grey ramp, white 15, the text colours picked out).
std::string writeGoldenPicture(const TempDir& dir, const std::string& name, int width, int height,
                               std::vector<std::uint8_t> pixels) {
  host::IndexedImage image;
  image.width = width;
  image.height = height;
  image.pixels = std::move(pixels);
  image.palette.resize(256);
  for (int i = 0; i < 256; ++i)
    image.palette[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i)};
  image.palette[15] = {255, 255, 255};
  image.palette[64] = {0, 0, 170};
  image.palette[76] = {150, 150, 150};
  image.palette[216] = {200, 0, 0};
  const std::string path = dir.file(name);
  EXPECT_EQ(host::writeIndexedPng(path, image), "");
  return path;
}

}   // namespace

TEST(HelpRun, F1ShowsTheHelpPageAndAKeyReturnsToTheWalkThrough) {
  TempDir data, captures, pictures;
  writeFonts(data);
  data.write("help.doc", helpDoc());
  // F1 after flip 3: the help page is flip 4. The key that ends it comes
  // with a second F1, which the flush must drop: flip 5 is a plain frame.
  data.write("keys.txt", "3 3B BB\n100 1C 9C 3B BB\n200 1C 9C\n");
  const auto r = testing_support::runLauncher({"--headless", "--no-fm", "--data", data.path().string(), "--keys",
                                               data.file("keys.txt"), "--frames", "6", "--capture-at", "3,4,5",
                                               "--capture-dir", captures.path().string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const host::LoadedPng frame = testing_support::loadCapture(captures.file("frame-000003.png"));
  const host::LoadedPng help = testing_support::loadCapture(captures.file("frame-000004.png"));
  const host::LoadedPng after = testing_support::loadCapture(captures.file("frame-000005.png"));
  ASSERT_EQ(frame.indices.size(), 64000u);
  ASSERT_EQ(help.indices.size(), 64000u);
  ASSERT_EQ(after.indices.size(), 64000u);
  EXPECT_TRUE(frame.indices == after.indices) << "the walk-through did not come back unchanged";

  // The hint, in the frame's top-right corner, and nowhere else.
  {
    PageView view(frame);
    EXPECT_EQ(readNarrow(260, 3, 216), 'F');
    EXPECT_EQ(readNarrow(302, 3, 216), 'P');
  }
  const auto at = [](const host::LoadedPng& p, int x, int y) { return p.indices[y * 320 + x]; };
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      if (at(frame, x, y) == 216) {
        ASSERT_TRUE(x >= 260 && x <= 307 && y >= 3 && y <= 10 && (x < 278 || x > 283)) << x << ", " << y;
      }
  std::vector<std::uint8_t> corner;
  for (int y = 0; y < 16; ++y)
    for (int x = 256; x < 320; ++x) corner.push_back(at(frame, x, y));
  EXPECT_EQ(testing_support::compareGolden(writeGoldenPicture(pictures, "hint.png", 64, 16, corner), "text-hint.png"),
            "");

  // The help page is the last frame with the text and its shadow over it.
  std::vector<std::uint8_t> text(64000, 15);
  int ink = 0;
  for (std::size_t i = 0; i < 64000; ++i) {
    if (help.indices[i] == frame.indices[i]) continue;
    ++ink;
    ASSERT_TRUE(help.indices[i] == 64 || help.indices[i] == 76) << "pixel " << i;
    text[i] = help.indices[i];
  }
  EXPECT_GT(ink, 1000);
  // The first glyph at the top-left corner, the shadow under it; 15 lines
  // of 13 rows, the 16th line (row 195) not shown.
  EXPECT_EQ(at(help, 0, 3), 64);
  EXPECT_EQ(at(help, 6, 11), 76);
  for (int y = 195; y < 200; ++y)
    for (int x = 0; x < 320; ++x) ASSERT_EQ(text[y * 320 + x], 15) << x << ", " << y;
  EXPECT_EQ(testing_support::compareGolden(writeGoldenPicture(pictures, "help.png", 320, 200, text), "text-help.png"),
            "");
}

TEST(HelpRun, AMissingHelpFileShowsTheMessage) {
  TempDir data, captures;
  writeFonts(data);
  data.write("keys.txt", "1 3B BB\n100 1C 9C\n");
  const auto r = testing_support::runLauncher({"--headless", "--no-fm", "--data", data.path().string(), "--keys",
                                               data.file("keys.txt"), "--frames", "3", "--capture-at", "1,2",
                                               "--capture-dir", captures.path().string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const host::LoadedPng frame = testing_support::loadCapture(captures.file("frame-000001.png"));
  const host::LoadedPng page = testing_support::loadCapture(captures.file("frame-000002.png"));
  ASSERT_EQ(page.indices.size(), 64000u);
  PageView view(page);
  const std::string message = kMissing;
  for (int k = 0; k < static_cast<int>(message.size()); ++k)
    EXPECT_EQ(readNarrow(1 + 6 * k, 4, 64), message[k] == ' ' ? -1 : message[k]) << k;
  int changed = 0;
  for (std::size_t i = 0; i < 64000; ++i)
    if (page.indices[i] != frame.indices[i]) {
      ++changed;
      EXPECT_EQ(page.indices[i], 64);
      EXPECT_TRUE(i / 320 >= 4 && i / 320 <= 11 && i % 320 >= 1 && i % 320 <= 150) << i;
    }
  EXPECT_GT(changed, 100);
}

TEST(HelpRun, MissingFontsDrawNoHintAndNoText) {
  TempDir data, captures;
  data.write("help.doc", helpDoc());
  data.write("keys.txt", "1 3B BB\n100 1C 9C\n");
  const auto r = testing_support::runLauncher({"--headless", "--no-fm", "--data", data.path().string(), "--keys",
                                               data.file("keys.txt"), "--frames", "3", "--capture-at", "1,2",
                                               "--capture-dir", captures.path().string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const host::LoadedPng frame = testing_support::loadCapture(captures.file("frame-000001.png"));
  const host::LoadedPng page = testing_support::loadCapture(captures.file("frame-000002.png"));
  ASSERT_EQ(page.indices.size(), 64000u);
  EXPECT_TRUE(page.indices == frame.indices);
  EXPECT_EQ(std::count(frame.indices.begin(), frame.indices.end(), 216), 0);
}
