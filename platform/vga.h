// The VGA adapter as mode 13h uses it: 64 KiB of video memory at segment
// 0xA000, the DAC of 256 six-bit colour entries behind ports 0x3C7..0x3C9,
// the attribute registers, and input status 0x3DA whose bit 3 is set during
// the vertical retrace at 70 Hz of machine time.
#pragma once

#include <array>
#include <cstdint>

#include "platform/pc.h"
#include "platform/port_device.h"
#include "platform/ports.h"

namespace pc {

class Vga : public PortDevice {
 public:
  static constexpr Nanos kFramePeriod = 1000000000 / 70;   // 70 Hz refresh
  static constexpr Nanos kRetraceLength = 1430000;         // about 1.43 ms of each frame

  Vga();

  std::uint8_t* memory() { return memory_.data(); }
  const std::uint8_t* memory() const { return memory_.data(); }
  // Entry n's red, green, blue at 3n..3n+2, six bits each.
  std::array<std::uint8_t, 768>& dac() { return dac_; }
  const std::array<std::uint8_t, 768>& dac() const { return dac_; }
  std::array<std::uint8_t, 17>& attributes() { return attributes_; }

  std::uint8_t mode() const { return mode_; }
  void setMode(std::uint8_t mode);   // clears memory; mode 13h loads the default palette
  std::uint8_t columns() const { return mode_ == 0x13 ? 40 : 80; }

  PortRange ports() const override { return {kVgaFirstPort, kVgaLastPort}; }
  std::uint8_t portRead(std::uint16_t port, Nanos now) override;
  void portWrite(std::uint16_t port, std::uint8_t value, Nanos now) override;
  static bool inRetrace(Nanos now) { return now % kFramePeriod >= kFramePeriod - kRetraceLength; }

  // The standard VGA BIOS 256-colour palette that a mode 13h set loads.
  static const std::array<std::uint8_t, 768>& defaultPalette();

 private:
  std::array<std::uint8_t, 65536> memory_{};
  std::array<std::uint8_t, 768> dac_{};
  std::array<std::uint8_t, 17> attributes_{};
  std::uint8_t mode_ = 3;
  std::uint16_t writeIndex_ = 0;   // entry * 3 + component
  std::uint16_t readIndex_ = 0;
};

}   // namespace pc
