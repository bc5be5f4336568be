// An MPU-401 compatible MIDI interface at ports kMpuData and kMpuStatus
// (status on reading, command on writing).
//
// Status bit 6 is set while the interface cannot take a byte, bit 7 while
// it has no byte for the processor to read. Command 0xFF resets it to its
// intelligent mode and 0x3F puts it in UART mode; both are acknowledged by
// the byte 0xFE on the data port, except a reset given in UART mode, which
// the interface obeys without a word. In UART mode every byte written to
// the data port is a MIDI byte on its way out: it goes to the sink with
// the machine time it was written at.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "platform/port_device.h"
#include "platform/ports.h"

namespace pc {

class Mpu401 : public PortDevice {
 public:
  static constexpr std::uint8_t kOutputBusy = 0x40;   // status bit 6
  static constexpr std::uint8_t kInputEmpty = 0x80;   // status bit 7
  static constexpr std::uint8_t kAck = 0xFE;

  PortRange ports() const override { return {kMpuData, kMpuStatus}; }
  std::uint8_t portRead(std::uint16_t port, Nanos now) override;
  void portWrite(std::uint16_t port, std::uint8_t value, Nanos now) override;

  struct TimedByte {
    Nanos time;
    std::uint8_t byte;
  };
  // Every MIDI byte sent so far, and the sink that is told of each as it
  // is sent (a host's MIDI output).
  const std::vector<TimedByte>& output() const { return output_; }
  std::vector<std::uint8_t> outputBytes() const;
  void clearOutput() { output_.clear(); }
  std::function<void(Nanos time, std::uint8_t byte)> sink;

  bool uartMode() const { return uart_; }
  // A hung interface: while blocked, status bit 6 stays set and data
  // bytes are not taken; a command no longer answers.
  void setBlocked(bool blocked) { blocked_ = blocked; }
  // Commands received, in order (tests).
  const std::vector<std::uint8_t>& commands() const { return commands_; }

 private:
  void command(std::uint8_t code);

  bool uart_ = false;
  bool blocked_ = false;
  std::deque<std::uint8_t> input_;
  std::vector<TimedByte> output_;
  std::vector<std::uint8_t> commands_;
};

}   // namespace pc
