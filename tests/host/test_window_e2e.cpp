// The window host end to end under Xvfb: the window's size, keys typed
// into it with xdotool, its pixels against the headless capture of the same
// keys, and Esc ending it with status 0.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "host/key_script.h"
#include "host/session_host.h"
#include "support/test_support.h"

using namespace testing_support;

namespace {

bool haveTool(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

std::string shell(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
    ::pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

pid_t spawn(const std::vector<std::string>& args, const std::string& display, const std::string& logPath) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("DISPLAY", display.c_str(), 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::setenv("WALK13_SCREENSHOT_DIR", (std::filesystem::path(logPath).parent_path() / "shots").c_str(), 1);
    // The X, GL and D-Bus libraries under SDL keep a few blocks until exit;
    // they are not ours to free, so the windowed run is not leak-checked
    // (the headless replay below is).
    const char* asan = std::getenv("ASAN_OPTIONS");
    ::setenv("ASAN_OPTIONS", (std::string(asan != nullptr ? asan : "") + ":detect_leaks=0").c_str(), 1);
    std::freopen(logPath.c_str(), "wb", stdout);
    std::freopen(logPath.c_str(), "ab", stderr);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

int waitFor(pid_t pid, int seconds) {
  for (int i = 0; i < seconds * 20; ++i) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return -1;
}

}  // namespace

TEST(WindowHost, KeysMoveTheCameraAndTheWindowShowsTheHeadlessPicture) {
  if (!haveTool("Xvfb") || !haveTool("xdotool") || !haveTool("import")) GTEST_SKIP() << "needs Xvfb, xdotool, import";
  const std::string data = binaryPath("data");
  if (!std::filesystem::exists(data + "/d.pal")) GTEST_SKIP() << "no generated data";
  TempDir tmp;
  const std::string display = ":" + std::to_string(40 + ::getpid() % 200);
  const pid_t xvfb = spawn({"Xvfb", display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, display,
                           tmp.file("xvfb.log"));
  struct Cleanup {
    pid_t pid;
    ~Cleanup() {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  } stopX{xvfb};
  const std::string env = "DISPLAY=" + display + " ";
  for (int i = 0; i < 100 && shell(env + "xdpyinfo >/dev/null 2>&1 && echo up") != "up"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

  const std::string rec = tmp.file("recorded.txt");
  const pid_t program = spawn({WALK13_LAUNCHER, "--data", data, "--no-sound", "--record-keys", rec}, display,
                              tmp.file("walk13.log"));
  const std::string id = shell(env + "xdotool search --sync --name '^walk13$' | head -1");
  ASSERT_FALSE(id.empty());
  const std::string geometry = shell(env + "xdotool getwindowgeometry " + id);
  EXPECT_NE(geometry.find("Geometry: 960x720"), std::string::npos) << geometry;
  shell(env + "xdotool windowfocus --sync " + id);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (const char* key : {"Up", "Up", "Up", "Right", "3", "ctrl+F12", "F1"}) {
    shell(env + "xdotool key " + key);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(700));   // the help page waits for a key
  const std::string shot = tmp.file("window.png");
  shell(env + "import -window " + id + " png:" + shot);
  shell(env + "xdotool key Escape");   // leaves the help page
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  shell(env + "xdotool key Escape");   // ends the program
  EXPECT_EQ(waitFor(program, 20), 0) << readFile(tmp.file("walk13.log"));

  // Ctrl+F12 saved an indexed screenshot that records the 1:1.2 pixel shape.
  std::vector<std::filesystem::path> shots;
  for (const auto& e : std::filesystem::directory_iterator(tmp.path() / "shots")) shots.push_back(e.path());
  ASSERT_EQ(shots.size(), 1u);
  host::LoadedPng shotPng;
  ASSERT_EQ(host::readPng(shots[0].string(), shotPng), "");
  EXPECT_TRUE(shotPng.indexed);
  EXPECT_EQ(shotPng.width, 320);
  const std::string bytes = readFile(shots[0].string());
  const std::size_t phys = bytes.find("pHYs");
  ASSERT_NE(phys, std::string::npos);
  EXPECT_EQ(bytes.substr(phys + 4, 9), std::string("\0\0\0\x06\0\0\0\x05\0", 9));   // 6 across, 5 down, no unit

  // The recorded keys replayed headless give the picture of the help page.
  host::KeyScript script;
  ASSERT_EQ(host::loadKeyScript(rec, script), "");
  std::uint64_t helpFlip = 0;
  int walks = 0, turns = 0;
  for (const auto& line : script.lines)
    for (std::size_t i = 0; i < line.bytes.size(); ++i) {
      const std::uint8_t b = line.bytes[i];
      const bool grey = i > 0 && line.bytes[i - 1] == 0xE0;
      walks += grey && b == 0x48;   // the grey cursor keys come with their prefix
      turns += grey && b == 0x4D;
      if (b == 0x3B && helpFlip == 0) helpFlip = line.flip + 1;   // taken in that frame, shown by the next flip
    }
  EXPECT_EQ(walks, 3);
  EXPECT_EQ(turns, 1);
  ASSERT_NE(helpFlip, 0u) << readFile(rec);
  TempDir captures;
  const auto replay = runLauncher({"--headless", "--no-fm", "--data", data, "--keys", rec, "--capture-at",
                                   std::to_string(helpFlip), "--capture-dir", captures.path().string(),
                                   "--frames", std::to_string(helpFlip + 200)});
  ASSERT_EQ(replay.status, 0) << replay.err;
  const host::LoadedPng capture = loadCapture(captures.file(host::captureFileName(helpFlip)));
  ASSERT_TRUE(capture.indexed);
  host::LoadedPng window;
  ASSERT_EQ(host::readPng(shot, window), "");
  ASSERT_EQ(window.width, 960);
  ASSERT_EQ(window.height, 720);
  // Sample a grid of page pixels at their centres in the window; linear
  // filtering may blend an edge, so a neighbour's colour also counts.
  int samples = 0, matches = 0;
  for (int py = 2; py < 200; py += 7) {
    for (int px = 2; px < 320; px += 7) {
      const int wx = px * 3 + 1, wy = static_cast<int>((py + 0.5) * 3.6);
      const std::uint8_t* w = &window.rgba[(static_cast<std::size_t>(wy) * 960 + wx) * 4];
      bool ok = false;
      for (int dy = -1; dy <= 1 && !ok; ++dy)
        for (int dx = -1; dx <= 1 && !ok; ++dx) {
          const int x = std::clamp(px + dx, 0, 319), y = std::clamp(py + dy, 0, 199);
          const auto& c = capture.palette[capture.indices[y * 320 + x]];
          ok = std::abs(c[0] - w[0]) <= 24 && std::abs(c[1] - w[1]) <= 24 && std::abs(c[2] - w[2]) <= 24;
        }
      ++samples;
      matches += ok;
    }
  }
  EXPECT_GE(matches * 100, samples * 98) << matches << " of " << samples << " samples match";
}

TEST(Install, PutsTheLauncherToolsAndDataWhereTheLauncherFindsThem) {
  TempDir prefix, captures;
  const auto install = runProgram("/usr/bin/env", {"cmake", "--install", WALK13_BINARY_DIR, "--prefix",
                                                   prefix.path().string()});
  ASSERT_EQ(install.status, 0) << install.err;
  for (const char* file : {"bin/walk13", "bin/walk13-data", "bin/walk13-opl", "share/walk13/d.pal",
                           "share/applications/walk13.desktop", "share/man/man6/walk13.6"})
    EXPECT_TRUE(std::filesystem::exists(prefix.path() / file)) << file;
  // Without --data the installed launcher takes the installed data: the
  // palette is the generated one, not the VGA's default.
  const auto run = runProgram((prefix.path() / "bin/walk13").string(),
                              {"--headless", "--no-fm", "--frames", "1", "--capture-at", "1", "--capture-dir",
                               captures.path().string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const host::LoadedPng png = loadCapture(captures.file("frame-000001.png"));
  const std::string pal = readFile(prefix.file("share/walk13/d.pal"));
  ASSERT_EQ(pal.size(), 768u);
  for (int n = 0; n < 256; ++n)
    ASSERT_EQ(png.palette[n][0], host::dacTo8(static_cast<std::uint8_t>(pal[n * 3]))) << n;
}
