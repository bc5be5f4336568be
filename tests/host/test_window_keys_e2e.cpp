// The window host's own keys, picture and settings under a private Xvfb,
// with a window manager (openbox) and without one: shortcuts that never
// reach the program, the picture after fullscreen and back, a window that
// fits the screen, the machine's pause, and the settings file from one run
// to the next. Every wait polls up to a deadline.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "host/config_file.h"
#include "host/key_script.h"
#include "host/session_host.h"
#include "host/sharp_scaler.h"
#include "support/test_support.h"
#include "support/x_display.h"

using namespace testing_support;

namespace {

// A private X server (1280 x 1024) with openbox as its window manager when
// asked, and what these tests read from it.
class Screen {
 public:
  Screen(const TempDir& dir, bool windowManager) {
    if (!x_.up()) return;
    if (windowManager) {
      wm_ =
          std::make_unique<ChildProcess>(std::vector<std::string>{"openbox"},
                                         std::vector<std::string>{"DISPLAY=" + x_.display()}, dir.file("openbox.log"));
      // openbox is ready when it has claimed the screen.
      ready_ = waitUntil(
          [&] { return shell("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos; }, 30s);
    } else {
      ready_ = true;
    }
  }
  bool up() const { return x_.up() && ready_; }
  const XServer& server() const { return x_; }
  std::string error() const { return x_.startError(); }

  std::string shell(const std::string& command) const { return x_.shell(command).second; }
  // The window of process pid, whatever its title says after "walk13". A
  // loaded machine (the sanitizer suite beside it) can take half a minute
  // to map it; the other window tests give it a minute too.
  std::string window(pid_t pid) const {
    std::string id;
    waitUntil(
        [&] {
          id = shell("xdotool search --onlyvisible --pid " + std::to_string(pid) + " --name '^walk13' | head -1");
          return !id.empty();
        },
        60s, 50ms);
    return id;
  }
  std::string title(const std::string& id) const { return shell("xdotool getwindowname " + id); }
  // x, y, width, height of the window's inside on the screen.
  std::array<int, 4> geometry(const std::string& id) const {
    std::array<int, 4> g{-1, -1, -1, -1};
    const std::string info = shell("xwininfo -id " + id);
    const char* keys[] = {"Absolute upper-left X:", "Absolute upper-left Y:", "Width:", "Height:"};
    for (int i = 0; i < 4; ++i)
      if (const auto at = info.find(keys[i]); at != std::string::npos)
        g[i] = std::atoi(info.c_str() + at + std::strlen(keys[i]));
    return g;
  }
  void focus(const std::string& id) const {
    shell(std::string("xdotool ") + (wm_ ? "windowactivate" : "windowfocus") + " --sync " + id);
  }
  void key(const std::string& keys) const { x_.key(keys); }
  host::LoadedPng grab(const std::string& id, const TempDir& dir) const {
    host::LoadedPng png;
    const std::string path = dir.file("grab.png");
    std::filesystem::remove(path);
    // A picture not read whole as RGBA is no picture: the tests index its
    // pixels by its size.
    if (!x_.screenshot(id, path) || !host::readPng(path, png).empty() ||
        png.rgba.size() != static_cast<std::size_t>(png.width) * png.height * 4)
      png = {};
    return png;
  }

 private:
  XServer x_;
  std::unique_ptr<ChildProcess> wm_;
  bool ready_ = false;
};

// What these tests need of the machine that it lacks, or "".
std::string missingForScreen() {
  return windowTestMissing({"Xvfb", "openbox", "xdotool", "import", "xwininfo", "xprop", "timeout"});
}

struct WindowRun {
  std::unique_ptr<ChildProcess> child;
  std::string id;
  std::string log;
};

WindowRun startWindow(const Screen& screen, const TempDir& dir, const std::vector<std::string>& args) {
  WindowRun r;
  r.log = dir.file("walk13.log");
  std::vector<std::string> argv{WALK13_LAUNCHER, "--data", binaryPath("data"), "--no-sound"};
  argv.insert(argv.end(), args.begin(), args.end());
  r.child = std::make_unique<ChildProcess>(
      argv,
      windowEnvironment(screen.server(), dir.path().string(),
                        {"XDG_CONFIG_HOME=" + dir.file("config"), "WALK13_SCREENSHOT_DIR=" + dir.file("shots")}),
      r.log);
  r.id = screen.window(r.child->pid());
  if (r.id.empty()) {
    // what the X server had of it, after the program's own words
    std::ofstream(r.log, std::ios::app)
        << "(test) no visible window titled walk13*; the program " << (r.child->running() ? "runs" : "has ended")
        << "; its windows (id: title, map state):\n"
        << screen.shell("for w in $(xdotool search --pid " + std::to_string(r.child->pid()) +
                        "); do echo \"$w: $(xdotool getwindowname $w) $(xwininfo -id $w | grep 'Map State')\"; done")
        << "\n";
  }
  return r;
}

// The bounding box of the pixels that are not black.
std::array<int, 4> litBox(const host::LoadedPng& png) {
  int x0 = png.width, y0 = png.height, x1 = -1, y1 = -1;
  for (int y = 0; y < png.height; ++y)
    for (int x = 0; x < png.width; ++x) {
      const std::uint8_t* p = &png.rgba[(static_cast<std::size_t>(y) * png.width + x) * 4];
      if (p[0] > 8 || p[1] > 8 || p[2] > 8) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
      }
    }
  return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

std::string fmt(const std::array<int, 4>& a) {
  return std::to_string(a[0]) + "," + std::to_string(a[1]) + " " + std::to_string(a[2]) + "x" + std::to_string(a[3]);
}

class WindowWith : public ::testing::TestWithParam<bool> {};

// Fullscreen and back, then the help page: its screenshot is taken while it
// shows, and the keys recorded meanwhile hold none of the shortcut's codes
// and replay headless to the same picture.
TEST_P(WindowWith, ShortcutsStayOutOfTheProgramAndThePictureSurvivesFullscreen) {
  if (const std::string why = missingForScreen(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  Screen screen(dir, GetParam());
  ASSERT_TRUE(screen.up()) << screen.error();
  const std::string rec = dir.file("recorded.txt");
  WindowRun run = startWindow(screen, dir, {"--record-keys", rec});
  ASSERT_FALSE(run.id.empty()) << readFile(run.log);
  screen.focus(run.id);
  const auto window = screen.geometry(run.id);
  EXPECT_EQ(window[2], 960);
  EXPECT_EQ(window[3], 720);

  // Fullscreen: the whole screen, the picture the largest 4:3 in it, centred.
  screen.key("alt+Return");
  EXPECT_TRUE(waitUntil([&] { return screen.geometry(run.id)[2] == 1280; }, 30s)) << fmt(screen.geometry(run.id));
  std::array<int, 4> box;
  EXPECT_TRUE(waitUntil(
      [&] {
        return (box = litBox(screen.grab("root", dir))) == std::array<int, 4>{0, 32, 1280, 960};
      },
      30s))
      << fmt(box);
  // And back: the window as it was, the picture filling it.
  screen.key("alt+Return");
  EXPECT_TRUE(waitUntil([&] { return screen.geometry(run.id) == window; }, 30s)) << fmt(screen.geometry(run.id));
  EXPECT_TRUE(waitUntil(
      [&] {
        return (box = litBox(screen.grab(run.id, dir))) == std::array<int, 4>{0, 0, 960, 720};
      },
      30s))
      << fmt(box);
  if (!GetParam()) {   // without a frame around it, the screen shows just that
    EXPECT_TRUE(waitUntil([&] { return (box = litBox(screen.grab("root", dir))) == window; }, 30s))
        << fmt(box) << " in " << fmt(window);
  }

  // A modifier alone, and with a key that is no shortcut, goes to the program.
  screen.focus(run.id);
  screen.key("ctrl");
  screen.key("alt+j");
  // The help page waits for a key: its picture stands still.
  screen.key("F1");
  std::vector<std::uint8_t> last;   // the picture stands still once the help page waits
  int still = 0;
  ASSERT_TRUE(waitUntil(
      [&] {
        const auto png = screen.grab(run.id, dir);
        still = png.rgba == last && !last.empty() ? still + 1 : 0;
        last = png.rgba;
        return still >= 3;
      },
      30s));
  screen.key("ctrl+F12");
  const auto shots = dir.path() / "shots";
  // The screenshot is written beside its name first: it is there once a
  // whole PNG file has its name.
  host::LoadedPng page;
  ASSERT_TRUE(waitUntil(
      [&] {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(shots, ec))
          if (e.path().extension() == ".png" && e.path().filename().string()[0] != '.')
            return (page = loadCapture(e.path().string())).indexed;
        return false;
      },
      30s))
      << readFile(run.log);
  // The window shows exactly the screenshot's page, enlarged sharply, once
  // the screenshot's notice over it has gone.
  {
    std::vector<std::uint32_t> argb(320 * 200), out(960 * 720);
    for (int i = 0; i < 320 * 200; ++i) {
      const auto& c = page.palette[page.indices[i]];
      argb[i] = 0xFF000000u | c[0] << 16 | c[1] << 8 | c[2];
    }
    host::SharpScaler scaler;
    scaler.resize(960, 720);
    scaler.scale(argb.data(), out.data(), 960);
    int wrong = -1;
    waitUntil(
        [&] {
          const host::LoadedPng shown = screen.grab(run.id, dir);
          if (shown.rgba.size() != 960u * 720 * 4) return false;
          wrong = 0;
          for (int i = 0; i < 960 * 720; ++i)
            wrong += shown.rgba[i * 4] != (out[i] >> 16 & 255) || shown.rgba[i * 4 + 1] != (out[i] >> 8 & 255) ||
                     shown.rgba[i * 4 + 2] != (out[i] & 255);
          return wrong == 0;
        },
        30s, 100ms);
    EXPECT_EQ(wrong, 0);
  }
  screen.key("Escape");   // leaves the help page
  screen.key("Escape");   // ends the program
  ASSERT_EQ(run.child->wait(20s), 0) << readFile(run.log);

  // The recording: the Ctrl tap and Alt+J as they came, F1 and the two
  // Esc presses; nothing of Alt+Enter or Ctrl+F12.
  host::KeyScript script;
  ASSERT_EQ(host::loadKeyScript(rec, script), "");
  std::uint64_t helpFlip = 0;
  std::vector<std::uint8_t> all;
  for (const auto& line : script.lines)
    for (std::uint8_t b : line.bytes) {
      all.push_back(b);
      if (b == 0x3B && helpFlip == 0) helpFlip = line.flip + 1;
    }
  // (xdotool lets go of Alt+J's keys in the order it pressed them.)
  // The last Esc ends the program, which may be gone before its release.
  const std::vector<std::uint8_t> expected{0x1D, 0x9D, 0x38, 0x24, 0xB8, 0xA4, 0x3B, 0xBB, 0x01, 0x81, 0x01};
  if (all.size() == expected.size() + 1 && all.back() == 0x81) all.pop_back();
  EXPECT_EQ(all, expected) << readFile(rec);
  ASSERT_NE(helpFlip, 0u) << readFile(rec);
  TempDir captures;
  const auto replay = runLauncher({"--headless", "--no-fm", "--data", binaryPath("data"), "--keys", rec, "--capture-at",
                                   std::to_string(helpFlip), "--capture-dir", captures.path().string()});
  ASSERT_EQ(replay.status, 0) << replay.err;
  const host::LoadedPng replayed = loadCapture(captures.file(host::captureFileName(helpFlip)));
  EXPECT_EQ(replayed.indices, page.indices);
  EXPECT_EQ(replayed.palette, page.palette);
}

// --scale 8 is larger than the screen: the largest that fits, said in one line.
TEST_P(WindowWith, ATooLargeScaleIsReducedToFitTheScreen) {
  if (const std::string why = missingForScreen(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  Screen screen(dir, GetParam());
  ASSERT_TRUE(screen.up());
  WindowRun run = startWindow(screen, dir, {"--scale", "8", "--no-config"});
  ASSERT_FALSE(run.id.empty()) << readFile(run.log);
  std::array<int, 4> g;
  ASSERT_TRUE(waitUntil([&] { return (g = screen.geometry(run.id))[2] > 0; }, 30s));
  EXPECT_EQ(g[2], 960);
  EXPECT_EQ(g[3], 720);
  EXPECT_GE(g[0], 0);
  EXPECT_GE(g[1], 0);
  EXPECT_LE(g[0] + g[2], 1280);
  EXPECT_LE(g[1] + g[3], 1024);
  screen.focus(run.id);
  screen.key("Escape");
  ASSERT_EQ(run.child->wait(20s), 0);
  EXPECT_NE(readFile(run.log).find("walk13: scale 8 does not fit the display (1280 x 1024); using scale 3\n"),
            std::string::npos)
      << readFile(run.log);
}

INSTANTIATE_TEST_SUITE_P(AndWithoutAWindowManager, WindowWith, ::testing::Values(true, false),
                         [](const auto& test) { return test.param ? "openbox" : "bareX"; });

// Pause stops the whole machine: a key pressed before it and one pressed
// during it two seconds later arrive a few flips apart, and meanwhile the
// picture stands still; a second Pause lets it go on.
TEST(WindowPause, PauseStopsMachineTimeAndASecondPressGoesOn) {
  if (const std::string why = missingForScreen(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  Screen screen(dir, false);
  ASSERT_TRUE(screen.up());
  const std::string rec = dir.file("recorded.txt");
  WindowRun run = startWindow(screen, dir, {"--record-keys", rec, "--no-config"});
  ASSERT_FALSE(run.id.empty()) << readFile(run.log);
  screen.focus(run.id);
  screen.key("Right");
  screen.key("Pause");
  ASSERT_TRUE(waitUntil([&] { return screen.title(run.id) == "walk13 (paused)"; }, 30s)) << screen.title(run.id);
  const auto before = screen.grab(run.id, dir);
  std::this_thread::sleep_for(2s);   // what is measured: nothing moves for two seconds
  screen.key("Left");
  EXPECT_EQ(screen.grab(run.id, dir).rgba, before.rgba);
  EXPECT_TRUE(run.child->running());
  screen.key("alt+p");
  ASSERT_TRUE(waitUntil([&] { return screen.title(run.id) == "walk13"; }, 30s)) << screen.title(run.id);
  // The machine goes on: the girl wanders, the picture changes.
  EXPECT_TRUE(waitUntil([&] { return screen.grab(run.id, dir).rgba != before.rgba; }, 30s));
  screen.key("Escape");
  ASSERT_EQ(run.child->wait(20s), 0) << readFile(run.log);
  host::KeyScript script;
  ASSERT_EQ(host::loadKeyScript(rec, script), "");
  std::uint64_t right = 0, left = 0;
  for (const auto& line : script.lines)
    for (std::size_t i = 1; i < line.bytes.size(); ++i) {
      if (line.bytes[i - 1] == 0xE0 && line.bytes[i] == 0x4D && right == 0) right = line.flip;
      if (line.bytes[i - 1] == 0xE0 && line.bytes[i] == 0x4B && left == 0) left = line.flip;
    }
  ASSERT_NE(right, 0u) << readFile(rec);
  ASSERT_NE(left, 0u) << readFile(rec);
  EXPECT_LT(left - right, 35u) << "flips went on during the pause: " << readFile(rec);   // 2 s would be 140
}

// The settings file: what one run leaves, the next takes; a damaged one is
// reported in one line, the defaults are used, and it is left as it was.
TEST(WindowSettings, OneRunsSettingsAreTheNextRunsAndADamagedFileIsSurvived) {
  if (const std::string why = missingForScreen(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  Screen screen(dir, true);
  ASSERT_TRUE(screen.up());
  const std::string conf = dir.file("config/walk13/walk13.conf");
  int x = 0;
  {
    WindowRun run = startWindow(screen, dir, {});
    ASSERT_FALSE(run.id.empty()) << readFile(run.log);
    x = screen.geometry(run.id)[0];
    screen.focus(run.id);
    for (const char* k : {"ctrl+minus", "ctrl+minus", "ctrl+minus", "ctrl+F10", "ctrl+equal"}) screen.key(k);
    // a volume changed while muted stays muted and says so; the title keeps
    // no volume
    ASSERT_TRUE(waitUntil(
        [&] { return readFile(run.log).find("walk13: volume 80% (the sound is off") != std::string::npos; }, 30s))
        << readFile(run.log);
    EXPECT_NE(readFile(run.log).find("walk13: volume 70%\n"), std::string::npos) << readFile(run.log);
    ASSERT_TRUE(waitUntil([&] { return screen.title(run.id) == "walk13 (muted)"; }, 30s)) << screen.title(run.id);
    screen.key("Escape");
    ASSERT_EQ(run.child->wait(20s), 0) << readFile(run.log);
  }
  host::WindowConfig saved;
  ASSERT_EQ(host::readConfig(conf, saved), "") << readFile(conf);
  EXPECT_EQ(saved.volume, 80);
  EXPECT_FALSE(saved.sound);
  EXPECT_EQ(saved.scale, 3);
  EXPECT_TRUE(saved.x.has_value());
  {
    // Muted as the last run left it, where it was; --scale for this run only.
    WindowRun run = startWindow(screen, dir, {"--scale", "2"});
    ASSERT_FALSE(run.id.empty()) << readFile(run.log);
    EXPECT_TRUE(waitUntil([&] { return screen.title(run.id) == "walk13 (muted)"; }, 30s)) << screen.title(run.id);
    const auto g = screen.geometry(run.id);
    EXPECT_EQ(g[2], 640);
    EXPECT_EQ(g[0], x);   // no creeping by the frame's width
    screen.focus(run.id);
    screen.key("Escape");
    ASSERT_EQ(run.child->wait(20s), 0) << readFile(run.log);
  }
  ASSERT_EQ(host::readConfig(conf, saved), "") << readFile(conf);
  EXPECT_EQ(saved.scale, 3);
  const std::string damaged = "scale = 2\nvolume = very loud\n";
  dir.write("config/walk13/walk13.conf", damaged);
  std::filesystem::remove(dir.file("walk13.log"));
  {
    WindowRun run = startWindow(screen, dir, {});
    ASSERT_FALSE(run.id.empty()) << readFile(run.log);
    EXPECT_EQ(screen.title(run.id), "walk13");
    EXPECT_EQ(screen.geometry(run.id)[2], 960);   // the default, not the file's 2
    screen.focus(run.id);
    screen.key("Escape");
    ASSERT_EQ(run.child->wait(20s), 0) << readFile(run.log);
  }
  const std::string log = readFile(dir.file("walk13.log"));
  EXPECT_NE(
      log.find("walk13: settings file " + conf +
               ": line 2: 'very loud' is not a value for volume (a whole number from 0 to 100); using the defaults"),
      std::string::npos)
      << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n') - (log.find("Adlib") != std::string::npos ? 2 : 0), 1) << log;
  EXPECT_EQ(readFile(conf), damaged);
}

}   // namespace
