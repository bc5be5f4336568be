/*
 * Starts programs and a private Xvfb for window tests, and drives the windows through command-line
 * tools. An XServer comes first: its constructor returns once the server has reported a display
 * number, which displayEnvironment and windowEnvironment pass on to a ChildProcess. findWindow
 * then turns that child's pid into a window id for focus and screenshot, while key goes to
 * whichever window has the focus. These calls all go through XServer::shell, which bounds each
 * command's run, and the waits for a condition share waitUntil.
 */
#include "support/x_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

#include "support/test_support.h"

namespace testing_support {

namespace {

using Clock = std::chrono::steady_clock;

// The pointers borrow the strings of `args`, which must outlive the result; execvp needs the null
// at the end.
std::vector<char*> argvOf(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// Reads what a child writes to `fd` until it closes it or the deadline.
std::string readUntilClosed(int fd, Clock::time_point deadline, bool stopAtNewline = false) {
  std::string text;
  while (Clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // The deadline can pass between the loop's check and this line. The floor of 1 ms matters
    // because poll takes a negative timeout as no limit at all.
    const int ready = ::poll(&p, 1, static_cast<int>(std::max<long long>(1, left)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buf[512];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    // A server keeps its end of the pipe open while it runs, so waiting for the close would use up
    // the whole deadline.
    if (stopAtNewline && text.find('\n') != std::string::npos) break;
  }
  return text;
}

}   // namespace

bool haveTools(std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) != 0) return false;
  return true;
}

std::string windowTestMissing(std::initializer_list<const char*> tools, bool needsData) {
  std::string missing;
  const auto add = [&missing](const std::string& what) { missing += (missing.empty() ? "needs " : ", ") + what; };
  for (const char* tool : tools)
    if (!haveTools({tool})) add(tool);
  if (needsData && !std::filesystem::exists(binaryPath("data/d.pal"))) add("the generated data");
  return missing;
}

void putEnvironment(const std::vector<std::string>& env) {
  for (const auto& entry : env) {
    if (!entry.empty() && entry[0] == '-') {
      ::unsetenv(entry.c_str() + 1);
      continue;
    }
    // The split is at the first '=', so a value may itself hold one, as ASAN_OPTIONS does. An
    // entry with neither a leading '-' nor an '=' changes nothing.
    const auto eq = entry.find('=');
    if (eq != std::string::npos) ::setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
  }
}

std::vector<std::string> displayEnvironment(const XServer& x) {
  return {"DISPLAY=" + x.display(), "SDL_AUDIODRIVER=dummy", "-SDL_VIDEODRIVER"};
}

std::vector<std::string> windowEnvironment(const XServer& x, const std::string& home,
                                           const std::vector<std::string>& more) {
  std::vector<std::string> env = homeEnvironment(home);
  for (std::string& e : displayEnvironment(x)) env.push_back(std::move(e));
  const char* asan = std::getenv("ASAN_OPTIONS");
  // The inherited options stay, and the leak setting follows them so that it overrides an earlier
  // detect_leaks.
  env.push_back("ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") + ":detect_leaks=0");
  env.insert(env.end(), more.begin(), more.end());
  return env;
}

std::vector<std::string> homeEnvironment(const std::string& dir) {
  return {"HOME=" + dir, "XDG_CONFIG_HOME=" + dir + "/.config", "WALK13_SCREENSHOT_DIR=" + dir + "/Pictures/walk13",
          "WALK13_VIDEO_DIR=" + dir + "/Videos/walk13"};
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline,
               std::chrono::milliseconds poll) {
  const auto end = Clock::now() + deadline;
  while (Clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(poll);
  }
  // The last try catches a condition that came true during the final sleep, and gives a deadline
  // of zero one check.
  return condition();
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                           const std::string& logPath) {
  pid_ = ::fork();
  if (pid_ == 0) {
    // A test that dies (a crash, a timeout's kill) takes its programs with
    // it, rather than leave them running on a shared machine.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A test started as a background job inherits SIGINT ignored; the
    // child gets the signals' ordinary meaning.
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    // This changes only the child's copy of the environment. It comes before execvp, so a PATH
    // given in `env` also decides where the program is found.
    putEnvironment(env);
    const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (log >= 0) {
      ::dup2(log, 1);
      ::dup2(log, 2);
      ::close(log);
    }
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) ::dup2(null, 0);
    auto args = argvOf(argv);
    ::execvp(args[0], args.data());
    // Reached only when execvp failed. _exit leaves out the exit handlers and the buffered output
    // copied from the test process, which would otherwise run or appear twice.
    _exit(127);
  }
}

ChildProcess::~ChildProcess() {
  if (running()) {
    ::kill(pid_, SIGKILL);
    reap(0);
  }
}

// Collects the child's end once and keeps it in status_, where -1 stands for not yet collected.
// The early return keeps waitpid from being asked again about a pid the system may have given
// away. With WNOHANG, false means that the child still runs.
bool ChildProcess::reap(int options) {
  if (pid_ <= 0 || status_ >= 0) return true;
  int status = 0;
  pid_t r;
  do r = ::waitpid(pid_, &status, options);
  while (r < 0 && errno == EINTR);
  if (r != pid_) return false;
  // A child ended by SIGKILL (9) gives 128 + 9 = 137, as a shell reports it.
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

// Asking also reaps: the first call after the child's end stores its status for wait().
bool ChildProcess::running() { return pid_ > 0 && !reap(WNOHANG); }

int ChildProcess::wait(std::chrono::milliseconds deadline) {
  if (pid_ <= 0) return -1;
  if (!waitUntil([this] { return !running(); }, deadline, 10ms)) {
    ::kill(pid_, SIGKILL);
    reap(0);
    // reap has stored 137 by now, so only this call reports the timeout as -1; a later wait()
    // returns the stored status.
    return -1;
  }
  return status_;
}

void ChildProcess::signal(int sig) {
  // The check keeps a signal from going to a pid that has already been reaped, or to -1, which
  // kill takes as every process it may reach.
  if (running()) ::kill(pid_, sig);
}

XServer::XServer(const std::string& screen) {
  int fds[2];
  if (::pipe(fds) != 0) {
    error_ = "no pipe";
    return;
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);   // the server goes with its test
    ::close(fds[0]);
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    // The pipe's write end stays open across execvp, and Xvfb is told its number. The parent
    // closes its own copy, so a server that dies early ends the read at once instead of after 30
    // seconds.
    const std::vector<std::string> words{
        "Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten", "tcp", "-noreset"};
    auto args = argvOf(words);
    ::execvp(args[0], args.data());
    _exit(127);
  }
  ::close(fds[1]);
  // The server writes its display number once it takes connections.
  const std::string number = readUntilClosed(fds[0], Clock::now() + 30s, true);
  ::close(fds[0]);
  // Takes the first run of digits: "7\n" becomes display ":7".
  std::string digits;
  for (char c : number)
    if (c >= '0' && c <= '9') digits += c;
    else if (!digits.empty()) break;
  // With display_ left empty, up() is false and shell() refuses to run. pid_ is kept, so the
  // destructor still ends and reaps a server that was merely too slow.
  if (pid_ < 0 || digits.empty()) {
    error_ = "Xvfb did not start";
    return;
  }
  display_ = ":" + digits;
}

XServer::~XServer() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  const auto end = Clock::now() + 10s;
  // waitpid gives 0 only while the server runs, so both its end and an error leave the loop. After
  // 10 seconds SIGKILL takes over from SIGTERM.
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (Clock::now() > end) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(10ms);
  }
}

std::pair<int, std::string> XServer::shell(const std::string& command, std::chrono::seconds timeout) const {
  int fds[2];
  if (!up() || ::pipe(fds) != 0) return {-1, ""};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    ::dup2(fds[1], 1);
    ::close(fds[1]);
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 2);
    }
    ::setenv("DISPLAY", display_.c_str(), 1);
    // With the default 20 seconds, the command gets SIGTERM at 20 and SIGKILL at 22, both before
    // the read below gives up at 25. A command that runs out of time normally ends with timeout's
    // own status, 124.
    const std::vector<std::string> words{"timeout", "-k", "2", std::to_string(timeout.count()), "sh", "-c", command};
    auto args = argvOf(words);
    ::execvp(args[0], args.data());
    _exit(127);
  }
  ::close(fds[1]);
  std::string out = readUntilClosed(fds[0], Clock::now() + timeout + 5s);
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), out};
}

std::string XServer::findWindow(pid_t pid, const std::string& title, std::chrono::milliseconds deadline) const {
  std::string found;
  waitUntil(
      [&] {
        // A failed search (BadWindow when a window went while xdotool read
        // its properties) is simply tried again at the next poll.
        const auto [status, ids] = shell("xdotool search --onlyvisible --pid " + std::to_string(pid), 10s);
        if (status != 0) return false;
        std::istringstream lines(ids);
        std::string id;
        while (std::getline(lines, id)) {
          const auto [s, name] = shell("xdotool getwindowname " + id, 10s);
          // The added space lets "walk13 (paused)" match the title "walk13" but keeps "walk13x"
          // out.
          if (s == 0 && (name == title || name.rfind(title + " ", 0) == 0)) {
            found = id;
            return true;
          }
        }
        return false;
      },
      deadline, 50ms);
  return found;
}

bool XServer::focus(const std::string& windowId) const {
  return shell("xdotool windowfocus --sync " + windowId).first == 0;
}

bool XServer::key(const std::string& keys) const { return shell("xdotool key " + keys).first == 0; }

bool XServer::pressUntilEnded(const std::string& keys, ChildProcess& program,
                              std::chrono::milliseconds deadline) const {
  return waitUntil(
      [&] {
        if (!program.running()) return true;
        // The result is ignored because the program may end between the check and the key press.
        // The wait of up to 300 ms gives it time to act on one key before the next is sent.
        key(keys);
        return waitUntil([&] { return !program.running(); }, 300ms, 10ms);
      },
      deadline, 1ms);
}

bool XServer::screenshot(const std::string& windowId, const std::string& pngPath) const {
  return shell("import -window " + windowId + " png24:" + pngPath).first == 0;
}

}   // namespace testing_support
