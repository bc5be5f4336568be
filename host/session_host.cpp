#include "host/session_host.h"

#include <cstdio>

#include "host/png_io.h"

namespace host {

std::string captureFileName(std::uint64_t flip) {
  char name[32];
  std::snprintf(name, sizeof name, "frame-%06llu.png", static_cast<unsigned long long>(flip));
  return name;
}

void SessionHost::deliver(pc::Machine& machine, const KeyLine& line) {
  // Each byte raises the keyboard interrupt and is handled before the next.
  for (std::uint8_t b : line.bytes) machine.pressByte(b);
}

void SessionHost::pressEsc(pc::Machine& machine) {
  machine.pressByte(0x01);
  machine.pressByte(0x81);
}

void SessionHost::afterFlip(pc::Machine& machine) {
  ++flips_;
  passFrameTime(machine);
  if (settings_.captureAt.count(flips_) != 0 && !settings_.captureDir.empty()) {
    const std::string path = settings_.captureDir + "/" + captureFileName(flips_);
    const std::string error = writeIndexedPng(path, pageImage(machine.vga().memory(), machine.vga().dac().data()));
    if (!error.empty() && captureError_.empty()) captureError_ = error;
  }
  const auto& lines = settings_.keys.lines;
  while (nextLine_ < lines.size() && lines[nextLine_].flip <= flips_) deliver(machine, lines[nextLine_++]);
  if (escDue()) pressEsc(machine);
}

void SessionHost::beforeIdle(pc::Machine& machine) {
  // The program waits for a key: the next line of the script comes at
  // once, whatever its flip number.
  const auto& lines = settings_.keys.lines;
  if (nextLine_ < lines.size()) {
    deliver(machine, lines[nextLine_++]);
    return;
  }
  if (escDue()) pressEsc(machine);
}

}  // namespace host
