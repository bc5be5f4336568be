// What every host does for a run: the key script fed after its flips, the
// captures of the visible page, and the Esc presses that end a run (after a
// given number of flips, at the end of an unattended run's key script, or
// when the process is asked to stop). The headless host adds a virtual
// clock; the window host a real one.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "formats/png_io.h"
#include "host/key_script.h"
#include "platform/machine.h"

namespace host {

struct SessionSettings {
  KeyScript keys;
  std::set<std::uint64_t> captureAt;
  std::string captureDir;
  std::uint64_t escAfterFlip = 0;   // 0: never
  bool escEnabled = false;
  KeyScriptWriter* record = nullptr;   // every byte sent to the keyboard, as a script that replays the run
  // Unattended runs: a wait for a key when the script has no line left
  // gets Esc (the help page returns and the run goes on), and with
  // escAfterScript the flip or wait after the script's last line does too.
  bool escWhenWaiting = false;
  bool escAfterScript = false;
  // True once the run must end (the process was asked to stop, or an
  // output failed): Esc at every flip and wait from then on, so the
  // program shuts down as it does on the user's Esc.
  std::function<bool()> stop;
};

class SessionHost : public pc::HostHooks {
 public:
  explicit SessionHost(SessionSettings settings) : settings_(std::move(settings)) {}

  void afterFlip(pc::Machine& machine) override;
  void beforeIdle(pc::Machine& machine) override;

  // One line for each capture that could not be written.
  const std::vector<std::string>& captureErrors() const { return captureErrors_; }
  // The flips of --capture-at that the run ended before, in order.
  std::vector<std::uint64_t> capturesNotReached() const;
  std::uint64_t flips() const { return flips_; }
  // True once every line of the key script has gone (at once for a run
  // without one).
  bool scriptDone() const { return nextLine_ >= settings_.keys.lines.size(); }
  // The frame period this host's flips follow when nothing holds them up
  // (a recording's flips without a time follow it): the virtual clock's,
  // or a window's pace; a host without pacing gives the usual 70 a second.
  virtual pc::Nanos pacedPeriod() const = 0;
  // Lines of the key script whose machine time had already passed when
  // the replay came to them (a script edited by hand, or one recorded at
  // another frame period): they went at once.
  std::uint64_t lateLines() const { return lateLines_; }
  // The machine time the newest page shows from: its retrace on the
  // headless clock, the end of the frame's wait in a window (an interrupt
  // taken on the way may have moved the clock a little past it).
  pc::Nanos shownAt() const { return shownAt_; }

  // Told of every flip once its frame time has passed, at the machine time
  // the page shows from (the video recording takes its frames here).
  std::function<void(pc::Machine&)> onFlip;

 protected:
  // The time a frame takes on this host's clock, passed before the input
  // of the flip is delivered. Returns the machine time the page shows from.
  virtual pc::Nanos passFrameTime(pc::Machine& machine) = 0;
  // For hosts on a virtual clock: the flip waits for the next retrace of a
  // grid a frame period apart, whose first line is a period after the
  // first flip. Pages then show exactly a period apart, however much of it
  // the frame's own work took; a frame that overran shows at once, and the
  // grid counts on from there. Returns the retrace, which the page shows from.
  pc::Nanos waitForRetrace(pc::Machine& machine, pc::Nanos period);
  // Feeds a line of bytes to the keyboard controller, after a flip or while
  // the program halts.
  void deliver(pc::Machine& machine, const KeyLine& line, bool atHalt);
  void pressEsc(pc::Machine& machine, bool atHalt);
  bool escDue(bool atHalt) const;
  bool stopRequested() const { return settings_.stop && settings_.stop(); }
  // The machine time the key script gives the current flip (its next line
  // when that is the flip's time alone), if any.
  std::optional<pc::Nanos> scriptedFlipTime() const;

  SessionSettings settings_;
  std::size_t nextLine_ = 0;
  std::uint64_t flips_ = 0;
  std::uint64_t scriptEndFlip_ = 0;   // the flip count when the script's last line went
  std::vector<std::string> captureErrors_;
  pc::Nanos shownAt_ = 0;
  pc::Nanos retrace_ = -1;   // the newest retrace waited for; -1: the host's clock is real

 private:
  std::uint64_t lateLines_ = 0;
};

// The headless host: machine time is virtual. Each port access advances it
// by 1 us, a halt jumps to the next thing that is due, and a flip waits for
// the next retrace (waitForRetrace).
class HeadlessHost : public SessionHost {
 public:
  HeadlessHost(SessionSettings settings, pc::Nanos framePeriod)
      : SessionHost(std::move(settings)), framePeriod_(framePeriod) {}

 protected:
  pc::Nanos passFrameTime(pc::Machine& machine) override { return waitForRetrace(machine, framePeriod_); }
  pc::Nanos pacedPeriod() const override { return framePeriod_; }

 private:
  pc::Nanos framePeriod_;
};

// The file name of the capture of a flip: frame-NNNNNN.png.
std::string captureFileName(std::uint64_t flip);

// Writes a picture of the page as a whole PNG file or not at all (through
// a temporary file where the target is a regular file). Returns an empty
// string, or "PATH: the system's reason".
std::string writeCapture(const std::string& path, const IndexedImage& image);

}   // namespace host
