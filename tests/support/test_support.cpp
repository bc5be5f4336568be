/*
 * Shared helpers for the tests: a private home set up before main(), temporary folders, child
 * processes run with their output caught, and readers that turn captures back into samples, box
 * names or pixels. Programs under test are started with fork and exec, so they inherit the
 * environment set here, and their output travels through files in a temporary folder. The checks
 * on pictures report through their return value and leave the asserting to the test.
 */
#include "support/test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <utility>

#include "gfx/pages.h"
#include "host/key_script.h"

namespace testing_support {

namespace {

// Every test process runs in a home of its own from its start: HOME, the
// XDG folders and the program's screenshot and video folders point into a
// temporary folder, so that no test (nor a program it starts, which
// inherits them) reads or writes the user's settings, pictures or videos,
// whatever it forgets to set itself. The folder goes when the process ends.
class PrivateHome {
 public:
  PrivateHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "walk13-home-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so from here on pattern holds the name of the folder
    // really made.
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::fprintf(stderr, "tests: cannot make a private home in %s\n", pattern.c_str());
      std::abort();
    }
    path_ = pattern;
    ::setenv("HOME", pattern.c_str(), 1);
    for (const auto& [name, sub] :
         {std::pair{"XDG_CONFIG_HOME", ".config"}, std::pair{"XDG_CACHE_HOME", ".cache"},
          std::pair{"XDG_DATA_HOME", ".local/share"}, std::pair{"XDG_STATE_HOME", ".local/state"},
          std::pair{"WALK13_SCREENSHOT_DIR", "Pictures/walk13"}, std::pair{"WALK13_VIDEO_DIR", "Videos/walk13"}})
      ::setenv(name, (path_ / sub).c_str(), 1);
  }
  ~PrivateHome() {
    // a child that left by exit() rather than _exit() leaves the folder to
    // its parent
    if (::getpid() != owner_) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  // Taken when the object is made; a forked copy still holds the parent's id, which is how the
  // destructor tells the two apart.
  pid_t owner_ = ::getpid();
  std::filesystem::path path_;
};

// Made before main(), before any test can run a program.
[[maybe_unused]] const std::filesystem::path& startedInPrivateHome = privateHome();

}   // namespace

// A static inside the function is built on first use, so the home is ready even when another
// file's static initialiser asks for it before this file's own have run.
const std::filesystem::path& privateHome() {
  static PrivateHome home;
  return home.path();
}

MachineFixture::MachineFixture(pc::MachineConfig config) : program_(config) {
  // Both sinks hold this pointer, so the fixture has to stay at its address while the machine can
  // still print.
  machine().dos().stdoutSink = [this](const std::string& s) { out += s; };
  machine().dos().stderrSink = [this](const std::string& s) { err += s; };
}

TempDir::TempDir() {
  std::random_device rd;
  // The process id and a random number keep tests that run at the same time in separate folders.
  path_ = std::filesystem::temp_directory_path() /
          ("walk13-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void TempDir::write(const std::string& name, const std::string& bytes) const {
  std::ofstream f(path_ / name, std::ios::binary);
  f << bytes;
}

void TempDir::write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
  std::ofstream f(path_ / name, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string sourcePath(const std::string& relative) { return std::string(WALK13_SOURCE_DIR) + "/" + relative; }
std::string binaryPath(const std::string& relative) { return std::string(WALK13_BINARY_DIR) + "/" + relative; }

std::string readFifoWhile(const std::string& fifo, const std::function<void()>& writeIt) {
  std::string got;
  // A failed open comes back as the text itself, so a test comparing the content shows the reason.
  if (!readFifoWhile(fifo, writeIt, [&](const char* bytes, std::size_t n) { got.append(bytes, n); }))
    return "cannot open the read end of " + fifo;
  return got;
}

bool readFifoWhile(const std::string& fifo, const std::function<void()>& writeIt,
                   const std::function<void(const char* bytes, std::size_t n)>& got) {
  // Opened without blocking because the writer thread starts only afterwards: a plain open would
  // wait for a writer that never comes. With the read end already there, the writer's own open for
  // writing need not wait either. The got callback runs on the calling thread, writeIt on the new
  // one.
  const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    writeIt();
    done = true;
  });
  for (char buffer[65536];;) {
    const bool finished = done;   // taken before the read, so nothing written is missed
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      got(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 && finished) {
      break;
    } else {
      // Reached with -1 while a writer holds the fifo open but empty, and with 0 while nobody has
      // it open and writeIt has not returned. Neither is the end, so wait at most 10 ms and look
      // again.
      pollfd p{fd, POLLIN, 0};
      ::poll(&p, 1, 10);
    }
  }
  writer.join();
  ::close(fd);
  return true;
}

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Parses and formats again, so two scripts compare equal when only their times or their lines
// without key bytes differ. A script that does not parse gives an empty string.
std::string keyLinesWithoutTimes(const std::string& scriptText) {
  host::KeyScript script, plain;
  if (!host::parseKeyScript(scriptText, script).empty()) return {};
  for (host::KeyLine& line : script.lines)
    if (!line.bytes.empty()) plain.lines.push_back({line.flip, line.bytes, std::nullopt});
  return host::formatKeyScript(plain);
}

std::vector<std::uint8_t> readBytes(const std::string& path) {
  const std::string s = readFile(path);
  return {s.begin(), s.end()};
}

// Takes the samples to start at byte 44, right after a plain header, as 16-bit little-endian
// values: FF FF gives -1. A shorter file gives no samples and leaves *rate untouched. Channels are
// not separated, and an odd last byte is dropped.
std::vector<std::int16_t> wavSamples(const std::string& path, std::uint32_t* rate) {
  const auto b = readBytes(path);
  std::vector<std::int16_t> s;
  if (b.size() < 44) return s;
  if (rate != nullptr) *rate = b[24] | b[25] << 8 | b[26] << 16 | static_cast<std::uint32_t>(b[27]) << 24;
  for (std::size_t i = 44; i + 1 < b.size(); i += 2) s.push_back(static_cast<std::int16_t>(b[i] | b[i + 1] << 8));
  return s;
}

// Lists the types of the top-level boxes in file order, without entering them. A box's size counts
// its own header, so adding it to the start leads to the next box.
std::vector<std::string> mp4Boxes(const std::string& bytes) {
  std::vector<std::string> boxes;
  for (std::size_t at = 0; at + 8 <= bytes.size();) {
    std::uint64_t size = (std::uint64_t{static_cast<std::uint8_t>(bytes[at])} << 24) |
                         (static_cast<std::uint8_t>(bytes[at + 1]) << 16) |
                         (static_cast<std::uint8_t>(bytes[at + 2]) << 8) | static_cast<std::uint8_t>(bytes[at + 3]);
    boxes.push_back(bytes.substr(at + 4, 4));
    // Size 1 means that the real size is in the 8 bytes after the type.
    if (size == 1 && at + 16 <= bytes.size()) {
      size = 0;
      for (int i = 0; i < 8; ++i) size = size << 8 | static_cast<std::uint8_t>(bytes[at + 8 + i]);
    }
    // Too small to cover a header, including 0 for a box that runs to the end of the file;
    // stepping on by it could loop forever. The type is already recorded.
    if (size < 8) break;
    at += size;
  }
  return boxes;
}

// Output goes to files, not pipes, so a program that prints a lot cannot stall on a full pipe
// while the parent waits for it. The child leaves by _exit on failure, which skips the destructors
// and exit handlers it copied from the test process: 126 when a redirection fails, 127 when the
// program cannot be started.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args) {
  TempDir tmp;
  const std::string outPath = tmp.file("out"), errPath = tmp.file("err");
  RunResult result;
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (std::freopen(outPath.c_str(), "wb", stdout) == nullptr) _exit(126);
    if (std::freopen(errPath.c_str(), "wb", stderr) == nullptr) _exit(126);
    if (std::freopen("/dev/null", "rb", stdin) == nullptr) _exit(126);
    ::execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Death by a signal is reported the way shells do: signal 9 gives 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = readFile(outPath);
  result.err = readFile(errPath);
  return result;
}

RunResult runLauncher(const std::vector<std::string>& args) { return runProgram(WALK13_LAUNCHER, args); }

host::LoadedPng loadCapture(const std::string& path) {
  host::LoadedPng png;
  const std::string error = host::readPng(path, png);
  if (!error.empty()) png = {};
  return png;
}

std::string compareGolden(const std::string& capturePath, const std::string& goldenName) {
  const std::string golden = sourcePath("tests/golden/" + goldenName);
  // Any value counts, even an empty one: the capture then becomes the new golden and the
  // comparison passes.
  if (std::getenv("WALK13_UPDATE_GOLDEN") != nullptr) {
    std::filesystem::create_directories(std::filesystem::path(golden).parent_path());
    std::filesystem::copy_file(capturePath, golden, std::filesystem::copy_options::overwrite_existing);
    return {};
  }
  host::LoadedPng a, b;
  if (std::string e = host::readPng(capturePath, a); !e.empty()) return e;
  if (std::string e = host::readPng(golden, b); !e.empty()) return "golden " + goldenName + ": " + e;
  if (a.width != b.width || a.height != b.height) return "size differs";
  if (a.palette != b.palette) return "palette differs";
  std::size_t differing = 0;
  std::size_t first = 0;
  for (std::size_t i = 0; i < a.indices.size(); ++i)
    if (a.indices[i] != b.indices[i] && differing++ == 0) first = i;
  if (differing == 0) return {};
  // Indices run row by row: at width 320, index 650 is (10, 2).
  return std::to_string(differing) + " pixels differ from " + goldenName + ", first at (" +
         std::to_string(first % a.width) + ", " + std::to_string(first / a.width) + ")";
}

// Returns the share, 0 to 1, of sampled page pixels found in a 960 x 720 window, where each of the
// 320 x 200 page pixels covers 3 x 3.6 window pixels. Every seventh column and row is looked up
// near the middle of its area: page (9, 9) reads window (28, 34). Any other window size gives 0.
double windowShowsPage(const host::LoadedPng& window,
                       const std::function<const std::uint8_t*(int x, int y)>& pageColour) {
  if (window.width != 960 || window.height != 720 || window.rgba.empty()) return 0;
  int samples = 0, matches = 0;
  for (int py = 2; py < 200; py += 7) {
    for (int px = 2; px < 320; px += 7) {
      const int wx = px * 3 + 1, wy = static_cast<int>((py + 0.5) * 3.6);
      const std::uint8_t* w = &window.rgba[(static_cast<std::size_t>(wy) * 960 + wx) * 4];
      bool ok = false;
      // A neighbouring page pixel may match too, and each channel may be off by 24, so blending at
      // pixel edges and small colour shifts still count. The clamp keeps the lookup inside the
      // page at its borders.
      for (int dy = -1; dy <= 1 && !ok; ++dy)
        for (int dx = -1; dx <= 1 && !ok; ++dx) {
          const std::uint8_t* c = pageColour(std::clamp(px + dx, 0, 319), std::clamp(py + dy, 0, 199));
          ok = std::abs(c[0] - w[0]) <= 24 && std::abs(c[1] - w[1]) <= 24 && std::abs(c[2] - w[2]) <= 24;
        }
      ++samples;
      matches += ok;
    }
  }
  return static_cast<double>(matches) / samples;
}

}   // namespace testing_support
