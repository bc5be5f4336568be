// The options of a run: what the command line (and the page's URL) can
// set, parsed and checked here, below the launcher and every host.
#pragma once

#include <cstdint>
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
  // music: the card the program plays its song on, "fm" or "mpu" (empty:
  // not given, the settings file's choice or fm); the SoundFont of the
  // synthesizer behind the MIDI port (empty: the default one); the MIDI
  // port's bytes as a MIDI file and to an ALSA sequencer port
  std::string music;
  std::string soundFont;
  std::string midiFile;
  std::string midiOut;
  bool noSynth = false;   // no synthesizer behind the MIDI port (the page's outside one plays)
  // video
  std::string videoFile;
  VideoSize videoSize;   // --video-scale; default the file kind's own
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

}   // namespace host
