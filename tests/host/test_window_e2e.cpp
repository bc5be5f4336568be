// The window host end to end under a private Xvfb: the window's size, keys
// typed into it with xdotool, its pixels against the headless capture of
// the same keys, and Esc ending it with status 0. Every wait is for a
// condition (a byte in the streamed key recording, a picture on the
// screen), so a loaded machine only makes the test slower.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>

#include "formats/video_writer.h"
#include "host/key_script.h"
#include "host/session_host.h"
#include "support/test_support.h"
#include "support/video_frames.h"
#include "support/x_display.h"

using namespace testing_support;

namespace {

// The recording as far as it is written; a line being written counts as
// not there yet.
host::KeyScript recordingSoFar(const std::string& path) {
  host::KeyScript script;
  std::string text = readFile(path);
  text.erase(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
  if (!host::parseKeyScript(text, script).empty()) script.lines.clear();
  return script;
}

// How often the recording holds the byte `code` (with the grey keys'
// prefix E0 before it when `grey`).
int countKey(const host::KeyScript& script, std::uint8_t code, bool grey) {
  int n = 0;
  for (const auto& line : script.lines)
    for (std::size_t i = 0; i < line.bytes.size(); ++i)
      n += line.bytes[i] == code && grey == (i > 0 && line.bytes[i - 1] == 0xE0);
  return n;
}

// Share of a grid of page pixels whose colour shows at the pixel's centre
// in the 960 x 720 window picture; linear filtering may blend an edge, so a
// neighbour's colour also counts.
double windowMatch(const host::LoadedPng& capture, const host::LoadedPng& window) {
  if (!capture.indexed) return 0;
  return testing_support::windowShowsPage(
      window, [&capture](int x, int y) { return capture.palette[capture.indices[y * 320 + x]].data(); });
}

// The capture of flip `flip` of a headless replay of `script`, which ends
// with Esc after that flip.
host::LoadedPng replayCapture(const std::string& data, const std::string& script, std::uint64_t flip,
                              std::uint64_t frames, int& status, std::string& err) {
  TempDir captures;
  const auto run =
      runLauncher({"--headless", "--no-fm", "--data", data, "--keys", script, "--capture-at", std::to_string(flip),
                   "--capture-dir", captures.path().string(), "--frames", std::to_string(frames)});
  status = run.status;
  err = run.err;
  return loadCapture(captures.file(host::captureFileName(flip)));
}

}   // namespace

TEST(WindowHost, KeysMoveTheCameraAndTheWindowShowsTheHeadlessPicture) {
  if (const std::string why = windowTestMissing({"Xvfb", "xdotool", "import", "timeout"}); !why.empty())
    GTEST_SKIP() << why;
  const std::string data = binaryPath("data");
  TempDir tmp;
  XServer x;
  ASSERT_TRUE(x.up()) << x.startError();
  const std::string rec = tmp.file("recorded.txt"), log = tmp.file("walk13.log");
  const std::string shotsDir = (tmp.path() / "shots").string();
  ChildProcess program({WALK13_LAUNCHER, "--data", data, "--no-sound", "--record-keys", rec},
                       windowEnvironment(x, tmp.path().string(), {"WALK13_SCREENSHOT_DIR=" + shotsDir}), log);
  const std::string id = x.findWindow(program.pid(), "walk13", 60s);
  ASSERT_FALSE(id.empty()) << readFile(log);
  EXPECT_NE(x.shell("xdotool getwindowgeometry " + id).second.find("Geometry: 960x720"), std::string::npos);
  ASSERT_TRUE(x.focus(id));

  // Each key is typed once the one before has reached the program.
  struct Key {
    const char* name;
    std::uint8_t make;
    bool grey;
  };
  int walks = 0, turns = 0, pitches = 0;
  for (const Key& k : {Key{"Up", 0x48, true}, Key{"Up", 0x48, true}, Key{"Up", 0x48, true}, Key{"Right", 0x4D, true},
                       Key{"3", 0x04, false}}) {
    int& count = k.make == 0x48 ? walks : k.make == 0x4D ? turns : pitches;
    ++count;
    ASSERT_TRUE(x.key(k.name)) << k.name;
    const std::uint8_t release = k.make | 0x80;
    ASSERT_TRUE(waitUntil([&] { return countKey(recordingSoFar(rec), release, k.grey) >= count; }, 60s))
        << k.name << " never reached the program:\n"
        << readFile(rec) << readFile(log);
  }

  // Ctrl+F12 saves an indexed screenshot that records the 1:1.2 pixel shape.
  ASSERT_TRUE(x.key("ctrl+F12"));
  host::LoadedPng shotPng;
  std::string shotPath;
  ASSERT_TRUE(waitUntil(
      [&] {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(shotsDir, ec))
          if (e.path().extension() == ".png" && host::readPng(e.path().string(), shotPng).empty()) {
            shotPath = e.path().string();
            return true;
          }
        return false;
      },
      60s))
      << readFile(log);
  EXPECT_TRUE(shotPng.indexed);
  EXPECT_EQ(shotPng.width, 320);
  const std::string bytes = readFile(shotPath);
  const std::size_t phys = bytes.find("pHYs");
  ASSERT_NE(phys, std::string::npos);
  EXPECT_EQ(bytes.substr(phys + 4, 9), std::string("\0\0\0\x06\0\0\0\x05\0", 9));   // 6 across, 5 down, no unit

  // F1: the help page, taken in the frame after the line that brought it
  // and shown by that frame's flip.
  ASSERT_TRUE(x.key("F1"));
  host::KeyScript upToHelp;
  ASSERT_TRUE(waitUntil([&] { return countKey(upToHelp = recordingSoFar(rec), 0x3B, false) > 0; }, 60s))
      << readFile(log);
  while (countKey(host::KeyScript{{upToHelp.lines.back()}, {}}, 0x3B, false) == 0) upToHelp.lines.pop_back();
  const std::uint64_t helpFlip = upToHelp.lines.back().flip + 1;
  tmp.write("up-to-help.txt", host::formatKeyScript(upToHelp));
  int status = -1;
  std::string err;
  const host::LoadedPng capture = replayCapture(data, tmp.file("up-to-help.txt"), helpFlip, helpFlip, status, err);
  ASSERT_EQ(status, 0) << err;
  ASSERT_TRUE(capture.indexed);

  // The window comes to show the same picture, and keeps it while the help
  // page waits for a key.
  const std::string shot = tmp.file("window.png");
  double match = 0;
  waitUntil(
      [&] {
        host::LoadedPng window;
        if (!x.screenshot(id, shot) || !host::readPng(shot, window).empty()) return false;
        match = windowMatch(capture, window);
        return match >= 0.98;
      },
      60s, 100ms);
  EXPECT_GE(match, 0.98) << "of the samples match";

  // Esc leaves the help page, Esc again ends the program: Esc is pressed
  // until it has ended.
  ASSERT_TRUE(x.pressUntilEnded("Escape", program, 60s));
  EXPECT_EQ(program.wait(10s), 0) << readFile(log);

  // The whole recording holds the keys once each and replays to the same
  // help page.
  const host::KeyScript whole = recordingSoFar(rec);
  EXPECT_EQ(countKey(whole, 0x48, true), 3);
  EXPECT_EQ(countKey(whole, 0x4D, true), 1);
  const host::LoadedPng again = replayCapture(data, rec, helpFlip, helpFlip + 200, status, err);
  ASSERT_EQ(status, 0) << err;
  EXPECT_EQ(again.indices, capture.indices);
}

// A session in the window, recorded with its sound and picture, replays
// headless to the same: the help page waits more than a second for its
// key, the music pauses and goes on, the fire burns. The recording carries
// the machine time of every line and of every flip that showed off its
// period, so the replay's WAV is the window's byte for byte and its video
// has the same frames at the same times.
TEST(WindowHost, ARecordedSessionReplaysHeadlessWithItsSoundAndFrames) {
  if (const std::string why = windowTestMissing({"Xvfb", "xdotool", "ffmpeg"}); !why.empty()) GTEST_SKIP() << why;
  if (!host::VideoWriter::check("x.mkv").empty()) GTEST_SKIP() << host::VideoWriter::check("x.mkv");
  const std::string data = binaryPath("data");
  TempDir tmp;
  XServer x;
  ASSERT_TRUE(x.up()) << x.startError();
  const std::string rec = tmp.file("window.keys"), wav = tmp.file("window.wav"), video = tmp.file("window.mkv"),
                    log = tmp.file("walk13.log");
  ChildProcess program(
      {WALK13_LAUNCHER, "--data", data, "--no-config", "--record-keys", rec, "--wav", wav, "--video", video},
      windowEnvironment(x, tmp.path().string()), log);
  const std::string id = x.findWindow(program.pid(), "walk13", 60s);
  ASSERT_FALSE(id.empty()) << readFile(log);
  ASSERT_TRUE(x.focus(id));

  // Sound the window has made so far, in samples: the WAV grows as it plays.
  const auto samples = [&] {
    std::error_code ec;
    const auto size = std::filesystem::file_size(wav, ec);
    return ec || size < 44 ? 0 : static_cast<std::int64_t>((size - 44) / 2);
  };
  constexpr std::int64_t kSecond = 49716;
  struct Step {
    const char* key;
    std::uint8_t release;
    std::int64_t soundAfter;   // samples of sound to wait for once the key has reached the program
  };
  std::map<std::uint8_t, int> sent;
  for (const Step& step :
       {Step{"Up", 0xC8, kSecond / 4}, Step{"F1", 0xBB, kSecond * 3 / 2}, Step{"Escape", 0x81, kSecond / 4},
        Step{"p", 0x99, kSecond / 2}, Step{"p", 0x99, kSecond / 4}, Step{"f", 0xA1, kSecond}}) {
    const int count = ++sent[step.release];
    ASSERT_TRUE(x.key(step.key)) << step.key;
    ASSERT_TRUE(
        waitUntil([&] { return countKey(recordingSoFar(rec), step.release, step.release == 0xC8) >= count; }, 60s))
        << step.key << " never reached the program:\n"
        << readFile(rec) << readFile(log);
    const std::int64_t until = samples() + step.soundAfter;
    ASSERT_TRUE(waitUntil([&] { return samples() >= until; }, 60s)) << readFile(log);
  }
  ASSERT_TRUE(x.pressUntilEnded("Escape", program, 60s));
  ASSERT_EQ(program.wait(30s), 0) << readFile(log);

  // The help page waited: the Esc that left it went more than a second of
  // machine time after F1.
  const std::string recorded = readFile(rec);
  host::KeyScript script;
  ASSERT_EQ(host::parseKeyScript(recorded, script), "") << recorded;
  std::optional<std::int64_t> help, left;
  for (const host::KeyLine& line : script.lines) {
    if (!help && !line.bytes.empty() && line.bytes[0] == 0x3B) help = line.at;
    if (help && !left && !line.bytes.empty() && line.bytes[0] == 0x01) left = line.at;
  }
  ASSERT_TRUE(help && left) << recorded;
  EXPECT_GT(*left - *help, 1000000000) << recorded;

  const std::string replayWav = tmp.file("replay.wav"), replayVideo = tmp.file("replay.mkv");
  const auto replay =
      runLauncher({"--headless", "--data", data, "--keys", rec, "--wav", replayWav, "--video", replayVideo});
  ASSERT_EQ(replay.status, 0) << replay.err;
  EXPECT_EQ(replay.err.find("walk13:"), std::string::npos) << replay.err;
  const std::string windowSound = readFile(wav), replaySound = readFile(replayWav);
  EXPECT_GT(windowSound.size(), 44u + 4 * 2 * kSecond);
  EXPECT_TRUE(windowSound == replaySound)
      << "the WAVs differ: " << windowSound.size() << " and " << replaySound.size() << " bytes\n"
      << recorded;
  // Every frame with its time, picture for picture.
  const std::string windowFrames = videoFrameChecksums(video), replayFrames = videoFrameChecksums(replayVideo);
  EXPECT_GT(std::count(windowFrames.begin(), windowFrames.end(), '\n'), 100);
  EXPECT_TRUE(windowFrames == replayFrames) << "the videos' frames differ\n" << recorded;
  // The help page held one frame for over a second: ffmpeg reads both
  // files without a word all the same.
  EXPECT_EQ(ffmpegComplaints(video), "");
  EXPECT_EQ(ffmpegComplaints(replayVideo), "");
}

// At a slow speed each flip waits seconds of machine time, all of it heard
// on the loudspeaker: the window still flips on time, so --frames and Esc
// end it at the next flip, and a signal ends it through the shutdown at
// once rather than at the next flip.
TEST(WindowHost, ASlowSpeedWithSoundFlipsOnTimeAndEndsOnEscOrASignal) {
  if (const std::string why = windowTestMissing({"Xvfb", "xdotool"}); !why.empty()) GTEST_SKIP() << why;
  const std::string data = binaryPath("data");
  enum class End { Frames, Esc, Signal };
  struct Case {
    const char* speed;
    End end;
    int signal;
    int status;
  };
  for (const Case& c :
       {Case{"0.2", End::Frames, 0, 0}, Case{"0.2", End::Esc, 0, 0}, Case{"0.01", End::Signal, SIGTERM, 128 + SIGTERM},
        Case{"0.01", End::Signal, SIGINT, 128 + SIGINT}}) {
    SCOPED_TRACE(std::string("--speed ") + c.speed);
    TempDir tmp;
    XServer x;
    ASSERT_TRUE(x.up()) << x.startError();
    const std::string log = tmp.file("walk13.log");
    std::vector<std::string> argv{WALK13_LAUNCHER, "--data", data, "--no-config", "--speed", c.speed};
    if (c.end == End::Frames) argv.insert(argv.end(), {"--frames", "1"});
    ChildProcess program(argv, windowEnvironment(x, tmp.path().string()), log);
    const std::string id = x.findWindow(program.pid(), "walk13", 60s);
    ASSERT_FALSE(id.empty()) << readFile(log);
    if (c.end == End::Esc) {
      ASSERT_TRUE(x.focus(id));
      ASSERT_TRUE(x.pressUntilEnded("Escape", program, 60s)) << readFile(log);
    }
    if (c.end == End::Signal) {
      // The program's first line: it runs, with the run's signal handlers
      // in place, and its first flip is 100 s of machine time away.
      ASSERT_TRUE(waitUntil([&] { return readFile(log).find("Adlib Driver Installed!") != std::string::npos; }, 60s))
          << readFile(log);
      program.signal(c.signal);
    }
    // A flip comes every 5 s at 0.2; a signal ends the run long before the next flip.
    EXPECT_EQ(program.wait(c.end == End::Signal ? 30s : 60s), c.status) << readFile(log);
  }
}

TEST(Install, PutsTheLauncherToolsAndDataWhereTheLauncherFindsThem) {
  TempDir prefix, captures;
  const auto install =
      runProgram("/usr/bin/env", {"cmake", "--install", WALK13_BINARY_DIR, "--prefix", prefix.path().string()});
  ASSERT_EQ(install.status, 0) << install.err;
  for (const char* file :
       {"games/walk13", "games/walk13-data", "games/walk13-opl", "libexec/walk13/walk13-window", "share/walk13/d.pal",
        "share/applications/walk13.desktop", "share/metainfo/org.walk13.walk13.metainfo.xml",
        "share/icons/hicolor/32x32/apps/walk13.png", "share/icons/hicolor/128x128/apps/walk13.png",
        "share/man/man6/walk13.6.gz", "share/man/man1/walk13-data.1.gz", "share/man/man1/walk13-opl.1.gz",
        "share/doc/walk13/copyright", "share/doc/walk13/changelog.gz"})
    EXPECT_TRUE(std::filesystem::exists(prefix.path() / file)) << file;
  // A run with a window is the window program's, found beside the installed
  // launcher: without a display it is that program that says so.
  const auto windowed = runProgram("/usr/bin/env", {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "SDL_VIDEODRIVER",
                                                    (prefix.path() / "games/walk13").string(), "--frames", "1"});
  EXPECT_EQ(windowed.status, 2);
  EXPECT_NE(windowed.err.find("walk13: no display: use --headless"), std::string::npos) << windowed.err;
  // Without --data the installed launcher takes the installed data: the
  // palette is the generated one, not the VGA's default.
  const auto run = runProgram(
      (prefix.path() / "games/walk13").string(),
      {"--headless", "--no-fm", "--frames", "1", "--capture-at", "1", "--capture-dir", captures.path().string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const host::LoadedPng png = loadCapture(captures.file("frame-000001.png"));
  const std::string pal = readFile(prefix.file("share/walk13/d.pal"));
  ASSERT_EQ(pal.size(), 768u);
  for (int n = 0; n < 256; ++n) ASSERT_EQ(png.palette[n][0], host::dacTo8(static_cast<std::uint8_t>(pal[n * 3]))) << n;
}
