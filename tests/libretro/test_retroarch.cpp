// The core in Debian's RetroArch, under a private X server: RetroArch's own
// screenshot after N frames is headless flip N, and a key typed into its
// window reaches the program. RetroArch runs inside a D-Bus session of its
// own (it aborts without one) with a config and home of the test's.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "support/x_display.h"

namespace {

using testing_support::ChildProcess;
using testing_support::TempDir;
using testing_support::XServer;
using namespace std::chrono_literals;

const std::string kCore = WALK13_LIBRETRO_CORE;

class RetroArchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing_support::haveTools({"retroarch", "dbus-run-session", "xdotool", "Xvfb"}))
      GTEST_SKIP() << "RetroArch, dbus-run-session, xdotool or Xvfb is not installed";
    ASSERT_TRUE(x_.up()) << x_.startError();
    std::filesystem::create_directories(dir_.file("system"));
    std::filesystem::create_directories(dir_.file("home/.config"));
    // The core's frame as the screenshot, no sound device, nothing saved,
    // and F1 for the program rather than RetroArch's menu.
    dir_.write("retroarch.cfg",
               "video_driver = \"gl\"\n"
               "audio_driver = \"null\"\n"
               "input_driver = \"x\"\n"
               "menu_driver = \"rgui\"\n"
               "gamemode_enable = \"false\"\n"
               "config_save_on_exit = \"false\"\n"
               "video_gpu_screenshot = \"false\"\n"
               "video_fullscreen = \"false\"\n"
               "input_menu_toggle = \"nul\"\n"
               "system_directory = \"" +
                   dir_.file("system") +
                   "\"\n"
                   "savefile_directory = \"" +
                   dir_.file("home") +
                   "\"\n"
                   "savestate_directory = \"" +
                   dir_.file("home") +
                   "\"\n"
                   "screenshot_directory = \"" +
                   dir_.file("home") + "\"\n");
  }

  // RetroArch with the core for `frames` frames, then its screenshot.
  std::unique_ptr<ChildProcess> startRetroArch(int frames, const std::string& shot) {
    std::vector<std::string> argv = {"dbus-run-session", "--", "env"};
#ifdef WALK13_SANITIZER_PRELOAD
    // A sanitized core needs the sanitizers' runtimes loaded first; the
    // leaks of RetroArch itself are not the core's.
    argv.push_back(std::string("LD_PRELOAD=") + WALK13_SANITIZER_PRELOAD);
    argv.push_back("ASAN_OPTIONS=detect_leaks=0");
#endif
    for (const std::string& a :
         {std::string("retroarch"), std::string("-c"), dir_.file("retroarch.cfg"), std::string("-L"), kCore,
          "--max-frames=" + std::to_string(frames), std::string("--max-frames-ss"), "--max-frames-ss-path=" + shot})
      argv.push_back(a);
    return std::make_unique<ChildProcess>(
        argv,
        std::vector<std::string>{"DISPLAY=" + x_.display(), "HOME=" + dir_.file("home"),
                                 "XDG_CONFIG_HOME=" + dir_.file("home/.config"), "-WAYLAND_DISPLAY"},
        dir_.file("retroarch.log"));
  }

  // The headless flip as RGB, from its capture.
  std::vector<std::uint8_t> headlessFlip(int flip) {
    std::filesystem::create_directories(dir_.file("cap"));
    const auto r = testing_support::runLauncher({"--headless", "--frames", std::to_string(flip), "--capture-at",
                                                 std::to_string(flip), "--capture-dir", dir_.file("cap")});
    EXPECT_EQ(r.status, 0) << r.err;
    char name[32];
    std::snprintf(name, sizeof name, "cap/frame-%06d.png", flip);
    const host::LoadedPng png = testing_support::loadCapture(dir_.file(name));
    std::vector<std::uint8_t> rgb;
    for (std::uint8_t i : png.indices) rgb.insert(rgb.end(), png.palette[i].begin(), png.palette[i].end());
    return rgb;
  }

  std::vector<std::uint8_t> screenshotRgb(const std::string& path) {
    host::LoadedPng png;
    const std::string error = host::readPng(path, png);
    EXPECT_EQ(error, "");
    EXPECT_EQ(png.width, 320);
    EXPECT_EQ(png.height, 200);
    std::vector<std::uint8_t> rgb;
    for (std::size_t i = 0; i + 3 < png.rgba.size(); i += 4) rgb.insert(rgb.end(), &png.rgba[i], &png.rgba[i + 3]);
    return rgb;
  }

  std::string log() { return testing_support::readFile(dir_.file("retroarch.log")); }

  XServer x_;
  TempDir dir_;
};

TEST_F(RetroArchTest, ItsScreenshotAfterNFramesIsHeadlessFlipN) {
  for (int frames : {1, 90}) {
    const std::string shot = dir_.file("shot-" + std::to_string(frames) + ".png");
    auto retroarch = startRetroArch(frames, shot);
    ASSERT_EQ(retroarch->wait(60s), 0) << log();
    EXPECT_TRUE(screenshotRgb(shot) == headlessFlip(frames)) << "frame " << frames;
  }
}

TEST_F(RetroArchTest, AKeyTypedIntoItsWindowReachesTheProgram) {
  // F1 brings up the help page, which then waits for a key: the frame at
  // the end shows it, whenever in the run the key came.
  constexpr int kFrames = 2000;
  const std::string shot = dir_.file("shot.png");
  auto retroarch = startRetroArch(kFrames, shot);
  std::string window;
  ASSERT_TRUE(testing_support::waitUntil(
      [&] {
        window = x_.shell("xdotool search --name RetroArch | head -n 1").second;
        return !window.empty();
      },
      30s, 50ms))
      << log();
  EXPECT_EQ(x_.shell("xdotool windowfocus --sync " + window + " key F1").first, 0);
  ASSERT_EQ(retroarch->wait(120s), 0) << log();
  const std::vector<std::uint8_t> got = screenshotRgb(shot);
  EXPECT_FALSE(got == headlessFlip(kFrames)) << "the frame is the one without the key";
  // The help page's text is near white over the picture: its first line is
  // there, where the walk's own frame has none.
  int text = 0;
  for (std::size_t i = 0; i < 320 * 10 * 3; i += 3) text += got[i] > 240 && got[i + 1] > 230 && got[i + 2] > 200;
  EXPECT_GT(text, 100);
}

}   // namespace
