#include "host/session_host.h"

#include <algorithm>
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
  // next flip's number, which a replay hands over at the same wait. Each
  // line carries the machine time it went at.
  if (settings_.record != nullptr && settings_.record->isOpen())
    settings_.record->write(KeyLine{atHalt ? flips_ + 1 : flips_, line.bytes, machine.now()});
  // Each byte raises the keyboard interrupt and is handled before the next.
  for (std::uint8_t b : line.bytes) machine.pressByte(b);
}

std::optional<pc::Nanos> SessionHost::scriptedFlipTime() const {
  const auto& lines = settings_.keys.lines;
  if (nextLine_ < lines.size() && lines[nextLine_].flip == flips_ && lines[nextLine_].bytes.empty())
    return lines[nextLine_].at;
  return std::nullopt;
}

void SessionHost::pressEsc(pc::Machine& machine, bool atHalt) {
  deliver(machine, KeyLine{flips_, {0x01, 0x81}, std::nullopt}, atHalt);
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
  const pc::Nanos ready = machine.now();
  const pc::Nanos previous = shownAt_;
  ++flips_;
  shownAt_ = passFrameTime(machine);
  // A replay on the virtual clock shows a flip a frame period after the
  // one before, or as soon as its frame is done when that is later: a flip
  // this host showed at another time is recorded with its time, on a line
  // of its own (the keys after it may go later than the page showed: an
  // interrupt taken on the way to the retrace).
  if (settings_.record != nullptr && settings_.record->isOpen()) {
    const pc::Nanos onTime = flips_ == 1 ? ready + pacedPeriod() : std::max(previous + pacedPeriod(), ready);
    if (shownAt_ != onTime) settings_.record->write(KeyLine{flips_, {}, shownAt_});
  }
  // The page shows from here on: a recording stamps it at this time.
  if (onFlip) onFlip(machine);
  if (settings_.captureAt.count(flips_) != 0 && !settings_.captureDir.empty()) {
    const std::string error = writeCapture(settings_.captureDir + "/" + captureFileName(flips_),
                                           pageImage(machine.vga().memory(), machine.vga().dac().data()));
    if (!error.empty()) captureErrors_.push_back("cannot write capture " + error);
  }
  const auto& lines = settings_.keys.lines;
  if (nextLine_ < lines.size()) {
    while (nextLine_ < lines.size() && lines[nextLine_].flip <= flips_) {
      const KeyLine& line = lines[nextLine_++];
      // On the virtual clock a line goes at its time (the flip's own line,
      // a time alone, was its retrace); one whose time has passed goes at
      // once.
      if (line.at && retrace_ >= 0) {
        if (*line.at > machine.now()) machine.advanceTo(*line.at);
        else if (*line.at < machine.now()) ++lateLines_;
      }
      if (!line.bytes.empty()) deliver(machine, line, false);
    }
    if (nextLine_ >= lines.size()) scriptEndFlip_ = flips_;
  }
  if (escDue(false)) pressEsc(machine, false);
}

pc::Nanos SessionHost::waitForRetrace(pc::Machine& machine, pc::Nanos period) {
  // A flip the key script gives a time shows at that time, as it did when
  // recorded; the grid counts on from there.
  if (const std::optional<pc::Nanos> at = scriptedFlipTime()) retrace_ = std::max(*at, machine.now());
  else retrace_ = flips_ == 1 ? machine.now() + period : std::max(retrace_ + period, machine.now());
  machine.advanceTo(retrace_);
  return retrace_;
}

void SessionHost::beforeIdle(pc::Machine& machine) {
  // The program waits for a key: the next line of the script answers it,
  // whatever its flip number. A line with a time answers it at that time:
  // until then the machine runs on (its timer, the music), as it did while
  // the recorded run waited. A line with a time only is a flip's, which
  // cannot come while the program waits: it is passed over.
  const auto& lines = settings_.keys.lines;
  if (nextLine_ < lines.size() && lines[nextLine_].bytes.empty()) {
    while (nextLine_ < lines.size() && lines[nextLine_].bytes.empty()) ++nextLine_;
    if (nextLine_ >= lines.size()) scriptEndFlip_ = flips_;
  }
  if (nextLine_ < lines.size() && !stopRequested()) {
    const KeyLine& line = lines[nextLine_];
    if (line.at && *line.at > machine.now()) {
      if (machine.nextEventTime() <= *line.at) return;   // the halt goes on to the next interrupt
      machine.advanceTo(*line.at);
    } else if (line.at && *line.at < machine.now() && retrace_ >= 0) {
      ++lateLines_;
    }
    ++nextLine_;
    deliver(machine, line, true);
    if (nextLine_ >= lines.size()) scriptEndFlip_ = flips_;
    return;
  }
  // Nothing left to answer the wait with: an unattended run would wait
  // for ever, so it gets Esc.
  if (escDue(true) || settings_.escWhenWaiting) pressEsc(machine, true);
}

}   // namespace host
