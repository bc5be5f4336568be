#include "host/session_host.h"

#include <cstdio>

#include "host/png_io.h"

namespace host {

std::string captureFileName(std::uint64_t flip) {
  char name[32];
  std::snprintf(name, sizeof name, "frame-%06llu.png", static_cast<unsigned long long>(flip));
  return name;
}

void SessionHost::deliver(pc::Machine& machine, const KeyLine& line, bool atHalt) {
  // The recording replays the run: bytes fed after a flip go on a line
  // with that flip's number; bytes fed while the program waited get the
  // next flip's number, which a replay hands over at the same wait.
  if (settings_.record != nullptr && settings_.record->isOpen())
    settings_.record->write(KeyLine{atHalt ? flips_ + 1 : flips_, line.bytes});
  // Each byte raises the keyboard interrupt and is handled before the next.
  for (std::uint8_t b : line.bytes) machine.pressByte(b);
}

void SessionHost::pressEsc(pc::Machine& machine, bool atHalt) {
  deliver(machine, KeyLine{flips_, {0x01, 0x81}}, atHalt);
}

void SessionHost::afterFlip(pc::Machine& machine) {
  ++flips_;
  passFrameTime(machine);
  if (settings_.captureAt.count(flips_) != 0 && !settings_.captureDir.empty()) {
    const std::string path = settings_.captureDir + "/" + captureFileName(flips_);
    const std::string error = writeIndexedPng(path, pageImage(machine.vga().memory(), machine.vga().dac().data()), kPagePixelShape);
    if (!error.empty() && captureError_.empty()) captureError_ = error;
  }
  const auto& lines = settings_.keys.lines;
  while (nextLine_ < lines.size() && lines[nextLine_].flip <= flips_) deliver(machine, lines[nextLine_++], false);
  if (escDue()) pressEsc(machine, false);
}

void SessionHost::beforeIdle(pc::Machine& machine) {
  // The program waits for a key: the next line of the script comes at
  // once, whatever its flip number.
  const auto& lines = settings_.keys.lines;
  if (nextLine_ < lines.size()) {
    deliver(machine, lines[nextLine_++], true);
    return;
  }
  if (escDue()) pressEsc(machine, true);
}

}  // namespace host
