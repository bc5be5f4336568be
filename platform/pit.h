// The 8253/8254 programmable interval timer, channel 0: its input clock is
// 1,193,182 Hz and it raises IRQ0 once per divisor counts (0 counts as
// 65,536). Programmed by the command byte 0x36 to port 0x43, then the low
// and the high byte of the divisor to port 0x40.
#pragma once

#include <cstdint>

#include "platform/pc.h"
#include "platform/port_device.h"
#include "platform/ports.h"

namespace pc {

class Pit : public PortDevice {
 public:
  static constexpr std::int64_t kClockHz = 1193182;

  PortRange ports() const override { return {kPitChannel0, kPitControl}; }
  void portWrite(std::uint16_t port, std::uint8_t value, Nanos now) override;
  std::uint8_t portRead(std::uint16_t port, Nanos now) override;

  // The time of the next IRQ0 (kNever between a control word and the end
  // of its count), and the step over it. Interrupt times are
  // kept in whole input-clock counts so that no rounding accumulates.
  Nanos nextInterrupt() const { return next_; }
  void interruptTaken();
  std::uint32_t divisor() const { return divisor_ == 0 ? 65536u : divisor_; }
  std::uint16_t programmedDivisor() const { return divisor_; }
  std::uint64_t interruptsRaised() const { return raised_; }

  static Nanos countToNanos(std::int64_t count) {
    // ceil(count * 1e9 / clock), in 128 bits so that long runs cannot wrap
    const __int128 num = static_cast<__int128>(count) * 1000000000;
    return static_cast<Nanos>((num + kClockHz - 1) / kClockHz);
  }
  static std::int64_t nanosToCount(Nanos t) {
    return static_cast<std::int64_t>(static_cast<__int128>(t) * kClockHz / 1000000000);
  }

 private:
  std::uint16_t divisor_ = 0;
  std::uint16_t latchLow_ = 0;
  bool expectHigh_ = false;
  bool readHigh_ = false;
  std::uint16_t latched_ = 0;
  std::int64_t lastCount_ = 0;   // count at which the current period began
  std::int64_t nextCount_ = 65536;
  Nanos next_ = countToNanos(65536);
  std::uint64_t raised_ = 0;
};

}   // namespace pc
