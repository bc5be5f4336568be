#include "platform/pit.h"

namespace pc {

void Pit::portWrite(std::uint16_t port, std::uint8_t value, Nanos now) {
  if (port == kPitControl) {
    // Only channel 0, lobyte/hibyte access, is wired to anything here; a
    // latch command (access bits 00) freezes the count for reading.
    if ((value & 0xC0) == 0x00 && (value & 0x30) == 0x00) {
      const std::int64_t elapsed = nanosToCount(now) - lastCount_;
      const std::int64_t d = divisor();
      latched_ = static_cast<std::uint16_t>(d - (elapsed % d));
      readHigh_ = false;
    } else if ((value & 0xC0) == 0x00) {
      // A control word for channel 0 resets it: it stops counting until its
      // new count is complete.
      expectHigh_ = false;
      next_ = kNever;
    }
    return;
  }
  if (port != kPitChannel0) return;
  if (!expectHigh_) {
    latchLow_ = value;
    expectHigh_ = true;
    return;
  }
  expectHigh_ = false;
  divisor_ = static_cast<std::uint16_t>(latchLow_ | (value << 8));
  // The new count is loaded at once: the next interrupt comes one whole
  // period after the divisor is complete.
  lastCount_ = nanosToCount(now);
  nextCount_ = lastCount_ + divisor();
  next_ = countToNanos(nextCount_);
}

std::uint8_t Pit::portRead(std::uint16_t port, Nanos) {
  if (port != kPitChannel0) return 0xFF;
  const std::uint8_t v = readHigh_ ? static_cast<std::uint8_t>(latched_ >> 8) : static_cast<std::uint8_t>(latched_);
  readHigh_ = !readHigh_;
  return v;
}

void Pit::interruptTaken() {
  ++raised_;
  lastCount_ = nextCount_;
  nextCount_ += divisor();
  next_ = countToNanos(nextCount_);
}

}   // namespace pc
