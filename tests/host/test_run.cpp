// The run path every host shares, through the real launcher: the exit
// status of each way a run can end (headless and in a window under Xvfb),
// headless runs that always end, and outputs that are whole, or reported
// and never passed off as a success.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>

#include "formats/dro.h"
#include "formats/sha256.h"
#include "formats/vgm.h"
#include "formats/video_writer.h"
#include "host/key_script.h"
#include "host/session_host.h"
#include "platform/far_heap.h"
#include "support/test_support.h"
#include "support/video_frames.h"
#include "support/x_display.h"

using namespace testing_support;

namespace {

struct Outcome {
  int status = -1;
  std::string log;   // standard output and error
};

enum class Via { Headless, Window };

// Runs the launcher headless or in a window on `x`; `during` may act on the
// running process. A run that does not end within two minutes is killed
// (status -1).
Outcome launch(Via via, const XServer* x, std::vector<std::string> args,
               const std::function<void(ChildProcess&)>& during = {}) {
  TempDir logDir;
  args.insert(args.begin(), WALK13_LAUNCHER);
  if (via == Via::Headless) args.insert(args.begin() + 1, "--headless");
  ChildProcess child(args, via == Via::Window ? windowEnvironment(*x, logDir.file("home")) : std::vector<std::string>{},
                     logDir.file("log"));
  if (during) during(child);
  Outcome outcome;
  outcome.status = child.wait(120s);
  outcome.log = readFile(logDir.file("log"));
  return outcome;
}

bool fileHolds(const std::string& path, std::uintmax_t bytes) {
  std::error_code ec;
  return std::filesystem::file_size(path, ec) >= bytes && !ec;
}

std::uint32_t u32At(const std::string& b, std::size_t at) {
  if (b.size() < at + 4) return 0;
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8 |
                                    static_cast<std::uint8_t>(b[at + 2]) << 16 |
                                    static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 3])) << 24);
}

std::string data() { return binaryPath("data"); }
const std::uint32_t kPages = 2 * pc::FarHeap::cost(64000);

// Every way a run ends, with its status, through one host.
void exitStatusTable(Via via, const XServer* x) {
  TempDir tmp;
  tmp.write("keys.txt", "2 48 C8\n");
  std::filesystem::create_directory(tmp.path() / "full");
  std::filesystem::create_symlink("/dev/full", tmp.path() / "full" / host::captureFileName(2));
  const std::string caps = (tmp.path() / "caps").string();
  const std::string d = data();
  const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* says;   // a piece of the one line on standard error, if any
    bool interrupt = false;
  } cases[] = {
      {"Esc", {"--data", d, "--frames", "3"}, 0, nullptr},
      {"free-memory message", {"--data", d, "--frames", "3", "--memory", std::to_string(kPages + 339999)}, 3, nullptr},
      {"allocation failure",
       {"--data", d, "--frames", "3", "--memory", std::to_string(kPages - 1)},
       1,
       "Memory Allocation Failed"},
      {"bad option", {"--data", d, "--frames", "x"}, 2, "walk13: --frames needs"},
      {"capture failure",
       {"--data", d, "--frames", "3", "--capture-at", "1,2", "--capture-dir", tmp.file("full")},
       2,
       "walk13: cannot write capture "},
      {"WAV failure",
       {"--data", d, "--frames", "3", "--wav", "/dev/full"},
       2,
       "walk13: cannot write WAV file /dev/full: No space left on device"},
      {"DRO failure",
       {"--data", d, "--frames", "3", "--dro", "/dev/full"},
       2,
       "walk13: cannot write DRO capture /dev/full: No space left on device"},
      {"VGM failure",
       {"--data", d, "--frames", "3", "--vgm", "/dev/full"},
       2,
       "walk13: cannot write VGM capture /dev/full: No space left on device"},
      {"capture past the end",
       {"--data", d, "--frames", "3", "--capture-at", "1,3,50,75", "--capture-dir", caps},
       2,
       "walk13: no captures of flips 50,75: the run ended after flip 3"},
      {"MIDI capture failure",
       {"--data", d, "--frames", "3", "--music", "mpu", "--midi", "/dev/full"},
       2,
       "walk13: cannot write MIDI capture /dev/full: No space left on device"},
      {"recording failure",
       {"--data", d, "--frames", "3", "--keys", tmp.file("keys.txt"), "--record-keys", "/dev/full"},
       2,
       "walk13: cannot write key recording /dev/full: No space left on device"},
      {"SIGTERM",
       {"--data", d, "--frames", "100000000", "--capture-at", "2", "--capture-dir", caps},
       128 + SIGTERM,
       nullptr,
       true},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(caps);
    const Outcome r = launch(via, x, c.args, [&](ChildProcess& child) {
      if (!c.interrupt) return;
      // Once the run is under way, the process is asked to stop.
      waitUntil([&] { return fileHolds(caps + "/" + host::captureFileName(2), 1); }, 60s);
      child.signal(SIGTERM);
    });
    EXPECT_EQ(r.status, c.status) << c.name << ":\n" << r.log;
    if (c.says != nullptr) {
      EXPECT_NE(r.log.find(c.says), std::string::npos) << c.name << ":\n" << r.log;
      EXPECT_EQ(r.log.find("libpng"), std::string::npos) << r.log;
    }
  }
  // The capture that could not be written is the only one missing, and
  // nothing half-written is left beside it.
  EXPECT_EQ(std::filesystem::read_symlink(tmp.path() / "full" / host::captureFileName(2)), "/dev/full");
  EXPECT_TRUE(fileHolds(tmp.path() / "full" / host::captureFileName(1), 100));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.path() / "full"), {}), 2);
}

}   // namespace

TEST(RunPath, ExitStatusOfEveryEndHeadless) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  exitStatusTable(Via::Headless, nullptr);
}

TEST(WindowRunPath, ExitStatusOfEveryEndInAWindow) {
  if (!haveTools({"Xvfb", "timeout"})) GTEST_SKIP() << "needs Xvfb";
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  XServer x;
  ASSERT_TRUE(x.up()) << x.startError();
  exitStatusTable(Via::Window, &x);
}

TEST(WindowRunPath, WithoutADisplayTheLauncherSaysSoAndStops) {
  TempDir tmp;
  ChildProcess child({WALK13_LAUNCHER, "--data", data()}, {"-DISPLAY", "-WAYLAND_DISPLAY", "-SDL_VIDEODRIVER"},
                     tmp.file("log"));
  EXPECT_EQ(child.wait(60s), 2);
  const std::string log = readFile(tmp.file("log"));
  EXPECT_EQ(log, "walk13: no display: use --headless (with --frames N or --keys FILE) to run without a window\n");
}

// Headless runs end by themselves: a wait for a key with no script line
// left gets Esc, and with --keys alone the end of the script does too.
TEST(RunPath, HeadlessRunsEndWhenTheScriptCannotAnswerAWait) {
  TempDir tmp;
  const struct {
    const char* name;
    const char* script;
    std::vector<std::string> args;
    std::uint64_t lastFlip;   // the last flip captured
    const char* lastRecorded;
  } cases[] = {
      // the help page waits for a key after the script's last line
      {"help at the end", "10 3B BB\n", {"--frames", "100"}, 100, "100 01 81\n"},
      {"flips out of order", "50 48 C8\n10 3B BB\n", {"--frames", "80"}, 80, "80 01 81\n"},
      // no --frames: Esc at the flip after the last line
      {"script alone", "5 48 C8\n", {}, 6, "6 01 81\n"},
      {"script alone, help last", "5 3B BB\n", {}, 7, "7 01 81\n7 01 81\n"},
  };
  for (const auto& c : cases) {
    tmp.write("keys.txt", c.script);
    const std::string caps = (tmp.path() / "caps").string();
    std::filesystem::remove_all(caps);
    std::vector<std::string> args{"--no-fm",
                                  "--data",
                                  data(),
                                  "--keys",
                                  tmp.file("keys.txt"),
                                  "--record-keys",
                                  tmp.file("rec.txt"),
                                  "--capture-at",
                                  std::to_string(c.lastFlip) + "," + std::to_string(c.lastFlip + 1),
                                  "--capture-dir",
                                  caps};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome r = launch(Via::Headless, nullptr, args);
    // The capture of the flip after the last is asked for and never made.
    EXPECT_EQ(r.status, 2) << c.name << ":\n" << r.log;
    EXPECT_NE(r.log.find("no capture of flip " + std::to_string(c.lastFlip + 1) + ": the run ended after flip " +
                         std::to_string(c.lastFlip) + "\n"),
              std::string::npos)
        << c.name << ":\n"
        << r.log;
    EXPECT_TRUE(fileHolds(caps + "/" + host::captureFileName(c.lastFlip), 100)) << c.name;
    EXPECT_FALSE(fileHolds(caps + "/" + host::captureFileName(c.lastFlip + 1), 1)) << c.name;
    // The recording of a headless run replays it: the script's lines, then
    // the Esc presses that ended it.
    const std::string rec = keyLinesWithoutTimes(readFile(tmp.file("rec.txt")));
    const std::string last = c.lastRecorded;
    EXPECT_EQ(rec.substr(rec.size() - std::min(rec.size(), last.size())), last) << c.name << ":\n" << rec;
  }
}

// A key recording that cannot be written (here a file-size limit, as a
// full disk would) ends the run with status 2, and the file holds only the
// whole lines written before the failure, so it replays up to there.
TEST(RunPath, AKeyRecordingThatFailsHoldsWholeLinesAndReplays) {
  TempDir tmp;
  std::string script;
  for (int flip = 1; flip <= 300; ++flip) script += std::to_string(flip) + " 48 C8\n";
  tmp.write("keys.txt", script);
  const std::string rec = tmp.file("rec.txt");
  // Writes past 1536 bytes fail with EFBIG (SIGXFSZ ignored), cutting a
  // line; the run's option lines take about 900 of them.
  const auto r =
      runProgram("/bin/sh", {"-c", "ulimit -f 3 && trap '' XFSZ && exec \"$0\" \"$@\"", WALK13_LAUNCHER, "--headless",
                             "--no-fm", "--data", data(), "--keys", tmp.file("keys.txt"), "--record-keys", rec});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("walk13: cannot write key recording " + rec + ": File too large"), std::string::npos) << r.err;
  const std::string recorded = readFile(rec);
  ASSERT_FALSE(recorded.empty());
  EXPECT_LE(recorded.size(), 1536u);
  EXPECT_EQ(recorded.back(), '\n');
  const std::string lines = keyLinesWithoutTimes(recorded);
  ASSERT_FALSE(lines.empty()) << recorded;
  EXPECT_EQ(lines, script.substr(0, lines.size()));
  const auto replay = runLauncher({"--headless", "--no-fm", "--data", data(), "--keys", rec});
  EXPECT_EQ(replay.status, 0) << replay.err;
}

// A key script may come from a pipe (process substitution), and may start
// with the byte-order mark an editor wrote.
TEST(RunPath, KeyScriptsFromPipesAndWithAByteOrderMark) {
  TempDir tmp;
  const std::string fifo = tmp.file("keys.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ChildProcess writer({"sh", "-c", "printf '\\357\\273\\2773 01 81\\n' > " + fifo}, {}, tmp.file("writer.log"));
  const Outcome r =
      launch(Via::Headless, nullptr,
             {"--no-fm", "--data", data(), "--keys", fifo, "--capture-at", "3,4", "--capture-dir", tmp.file("caps")});
  EXPECT_EQ(r.status, 2) << r.log;   // flip 4, after the Esc, is never reached
  EXPECT_NE(r.log.find("no capture of flip 4"), std::string::npos) << r.log;
  EXPECT_EQ(writer.wait(10s), 0);
  EXPECT_TRUE(fileHolds(tmp.file("caps") + "/" + host::captureFileName(3), 100));
  EXPECT_FALSE(fileHolds(tmp.file("caps") + "/" + host::captureFileName(4), 1));
}

// SIGTERM and SIGINT end the run through the program's shutdown: the WAV
// and the DRO are whole, and walk13-opl renders the DRO. SIGKILL gives no such chance,
// yet the headers count what was written up to the last second, and the
// key recording holds every line delivered.
TEST(RunPath, InterruptedRunsLeaveFilesThatPlay) {
  for (const int sig : {SIGTERM, SIGINT, SIGKILL}) {
    TempDir tmp;
    tmp.write("keys.txt", "2 48 C8\n3 4D CD\n");
    const std::string wav = tmp.file("run.wav"), dro = tmp.file("run.dro"), rec = tmp.file("rec.txt"),
                      vgm = tmp.file("run.vgm");
    const Outcome r = launch(Via::Headless, nullptr,
                             {"--data", data(), "--frames", "100000000", "--keys", tmp.file("keys.txt"), "--wav", wav,
                              "--dro", dro, "--vgm", vgm, "--record-keys", rec},
                             [&](ChildProcess& child) {
                               // Three seconds of sound and then some.
                               waitUntil([&] { return fileHolds(wav, 44 + 2 * 49716 * 3 + 100000); }, 60s, 1ms);
                               child.signal(sig);
                             });
    EXPECT_EQ(r.status, 128 + sig) << r.log;
    const std::string w = readFile(wav);
    ASSERT_GT(w.size(), 44u);
    const std::uint32_t dataBytes = u32At(w, 40);
    EXPECT_EQ(u32At(w, 4), dataBytes + 36);
    EXPECT_LE(dataBytes, w.size() - 44);
    if (sig != SIGKILL) {
      EXPECT_EQ(dataBytes, w.size() - 44);
    } else {
      EXPECT_GE(dataBytes, 2u * 49716 * 2);   // at least the seconds before the last whole one
    }
    host::DroCapture capture;
    ASSERT_EQ(host::readDro(dro, capture), "") << sig;
    EXPECT_GT(capture.writes.size(), 10u);
    EXPECT_GE(capture.lengthMs, sig != SIGKILL ? 3000u : 2000u);
    const auto rendered = runProgram(binaryPath("walk13-opl"), {dro, tmp.file("dro.wav")});
    EXPECT_EQ(rendered.status, 0) << rendered.err;
    EXPECT_TRUE(fileHolds(tmp.file("dro.wav"), 44 + 2 * 49716 * 2));
    EXPECT_EQ(keyLinesWithoutTimes(readFile(rec)).rfind("2 48 C8\n3 4D CD\n", 0), 0u) << readFile(rec);
    // The VGM plays to within a second of the sound written when the run
    // ended, and renders back to the WAV's very samples up to its end.
    host::VgmCapture song;
    ASSERT_EQ(host::readVgm(vgm, song), "") << sig;
    const double wavSeconds = (w.size() - 44) / 2 / 49716.0;
    EXPECT_GE(song.end().position / 44100.0, wavSeconds - 1.0) << sig;
    const auto vgmRendered = runProgram(binaryPath("walk13-opl"), {vgm, tmp.file("vgm.wav")});
    ASSERT_EQ(vgmRendered.status, 0) << vgmRendered.err;
    const std::string v = readFile(tmp.file("vgm.wav"));
    ASSERT_GT(v.size(), 44u + 2 * 49716);
    EXPECT_EQ(v.substr(44), w.substr(44, v.size() - 44)) << sig;
    // Nothing is left beside the outputs: no temporary file.
    for (const auto& e : std::filesystem::directory_iterator(tmp.path()))
      EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
  }
}

// With the music paused the card is not written to, yet the time goes on:
// a run killed a few seconds into the silence leaves a WAV, a DRO and a
// VGM that each play to within a second of then.
TEST(RunPath, AKilledRunWithTheMusicPausedLeavesFilesUpToThen) {
  TempDir tmp;
  tmp.write("keys.txt", "2 19 99\n");   // P: the music pauses
  const std::string wav = tmp.file("run.wav"), dro = tmp.file("run.dro"), vgm = tmp.file("run.vgm");
  const Outcome r = launch(Via::Headless, nullptr,
                           {"--data", data(), "--frames", "100000000", "--keys", tmp.file("keys.txt"), "--wav", wav,
                            "--dro", dro, "--vgm", vgm},
                           [&](ChildProcess& child) {
                             EXPECT_TRUE(waitUntil([&] { return fileHolds(wav, 44 + 2 * 49716 * 4); }, 60s, 1ms))
                                 << "the WAV stopped growing in the silence";
                             child.signal(SIGKILL);
                           });
  EXPECT_EQ(r.status, 128 + SIGKILL) << r.log;
  const double wavSeconds = (std::filesystem::file_size(wav) - 44) / 2 / 49716.0;
  ASSERT_GE(wavSeconds, 4.0);
  EXPECT_GE(u32At(readFile(wav), 40) / 2 / 49716.0, wavSeconds - 1.0);
  host::DroCapture capture;
  ASSERT_EQ(host::readDro(dro, capture), "");
  EXPECT_GE(capture.lengthMs / 1000.0, wavSeconds - 1.0);
  host::VgmCapture song;
  ASSERT_EQ(host::readVgm(vgm, song), "");
  EXPECT_GE(song.end().position / 44100.0, wavSeconds - 1.0);
}

// A killed recording plays to within a second of the sound written by then;
// the next run of that name leaves no temporary file, and an MP4 closed
// normally is a plain one with the index of its streams ahead of the data.
TEST(RunPath, AKilledVideoPlaysToWithinASecondOfTheKill) {
  if (!haveTools({"ffmpeg", "ffprobe"})) GTEST_SKIP() << "needs ffmpeg and ffprobe";
  for (const char* name : {"run.mkv", "run.mp4"}) {
    TempDir tmp;
    const std::string wav = tmp.file("run.wav"), video = tmp.file(name);
    const Outcome r =
        launch(Via::Headless, nullptr, {"--data", data(), "--frames", "100000000", "--wav", wav, "--video", video},
               [&](ChildProcess& child) {
                 waitUntil([&] { return fileHolds(wav, 44 + 2 * 49716 * 3 + 100000); }, 120s, 1ms);
                 child.signal(SIGKILL);
               });
    EXPECT_EQ(r.status, 128 + SIGKILL) << r.log;
    const double wavSeconds = (std::filesystem::file_size(wav) - 44) / 2 / 49716.0;
    std::string probeError;
    const std::vector<double> times = videoFrameTimes(video, &probeError);
    EXPECT_EQ(probeError, "") << name;
    double last = 0;
    for (const double t : times) last = std::max(last, t);
    EXPECT_GE(last, wavSeconds - 1.0) << name;
    EXPECT_EQ(ffmpegComplaints(video), "") << name;

    const Outcome next =
        launch(Via::Headless, nullptr, {"--data", data(), "--no-fm", "--frames", "140", "--video", video});
    EXPECT_EQ(next.status, 0) << next.log;
    for (const auto& e : std::filesystem::directory_iterator(tmp.path()))
      EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
    if (std::string(name) == "run.mp4") {
      // The killed file was in fragments; the whole one is plain.
      const std::vector<std::string> boxes = mp4Boxes(readFile(video));
      const auto at = [&](const char* box) { return std::find(boxes.begin(), boxes.end(), box) - boxes.begin(); };
      EXPECT_LT(at("moov"), at("mdat"));
      EXPECT_EQ(at("moof"), static_cast<std::ptrdiff_t>(boxes.size()));
    }
    const auto again =
        runProgram("/usr/bin/ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                        "stream=nb_read_frames", "-of", "csv=p=0", video});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "140\n") << name;
    EXPECT_EQ(ffmpegComplaints(video), "") << name;
  }
}

// A window run whose X server goes away ends without the program's
// shutdown, yet its WAV and DRO headers count what was written up to the
// last second.
TEST(WindowRunPath, ALostDisplayLeavesFilesThatPlay) {
  if (!haveTools({"Xvfb", "timeout"})) GTEST_SKIP() << "needs Xvfb";
  TempDir tmp;
  const std::string wav = tmp.file("run.wav"), dro = tmp.file("run.dro");
  auto x = std::make_unique<XServer>();
  ASSERT_TRUE(x->up()) << x->startError();
  ChildProcess child({WALK13_LAUNCHER, "--data", data(), "--no-sound", "--wav", wav, "--dro", dro},
                     windowEnvironment(*x, tmp.file("home")), tmp.file("log"));
  ASSERT_TRUE(waitUntil([&] { return fileHolds(wav, 44 + 2 * 49716 * 2 + 20000); }, 120s)) << readFile(tmp.file("log"));
  x.reset();   // the X server goes
  EXPECT_NE(child.wait(60s), -1);
  const std::string w = readFile(wav);
  EXPECT_GE(u32At(w, 40), 2u * 49716);
  EXPECT_LE(u32At(w, 40), w.size() - 44);
  host::DroCapture capture;
  ASSERT_EQ(host::readDro(dro, capture), "");
  EXPECT_GE(capture.lengthMs, 1000u);
}

// A capture that cannot be written whole leaves nothing behind: no empty or
// half-written PNG, no temporary file (here the file size limit stops it).
TEST(RunPath, ACaptureThatFailsLeavesNoFile) {
  TempDir tmp;
  const std::string caps = tmp.file("caps");
  const auto r = runProgram(
      "/bin/sh", {"-c", "trap '' XFSZ; ulimit -f 2; exec \"$0\" \"$@\"", WALK13_LAUNCHER, "--headless", "--no-fm",
                  "--data", data(), "--frames", "2", "--capture-at", "1,2", "--capture-dir", caps});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "walk13: cannot write capture " + caps +
                       "/frame-000001.png: File too large\n"
                       "walk13: cannot write capture " +
                       caps + "/frame-000002.png: File too large\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(caps), {}), 0);
}

// The launcher notes in one line which data files it did not find.
TEST(RunPath, MissingDataFilesAreNamedInOneLine) {
  TempDir folder;
  for (const auto& e : std::filesystem::directory_iterator(data()))
    if (e.path().filename() != "d.mid" && e.path().filename() != "help.doc")
      std::filesystem::copy(e.path(), folder.path() / e.path().filename());
  std::filesystem::create_directory(folder.path() / "help.doc");   // not a regular file: missing
  const auto r = runLauncher({"--headless", "--no-fm", "--data", folder.path().string(), "--frames", "2"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "walk13: data folder " + folder.path().string() +
                       " lacks d.mid, help.doc (the program goes on without them)\n");
  const auto whole = runLauncher({"--headless", "--no-fm", "--data", data(), "--frames", "2"});
  EXPECT_EQ(whole.err, "");
}

// "-" is standard output for any one output, and the program's console text
// then goes to standard error, so a pipe carries the file alone.
TEST(RunPath, StandardOutputCarriesOneOutputWhole) {
  TempDir tmp;
  tmp.write("keys.txt", "5 48 C8\n");
  const struct {
    std::vector<std::string> args;
    const char* starts;   // the first bytes of the file in the pipe
  } cases[] = {
      {{"--wav", "-"}, "RIFF"},
      {{"--wav", "/dev/stdout"}, "RIFF"},
      {{"--dro", "-"}, "DBRAWOPL"},
      {{"--vgm", "-"}, "Vgm "},
      {{"--music", "mpu", "--midi", "-"}, "MThd"},
      {{"--keys", tmp.file("keys.txt"), "--record-keys", "-"}, "--music fm\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{
        "-c", "\"$0\" \"$@\" | cat > " + tmp.file("piped"), WALK13_LAUNCHER, "--headless", "--data", data(), "--frames",
        "70"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = runProgram("/bin/sh", args);
    ASSERT_EQ(r.status, 0) << c.args[1] << ": " << r.err;
    const std::string piped = readFile(tmp.file("piped"));
    EXPECT_EQ(piped.substr(0, std::strlen(c.starts)), c.starts) << c.args.back();
    EXPECT_NE(r.err.find("Adlib Driver Installed!"), std::string::npos) << c.args.back() << ": " << r.err;
  }
  // sox reads the WAV from the pipe as it comes.
  const auto sox = runProgram("/bin/sh", {"-c", "\"$0\" \"$@\" | sox -t wav - -n stat", WALK13_LAUNCHER, "--headless",
                                          "--data", data(), "--frames", "70", "--wav", "-"});
  EXPECT_EQ(sox.status, 0) << sox.err;
  EXPECT_NE(sox.err.find("Length (seconds):      1.0"), std::string::npos) << sox.err;
  // A failure names the output as standard output, with the system's reason.
  if (std::filesystem::exists("/dev/full")) {
    for (const auto& [args, kind] : {std::pair{std::vector<std::string>{"--wav", "-"}, "WAV file"},
                                     std::pair{std::vector<std::string>{"--dro", "-"}, "DRO capture"},
                                     std::pair{std::vector<std::string>{"--vgm", "-"}, "VGM capture"},
                                     std::pair{std::vector<std::string>{"--record-keys", "-"}, "key recording"}}) {
      std::vector<std::string> all{"-c",
                                   "exec \"$0\" \"$@\" > /dev/full",
                                   WALK13_LAUNCHER,
                                   "--headless",
                                   "--data",
                                   data(),
                                   "--frames",
                                   "70",
                                   "--keys",
                                   tmp.file("keys.txt")};
      all.insert(all.end(), args.begin(), args.end());
      const auto r = runProgram("/bin/sh", all);
      EXPECT_EQ(r.status, 2) << kind;
      EXPECT_NE(r.err.find(std::string("walk13: cannot write ") + kind + " standard output: No space left on device\n"),
                std::string::npos)
          << r.err;
    }
  }
  // One output at most, and never a video.
  for (const auto& [args, says] :
       {std::pair{std::vector<std::string>{"--wav", "-", "--dro", "-"},
                  "walk13: --wav and --dro both name standard output (-), which takes one output\n"},
        std::pair{std::vector<std::string>{"--video", "-"},
                  "walk13: --video needs a file name ending in .mkv or .mp4, not standard output\n"}}) {
    std::vector<std::string> all{"--headless", "--data", data(), "--frames", "2"};
    all.insert(all.end(), args.begin(), args.end());
    const auto r = runLauncher(all);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, says);
  }
}

// A line with a machine time goes at that time: a wait for a key answered
// two and a half seconds in lasts until then, the music playing on, and
// every flip after it comes that much later. The frames are those of the
// script without times; the run's own recording holds the same lines and
// times and replays to the very same sound.
TEST(RunPath, ATimedScriptKeepsItsWaitsAndReplaysToTheSameSound) {
  TempDir tmp;
  // F1 after flip 10; the help page's wait answered at 2.5 s; P pauses the
  // music after flip 50; Esc after flip 80.
  tmp.write("timed.txt", "--music fm\n10 3B BB\n12 @2.5 01 81\n50 19 99\n80 01 81\n");
  tmp.write("plain.txt", "10 3B BB\n12 01 81\n50 19 99\n80 01 81\n");
  struct Run {
    const char* keys;
    const char* wav;
    const char* rec;
    const char* caps;
  };
  const Run timed{"timed.txt", "timed.wav", "timed-rec.txt", "timed-caps"},
      plain{"plain.txt", "plain.wav", "plain-rec.txt", "plain-caps"},
      again{"timed-rec.txt", "again.wav", "again-rec.txt", "again-caps"};
  for (const Run& run : {timed, plain, again}) {
    const auto r = runLauncher({"--headless", "--data", data(), "--keys", tmp.file(run.keys), "--wav",
                                tmp.file(run.wav), "--record-keys", tmp.file(run.rec), "--capture-at", "11,40,80",
                                "--capture-dir", tmp.file(run.caps)});
    ASSERT_EQ(r.status, 0) << run.keys << ": " << r.err;
    EXPECT_EQ(r.err.find("walk13:"), std::string::npos) << run.keys << ": " << r.err;
  }
  const auto seconds = [&](const char* wav) { return (readFile(tmp.file(wav)).size() - 44) / 2 / 49716.0; };
  EXPECT_LT(seconds(plain.wav), 1.5);
  EXPECT_GT(seconds(timed.wav), 2.5 + 68 / 70.0);   // the wait, then the flips to 80 at 70 a second
  EXPECT_EQ(readFile(tmp.file(again.wav)), readFile(tmp.file(timed.wav)));
  EXPECT_EQ(readFile(tmp.file(again.rec)), readFile(tmp.file(timed.rec)));
  EXPECT_NE(readFile(tmp.file(timed.rec)).find("\n12 @2.500000000 01 81\n"), std::string::npos)
      << readFile(tmp.file(timed.rec));
  for (std::uint64_t flip : {11, 40, 80})
    EXPECT_EQ(readBytes(tmp.file(std::string(timed.caps) + "/" + host::captureFileName(flip))),
              readBytes(tmp.file(std::string(plain.caps) + "/" + host::captureFileName(flip))))
        << "flip " << flip;
}

// A headless run's own recording replays it to the same video, frame for
// frame and stamp for stamp: keys after a flip may go a little after its
// retrace (an interrupt taken on the way), and the replay shows the page at
// the retrace all the same.
TEST(RunPath, AHeadlessRecordingReplaysToTheSameVideoFrames) {
  if (!haveTools({"ffmpeg"})) GTEST_SKIP() << "needs ffmpeg";
  if (!host::VideoWriter::check("x.mkv").empty()) GTEST_SKIP() << host::VideoWriter::check("x.mkv");
  TempDir tmp;
  std::string script;
  for (int flip = 2; flip <= 400; flip += 2) script += std::to_string(flip) + " 4D CD\n";   // turning
  tmp.write("keys.txt", script);
  const auto record = [&](const std::string& keys, const std::string& name) {
    const auto r = runLauncher({"--headless", "--data", data(), "--keys", keys, "--record-keys",
                                tmp.file(name + ".keys"), "--video", tmp.file(name + ".mkv")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("walk13:"), std::string::npos) << r.err;
    return videoFrameChecksums(tmp.file(name + ".mkv"));
  };
  const std::string first = record(tmp.file("keys.txt"), "first");
  const std::string again = record(tmp.file("first.keys"), "again");
  EXPECT_GT(std::count(first.begin(), first.end(), '\n'), 400);
  EXPECT_TRUE(first == again) << "the videos' frames differ";
  EXPECT_EQ(readFile(tmp.file("again.keys")), readFile(tmp.file("first.keys")));
}

// A script that names the options of its run is replayed by the options
// given: where they differ one line says what the recording had, and so
// does a line whose time had passed when the replay came to it.
TEST(RunPath, AReplayUnlikeItsRecordingSaysHow) {
  TempDir tmp;
  struct Case {
    const char* script;
    std::vector<std::string> args;
    const char* said;   // "" for nothing
  } cases[] = {
      {"--music fm\n5 01 81\n", {}, ""},
      {"5 01 81\n", {"--no-fm", "--frame-ms", "20"}, ""},   // a script that names no run
      {"--music mpu\n5 01 81\n", {}, "was recorded with --music mpu (this run: --music fm), so the replay may"},
      {"--music fm\n5 01 81\n", {"--no-fm"}, "was recorded with the FM card (this run: --no-fm)"},
      {"--music fm\n--no-fm\n--memory 400000\n5 01 81\n",
       {},
       "was recorded with --no-fm --memory 400000 (this run: the FM card the usual memory)"},
      {"--music fm\n--frame-ms 20\n5 01 81\n", {}, "was recorded with --frame-ms 20 (this run: --frame-ms 14.285714)"},
      {"--music fm\n--frame-ms 20\n5 01 81\n", {"--frame-ms", "20"}, ""},
      {"5 @0.001 48 C8\n6 01 81\n", {}, ": 1 line came after its machine time had passed, so the run went otherwise"},
  };
  for (const Case& c : cases) {
    tmp.write("keys.txt", c.script);
    std::vector<std::string> args{"--headless", "--data", data(), "--keys", tmp.file("keys.txt")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = runLauncher(args);
    EXPECT_EQ(r.status, 0) << c.script << r.err;
    if (*c.said == '\0') {
      EXPECT_EQ(r.err.find("walk13:"), std::string::npos) << c.script << r.err;
    } else {
      EXPECT_NE(r.err.find(c.said), std::string::npos) << c.script << r.err;
      EXPECT_EQ(r.err.find("walk13:"), r.err.rfind("walk13:")) << "one line: " << r.err;
    }
  }
}

// The files a run read that change what is seen or heard are part of its
// recording, known by what they hold: a replay with the same SoundFont and
// data files in other folders says nothing, another SoundFont or a data
// folder with one file changed is the one line, naming the file; a
// recording without those lines (an older one) says nothing of them, and
// the SoundFont counts only where a synthesizer plays.
TEST(RunPath, AReplayComparesTheFilesItsRecordingRead) {
  namespace fs = std::filesystem;
  const std::string font = "/usr/share/sounds/sf2/TimGM6mb.sf2";
  const bool haveFont = fs::is_regular_file(font);
  const auto sha = [](const std::vector<std::uint8_t>& bytes) {
    formats::Sha256 digest;
    digest.update(bytes.data(), bytes.size());
    return digest.hex().substr(0, 12);
  };
  TempDir tmp;
  fs::copy(data(), tmp.path() / "data");
  fs::copy(data(), tmp.path() / "changed");
  std::vector<std::uint8_t> palette = readBytes(data() + "/d.pal");
  const std::string paletteSha = sha(palette);
  palette[10] ^= 1;
  tmp.write("changed/d.pal", palette);
  if (haveFont) {
    fs::create_directory(tmp.path() / "a");
    fs::create_directory(tmp.path() / "b");
    fs::copy_file(font, tmp.path() / "a" / "walk.sf2");
    fs::copy_file(font, tmp.path() / "b" / "walk.sf2");
    std::vector<std::uint8_t> other = readBytes(font);
    other[other.size() / 2] ^= 1;   // a sample's bit: it still loads, and plays otherwise
    tmp.write("other.sf2", other);
  }
  tmp.write("keys.txt", "5 01 81\n");
  std::vector<std::string> args{
      "--headless", "--data",        tmp.file("data"),    "--keys", tmp.file("keys.txt"), "--music",
      "mpu",        "--record-keys", tmp.file("rec.keys")};
  if (haveFont) args.insert(args.end(), {"--soundfont", tmp.file("a/walk.sf2"), "--wav", tmp.file("rec.wav")});
  const auto recorded = runLauncher(args);
  ASSERT_EQ(recorded.status, 0) << recorded.err;
  ASSERT_EQ(recorded.err.find("walk13:"), std::string::npos) << recorded.err;
  const std::string rec = readFile(tmp.file("rec.keys"));
  ASSERT_NE(rec.find("\n--data-file " + paletteSha), std::string::npos) << rec;
  ASSERT_EQ(rec.find("\n--soundfont "),
            haveFont ? rec.find("\n--soundfont " + sha(readBytes(font))) : std::string::npos)
      << rec;
  std::string old;   // the recording as an earlier version wrote it
  std::istringstream lines(rec);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("--soundfont", 0) != 0 && line.rfind("--data-file", 0) != 0) old += line + "\n";
  tmp.write("old.keys", old);

  struct Case {
    bool needsFont;
    const char* script;
    std::vector<std::string> args;
    std::string said;   // "" for nothing
  } cases[] = {
      {false, "rec.keys", {"--data", data()}, ""},
      {true, "rec.keys", {"--data", data(), "--soundfont", tmp.file("b/walk.sf2"), "--wav", tmp.file("r.wav")}, ""},
      {true,
       "rec.keys",
       {"--data", data(), "--soundfont", tmp.file("other.sf2"), "--wav", tmp.file("r.wav")},
       "was recorded with --soundfont walk.sf2 [sha256 " + (haveFont ? sha(readBytes(font)) : "") +
           "] (this run: --soundfont other.sf2 [sha256 " + (haveFont ? sha(readBytes(tmp.file("other.sf2"))) : "") +
           "]), so the replay may"},
      {true, "rec.keys", {"--data", data(), "--soundfont", tmp.file("other.sf2")}, ""},   // no synthesizer plays
      {false,
       "rec.keys",
       {"--data", tmp.file("changed")},
       "was recorded with the data file d.pal [sha256 " + paletteSha + "] (this run: the data file d.pal [sha256 " +
           sha(palette) + "]), so the replay may"},
      {false,
       "old.keys",
       {"--data", tmp.file("changed"), "--soundfont", tmp.file("other.sf2"), "--wav", tmp.file("r.wav")},
       ""},
  };
  for (const Case& c : cases) {
    if (c.needsFont && !haveFont) continue;
    std::vector<std::string> replay{"--headless", "--keys", tmp.file(c.script), "--music", "mpu"};
    replay.insert(replay.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(std::string(c.script) + " " + c.args[1] + (c.args.size() > 2 ? " " + c.args[3] : ""));
    const auto r = runLauncher(replay);
    EXPECT_EQ(r.status, 0) << r.err;
    if (c.said.empty()) {
      EXPECT_EQ(r.err.find("walk13:"), std::string::npos) << r.err;
    } else {
      EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("walk13:"), r.err.rfind("walk13:")) << "one line: " << r.err;
    }
  }
}
