// Shared test helpers: a fresh virtual PC for in-process tests, and runs of
// the real launcher as a child process for whole-program tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/fresh_program.h"
#include "formats/png_io.h"
#include "platform/machine.h"

namespace testing_support {

// A fresh program for one test (app/fresh_program.h): its machine current
// while the object lives, every module-wide global as at program start, and
// the console captured.
class MachineFixture {
 public:
  explicit MachineFixture(pc::MachineConfig config = {});
  pc::Machine& machine() { return program_.machine(); }
  std::string out;   // what the program wrote to standard output
  std::string err;   // and to standard error

 private:
  FreshProgram program_;
};

// A temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  void write(const std::string& name, const std::string& bytes) const;
  void write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;

 private:
  std::filesystem::path path_;
};

// The temporary home every test process gets at its start: HOME,
// XDG_CONFIG_HOME (and the other XDG folders), WALK13_SCREENSHOT_DIR and
// WALK13_VIDEO_DIR point into it, so nothing a test starts reaches the
// user's own files. Removed when the process ends.
const std::filesystem::path& privateHome();

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the walk13 launcher with the arguments (headless is not added).
RunResult runLauncher(const std::vector<std::string>& args);
// Runs any program of the build by path.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args);

std::string sourcePath(const std::string& relative);   // inside the source tree
std::string binaryPath(const std::string& relative);   // inside the build tree
std::string readFile(const std::string& path);
// What a FIFO gets while `writeIt` runs on a thread of its own. The read end
// is opened first (an output FIFO that no process reads is refused), and read
// until the writing is done and nothing is left.
std::string readFifoWhile(const std::string& fifo, const std::function<void()>& writeIt);
// The same, each piece handed to `got` as it comes (for more than would
// fit in memory); false, and nothing run, when the FIFO cannot be opened.
bool readFifoWhile(const std::string& fifo, const std::function<void()>& writeIt,
                   const std::function<void(const char* bytes, std::size_t n)>& got);
std::vector<std::uint8_t> readBytes(const std::string& path);
// The 16-bit samples of a WAV file as the program and its tools write it
// (the 44-byte header, then the samples), and its sample rate in `rate`
// when asked for; no samples when the file is shorter than its header.
std::vector<std::int16_t> wavSamples(const std::string& path, std::uint32_t* rate = nullptr);
// A key script's lines as flips and bytes alone, in the form the script
// writer gives them: the options, the times and the lines that are only a
// flip's time left out ("" when the text is not a key script).
std::string keyLinesWithoutTimes(const std::string& scriptText);
// The types of the top-level boxes of an MP4 file, in order ("ftyp", "moov").
std::vector<std::string> mp4Boxes(const std::string& bytes);

// A capture written by --capture-at, as indices and palette.
host::LoadedPng loadCapture(const std::string& path);

// How much of a 960 x 720 screenshot of the window (the page at scale 3,
// stretched to 4:3) shows the page: the share of points on a 7-pixel grid
// of the page whose window colour is within 24 of that page pixel's or of
// one of its neighbours'. `pageColour(x, y)` gives a page pixel's RGB. 0
// for a screenshot of another size or none.
double windowShowsPage(const host::LoadedPng& window,
                       const std::function<const std::uint8_t*(int x, int y)>& pageColour);

// Golden captures: compares a capture with tests/golden/NAME. When the
// environment variable WALK13_UPDATE_GOLDEN is set, the golden file is
// written instead. Returns an empty string when they match, else how they
// differ.
std::string compareGolden(const std::string& capturePath, const std::string& goldenName);

}   // namespace testing_support
