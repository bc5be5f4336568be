// The machine a run takes place in, as the launcher's options set it up:
// the memory budget, the cards in its slots, the captures of its sound, and
// the data directory as its current directory.
#pragma once

#include <memory>
#include <string>

#include "app/fresh_program.h"
#include "formats/dro.h"
#include "formats/vgm.h"
#include "formats/wav_writer.h"
#include "host/options.h"
#include "host/video_recorder.h"
#include "platform/adlib_card.h"
#include "platform/machine.h"

namespace host {

class MachineRig {
 public:
  MachineRig(const LaunchOptions& options, const std::string& dataDir);
  ~MachineRig();
  MachineRig(const MachineRig&) = delete;
  MachineRig& operator=(const MachineRig&) = delete;

  // Puts the AdLib card in its slot (unless --no-fm) and opens the capture
  // files; an error string when one cannot be written.
  std::string open();
  // Renders the sound up to the end of the run and closes the captures.
  // Returns the first capture error, or an empty string.
  std::string close();
  // The first failure of a sound capture during the run, if any.
  const std::string& error() const { return error_; }
  pc::Machine& machine() { return *machine_; }
  // The AdLib card, or null with --no-fm.
  pc::AdlibCard* card() { return card_.get(); }
  // The card's samples waiting for a loudspeaker (a window or web host with
  // sound), which takes them and clears the vector; nothing collects here
  // for a headless run or without sound.
  std::vector<std::int16_t>& speakerSamples() { return speaker_; }

  // The video of the run (--video) or of a window's recording. startVideo
  // begins at the machine's present time; recordFrame takes the visible
  // page at a flip, with the sound up to it. stopVideo returns the
  // recording's error, if any, which close() returns as well (close() also
  // stops a recording still going).
  std::string startVideo(const std::string& path, const VideoSize& size);
  void recordFrame();
  std::string stopVideo();
  VideoRecorder& video() { return video_; }

  // Samples that wait for a host to take them are dropped beyond this many
  // (5 seconds): a run without a loudspeaker does not keep its whole sound.
  static constexpr std::size_t kMaxWaitingSamples = 5 * pc::Ym3812::kSampleRate;

 private:
  void takeSamples(const std::int16_t* samples, std::size_t count);
  void updateHeard();
  // A window or web host that plays the sound.
  bool hasSpeaker() const { return !options_.headless && !options_.noSound; }
  void feedSilence(pc::Nanos until);

  LaunchOptions options_;
  FreshProgram program_;                  // the run's machine, the program state fresh on it
  pc::Machine* machine_;                  // program_'s
  std::unique_ptr<pc::AdlibCard> card_;   // attached by open() unless --no-fm
  WavWriter wav_;
  DroWriter dro_;
  VgmWriter vgm_;
  VideoRecorder video_;
  std::vector<std::int16_t> speaker_;   // see speakerSamples()
  std::int64_t silentSamples_ = 0;      // without a card: silence handed to the video so far
  bool open_ = false;
  std::string error_;
};

}   // namespace host
