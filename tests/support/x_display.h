// Window tests under a private X server: each test starts its own Xvfb on a
// display number the server picks itself (-displayfd), so tests running in
// parallel never see each other's windows. Nothing here sleeps for a fixed
// time: every wait polls a condition up to a deadline.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

using namespace std::chrono_literals;

// True when every program is on the PATH.
bool haveTools(std::initializer_list<const char*> names);

// Why a window test cannot run on this machine, or "" when it can: the
// programs of `tools` that are not on the PATH, and the generated data when
// `needsData` and the build has none ("needs xdotool, the generated data").
std::string windowTestMissing(std::initializer_list<const char*> tools, bool needsData = true);

// Polls `condition` every `poll` until it holds (true) or the deadline
// passes (false; the condition is tried one last time).
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline,
               std::chrono::milliseconds poll = 25ms);

// The environment entries that give a program the home `dir` of its own:
// HOME, XDG_CONFIG_HOME (its settings file), WALK13_SCREENSHOT_DIR and
// WALK13_VIDEO_DIR, all inside `dir`.
std::vector<std::string> homeEnvironment(const std::string& dir);

// Applies environment changes ("NAME=value" sets, "-NAME" unsets) to this
// process, in order: a later entry wins.
void putEnvironment(const std::vector<std::string>& env);

class XServer;

// What a program needs to open its window on `x`: DISPLAY, SDL's dummy
// sound device (no sound card here), and SDL left to pick its own video
// driver.
std::vector<std::string> displayEnvironment(const XServer& x);

// The environment of a program started in a window on `x`, as a child
// (ChildProcess): the home `home` of its own (homeEnvironment), the
// display's entries, and no leak check (the X, GL and D-Bus libraries under
// SDL keep a few blocks until exit; they are not ours to free, and the
// headless runs are leak-checked). The entries of `more` come last, so they
// win ("WALK13_VIDEO_DIR=..." for a folder of the test's choosing).
std::vector<std::string> windowEnvironment(const XServer& x, const std::string& home,
                                           const std::vector<std::string>& more = {});

// A child process with its standard output and error in a log file, killed
// and reaped when the object goes if it still runs.
class ChildProcess {
 public:
  // Starts argv[0] (searched on the PATH) with the changes to the
  // environment ("NAME=value" sets, "-NAME" unsets). pid() is -1 when it
  // could not be started.
  ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& logPath);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool running();
  // Waits up to the deadline for the end; the exit status, 128 + signal,
  // or -1 after the deadline (the process is then killed).
  int wait(std::chrono::milliseconds deadline);
  void signal(int sig);

 private:
  bool reap(int options);
  pid_t pid_ = -1;
  int status_ = -1;
};

// A private X server for one test.
class XServer {
 public:
  explicit XServer(const std::string& screen = "1280x1024x24");
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  bool up() const { return !display_.empty(); }
  const std::string& display() const { return display_; }   // ":N"
  const std::string& startError() const { return error_; }

  // Runs a shell command against this display, bounded by `timeout`; its
  // standard output without trailing blanks, and its exit status.
  std::pair<int, std::string> shell(const std::string& command, std::chrono::seconds timeout = 20s) const;

  // The id of a visible window that process `pid` owns (by its _NET_WM_PID)
  // whose title is `title`, or begins with it and a space and goes on with
  // what the program says of its state ("walk13 (paused)"), or "" after the
  // deadline. A search that races with a window being made or destroyed
  // (X's BadWindow) is tried again.
  std::string findWindow(pid_t pid, const std::string& title, std::chrono::milliseconds deadline) const;

  // Gives the window the keyboard's focus, once X says it has it.
  bool focus(const std::string& windowId) const;
  // Presses a key (xdotool key names, "ctrl+F12") in the focused window.
  bool key(const std::string& keys) const;
  // Presses a key again and again until the program has ended (Esc leaves
  // the help page first, then ends the program); false after the deadline.
  bool pressUntilEnded(const std::string& keys, ChildProcess& program, std::chrono::milliseconds deadline) const;
  // Writes the window's picture as an 8-bit RGB PNG file, whatever its
  // colours: left to itself, ImageMagick writes a picture of 256 colours or
  // fewer (a frame caught half drawn) as a palette PNG, which reads back
  // with no RGBA pixels at all.
  bool screenshot(const std::string& windowId, const std::string& pngPath) const;

 private:
  pid_t pid_ = -1;
  std::string display_;
  std::string error_;
};

}   // namespace testing_support
