// Watches the DAC between retraces: one sample of a DAC byte at the middle
// of every display frame, so a write made at the start of each retrace shows
// up as exactly one sample, and a write that skipped a frame as a repeat.
#pragma once

#include <cstdint>
#include <vector>

#include "gfx/palette.h"
#include "platform/machine.h"

namespace gfx_test {

class DacSampler : public pc::Machine::TimedDevice {
 public:
  // Samples DAC byte `index` (entry * 3 + component). Call start() right
  // before the operation under test and finish() right after it.
  DacSampler(pc::Machine& machine, int index) : machine_(machine), index_(index) {}
  ~DacSampler() override { machine_.removeTimedDevice(this); }

  // Aligns the clock on the start of a retrace, so the first sample falls
  // before the first write of the operation.
  void start() {
    Palette::waitRetrace();
    const pc::Nanos period = pc::Vga::kFramePeriod;
    const pc::Nanos retraceStart = period - pc::Vga::kRetraceLength;
    next_ = (machine_.now() / period) * period + retraceStart + period / 2;
    if (next_ <= machine_.now()) next_ += period;
    machine_.addTimedDevice(this);
  }
  // Lets the frame after the last write pass, to see that write too.
  void finish() {
    machine_.advance(pc::Vga::kFramePeriod);
    machine_.removeTimedDevice(this);
  }

  pc::Nanos nextEventTime() const override { return next_; }
  void runUntil(pc::Nanos t) override {
    while (next_ <= t) {
      samples.push_back(machine_.vga().dac()[static_cast<std::size_t>(index_)]);
      next_ += pc::Vga::kFramePeriod;
    }
  }

  std::vector<int> samples;

 private:
  pc::Machine& machine_;
  int index_;
  pc::Nanos next_ = pc::kNever;
};

}   // namespace gfx_test
