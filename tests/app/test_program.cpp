// The whole program through the launcher, headless: start-up messages,
// the memory checks, the frame loop and Esc, and the launcher's own errors.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/far_heap.h"
#include "support/test_support.h"

using testing_support::runLauncher;
using testing_support::TempDir;

namespace {
const std::uint32_t kPages = 2 * pc::FarHeap::cost(64000);
}

TEST(Program, RunsWithoutDataFilesAndEndsThroughEsc) {
  TempDir data, captures;
  const auto r = runLauncher({"--headless", "--no-fm", "--data", data.path().string(), "--frames", "4",
                              "--capture-at", "1,4", "--capture-dir", captures.path().string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Adlib board not found!\n\n");
  for (const char* name : {"frame-000001.png", "frame-000004.png"}) {
    const host::LoadedPng png = testing_support::loadCapture(captures.file(name));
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
  data.write("keys.txt", "# Esc after the third flip\n3 01 81\n");
  const auto r = runLauncher({"--headless", "--no-fm", "--data", data.path().string(), "--keys",
                              data.file("keys.txt"), "--capture-at", "3,4", "--capture-dir",
                              captures.path().string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(captures.file("frame-000003.png")));
  EXPECT_FALSE(std::filesystem::exists(captures.file("frame-000004.png")));
}

TEST(Program, TooLittleFreeMemoryAfterThePages) {
  TempDir data, captures;
  const auto r = runLauncher({"--headless", "--no-fm", "--data", data.path().string(), "--frames", "2",
                              "--memory", std::to_string(kPages + 339999), "--capture-at", "1", "--capture-dir",
                              captures.path().string()});
  EXPECT_EQ(r.out, "512K or more Free Memory Required\n\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 3);
  EXPECT_FALSE(std::filesystem::exists(captures.file("frame-000001.png")));   // never left text mode
  // One byte more and the program runs.
  const auto ok = runLauncher({"--headless", "--no-fm", "--data", data.path().string(), "--frames", "1",
                               "--memory", std::to_string(kPages + 340000)});
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.out, "Adlib board not found!\n\n");
}

TEST(Program, SecondPageThatCannotBeAllocatedIsFatal) {
  TempDir data;
  const auto r = runLauncher({"--headless", "--no-fm", "--data", data.path().string(), "--frames", "1",
                              "--memory", std::to_string(kPages - 1)});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Memory Allocation Failed...: Cannot allocate memory\n");
}

TEST(Launcher, BadInputIsOneClearLineAndStatusTwo) {
  TempDir data;
  data.write("bad-keys.txt", "1 48\n2 zz\n");
  data.write("blocker", "a file where a folder should be");
  const std::string dir = data.path().string();
  const struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--bogus"}, "walk13: unknown option '--bogus' (see walk13 --help)\n"},
      {{"--frames"}, "walk13: --frames needs a whole number of flips\n"},
      {{"--frames", "-3"}, "walk13: --frames needs a whole number of flips\n"},
      {{"--memory", "lots"}, "walk13: --memory needs a number of bytes up to 4294967295\n"},
      {{"--frame-ms", "0"}, "walk13: --frame-ms needs a positive number of milliseconds\n"},
      {{"--capture-at", "1,x", "--capture-dir", dir}, "walk13: --capture-at: 'x' is not a flip number (flips count from 1)\n"},
      {{"--capture-at", "2"}, "walk13: --capture-at needs --capture-dir\n"},
      {{"--headless", "--data", dir + "/nowhere"}, nullptr},
      {{"--headless", "--data", dir, "--keys", dir + "/missing.txt"}, nullptr},
      {{"--headless", "--data", dir, "--keys", dir + "/bad-keys.txt"}, nullptr},
      {{"--headless", "--data", dir, "--capture-at", "1", "--capture-dir", dir + "/blocker/sub"}, nullptr},
  };
  for (const auto& c : cases) {
    const auto r = runLauncher(c.args);
    EXPECT_EQ(r.status, 2) << c.args[0];
    EXPECT_EQ(r.out, "") << c.args[0];
    if (c.error != nullptr) {
      EXPECT_EQ(r.err, c.error);
    }
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.rfind("walk13: ", 0), 0u) << r.err;
  }
  const auto keys = runLauncher({"--headless", "--data", dir, "--keys", dir + "/bad-keys.txt"});
  EXPECT_NE(keys.err.find("line 2: 'zz' is not a byte of two hex digits"), std::string::npos) << keys.err;
}

TEST(Launcher, HelpAndVersion) {
  const auto help = runLauncher({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--capture-at LIST"), std::string::npos);
  EXPECT_NE(help.out.find("--keys FILE"), std::string::npos);
  const auto version = runLauncher({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("walk13 ", 0), 0u);
}

TEST(Launcher, WithoutDataOptionTheGeneratedDataIsUsed) {
  TempDir captures;
  if (!std::filesystem::exists(testing_support::binaryPath("data/d.pal"))) GTEST_SKIP() << "no generated data";
  // Run from a folder that holds no data: the launcher must still find it.
  const auto r = testing_support::runProgram(
      "/bin/sh", {"-c", "cd / && exec \"$0\" \"$@\"", WALK13_LAUNCHER, "--headless", "--no-fm", "--frames", "1",
                  "--capture-at", "1", "--capture-dir", captures.path().string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const host::LoadedPng png = testing_support::loadCapture(captures.file("frame-000001.png"));
  const std::string pal = testing_support::readFile(testing_support::binaryPath("data/d.pal"));
  ASSERT_EQ(pal.size(), 768u);
  for (int n = 0; n < 256; ++n) ASSERT_EQ(png.palette[n][1], host::dacTo8(static_cast<std::uint8_t>(pal[n * 3 + 1])));
  // The capture records the pixel's 1:1.2 shape, as a screenshot does.
  const std::string bytes = testing_support::readFile(captures.file("frame-000001.png"));
  const std::size_t phys = bytes.find("pHYs");
  ASSERT_NE(phys, std::string::npos);
  EXPECT_EQ(bytes.substr(phys + 4, 9), std::string("\0\0\0\x06\0\0\0\x05\0", 9));   // 6 across, 5 down, no unit
}
