// The window plays the MIDI port's music: under a private Xvfb with SDL's
// dummy audio device, the level of what reached the loudspeaker, with the
// synthesizer playing and with its SoundFont missing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include "support/test_support.h"
#include "support/x_display.h"

using namespace testing_support;

namespace {

TEST(MidiWindow, TheLoudspeakerGetsThePortsMusic) {
  if (const std::string why = windowTestMissing({"Xvfb"}, false); !why.empty()) GTEST_SKIP() << why;
  struct stat st {};
  const std::string font = "/usr/share/sounds/sf2/TimGM6mb.sf2";
  if (::stat(font.c_str(), &st) != 0) GTEST_SKIP() << "timgm6mb-soundfont is not installed";
  XServer x;
  ASSERT_TRUE(x.up()) << x.startError();
  TempDir home;
  const std::vector<std::string> env = windowEnvironment(x, home.path().string(), {"WALK13_AUDIO_STATS=1"});
  // The card and the SoundFont on the command line, or in the settings file.
  struct Case {
    std::vector<std::string> args;
    std::string settings;
    bool sounds;
  } cases[] = {
      {{"--no-config", "--music", "mpu", "--soundfont", font}, "", true},
      {{"--no-config", "--music", "mpu", "--soundfont", home.file("missing.sf2")}, "", false},
      {{}, "music = mpu\nsoundfont = " + font + "\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? c.settings : c.args.back());
    std::filesystem::create_directories(home.path() / ".config" / "walk13");
    home.write(".config/walk13/walk13.conf", c.settings);
    std::vector<std::string> args = {WALK13_LAUNCHER, "--data", binaryPath("data"), "--frames", "140"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ChildProcess run(args, env, home.file("log"));
    ASSERT_EQ(run.wait(120s), 0) << readFile(home.file("log"));
    const std::string log = readFile(home.file("log"));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(log, m, std::regex("level rms ([0-9]+), peak ([0-9]+)"))) << log;
    const int rms = std::stoi(m[1]), peak = std::stoi(m[2]);
    if (c.sounds) {
      EXPECT_GT(rms, 100) << log;
      EXPECT_GT(peak, 1000) << log;
    } else {
      EXPECT_EQ(peak, 0) << log;
    }
  }
}

}   // namespace
