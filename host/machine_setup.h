// The machine a run takes place in, as the launcher's options set it up:
// the memory budget, the cards in its slots, the captures of its sound, and
// the data directory as its current directory.
#pragma once

#include <memory>
#include <string>

#include "host/launcher.h"
#include "platform/machine.h"

namespace host {

class MachineRig {
 public:
  MachineRig(const LaunchOptions& options, const std::string& dataDir);
  ~MachineRig();
  MachineRig(const MachineRig&) = delete;
  MachineRig& operator=(const MachineRig&) = delete;

  // Opens the capture files; an error string when one cannot be written.
  std::string open();
  // Renders the sound up to the end of the run and closes the captures.
  void close();
  pc::Machine& machine() { return *machine_; }

 private:
  LaunchOptions options_;
  std::unique_ptr<pc::Machine> machine_;
};

}  // namespace host
