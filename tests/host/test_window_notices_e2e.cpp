// The window's notices under a private Xvfb: each one shows over the
// picture at its bottom left and nowhere else, goes after its time (which
// runs only while the window has the focus), and never reaches the page: a
// screenshot taken while notices show is the same file as one taken without.
// The machine is paused, so the picture only changes by the notices.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "formats/png_io.h"
#include "support/test_support.h"
#include "support/x_display.h"

using namespace testing_support;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kW = 960, kH = 720;
// The notices' place: at most three lines at the foot of the picture, from
// its left; the rest of the picture never changes.
constexpr int kBandTop = kH - 120, kBandRight = kW;

// Where two pictures differ, and how many of the differing pixels are the
// notices' white text in `a`.
struct Difference {
  int count = 0, white = 0;
  int x0 = kW, y0 = kH, x1 = 0, y1 = 0;
  int height() const { return count == 0 ? 0 : y1 - y0; }
};

Difference differ(const host::LoadedPng& a, const host::LoadedPng& b) {
  Difference d;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const std::uint8_t* p = &a.rgba[(static_cast<std::size_t>(y) * kW + x) * 4];
      const std::uint8_t* q = &b.rgba[(static_cast<std::size_t>(y) * kW + x) * 4];
      if (p[0] == q[0] && p[1] == q[1] && p[2] == q[2]) continue;
      ++d.count;
      d.white += p[0] == 255 && p[1] == 255 && p[2] == 255;
      d.x0 = std::min(d.x0, x);
      d.y0 = std::min(d.y0, y);
      d.x1 = std::max(d.x1, x + 1);
      d.y1 = std::max(d.y1, y + 1);
    }
  return d;
}

// Pure white pixels in the notices' band: the scene there (the ground) has
// none, the notices' text is white.
int whiteInBand(const host::LoadedPng& png) {
  int n = 0;
  for (int y = kBandTop; y < kH; ++y)
    for (int x = 0; x < kBandRight; ++x) {
      const std::uint8_t* p = &png.rgba[(static_cast<std::size_t>(y) * kW + x) * 4];
      n += p[0] == 255 && p[1] == 255 && p[2] == 255;
    }
  return n;
}

bool sameFile(const std::string& a, const std::string& b) {
  const std::string x = readFile(a);
  return !x.empty() && x == readFile(b);
}

}   // namespace

TEST(WindowNotices, ShowOverThePictureForTheirTimeAndNeverInTheScreenshot) {
  if (const std::string why = windowTestMissing({"Xvfb", "openbox", "xprop", "xdotool", "import", "timeout"});
      !why.empty())
    GTEST_SKIP() << why;
  const std::string data = binaryPath("data");
  TempDir tmp;
  XServer x;
  ASSERT_TRUE(x.up()) << x.startError();
  // A home of the test's own, with a damaged settings file (a notice at the
  // start), and a video folder that cannot be made (Ctrl+F11 says it is not
  // recording).
  const std::string home = tmp.file("home"), log = tmp.file("walk13.log"), shots = home + "/shots";
  const std::string damaged = "volume = very loud\n";
  std::filesystem::create_directories(home + "/.config/walk13");
  tmp.write("home/.config/walk13/walk13.conf", damaged);
  tmp.write("not-a-folder", "");
  const std::vector<std::string> env = windowEnvironment(
      x, home, {"WALK13_SCREENSHOT_DIR=" + shots, "WALK13_VIDEO_DIR=" + tmp.file("not-a-folder") + "/videos"});
  // A window manager that gives a new window no focus: the notices of the
  // start wait until the test gives it.
  tmp.write("openbox.xml",
            "<?xml version=\"1.0\"?>\n<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
            "<focus><focusNew>no</focusNew></focus>\n</openbox_config>\n");
  ChildProcess wm({"openbox", "--config-file", tmp.file("openbox.xml")}, {"DISPLAY=" + x.display()},
                  tmp.file("openbox.log"));
  ASSERT_TRUE(waitUntil(
      [&] { return x.shell("xprop -root _NET_SUPPORTING_WM_CHECK").second.find("window id") != std::string::npos; },
      30s))
      << readFile(tmp.file("openbox.log"));
  // Scale 9 does not fit the 1280 x 1024 screen: a second notice at the
  // start, and the window at scale 3.
  ChildProcess program({WALK13_LAUNCHER, "--data", data, "--no-sound", "--no-fm", "--scale", "9"}, env, log);
  const std::string id = x.findWindow(program.pid(), "walk13", 60s);
  ASSERT_FALSE(id.empty()) << readFile(log);
  const auto logSays = [&](const std::string& text) { return readFile(log).find(text) != std::string::npos; };
  EXPECT_TRUE(logSays("walk13: scale 9 does not fit the display")) << readFile(log);
  EXPECT_TRUE(logSays("walk13: settings file ")) << readFile(log);

  int grabs = 0;
  const auto grab = [&](host::LoadedPng& png) {
    const std::string path = tmp.file("grab-" + std::to_string(++grabs % 2) + ".png");
    return x.screenshot(id, path) && host::readPng(path, png).empty() && png.width == kW && png.height == kH;
  };
  const auto grabUntil = [&](host::LoadedPng& png, const std::function<bool(const host::LoadedPng&)>& condition) {
    return waitUntil([&] { return grab(png) && condition(png); }, 60s, 50ms);
  };
  const auto shown = [](const host::LoadedPng& png) { return whiteInBand(png) > 0; };

  // Without the focus the notices wait for the user: still there after
  // longer than their time.
  host::LoadedPng atStart;
  ASSERT_TRUE(grabUntil(atStart, shown)) << "no notice at the start\n" << readFile(log);
  const auto unfocused = Clock::now();
  while (Clock::now() - unfocused < 4s) {
    host::LoadedPng later;
    ASSERT_TRUE(grab(later));
    ASSERT_TRUE(shown(later)) << "a notice went while the window had no focus";
  }

  // Focused, their time runs; the machine is paused so the picture stands.
  // A screenshot at once, while they show: its notice joins them.
  const auto focused = Clock::now();
  ASSERT_EQ(x.shell("xdotool windowactivate --sync " + id).first, 0);
  // The window manager says the window is active a moment before X moves
  // the keyboard's focus to it; a key sent between goes nowhere.
  ASSERT_TRUE(waitUntil([&] { return x.shell("xdotool getwindowfocus").second == id; }, 30s))
      << "the window never got the keyboard's focus";
  ASSERT_TRUE(x.key("Pause"));
  ASSERT_TRUE(x.key("ctrl+F12"));
  ASSERT_TRUE(waitUntil([&] { return logSays("walk13: screenshot saved as " + shots + "/"); }, 60s)) << readFile(log);
  ASSERT_FALSE(x.findWindow(program.pid(), "walk13 (paused)", 60s).empty()) << readFile(log);
  host::LoadedPng threeLines, plain;
  ASSERT_TRUE(grab(threeLines));
  ASSERT_TRUE(shown(threeLines)) << "the notices went too soon";
  ASSERT_TRUE(grabUntil(plain, [&](const host::LoadedPng& png) { return !shown(png); })) << "the notices never went\n"
                                                                                         << readFile(log);
  EXPECT_GE(Clock::now() - focused, 2900ms) << "the notices went before their time";
  const auto inBand = [](const Difference& d) {
    return d.count > 0 && d.white > 0 && d.y0 >= kBandTop && d.y1 <= kH && d.x1 <= kBandRight;
  };
  const Difference three = differ(threeLines, plain);
  EXPECT_TRUE(inBand(three)) << three.count << " pixels differ in " << three.x0 << "," << three.y0 << " - " << three.x1
                             << "," << three.y1;

  // The same page without a notice: the same file.
  std::vector<std::string> before;
  for (const auto& e : std::filesystem::directory_iterator(shots)) before.push_back(e.path().string());
  ASSERT_EQ(before.size(), 1u);
  ASSERT_TRUE(x.key("ctrl+F12"));
  std::string second;
  ASSERT_TRUE(waitUntil(
      [&] {
        for (const auto& e : std::filesystem::directory_iterator(shots))
          if (e.path().string() != before[0] && !readFile(e.path().string()).empty()) second = e.path().string();
        return !second.empty() && logSays("walk13: screenshot saved as " + second);
      },
      60s))
      << readFile(log);
  EXPECT_TRUE(sameFile(before[0], second)) << "a screenshot taken during notices differs from one without";
  host::LoadedPng png;
  ASSERT_TRUE(grabUntil(png, [&](const host::LoadedPng& p) { return differ(p, plain).count == 0; }));

  // Each of the window's other notices: on screen in the band only, and
  // gone after its time, leaving the picture as it was.
  int oneLine = 0;
  struct Case {
    const char* keys;
    const char* said;
  };
  for (const Case& c : {Case{"ctrl+minus", "walk13: volume 90%\n"}, Case{"ctrl+F10", "walk13: sound off (Ctrl+F10"},
                        Case{"ctrl+F10", "walk13: sound on\n"}, Case{"ctrl+F11", "walk13: not recording: "}}) {
    SCOPED_TRACE(c.keys);
    const auto pressed = Clock::now();
    ASSERT_TRUE(x.key(c.keys));
    ASSERT_TRUE(waitUntil([&] { return logSays(c.said); }, 60s)) << readFile(log);
    host::LoadedPng with, without;
    ASSERT_TRUE(grabUntil(with, [&](const host::LoadedPng& p) { return differ(p, plain).count > 0; }));
    const Difference d = differ(with, plain);
    oneLine = std::max(oneLine, d.height());
    EXPECT_TRUE(inBand(d)) << d.count << " pixels differ in " << d.x0 << "," << d.y0 << " - " << d.x1 << "," << d.y1;
    ASSERT_TRUE(grabUntil(without, [&](const host::LoadedPng& p) { return differ(p, plain).count == 0; }))
        << "the notice never went";
    EXPECT_GE(Clock::now() - pressed, 2900ms) << "the notice went before its time";
  }

  // The first screenshot was taken while the two notices of the start
  // showed: its own came below them.
  EXPECT_GT(three.height(), 2 * oneLine) << "not three lines of notices";

  ASSERT_TRUE(x.key("Pause"));   // goes on, then Esc ends it
  ASSERT_TRUE(x.pressUntilEnded("Escape", program, 60s));
  EXPECT_EQ(program.wait(10s), 0) << readFile(log);
  EXPECT_EQ(readFile(home + "/.config/walk13/walk13.conf"), damaged) << "the damaged file is left as it is";
}
