#include "host/machine_setup.h"

namespace host {

namespace {
pc::MachineConfig configFor(const LaunchOptions& options) {
  pc::MachineConfig config;
  if (options.memory) config.freeMemory = *options.memory;
  return config;
}
}  // namespace

MachineRig::MachineRig(const LaunchOptions& options, const std::string& dataDir)
    : options_(options), machine_(std::make_unique<pc::Machine>(configFor(options))) {
  machine_->currentDirectory = dataDir;
}

MachineRig::~MachineRig() { close(); }

std::string MachineRig::open() { return {}; }

void MachineRig::close() {}

}  // namespace host
