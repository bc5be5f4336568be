// The walk13 launcher: it sets up the virtual PC from the command line and
// runs the system in it, with the data directory as the current directory.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formats/video_writer.h"

namespace host {

struct LaunchOptions {
  bool headless = false;
  std::string dataDir;   // empty: the default data directory
  std::optional<std::uint64_t> frames;
  std::string keysFile;
  std::vector<std::uint64_t> captureAt;
  std::string captureDir;
  std::optional<std::uint32_t> memory;
  double frameMs = 1000.0 / 70.0;
  // sound
  bool noFm = false;
  std::string wavFile;
  std::string droFile;
  std::string vgmFile;
  // video
  std::string videoFile;
  VideoSize videoSize;   // --video-scale, default 4
  // window host
  int scale = 0;   // 0: the default window size
  bool fullscreen = false;
  std::optional<double> speed;   // flips per second of machine time; nullopt: 70; 0: no limit
  bool noSound = false;
  bool noConfig = false;   // window: neither read nor write the settings file
  std::string recordKeys;
  bool help = false;
  bool version = false;
};

// Parses argv. Returns an empty string on success, else one line saying
// what is wrong.
std::string parseLaunchOptions(int argc, char** argv, LaunchOptions& out);
std::string usageText();

// The default data directory: the installed one next to the launcher, else
// the one the build generated, else the current directory.
std::string defaultDataDir(const char* argv0);

struct SessionSettings;
// The key script, captures and Esc limit of a run, checked before the
// program starts.
std::string prepareSession(const LaunchOptions& options, SessionSettings& settings);

class Host;
using HostMaker = std::unique_ptr<Host> (*)(const LaunchOptions& options, std::string& error);

// The whole launcher; returns the process exit status. makeWindowHost
// makes the window host for runs without --headless (null in a build
// without one).
int launcherMain(int argc, char** argv, HostMaker makeWindowHost);

}   // namespace host
