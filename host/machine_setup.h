// The machine a run takes place in, as the launcher's options set it up:
// the memory budget, the cards in its slots, the captures of its sound, and
// the data directory as its current directory.
#pragma once

#include <memory>
#include <string>

#include "host/dro.h"
#include "host/launcher.h"
#include "host/vgm.h"
#include "host/wav_writer.h"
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
  pc::Machine& machine() { return *machine_; }
  // The AdLib card, or null with --no-fm. A window host drains its samples
  // to the loudspeaker.
  pc::AdlibCard* card() { return card_.get(); }

  // Samples that wait for a host to take them are dropped beyond this many
  // (5 seconds): a run without a loudspeaker does not keep its whole sound.
  static constexpr std::size_t kMaxWaitingSamples = 5 * 49716;

 private:
  void takeSamples(const std::int16_t* samples, std::size_t count);

  LaunchOptions options_;
  std::unique_ptr<pc::Machine> machine_;
  std::unique_ptr<pc::AdlibCard> card_;   // attached by open() unless --no-fm
  WavWriter wav_;
  DroWriter dro_;
  VgmWriter vgm_;
  bool open_ = false;
  std::string error_;
};

}  // namespace host
