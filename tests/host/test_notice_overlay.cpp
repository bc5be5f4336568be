// The window's notices without a window: how a long text is shortened, how
// long a notice stays, and where it is drawn.
#ifdef WALK13_HAVE_SDL
#include "host/sdl/notice_overlay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using host::NoticeOverlay;

namespace {

// Lines of text drawn, from the height of their box on a 320 x 240 picture
// (the face at its own size: 10 rows a line, 3 of padding around).
int linesDrawn(NoticeOverlay& o) {
  std::vector<std::uint32_t> picture(320 * 240, 0xFF808080u);
  o.draw(picture.data(), 320, 320, 240);
  int top = 240, bottom = 0;
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x)
      if (picture[y * 320 + x] != 0xFF808080u) top = std::min(top, y), bottom = std::max(bottom, y + 1);
  return bottom <= top ? 0 : (bottom - top - 6 + 1) / NoticeOverlay::kCellH;
}

TEST(NoticeOverlay, FitKeepsTheStartAndTheEndOfALongText) {
  const std::string path = "screenshot saved as /home/user/Pictures/walk13/walk13-20270102-224500.png";
  struct Case {
    std::string text;
    std::size_t columns;
    std::string shown;
  } cases[] = {
      {"volume 90%", 40, "volume 90%"},
      {path, path.size(), path},
      {path, 30, "screenshot sa...102-224500.png"},
      {path, 31, "screenshot sav...102-224500.png"},
      {"abcdefgh", 4, "abcd"},                            // too narrow for the dots
      {"caf\xC3\xA9 \xE2\x82\xAC", 10, "caf\x7f \x7f"},   // one box per character the face lacks
      {"tab\there", 10, "tab\x7fhere"},
  };
  for (const Case& c : cases) {
    const std::string shown = NoticeOverlay::fit(c.text, c.columns);
    EXPECT_EQ(shown, c.shown) << c.text << " in " << c.columns;
    EXPECT_LE(shown.size(), c.columns);
  }
}

// A notice stays for its time from its first drawing, counted only while
// the window has the focus; one of the same kind takes the place of the
// last; the oldest goes when there are too many.
TEST(NoticeOverlay, StaysItsTimeWhileFocusedAndOneOfAKindAtATime) {
  NoticeOverlay o;
  o.show("hello");
  EXPECT_TRUE(o.advance(0, true)) << "a new notice wants a present";
  EXPECT_FALSE(o.advance(0, true));
  EXPECT_FALSE(o.advance(NoticeOverlay::kShowMs * 2, true)) << "not drawn yet: its time has not started";
  EXPECT_EQ(linesDrawn(o), 1);
  EXPECT_FALSE(o.advance(NoticeOverlay::kShowMs * 5, false)) << "no focus: its time stands";
  EXPECT_FALSE(o.advance(NoticeOverlay::kShowMs - 1, true));
  EXPECT_FALSE(o.empty());
  EXPECT_TRUE(o.advance(1, true)) << "its time is up: a present without it";
  EXPECT_TRUE(o.empty());

  o.show("volume 90%", "sound");
  o.show("volume 80%", "sound");
  o.show("screenshot saved");
  o.show("volume 70%", "sound");
  EXPECT_EQ(linesDrawn(o), 2);
  for (int i = 0; i < 5; ++i) o.show("line " + std::to_string(i));
  EXPECT_EQ(linesDrawn(o), static_cast<int>(NoticeOverlay::kMaxLines));
}

// The box and its text stay inside the picture at its foot, whatever the
// picture's size and the text's length, and the picture's other pixels are
// left alone; the face grows with the picture.
TEST(NoticeOverlay, DrawsInsideThePictureAtItsBottomLeft) {
  struct Case {
    int w, h, scale;
  } cases[] = {{320, 240, 1}, {960, 720, 2}, {1280, 960, 3}, {1440, 1080, 3}, {2880, 2160, 7}};
  constexpr std::uint32_t kScene = 0xFF4080C0u;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    EXPECT_EQ(NoticeOverlay::scaleFor(c.h), c.scale);
    const int pitch = c.w + 16;
    std::vector<std::uint32_t> picture(static_cast<std::size_t>(pitch) * c.h, kScene);
    NoticeOverlay o;
    o.show(
        "recording saved as /home/someone/with/a/rather/long/path/to/the/Videos/walk13/walk13-0001.mp4 (215 "
        "frames)");
    o.show("volume 90%");
    o.draw(picture.data(), pitch, c.w, c.h);
    int x0 = pitch, y0 = c.h, x1 = 0, y1 = 0, text = 0;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < pitch; ++x) {
        const std::uint32_t p = picture[static_cast<std::size_t>(y) * pitch + x];
        if (p == kScene) continue;
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
        text += p == 0xFFFFFFFFu;
      }
    EXPECT_GT(text, 0);
    EXPECT_LE(x1, c.w) << "drawn beyond the picture's right edge";
    EXPECT_GE(x0, 0);
    EXPECT_GT(x1 - x0, c.w * 3 / 4) << "the long line fills the width";
    EXPECT_GE(y1, c.h - 8 * c.scale) << "at the foot";
    EXPECT_LE(y1, c.h);
    EXPECT_LT(y1 - y0, c.h / 6) << "two lines, no more";
  }
}

}   // namespace
#endif
