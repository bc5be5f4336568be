// A run that nobody listens to (no WAV file, no loudspeaker) makes no
// sound, yet it is the same run: the program on the machine polls the FM
// card's status and waits on its timers, so a card that got those wrong
// would show in the frames, in the register capture and in the machine
// time the run took (the capture's length).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/adlib_card.h"
#include "support/test_support.h"

namespace {

using testing_support::readBytes;
using testing_support::runLauncher;
using testing_support::TempDir;

TEST(UnheardCard, SameFramesCaptureAndTimeWithAndWithoutAWav) {
  const std::string data = testing_support::binaryPath("data");
  if (!std::filesystem::exists(data + "/d.mid")) GTEST_SKIP() << "no generated data";
  TempDir out;
  // 400 frames with keys that walk, turn and light the fire: 5.7 s of the
  // song, the driver's detection and every note in them.
  const std::string keys = out.file("keys.txt");
  out.write("keys.txt", std::string("10 48 C8\n60 4B CB\n120 21 A1\n200 4D CD\n300 19 99\n"));
  auto run = [&](const std::string& name, bool wav) {
    std::filesystem::create_directories(out.path() / name);
    std::vector<std::string> args = {"--headless",
                                     "--data",
                                     data,
                                     "--frames",
                                     "400",
                                     "--keys",
                                     keys,
                                     "--capture-at",
                                     "1,199,400",
                                     "--capture-dir",
                                     out.file(name),
                                     "--dro",
                                     out.file(name + ".dro")};
    if (wav) {
      args.push_back("--wav");
      args.push_back(out.file(name + ".wav"));
    }
    const auto r = runLauncher(args);
    EXPECT_EQ(r.status, 0) << r.err;
  };
  run("quiet", false);
  run("heard", true);
  for (const char* frame : {"frame-000001.png", "frame-000199.png", "frame-000400.png"}) {
    const auto a = readBytes(out.file(std::string("quiet/") + frame));
    EXPECT_FALSE(a.empty()) << frame;
    EXPECT_EQ(a, readBytes(out.file(std::string("heard/") + frame))) << frame;
  }
  // The capture holds every write with its time, and the run's length.
  const auto dro = readBytes(out.file("quiet.dro"));
  EXPECT_GT(dro.size(), 1000u);
  EXPECT_EQ(dro, readBytes(out.file("heard.dro")));
  // The WAV of the heard run is its whole length: 400 frames of 14.29 ms
  // and the start-up before them, and it is not silent.
  const auto wav = readBytes(out.file("heard.wav"));
  const std::size_t samples = (wav.size() - 44) / 2;
  EXPECT_GT(samples, static_cast<std::size_t>(pc::AdlibCard::samplesBefore(5'700'000'000LL)));
  bool sound = false;
  for (std::size_t i = 44; i + 1 < wav.size() && !sound; i += 2) sound = wav[i] != 0 || wav[i + 1] != 0;
  EXPECT_TRUE(sound);
}

}   // namespace
