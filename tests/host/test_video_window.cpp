// The window's own recordings under a private Xvfb: Ctrl+F11 starts one,
// keys change the picture, Ctrl+F11 again finishes the file, and its first
// and last frames are what the window showed at those moments; a recording
// whose program is killed plays up to then.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

#include "formats/png_io.h"
#include "formats/video_writer.h"
#include "host/key_script.h"
#include "support/test_support.h"
#include "support/video_frames.h"
#include "support/x_display.h"

using namespace testing_support;

namespace {

// The decoded frames of a recording at scale 1, as 320 x 200 RGB.
std::vector<std::vector<std::uint8_t>> decodeFrames(const std::string& file) {
  std::vector<std::vector<std::uint8_t>> frames;
  VideoFrames reader(file, 320, 200);
  for (std::vector<std::uint8_t> frame; reader.next(frame);) frames.push_back(frame);
  return frames;
}

// Share of a grid of page pixels whose colour shows at the pixel's centre
// in the 960 x 720 window picture (a neighbour's colour also counts, for
// the smoothed edges and the girl's small steps).
double match(const std::vector<std::uint8_t>& frame, const host::LoadedPng& window) {
  return testing_support::windowShowsPage(
      window, [&frame](int x, int y) { return &frame[(static_cast<std::size_t>(y) * 320 + x) * 3]; });
}

int countReleases(const std::string& recording, std::uint8_t code) {
  host::KeyScript script;
  std::string text = readFile(recording);
  text.erase(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
  if (!host::parseKeyScript(text, script).empty()) return 0;
  int n = 0;
  for (const auto& line : script.lines) n += static_cast<int>(std::count(line.bytes.begin(), line.bytes.end(), code));
  return n;
}

// Each test: the tools, an encoder for .mp4, a folder of its own and a
// private X server.
class WindowRecording : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = windowTestMissing({"Xvfb", "xdotool", "import", "timeout", "ffmpeg", "ffprobe"});
        !why.empty())
      GTEST_SKIP() << why;
    if (const std::string why = host::VideoWriter::check("x.mp4"); !why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(x.up()) << x.startError();
  }

  const std::string data = binaryPath("data");
  TempDir tmp;
  XServer x;
};

}   // namespace

TEST_F(WindowRecording, CtrlF11TwiceRecordsWhatTheWindowShowed) {
  const std::string log = tmp.file("walk13.log"), rec = tmp.file("keys.txt");
  // The window's settings and video folder are the test's own: a home of
  // its own, with no settings file, and the window at its default scale 3.
  const std::vector<std::string> env = windowEnvironment(x, tmp.file("home"));
  const std::string videos = tmp.file("home") + "/Videos/walk13";
  ChildProcess program(
      {WALK13_LAUNCHER, "--data", data, "--no-sound", "--no-fm", "--video-scale", "1", "--record-keys", rec}, env, log);
  const std::string id = x.findWindow(program.pid(), "walk13", 60s);
  ASSERT_FALSE(id.empty()) << readFile(log);
  ASSERT_TRUE(x.focus(id));
  const auto logSays = [&](const std::string& text) { return readFile(log).find(text) != std::string::npos; };

  ASSERT_TRUE(x.key("ctrl+F11"));
  ASSERT_TRUE(waitUntil([&] { return logSays("walk13: recording to " + videos + "/walk13-0001.mp4"); }, 60s))
      << readFile(log);
  host::LoadedPng before, after;
  ASSERT_TRUE(x.screenshot(id, tmp.file("before.png")));
  ASSERT_EQ(host::readPng(tmp.file("before.png"), before), "");
  ASSERT_TRUE(before.width == 960 && before.height == 720)
      << "the window is " << before.width << " x " << before.height << ", not 960 x 720 (scale 3)";

  // Walk and turn; each key once the one before has reached the program.
  struct Key {
    const char* name;
    std::uint8_t release;
  };
  std::map<std::uint8_t, int> pressed;
  for (const Key& k :
       {Key{"Up", 0xC8}, Key{"Up", 0xC8}, Key{"Right", 0xCD}, Key{"Right", 0xCD}, Key{"3", 0x84}, Key{"3", 0x84}}) {
    const int want = ++pressed[k.release];
    ASSERT_TRUE(x.key(k.name));
    ASSERT_TRUE(waitUntil([&] { return countReleases(rec, k.release) >= want; }, 60s))
        << k.name << " never reached the program:\n"
        << readFile(rec) << readFile(log);
  }
  // The window settles on the walked view: two pictures in a row alike
  // (only the girl still moves).
  std::vector<std::uint8_t> previous;
  ASSERT_TRUE(waitUntil(
      [&] {
        if (!x.screenshot(id, tmp.file("after.png")) || !host::readPng(tmp.file("after.png"), after).empty() ||
            after.width != 960 || after.height != 720)
          return false;
        std::vector<std::uint8_t> picture(320 * 200 * 3);
        for (int y = 0; y < 200; ++y)
          for (int px = 0; px < 320; ++px)
            for (int c = 0; c < 3; ++c)
              picture[(y * 320 + px) * 3 + c] =
                  after.rgba[(static_cast<std::size_t>((y + 0.5) * 3.6) * 960 + px * 3 + 1) * 4 + c];
        const bool settled = !previous.empty() && match(previous, after) >= 0.99;
        previous = picture;
        return settled;
      },
      60s, 200ms))
      << "the window never settled on the walked view";
  ASSERT_TRUE(x.key("ctrl+F11"));
  ASSERT_TRUE(waitUntil([&] { return logSays("walk13: recording saved as " + videos + "/walk13-0001.mp4"); }, 60s))
      << readFile(log);
  EXPECT_FALSE(std::filesystem::exists(videos + "/walk13-0002.mp4"));

  ASSERT_TRUE(x.pressUntilEnded("Escape", program, 60s));
  EXPECT_EQ(program.wait(10s), 0) << readFile(log);

  const auto frames = decodeFrames(videos + "/walk13-0001.mp4");
  ASSERT_GE(frames.size(), 2u) << readFile(log);
  EXPECT_GE(match(frames.front(), before), 0.95) << "the first frame is the window at the first Ctrl+F11";
  // The window said where it records in a notice over the picture (white
  // text at its foot, where the ground is); the recording takes the page,
  // without it.
  int noticeInWindow = 0, noticeInVideo = 0;
  for (int y = 620; y < 720; ++y)
    for (int px = 0; px < 960; ++px) {
      const std::uint8_t* p = &before.rgba[(static_cast<std::size_t>(y) * 960 + px) * 4];
      noticeInWindow += p[0] == 255 && p[1] == 255 && p[2] == 255;
    }
  for (int y = 170; y < 200; ++y)
    for (int px = 0; px < 320; ++px) {
      const std::uint8_t* p = &frames.front()[(static_cast<std::size_t>(y) * 320 + px) * 3];
      noticeInVideo += p[0] >= 230 && p[1] >= 230 && p[2] >= 230;
    }
  EXPECT_GT(noticeInWindow, 0) << "no notice in the window";
  EXPECT_EQ(noticeInVideo, 0) << "the notice went into the recording";
  EXPECT_GE(match(frames.back(), after), 0.95) << "the last frame is the window at the second Ctrl+F11";
  EXPECT_LT(match(frames.front(), after), 0.8) << "the walk shows in the recording";
}

// A window recording whose program is killed (SIGKILL: no shutdown at all)
// is a file that plays to within a second of the kill, with nothing left
// beside it. The next run records a whole, plain file that ffmpeg reads
// without a word.
TEST_F(WindowRecording, AKilledRecordingPlaysToWithinASecondOfTheKill) {
  const std::string videos = tmp.file("videos"), wav = tmp.file("run.wav");
  const std::vector<std::string> env = windowEnvironment(x, tmp.file("home"), {"WALK13_VIDEO_DIR=" + videos});
  constexpr std::uintmax_t kSecond = 2 * 49716;   // of the WAV's samples
  // One run: Ctrl+F11, then `act` once the recording has started, with the
  // WAV's size (the run's sound so far) at that moment.
  const auto run = [&](const std::string& log, const std::string& file,
                       const std::function<void(ChildProcess&, std::uintmax_t, const std::string& id)>& act) {
    ChildProcess program({WALK13_LAUNCHER, "--data", data, "--no-sound", "--video-scale", "1", "--wav", wav}, env, log);
    const std::string id = x.findWindow(program.pid(), "walk13", 60s);
    ASSERT_FALSE(id.empty()) << readFile(log);
    ASSERT_TRUE(x.focus(id));
    ASSERT_TRUE(x.key("ctrl+F11"));
    ASSERT_TRUE(waitUntil([&] { return readFile(log).find("walk13: recording to " + file) != std::string::npos; }, 60s))
        << readFile(log);
    act(program, std::filesystem::file_size(wav), id);
  };

  const std::string first = videos + "/walk13-0001.mp4";
  double recorded = 0;   // seconds of sound from the recording's start to the kill
  run(tmp.file("killed.log"), first, [&](ChildProcess& program, std::uintmax_t atStart, const std::string&) {
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::file_size(wav) >= atStart + 3 * kSecond; }, 120s));
    program.signal(SIGKILL);
    EXPECT_EQ(program.wait(20s), 128 + SIGKILL);
    recorded = static_cast<double>(std::filesystem::file_size(wav) - atStart) / kSecond;
  });
  ASSERT_GE(recorded, 3.0);
  std::string probeError;
  double last = 0;
  for (const double t : videoFrameTimes(first, &probeError)) last = std::max(last, t);
  EXPECT_EQ(probeError, "");
  EXPECT_GE(last, recorded - 1.0) << "the recording's last frame, against " << recorded << " s recorded";
  std::printf("[ window   ] killed %.2f s into the recording: its last frame at %.2f s\n", recorded, last);
  std::fflush(stdout);   // not again by the processes started after
  EXPECT_EQ(ffmpegComplaints(first), "");
  const auto folder = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(videos)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  EXPECT_EQ(folder(), std::vector<std::string>{"walk13-0001.mp4"});

  const std::string second = videos + "/walk13-0002.mp4";
  const std::string log = tmp.file("next.log");
  run(log, second, [&](ChildProcess& program, std::uintmax_t atStart, const std::string&) {
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::file_size(wav) >= atStart + kSecond; }, 120s));
    ASSERT_TRUE(x.key("ctrl+F11"));
    ASSERT_TRUE(
        waitUntil([&] { return readFile(log).find("walk13: recording saved as " + second) != std::string::npos; }, 60s))
        << readFile(log);
    ASSERT_TRUE(x.pressUntilEnded("Escape", program, 60s));
    EXPECT_EQ(program.wait(10s), 0) << readFile(log);
  });
  EXPECT_EQ(folder(), (std::vector<std::string>{"walk13-0001.mp4", "walk13-0002.mp4"}));
  // The window's pages show on a grid of refreshes, whatever the host's
  // clock did: every frame is a whole number of 1/70 s after the one
  // before, so a player that takes the file for 70 frames a second (as
  // ffmpeg does) puts each frame on a tick of its own. (The first frame is
  // the page that showed when the recording began, from the recording's
  // first sample on, which can come up to a sample after its retrace.)
  EXPECT_EQ(ffmpegComplaints(second), "");
  std::vector<double> times = videoFrameTimes(second, &probeError);
  std::sort(times.begin(), times.end());
  ASSERT_GE(times.size(), 35u) << probeError;
  std::string offGrid;
  for (std::size_t i = 2; i < times.size(); ++i) {
    const double refreshes = (times[i] - times[i - 1]) * 70;
    if (refreshes < 0.99 || std::abs(refreshes - std::round(refreshes)) > 0.001)
      offGrid += " frame " + std::to_string(i) + ": " + std::to_string(refreshes);
  }
  EXPECT_EQ(offGrid, "") << "of " << times.size() << " frames, gaps (in refreshes) that are not whole";
  const std::vector<std::string> boxes = mp4Boxes(readFile(second));
  EXPECT_EQ(std::count(boxes.begin(), boxes.end(), "moof"), 0) << "a recording closed normally is a plain file";
}
