#include "host/session_host.h"

#include <cstdio>

#include "formats/output_file.h"
#include "formats/png_io.h"

namespace host {

std::vector<std::uint64_t> SessionHost::capturesNotReached() const {
  if (settings_.captureDir.empty()) return {};
  return {settings_.captureAt.upper_bound(flips_), settings_.captureAt.end()};
}

std::string captureFileName(std::uint64_t flip) {
  char name[32];
  std::snprintf(name, sizeof name, "frame-%06llu.png", static_cast<unsigned long long>(flip));
  return name;
}

std::string writeCapture(const std::string& path, const IndexedImage& image) {
  OutputFile out;
  if (out.open(path) &&
      out.writeByName([&](const std::string& at) { return writeIndexedPng(at, image, kPagePixelShape); }))
    return {};
  return out.error();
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

bool SessionHost::escDue(bool atHalt) const {
  if (stopRequested()) return true;
  if (settings_.escEnabled && flips_ >= settings_.escAfterFlip) return true;
  // The script is done: Esc at the next flip or wait, never together with
  // the script's last keys.
  const bool scriptDone = nextLine_ >= settings_.keys.lines.size();
  return settings_.escAfterScript && scriptDone && (atHalt || flips_ > scriptEndFlip_);
}

void SessionHost::afterFlip(pc::Machine& machine) {
  ++flips_;
  passFrameTime(machine);
  shownAt_ = retrace_ >= 0 ? retrace_ : machine.now();
  // The page shows from here on: a recording stamps it at this time.
  if (onFlip) onFlip(machine);
  if (settings_.captureAt.count(flips_) != 0 && !settings_.captureDir.empty()) {
    const std::string error = writeCapture(settings_.captureDir + "/" + captureFileName(flips_),
                                           pageImage(machine.vga().memory(), machine.vga().dac().data()));
    if (!error.empty()) captureErrors_.push_back("cannot write capture " + error);
  }
  const auto& lines = settings_.keys.lines;
  if (nextLine_ < lines.size()) {
    while (nextLine_ < lines.size() && lines[nextLine_].flip <= flips_) deliver(machine, lines[nextLine_++], false);
    if (nextLine_ >= lines.size()) scriptEndFlip_ = flips_;
  }
  if (escDue(false)) pressEsc(machine, false);
}

void SessionHost::waitForRetrace(pc::Machine& machine, pc::Nanos period) {
  retrace_ = flips_ == 1 ? machine.now() + period : std::max(retrace_ + period, machine.now());
  machine.advanceTo(retrace_);
}

void SessionHost::beforeIdle(pc::Machine& machine) {
  // The program waits for a key: the next line of the script comes at
  // once, whatever its flip number.
  const auto& lines = settings_.keys.lines;
  if (nextLine_ < lines.size() && !stopRequested()) {
    deliver(machine, lines[nextLine_++], true);
    if (nextLine_ >= lines.size()) scriptEndFlip_ = flips_;
    return;
  }
  // Nothing left to answer the wait with: an unattended run would wait
  // for ever, so it gets Esc.
  if (escDue(true) || settings_.escWhenWaiting) pressEsc(machine, true);
}

}   // namespace host
