// The core in Debian's RetroArch, under a private X server: RetroArch's own
// screenshot after N frames is headless flip N, a key typed into its
// window reaches the program, and its own save and load state keys
// continue the run exactly. RetroArch runs inside a D-Bus session of its
// own (it aborts without one) with a config and home of the test's.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "libretro/frontend.h"
#include "support/test_support.h"
#include "support/x_display.h"

namespace {

using retro_test::Frontend;
using testing_support::ChildProcess;
using testing_support::TempDir;
using testing_support::XServer;
using namespace std::chrono_literals;

const std::string kCorePath = WALK13_LIBRETRO_CORE;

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
    config_ = std::string() +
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
              dir_.file("home") + "\"\n";
    dir_.write("retroarch.cfg", config_);
  }

  // RetroArch with the core for `frames` frames, then its screenshot.
  std::unique_ptr<ChildProcess> startRetroArch(int frames, const std::string& shot, const std::string& core = kCorePath,
                                               const std::string& content = "") {
    std::vector<std::string> argv = {"dbus-run-session", "--", "env"};
#ifdef WALK13_SANITIZER_PRELOAD
    // A sanitized core needs the sanitizers' runtimes loaded first; the
    // leaks of RetroArch itself are not the core's.
    argv.push_back(std::string("LD_PRELOAD=") + WALK13_SANITIZER_PRELOAD);
    argv.push_back("ASAN_OPTIONS=detect_leaks=0");
#endif
    for (const std::string& a :
         {std::string("retroarch"), std::string("-c"), dir_.file("retroarch.cfg"), std::string("-L"), core,
          "--max-frames=" + std::to_string(frames), std::string("--max-frames-ss"), "--max-frames-ss-path=" + shot})
      argv.push_back(a);
    if (!content.empty()) argv.push_back(content);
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

  // RetroArch for `frames` frames with the core's "Record keys" on (through
  // its own core options file), once its window is there: the recording
  // of the session is written as the keys go.
  struct Recorded {
    std::unique_ptr<ChildProcess> retroarch;
    std::string window;
    std::string keys;   // the recording's path
  };
  Recorded startRecorded(int frames, const std::string& shot) {
    dir_.write("options.cfg", "walk13_record_keys = \"enabled\"\n");
    dir_.write("retroarch.cfg",
               config_ + "global_core_options = \"true\"\ncore_options_path = \"" + dir_.file("options.cfg") + "\"\n");
    Recorded r;
    r.retroarch = startRetroArch(frames, shot);
    r.window = window();
    r.keys = dir_.file("home/walk13-0001.keys");
    return r;
  }

  // RetroArch's window, once it is there.
  std::string window() {
    std::string id;
    testing_support::waitUntil(
        [&] {
          id = x_.shell("xdotool search --name RetroArch | head -n 1").second;
          while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
          return !id.empty();
        },
        30s, 50ms);
    return id;
  }
  // A key held down long enough for RetroArch's hotkeys, which look at the
  // keyboard once a frame.
  int hold(const std::string& window, const std::string& key) {
    return x_.shell("xdotool windowfocus --sync " + window + " keydown --delay 150 " + key + " keyup " + key).first;
  }

  XServer x_;
  TempDir dir_;
  std::string config_;
};

TEST_F(RetroArchTest, ItsScreenshotAfterNFramesIsHeadlessFlipN) {
  for (int frames : {1, 90}) {
    const std::string shot = dir_.file("shot-" + std::to_string(frames) + ".png");
    auto retroarch = startRetroArch(frames, shot);
    ASSERT_EQ(retroarch->wait(60s), 0) << log();
    EXPECT_TRUE(screenshotRgb(shot) == headlessFlip(frames)) << "frame " << frames;
  }
}

TEST_F(RetroArchTest, AKeyScriptAsContentReplaysAsTheTestsFrontendShowsIt) {
  // A recorded walk with a help page answered 1.5 s later, and the Esc
  // that ended it: RetroArch's screenshot after N frames is the tests'
  // frontend's frame after N calls with the same content (which the core
  // tests hold to the headless replay), during the replay and after it has
  // ended the program, when the core stays open on its last picture.
  dir_.write("walk.keys",
             "--music fm\n5 @0.121636820 E0 48\n25 @0.407351100 E0 C8\n30 @0.478779670 3B BB\n"
             "32 @2.000000000 01 81\n50 @2.262697071 21 A1\n60 @2.405554211 E0 4B\n"
             "75 @2.619839921 E0 CB\n90 @2.834125631 01 81\n");
  Frontend fe;
  fe.content(dir_.file("walk.keys"));
  ASSERT_EQ(fe.start(kCorePath, dir_.file("system")), "");
  std::map<int, std::vector<std::uint8_t>> want;
  for (int call = 1; call <= 400; ++call) {
    fe.run();
    if (call == 150 || call == 400) {
      for (std::uint32_t p : fe.frame())
        want[call].insert(want[call].end(), {std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p)});
    }
  }
  ASSERT_FALSE(want.at(150) == headlessFlip(150)) << "the frame is the replay's, not a run without keys";
  dir_.write("retroarch.cfg", config_ + "log_verbosity = \"true\"\n");
  for (int frames : {150, 400}) {
    const std::string shot = dir_.file("replay-" + std::to_string(frames) + ".png");
    auto retroarch = startRetroArch(frames, shot, kCorePath, dir_.file("walk.keys"));
    ASSERT_EQ(retroarch->wait(60s), 0) << log();
    EXPECT_TRUE(screenshotRgb(shot) == want.at(frames)) << "frame " << frames << "\n" << log();
    // the core's lines reach RetroArch's log
    EXPECT_NE(log().find("walk13: replaying walk.keys"), std::string::npos) << log();
    EXPECT_EQ(log().find("walk.keys ended the program") != std::string::npos, frames == 400) << log();
  }
}

TEST_F(RetroArchTest, ASessionRecordedInItReplaysHeadlessToItsLastFrame) {
  // Record keys on, Up held in its
  // window, whenever it lands: the key script in RetroArch's
  // save folder replays headless to RetroArch's screenshot after its last
  // frame.
  constexpr int kFrames = 2000;   // room for the key to land before the end, under load too
  const std::string shot = dir_.file("shot.png");
  const Recorded session = startRecorded(kFrames, shot);
  const auto& [retroarch, win, rec] = session;
  ASSERT_FALSE(win.empty()) << log();
  // Up again until the recording holds one (a key typed before RetroArch
  // takes input is lost).
  EXPECT_TRUE(testing_support::waitUntil(
      [&] {
        if (testing_support::readFile(rec).find(" E0 48\n") != std::string::npos) return true;
        hold(win, "Up");
        return false;
      },
      60s, 300ms))
      << log();
  ASSERT_EQ(retroarch->wait(120s), 0) << log();
  const std::string recorded = testing_support::readFile(rec);
  ASSERT_NE(recorded.find(" E0 48\n"), std::string::npos) << "the Up typed\n" << recorded << log();
  std::filesystem::create_directories(dir_.file("cap"));
  const auto r = testing_support::runLauncher(
      {"--headless", "--keys", rec, "--capture-at", std::to_string(kFrames), "--capture-dir", dir_.file("cap")});
  ASSERT_EQ(r.status, 0) << r.err << recorded;
  char name[32];
  std::snprintf(name, sizeof name, "cap/frame-%06d.png", kFrames);
  const host::LoadedPng png = testing_support::loadCapture(dir_.file(name));
  std::vector<std::uint8_t> replayed;
  for (std::uint8_t i : png.indices) replayed.insert(replayed.end(), png.palette[i].begin(), png.palette[i].end());
  EXPECT_TRUE(screenshotRgb(shot) == replayed) << recorded;
  EXPECT_FALSE(replayed == headlessFlip(kFrames)) << "the Up changed the view";
}

TEST_F(RetroArchTest, AKeyTypedIntoItsWindowReachesTheProgram) {
  // F1 brings up the help page, which then waits for a key: the frame at
  // the end shows it, whenever in the run the key came.
  // A key typed before RetroArch takes input is lost, and a second F1
  // would answer the help page's wait: the session's key recording says
  // whether F1 arrived, and only then is the key typed again.
  constexpr int kFrames = 2000;
  const std::string shot = dir_.file("shot.png");
  const Recorded session = startRecorded(kFrames, shot);
  const auto& [retroarch, win, rec] = session;
  ASSERT_FALSE(win.empty()) << log();
  const auto arrived = [&] { return testing_support::readFile(rec).find(" 3B") != std::string::npos; };
  bool typed = false;
  for (int attempt = 0; attempt < 6 && !typed; ++attempt) {
    EXPECT_EQ(x_.shell("xdotool windowfocus --sync " + win + " key F1").first, 0);
    typed = testing_support::waitUntil(arrived, 5s, 50ms);
  }
  EXPECT_TRUE(typed) << "F1 never reached the program\n" << log();
  ASSERT_EQ(retroarch->wait(120s), 0) << log();
  const std::vector<std::uint8_t> got = screenshotRgb(shot);
  EXPECT_FALSE(got == headlessFlip(kFrames)) << "the frame is the one without the key";
  // The help page's text is near white over the picture: its first line is
  // there, where the walk's own frame has none.
  int text = 0;
  for (std::size_t i = 0; i < 320 * 10 * 3; i += 3) text += got[i] > 240 && got[i + 1] > 230 && got[i + 2] > 200;
  EXPECT_GT(text, 100);
}

TEST_F(RetroArchTest, ItsOwnSaveAndLoadStateKeysContinueTheRunExactly) {
  // F2 saves a state (with RetroArch's thumbnail of the frame), the program
  // runs on, F4 loads the state and F2 saves again soon after. The second
  // state is the first one run on by some calls, exactly: the tests' own
  // frontend, loading the first state file and running call by call, comes
  // to a state equal to the second byte for byte, and RetroArch's
  // thumbnail of the second save is its frame there. RetroArch knows what the core's states can do
  // from its information file, so the core and the file go in folders of
  // RetroArch's, as installed; states are written uncompressed.
  for (const char* d : {"cores", "info"}) std::filesystem::create_directories(dir_.file(d));
  const std::string core = dir_.file("cores/walk13_libretro.so");
  std::filesystem::copy_file(kCorePath, core);
  std::filesystem::copy_file(std::filesystem::path(kCorePath).parent_path() / "walk13_libretro.info",
                             dir_.file("info/walk13_libretro.info"));
  dir_.write("retroarch.cfg", config_ + "libretro_directory = \"" + dir_.file("cores") +
                                  "\"\n"
                                  "libretro_info_path = \"" +
                                  dir_.file("info") +
                                  "\"\n"
                                  "core_info_cache_enable = \"false\"\n"
                                  "savestate_thumbnail_enable = \"true\"\n"
                                  "savestate_file_compression = \"false\"\n"
                                  "log_verbosity = \"true\"\n");
  const std::string state = dir_.file("home/walk13.state"), thumbnail = state + ".png";
  // Long enough for any load; RetroArch is ended below.
  auto retroarch = startRetroArch(100000, dir_.file("unused.png"), core);
  const std::string win = window();
  ASSERT_FALSE(win.empty()) << log();
  const auto saves = [&] {
    const std::string l = log();
    int n = 0;
    for (std::size_t at = l.find("[State]: Saving state"); at != std::string::npos;
         at = l.find("[State]: Saving state", at + 1))
      ++n;
    return n;
  };
  // What a save left: the state and its thumbnail, once both are whole and
  // the state is not `before`.
  const auto saved = [&](const std::vector<std::uint8_t>& before, std::vector<std::uint8_t>& bytes,
                         std::vector<std::uint8_t>& frame) {
    std::vector<std::uint8_t> last;
    return testing_support::waitUntil(
        [&] {
          host::LoadedPng png;
          if (!host::readPng(thumbnail, png).empty() || png.width != 320) return false;
          bytes = testing_support::readBytes(state);
          const bool whole = !bytes.empty() && bytes == last && bytes != before;
          last = bytes;
          if (whole) frame = screenshotRgb(thumbnail);
          return whole;
        },
        20s, 100ms);
  };
  std::vector<std::uint8_t> first, firstFrame, second, secondFrame;
  // The first F2 may come before the window takes keys: pressed again
  // until a save is logged.
  ASSERT_TRUE(testing_support::waitUntil(
      [&] {
        if (saves() >= 1) return true;
        hold(win, "F2");
        return false;
      },
      30s, 2s))
      << log();
  ASSERT_TRUE(saved({}, first, firstFrame)) << log();
  std::filesystem::rename(thumbnail, dir_.file("first.png"));
  // The program runs on meanwhile; RetroArch then loads the first state
  // and saves again.
  ASSERT_EQ(hold(win, "F4"), 0);
  ASSERT_TRUE(
      testing_support::waitUntil([&] { return log().find("[State]: Loading state") != std::string::npos; }, 20s, 50ms))
      << log();
  EXPECT_EQ(log().find("Failed to load state"), std::string::npos) << log();
  ASSERT_EQ(hold(win, "F2"), 0);
  ASSERT_TRUE(testing_support::waitUntil([&] { return saves() >= 2; }, 20s, 50ms)) << log();
  ASSERT_TRUE(saved(first, second, secondFrame)) << log();
  // RetroArch closes on SIGTERM (to its own process, not the D-Bus
  // session around it).
  const std::string pid = x_.shell("xdotool getwindowpid " + win).second;
  ASSERT_GT(std::atoi(pid.c_str()), 1) << pid;
  ::kill(std::atoi(pid.c_str()), SIGTERM);
  EXPECT_GE(retroarch->wait(60s), 0) << log();

  // RetroArch keeps the core's own state in a file of its own, the "MEM "
  // block after an 8-byte header.
  const auto coreState = [](const std::vector<std::uint8_t>& file) {
    if (file.size() < 16 || std::string(file.begin(), file.begin() + 7) != "RASTATE" ||
        std::string(file.begin() + 8, file.begin() + 12) != "MEM ")
      return std::vector<std::uint8_t>{};
    const std::size_t n = file[12] | (file[13] << 8) | (file[14] << 16) | (std::size_t{file[15]} << 24);
    if (16 + n > file.size()) return std::vector<std::uint8_t>{};
    return std::vector<std::uint8_t>(file.begin() + 16, file.begin() + 16 + static_cast<std::ptrdiff_t>(n));
  };
  first = coreState(first);
  second = coreState(second);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());

  // The first state run on in the tests' frontend.
  Frontend fe;
  ASSERT_EQ(fe.start(kCorePath, dir_.file("system")), "");
  ASSERT_TRUE(fe.loadState(first));
  int calls = 0;
  for (; calls < 3000 && fe.saveState() != second; ++calls) fe.run();
  ASSERT_LT(calls, 3000) << "the second state is not the first one run on";
  ASSERT_GT(calls, 0);
  // RetroArch takes its thumbnail from the frame handed over, a little
  // after the state (in a task of its own): it is one of the next frames.
  const auto rgbOf = [](const std::vector<std::uint32_t>& frame) {
    std::vector<std::uint8_t> rgb;
    for (std::uint32_t p : frame) rgb.insert(rgb.end(), {std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p)});
    return rgb;
  };
  bool shown = rgbOf(fe.frame()) == secondFrame;
  for (int more = 1; more <= 8 && !shown; ++more) {
    fe.run();
    shown = rgbOf(fe.frame()) == secondFrame;
  }
  EXPECT_TRUE(shown) << "the second thumbnail is none of the frames " << calls << " to " << calls + 8
                     << " calls after the first state";
}

}   // namespace
