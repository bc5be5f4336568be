// What every host does for a run: the key script fed after its flips, the
// captures of the visible page, and the Esc presses that end a run after a
// given number of flips. The headless host adds a virtual clock; the window
// host a real one.
#pragma once

#include <cstdint>
#include <set>
#include <string>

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
};

class SessionHost : public pc::HostHooks {
 public:
  explicit SessionHost(SessionSettings settings) : settings_(std::move(settings)) {}

  void afterFlip(pc::Machine& machine) override;
  void beforeIdle(pc::Machine& machine) override;

  // First capture error, if any (reported once by the launcher).
  const std::string& captureError() const { return captureError_; }
  std::uint64_t flips() const { return flips_; }

 protected:
  // The time a frame takes on this host's clock, passed before the input
  // of the flip is delivered.
  virtual void passFrameTime(pc::Machine& machine) = 0;
  // Feeds a line of bytes to the keyboard controller, after a flip or while
  // the program halts.
  void deliver(pc::Machine& machine, const KeyLine& line, bool atHalt);
  void pressEsc(pc::Machine& machine, bool atHalt);
  bool escDue() const { return settings_.escEnabled && flips_ >= settings_.escAfterFlip; }

  SessionSettings settings_;
  std::size_t nextLine_ = 0;
  std::uint64_t flips_ = 0;
  std::string captureError_;
};

// The headless host: machine time is virtual. Each flip advances it by the
// frame period, each port access by 1 us, and a halt jumps to the next
// thing that is due.
class HeadlessHost : public SessionHost {
 public:
  HeadlessHost(SessionSettings settings, pc::Nanos framePeriod)
      : SessionHost(std::move(settings)), framePeriod_(framePeriod) {}

 protected:
  void passFrameTime(pc::Machine& machine) override { machine.advance(framePeriod_); }

 private:
  pc::Nanos framePeriod_;
};

// The file name of the capture of a flip: frame-NNNNNN.png.
std::string captureFileName(std::uint64_t flip);

}  // namespace host
