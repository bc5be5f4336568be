// The 8259 programmable interrupt controller as the PC's BIOS sets it up:
// IRQ0..7 on vectors 8..15, fully nested priority (IRQ0 highest), edge
// triggered, non-specific end of interrupt by 0x20 to port 0x20.
#pragma once

#include <cstdint>

#include "platform/port_device.h"
#include "platform/ports.h"

namespace pc {

class Pic : public PortDevice {
 public:
  static constexpr std::uint8_t kVectorBase = 8;

  // Requests read at the command port, the mask at the mask port; the
  // command port takes the end of interrupt, the mask port the mask.
  PortRange ports() const override { return {kPicCommand, kPicMask}; }
  std::uint8_t portRead(std::uint16_t port, Nanos) override { return port == kPicCommand ? irr_ : imr_; }
  void portWrite(std::uint16_t port, std::uint8_t value, Nanos) override {
    if (port == kPicMask) {
      setMask(value);
    } else if (value == kEndOfInterrupt) {
      endOfInterrupt();
    }
  }

  // A request on a line. While the line is requested already (in service or
  // not), a further request merges with it: one pending request at most.
  void raise(int line) { irr_ |= static_cast<std::uint8_t>(1u << line); }

  // The line the processor would take now, or -1: the highest-priority
  // request that is not masked and outranks every line in service.
  int deliverable() const {
    if ((irr_ & ~imr_) == 0) return -1;   // nothing unmasked is requested: the usual case
    for (int line = 0; line < 8; ++line) {
      const std::uint8_t bit = static_cast<std::uint8_t>(1u << line);
      if (isr_ & bit) return -1;   // a line of equal or higher priority is in service
      if ((irr_ & bit) && !(imr_ & bit)) return line;
    }
    return -1;
  }
  // The processor's acknowledge: the request moves into service.
  void acknowledge(int line) {
    const std::uint8_t bit = static_cast<std::uint8_t>(1u << line);
    irr_ &= static_cast<std::uint8_t>(~bit);
    isr_ |= bit;
  }
  // Non-specific EOI: the highest-priority line in service ends.
  void endOfInterrupt() {
    for (int line = 0; line < 8; ++line) {
      const std::uint8_t bit = static_cast<std::uint8_t>(1u << line);
      if (isr_ & bit) {
        isr_ &= static_cast<std::uint8_t>(~bit);
        return;
      }
    }
  }
  bool requested(int line) const { return irr_ & (1u << line); }
  bool inService(int line) const { return isr_ & (1u << line); }
  std::uint8_t isr() const { return isr_; }
  std::uint8_t mask() const { return imr_; }
  void setMask(std::uint8_t m) { imr_ = m; }

 private:
  std::uint8_t irr_ = 0;
  std::uint8_t isr_ = 0;
  std::uint8_t imr_ = 0;
};

}   // namespace pc
