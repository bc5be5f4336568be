// The whole program through the launcher, headless: start-up messages,
// the memory checks, the frame loop and Esc, and the launcher's own errors.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "platform/far_heap.h"
#include "support/test_support.h"

using testing_support::runLauncher;
using testing_support::TempDir;

namespace {
// The pages' cost comes from the heap itself, so the --memory values below sit exactly on a limit:
// kPages - 1 is one byte short of both pages, and kPages + 340000 leaves just enough after them.
const std::uint32_t kPages = 2 * pc::FarHeap::cost(64000);
// The launcher's note on an empty data folder.
std::string noDataNote(const TempDir& data) {
  // Tests compare the whole of stderr with this text, so the order of the names and the closing
  // newline matter, and a further line from the launcher would fail them.
  return "walk13: data folder " + data.path().string() +
         " lacks d.dmp, d.pal, back2.spr, dgirl.spr, fire0001.act, d.mid, help.doc, oeng.fnt, ohan.fnt, opil.fnt "
         "(the program goes on without them)\n";
}
}   // namespace

// The data folder is made empty and stays so, which makes each data file a missing one; --no-fm
// accounts for the sound card message that must be all of stdout.
TEST(Program, RunsWithoutDataFilesAndEndsThroughEsc) {
  TempDir data, captures;
  const auto r = runLauncher({"--headless", "--no-fm", "--data", data.path().string(), "--frames", "4", "--capture-at",
                              "1,4", "--capture-dir", captures.path().string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Adlib board not found!\n\n");
  for (const char* name : {"frame-000001.png", "frame-000004.png"}) {
    const host::LoadedPng png = testing_support::loadCapture(captures.file(name));
    // These checks are ASSERTs because the loop below reads the first 90 rows, 28800 indices, and
    // the palette check needs an indexed picture; a smaller or unindexed one must stop the test
    // first.
    ASSERT_TRUE(png.indexed) << name;
    ASSERT_EQ(png.width, 320);
    ASSERT_EQ(png.height, 200);
    // Without data files nothing covers the sky: the frame's fill colour
    // shows above the horizon.
    for (int i = 0; i < 320 * 90; ++i) ASSERT_EQ(png.indices[i], 15) << i;
    EXPECT_EQ(png.palette[15], (std::array<std::uint8_t, 3>{255, 255, 255}));   // white by default
  }
  EXPECT_FALSE(std::filesystem::exists(captures.file("frame-000005.png")));
}

TEST(Program, EscFromAKeyScriptEndsTheLoopAfterThatFrame) {
  TempDir data, captures;
  // A script line is a flip number followed by hex bytes for the keyboard: 01 is the make code of
  // Esc and 81 its release, the same code with bit 7 set. No --frames is given, so these two bytes
  // are what ends the run.
  data.write("keys.txt", "# Esc after the third flip\n3 01 81\n");
  const auto r = runLauncher({"--headless", "--no-fm", "--data", data.path().string(), "--keys", data.file("keys.txt"),
                              "--capture-at", "3", "--capture-dir", captures.path().string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(captures.file("frame-000003.png")));
  EXPECT_FALSE(std::filesystem::exists(captures.file("frame-000004.png")));
}

// Works on both sides of one limit: with kPages + 339999 bytes the two pages fit but what remains
// is one byte under 340000, and the second run adds that byte.
TEST(Program, TooLittleFreeMemoryAfterThePages) {
  TempDir data, captures;
  const auto r =
      runLauncher({"--headless", "--no-fm", "--data", data.path().string(), "--frames", "2", "--memory",
                   std::to_string(kPages + 339999), "--capture-at", "1", "--capture-dir", captures.path().string()});
  // Stdout is compared whole, so this also shows that the run stops before the sound card message
  // which the passing run prints.
  EXPECT_EQ(r.out, "512K or more Free Memory Required\n\n");
  // The capture asked for is never made, and the status stays the program's.
  EXPECT_EQ(r.err, noDataNote(data) + "walk13: no capture of flip 1: the run ended after flip 0\n");
  // Status 3 keeps this ending apart from 1, a page that cannot be allocated, and 2, a command
  // line the launcher refuses.
  EXPECT_EQ(r.status, 3);
  EXPECT_FALSE(std::filesystem::exists(captures.file("frame-000001.png")));   // never left text mode
  // One byte more and the program runs.
  const auto ok = runLauncher({"--headless", "--no-fm", "--data", data.path().string(), "--frames", "1", "--memory",
                               std::to_string(kPages + 340000)});
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.out, "Adlib board not found!\n\n");
}

// One byte less than two pages still has room for the first, so it is the second allocation that
// fails. The message goes to stderr after the launcher's note, and stdout stays empty.
TEST(Program, SecondPageThatCannotBeAllocatedIsFatal) {
  TempDir data;
  const auto r = runLauncher({"--headless", "--no-fm", "--data", data.path().string(), "--frames", "1", "--memory",
                              std::to_string(kPages - 1)});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, noDataNote(data) + "Memory Allocation Failed...: Cannot allocate memory\n");
}

// Runs a table of command lines that must each be refused with status 2, an empty stdout and one
// short line on stderr, then looks at the folder for traces and repeats a few cases whose wording
// depends on its path.
TEST(Launcher, BadInputIsOneClearLineAndStatusTwo) {
  TempDir data;
  data.write("bad-keys.txt", "1 48\n2 zz\n");
  data.write("blocker", "a file where a folder should be");
  std::filesystem::create_directory(data.path() / "folder");
  // Links to files not yet made: one, a chain of two, and one in another
  // folder that leads back up.
  std::filesystem::create_symlink("v.mkv", data.path() / "l.vgm");
  // A relative link target is resolved from the folder of the link, so l2 leads to l1 and on to x
  // in the data folder. A link may be made before its target exists.
  std::filesystem::create_symlink("l1", data.path() / "l2");
  std::filesystem::create_symlink("x", data.path() / "l1");
  std::filesystem::create_symlink("../up.wav", data.path() / "folder" / "up");
  // FIFOs with no reader: refused at once, never waited on.
  for (const char* fifo : {"fifo", "fifo.mkv"}) ASSERT_EQ(::mkfifo((data.path() / fifo).c_str(), 0600), 0);
  const std::string dir = data.path().string();
  // A valid start for a headless run, so that a case built with it is refused for what it adds.
  // The bare run({}) adds nothing and is refused for having no end.
  const std::string headless[] = {"--headless", "--data", dir};
  auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), std::begin(headless), std::end(headless));
    return args;
  };
  // Far longer than a message may be: the launcher has to cut the word when it quotes it, or the
  // 200 byte limit below fails.
  const std::string longWord(10000, 'w');
  // A null error leaves the wording open, as where it would contain the temporary path; the
  // status, the line count, the prefix and the length are still checked.
  const struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--bogus"}, "walk13: unknown option '--bogus' (see walk13 --help)\n"},
      {{"--bo\x01gus"}, "walk13: unknown option '--bo\\x01gus' (see walk13 --help)\n"},
      {{"--" + longWord}, "walk13: unknown option '--wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww'... (see walk13 --help)\n"},
      {{"--frames"}, "walk13: --frames needs a whole number of flips\n"},
      {{"--frames", "-3"}, "walk13: --frames needs a whole number of flips\n"},
      {{"--frames=x"}, "walk13: --frames needs a whole number of flips\n"},
      {{"--headless=yes"}, "walk13: --headless takes no value\n"},
      {{"--memory", "lots"}, "walk13: --memory needs a number of bytes up to 4294967295\n"},
      {{"--frame-ms", "0"}, "walk13: --frame-ms needs a number of milliseconds from 0.001 to 1000000 (not '0')\n"},
      {{"--speed", "1e-11"},
       "walk13: --speed needs a number of flips per second from 0.01 to 100000, or max (not '1e-11')\n"},
      {{"--speed=0"}, "walk13: --speed needs a number of flips per second from 0.01 to 100000, or max (not '0')\n"},
      {{"--speed", "nan"}, nullptr},
      {{"--speed", "1e6"}, nullptr},
      {{"--capture-at", "1,x", "--capture-dir", dir},
       "walk13: --capture-at: 'x' is not a flip number (flips count from 1)\n"},
      {{"--capture-at", "2"}, "walk13: --capture-at needs --capture-dir\n"},
      {{"--capture-dir", dir}, "walk13: --capture-dir needs --capture-at\n"},
      {{"--headless", "--data", dir + "/nowhere"}, nullptr},
      {run({}), "walk13: --headless needs --frames N or --keys FILE (a headless run has no other end)\n"},
      {run({"--keys", dir + "/missing.txt"}), nullptr},
      {run({"--keys", dir + "/bad-keys.txt"}), nullptr},
      {run({"--keys", dir + "/folder"}), nullptr},
      {run({"--keys", "/dev/zero"}), "walk13: key script /dev/zero is longer than 64 MiB\n"},
      {run({"--frames", "1", "--capture-at", "1", "--capture-dir", dir + "/blocker/sub"}), nullptr},
      // like mkdir, not mkdir -p: a typing error does not grow a tree
      {run({"--frames", "1", "--capture-at", "1", "--capture-dir", dir + "/new/sub"}), nullptr},
      {run({"--frames", "1", "--capture-at", "1", "--capture-dir", dir + "/blocker"}), nullptr},
      // two outputs with one name, an output over the key script
      {run({"--frames", "1", "--wav", dir + "/s", "--dro", dir + "/s"}), nullptr},
      {run({"--frames", "1", "--wav", dir + "/s", "--dro", dir + "/./folder/../s"}), nullptr},
      {run({"--frames", "1", "--dro", dir + "/s", "--vgm", dir + "/s"}), nullptr},
      {run({"--keys", dir + "/bad-keys.txt", "--record-keys", dir + "/bad-keys.txt"}), nullptr},
      {run({"--frames", "1", "--video", dir + "/v.mkv", "--vgm", dir + "/l.vgm"}), nullptr},
      {run({"--frames", "1", "--wav", dir + "/x", "--dro", dir + "/l2"}), nullptr},
      {run({"--frames", "1", "--wav", dir + "/up.wav", "--vgm", dir + "/folder/up"}), nullptr},
      {run({"--frames", "1", "--capture-at", "1", "--capture-dir", dir, "--wav", dir + "/frame-000001.png"}), nullptr},
      {run({"--frames", "1", "--record-keys", dir + "/nowhere/rec.txt"}), nullptr},
      {run({"--frames", "1", "--wav", dir + "/folder"}), nullptr},
      {run({"--frames", "1", "--wav", dir + "/fifo"}), nullptr},
      {run({"--frames", "1", "--dro", dir + "/fifo"}), nullptr},
      {run({"--frames", "1", "--vgm", dir + "/fifo"}), nullptr},
      {run({"--frames", "1", "--record-keys", dir + "/fifo"}), nullptr},
      {run({"--frames", "1", "--video", dir + "/fifo.mkv"}), nullptr},
  };
  for (const auto& c : cases) {
    const auto r = runLauncher(c.args);
    // Names the case in a failure by its last argument, cut to 60 characters because of the 10000
    // letter word. A case must therefore have at least one argument; run({}) ends in the data
    // folder.
    const std::string what = c.args.back().substr(0, 60);
    EXPECT_EQ(r.status, 2) << what;
    EXPECT_EQ(r.out, "") << what;
    if (c.error != nullptr) {
      EXPECT_EQ(r.err, c.error);
    }
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // With a start position of 0, rfind can match only at the beginning, so this tests for a
    // prefix.
    EXPECT_EQ(r.err.rfind("walk13: ", 0), 0u) << r.err;
    EXPECT_LT(r.err.size(), 200u) << r.err.substr(0, 200);
  }
  // Nothing of a refused run is left behind.
  EXPECT_FALSE(std::filesystem::exists(data.path() / "new"));
  EXPECT_FALSE(std::filesystem::exists(data.path() / "s"));
  // These are the files the links lead to. Opening an output through its link would have created
  // them, so their absence shows that the clash was found before anything was opened.
  for (const char* made : {"v.mkv", "x", "up.wav"}) EXPECT_FALSE(std::filesystem::exists(data.path() / made)) << made;
  // This script was also named as the --record-keys output; had that been opened for writing, its
  // two lines would be gone.
  EXPECT_EQ(testing_support::readFile(data.file("bad-keys.txt")), "1 48\n2 zz\n");
  const auto keys = runLauncher(run({"--keys", dir + "/bad-keys.txt"}));
  EXPECT_NE(keys.err.find("line 2: 'zz' is not a byte of two hex digits"), std::string::npos) << keys.err;
  const auto same = runLauncher(run({"--frames", "1", "--wav", dir + "/s", "--dro", dir + "/s"}));
  EXPECT_NE(same.err.find("--wav and --dro name the same file"), std::string::npos) << same.err;
  const auto fifo = runLauncher(run({"--frames", "1", "--wav", dir + "/fifo"}));
  EXPECT_EQ(fifo.err,
            "walk13: cannot write WAV file " + dir + "/fifo: a FIFO that no process reads (start its reader first)\n");
  // The two names differ as text and v.mkv does not exist yet, so the clash shows only once the
  // link is followed. The message gives the resolved path, and names --vgm first although --video
  // came first on the command line.
  const auto linked = runLauncher(run({"--frames", "1", "--video", dir + "/v.mkv", "--vgm", dir + "/l.vgm"}));
  EXPECT_EQ(linked.err, "walk13: --vgm and --video name the same file " + dir + "/v.mkv\n");
}

// The picture of flip 2 depends on three of the joined values at once: the number of frames, the
// flip to capture and the folder to put it in.
TEST(Launcher, OptionsTakeTheirValueAfterAnEqualsSign) {
  TempDir data, captures;
  const auto r = runLauncher({"--headless", "--no-fm", "--data=" + data.path().string(), "--frames=2", "--capture-at=2",
                              "--capture-dir=" + captures.path().string(), "--frame-ms=20"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(captures.file("frame-000002.png")));
}

TEST(Launcher, HelpAndVersion) {
  const auto help = runLauncher({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--capture-at LIST"), std::string::npos);
  EXPECT_NE(help.out.find("--keys FILE"), std::string::npos);
  const auto version = runLauncher({"--version"});
  EXPECT_EQ(version.status, 0);
  // Only the start is fixed, so a new version number does not break the test.
  EXPECT_EQ(version.out.rfind("walk13 ", 0), 0u);
}

TEST(Launcher, WithoutDataOptionTheGeneratedDataIsUsed) {
  TempDir captures;
  // The generated files are not there in every build folder; d.pal stands for the set, and without
  // it the test is skipped instead of failing.
  if (!std::filesystem::exists(testing_support::binaryPath("data/d.pal"))) GTEST_SKIP() << "no generated data";
  // Run from a folder that holds no data: the launcher must still find it.
  const auto r = testing_support::runProgram(
      "/bin/sh", {"-c", "cd / && exec \"$0\" \"$@\"", WALK13_LAUNCHER, "--headless", "--no-fm", "--frames", "1",
                  "--capture-at", "1", "--capture-dir", captures.path().string()});
  // The shell takes the launcher's path as $0 and the options as "$@", and exec replaces the
  // shell, so this status is the launcher's own.
  ASSERT_EQ(r.status, 0) << r.err;
  const host::LoadedPng png = testing_support::loadCapture(captures.file("frame-000001.png"));
  const std::string pal = testing_support::readFile(testing_support::binaryPath("data/d.pal"));
  // 256 entries of three bytes; the loop below reads as far as byte 766, so a short file must stop
  // the test here.
  ASSERT_EQ(pal.size(), 768u);
  // Entry n starts at byte 3n, so the middle of its three components, green, is at 3n + 1: byte 1
  // for entry 0, byte 766 for entry 255. The file holds DAC levels, hence dacTo8 before comparing
  // with the 8-bit PNG palette.
  for (int n = 0; n < 256; ++n) ASSERT_EQ(png.palette[n][1], host::dacTo8(static_cast<std::uint8_t>(pal[n * 3 + 1])));
  // The capture records the pixel's 1:1.2 shape, as a screenshot does.
  const std::string bytes = testing_support::readFile(captures.file("frame-000001.png"));
  const std::size_t phys = bytes.find("pHYs");
  ASSERT_NE(phys, std::string::npos);
  // The data follows the four letters of the chunk type: two big-endian 32-bit densities and a
  // unit byte. Six pixels across take the length of five down, so a pixel is 6/5 = 1.2 times as
  // tall as wide. The explicit length 9 is needed because the string would otherwise end at its
  // first zero byte.
  EXPECT_EQ(bytes.substr(phys + 4, 9), std::string("\0\0\0\x06\0\0\0\x05\0", 9));   // 6 across, 5 down, no unit
}
