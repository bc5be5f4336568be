// The core built for Windows (scripts/windows.sh), loaded under Debian's
// Wine by the tests' frontend built for Windows too: its frames are the
// native headless captures, its sound the native --wav, a saved state
// loaded mid-run changes nothing, the headless key script given as
// content replays the same run, and the DLL's own key recording replays
// natively to the same frames and sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "support/x_display.h"

namespace {

using testing_support::TempDir;

const std::filesystem::path kBuild = std::filesystem::path(WALK13_SOURCE_DIR) / "build-windows";

// RETROK_UP is 273, RETROK_LEFT 276, RETROK_f 102: the keys of the headless
// script below, one call later than its flips.
const char* const kKeys = "6 273 1\n31 273 0\n41 276 1\n56 276 0\n61 102 1\n62 102 0\n";
const char* const kScript = "5 e0 48\n30 e0 c8\n40 e0 4b\n55 e0 cb\n60 21\n61 a1\n200 01 81\n";

std::vector<std::uint8_t> ppmPixels(const std::string& path) {
  const std::vector<std::uint8_t> bytes = testing_support::readBytes(path);
  // "P6\n320 200\n255\n" and the pixels
  std::size_t at = 0;
  for (int lines = 0; lines < 3 && at < bytes.size(); ++at)
    if (bytes[at] == '\n') ++lines;
  return std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
}

std::vector<std::uint8_t> captureBytes(const std::string& path) {
  const host::LoadedPng png = testing_support::loadCapture(path);
  std::vector<std::uint8_t> rgb;
  for (std::uint8_t i : png.indices) rgb.insert(rgb.end(), png.palette[i].begin(), png.palette[i].end());
  return rgb;
}

class WindowsCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing_support::haveTools({"wine", "x86_64-w64-mingw32-g++-posix"}))
      GTEST_SKIP() << "Wine or the MinGW-w64 cross compiler is not installed";
    ASSERT_TRUE(std::filesystem::exists(kBuild / "walk13_libretro.dll") &&
                std::filesystem::exists(kBuild / "retro-frontend.exe"))
        << "build the Windows core first: bash scripts/windows.sh";
  }

  // The Windows frontend under Wine, its outputs in `out`.
  testing_support::RunResult frontend(const TempDir& out, int frames, const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"env",
                                     "-u",
                                     "DISPLAY",
                                     "WINEPREFIX=" + (kBuild / "wineprefix").string(),
                                     "WINEDEBUG=-all",
                                     "HOME=" + out.path().string(),
                                     "wine",
                                     (kBuild / "retro-frontend.exe").string(),
                                     (kBuild / "walk13_libretro.dll").string(),
                                     std::to_string(frames),
                                     "Z:" + out.path().string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return testing_support::runProgram("/usr/bin/env", std::vector<std::string>(args.begin() + 1, args.end()));
  }
};

TEST_F(WindowsCoreTest, TheDllsFramesAndSoundAreTheNativeOnes) {
  TempDir dir;
  dir.write("keys.txt", std::string(kScript));
  std::filesystem::create_directories(dir.file("cap"));
  const auto native =
      testing_support::runLauncher({"--headless", "--keys", dir.file("keys.txt"), "--capture-at", "1,50,90",
                                    "--capture-dir", dir.file("cap"), "--wav", dir.file("run.wav")});
  ASSERT_EQ(native.status, 0) << native.err;

  struct Case {
    const char* what;
    std::vector<std::string> extra;
  };
  const std::vector<Case> cases = {
      {"straight on", {}},
      {"a state saved and loaded after call 40", {"--reload-at", "40"}},
      // the frontend's keys too, which the replay passes over
      {"the key script as content", {"--content", "Z:" + dir.file("keys.txt")}},
      {"with its keys recorded", {"--option", "walk13_record_keys=enabled"}},
  };
  for (const Case& c : cases) {
    TempDir out;
    out.write("keys.txt", std::string(kKeys));
    std::vector<std::string> extra = {"--keys", "Z:" + out.file("keys.txt"), "--capture-at", "1,50,90"};
    extra.insert(extra.end(), c.extra.begin(), c.extra.end());
    const auto r = frontend(out, 90, extra);
    ASSERT_EQ(r.status, 0) << c.what << "\n" << r.out << r.err;
    for (const char* flip : {"000001", "000050", "000090"})
      EXPECT_TRUE(ppmPixels(out.file(std::string("frame-") + flip + ".ppm")) ==
                  captureBytes(dir.file(std::string("cap/frame-") + flip + ".png")))
          << c.what << ", flip " << flip;
    // the sound: stereo pairs of the native samples, in order
    const std::vector<std::uint8_t> raw = testing_support::readBytes(out.file("sound.raw"));
    const std::vector<std::uint8_t> wav = testing_support::readBytes(dir.file("run.wav"));
    ASSERT_GT(raw.size(), 90u * 700 * 4) << c.what;
    bool same = raw.size() / 2 <= wav.size() - 44;
    for (std::size_t i = 0; same && i + 3 < raw.size(); i += 4)
      same = raw[i] == wav[44 + i / 2] && raw[i + 1] == wav[44 + i / 2 + 1] && raw[i + 2] == raw[i] &&
             raw[i + 3] == raw[i + 1];
    EXPECT_TRUE(same) << c.what;
    if (c.extra.size() == 2 && c.extra[1] == "walk13_record_keys=enabled") {
      // the recording, in the system folder (the frontend has no save
      // folder), replayed by the native program
      const std::string rec = out.file("walk13-0001.keys");
      std::filesystem::create_directories(out.file("cap"));
      const auto replay =
          testing_support::runLauncher({"--headless", "--keys", rec, "--capture-at", "1,50,90", "--capture-dir",
                                        out.file("cap"), "--wav", out.file("replay.wav")});
      ASSERT_EQ(replay.status, 0) << replay.err << testing_support::readFile(rec);
      for (const char* flip : {"000001", "000050", "000090"})
        EXPECT_TRUE(captureBytes(out.file(std::string("cap/frame-") + flip + ".png")) ==
                    captureBytes(dir.file(std::string("cap/frame-") + flip + ".png")))
            << "the recording's replay, flip " << flip;
      const std::vector<std::uint8_t> again = testing_support::readBytes(out.file("replay.wav"));
      EXPECT_TRUE(again.size() > 44 + raw.size() / 2 &&
                  std::equal(wav.begin() + 44, wav.begin() + 44 + static_cast<std::ptrdiff_t>(raw.size() / 2),
                             again.begin() + 44))
          << "the recording's replay sounds as the run did";
    }
  }
  // Wine's server for the prefix would linger a while: it ends now.
  testing_support::runProgram("/usr/bin/env",
                              {"WINEPREFIX=" + (kBuild / "wineprefix").string(), "wineserver", "--kill"});
}

}   // namespace
