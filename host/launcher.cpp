#include "host/launcher.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/video_writer.h"
#include "host/midi_synth.h"

#ifndef WALK13_VERSION
#define WALK13_VERSION "0"
#endif

namespace host {

namespace {

bool isDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}   // namespace

std::string defaultDataDir(const char* argv0) {
  std::error_code ec;
  if (argv0 != nullptr) {
    const auto exe = std::filesystem::canonical("/proc/self/exe", ec);
    if (!ec) {
      const auto installed = exe.parent_path().parent_path() / "share" / "walk13";
      if (std::filesystem::exists(installed / "d.pal", ec)) return installed.string();
    }
  }
#ifdef WALK13_BUILD_DATA_DIR
  if (isDirectory(WALK13_BUILD_DATA_DIR)) return WALK13_BUILD_DATA_DIR;
#endif
#ifdef WALK13_INSTALL_DATA_DIR
  if (isDirectory(WALK13_INSTALL_DATA_DIR)) return WALK13_INSTALL_DATA_DIR;
#endif
  return ".";
}

namespace {

// The window host is a program of its own, walk13-window, so that a
// headless run loads none of the window's and sound's libraries. It is
// beside the launcher in the build and in libexec/walk13 when installed.
// On success this does not return: the window program takes over this
// process (same process id, same arguments, and the data folder found here).
void execWindowProgram(int argc, char** argv, const LaunchOptions& options, const std::string& dataDir) {
  std::error_code ec;
  const auto exe = std::filesystem::canonical("/proc/self/exe", ec);
  if (ec) return;
  for (const auto& candidate : {exe.parent_path() / "walk13-window",
                                exe.parent_path().parent_path() / "libexec" / "walk13" / "walk13-window"}) {
    if (::access(candidate.c_str(), X_OK) != 0) continue;
    std::vector<std::string> args(argv, argv + argc);
    if (options.dataDir.empty()) {
      args.push_back("--data");
      args.push_back(dataDir);
    }
    std::vector<char*> list;
    for (auto& a : args) list.push_back(a.data());
    list.push_back(nullptr);
    std::fflush(nullptr);
    ::execv(candidate.c_str(), list.data());
  }
}

}   // namespace

int launcherMain(int argc, char** argv, std::unique_ptr<Host> windowHost) {
  LaunchOptions options;
  if (const std::string error = parseLaunchOptions(argc, argv, options); !error.empty()) {
    std::fprintf(stderr, "walk13: %s\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(usageText().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("walk13 %s\n", WALK13_VERSION);
    return 0;
  }
  const std::string dataDir = options.dataDir.empty() ? defaultDataDir(argv[0]) : options.dataDir;
  if (!isDirectory(dataDir)) {
    std::fprintf(stderr, "walk13: data folder %s not found\n", dataDir.c_str());
    return 2;
  }
  // The small launcher runs headless itself; a window, or a video file it
  // has no writer for, is the window program's.
  // So is a run whose MIDI interface needs the synthesizer or the ALSA
  // sequencer when this program was built without them.
  const bool midiElsewhere = options.music == "mpu" && !MidiSynth::available() &&
                             (!options.wavFile.empty() || !options.videoFile.empty() || !options.midiOut.empty());
  if (windowHost == nullptr &&
      (!options.headless || (!options.videoFile.empty() && !VideoWriter::available()) || midiElsewhere))
    execWindowProgram(argc, argv, options, dataDir);
  if (!options.headless && windowHost == nullptr) {
    std::fprintf(stderr, "walk13: this build has no window host: use --headless (with --frames or --keys)\n");
    return 2;
  }
  if (options.headless) {
    const std::unique_ptr<Host> headless = makeHeadlessHost(options);
    return runOnce(options, dataDir, *headless);
  }
  return runOnce(options, dataDir, *windowHost);
}

}   // namespace host
