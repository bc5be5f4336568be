#include "platform/mpu401.h"

namespace pc {

std::uint8_t Mpu401::portRead(std::uint16_t port, Nanos) {
  if (port == kMpuStatus) {
    std::uint8_t status = 0x3F;   // the unused bits read as 1
    if (blocked_) status |= kOutputBusy;
    if (input_.empty()) status |= kInputEmpty;
    return status;
  }
  if (input_.empty()) return 0xFF;
  const std::uint8_t b = input_.front();
  input_.pop_front();
  return b;
}

void Mpu401::portWrite(std::uint16_t port, std::uint8_t value, Nanos now) {
  if (blocked_) return;
  if (port == kMpuStatus) {
    command(value);
    return;
  }
  // In the intelligent mode data bytes belong to commands this interface
  // does not carry out; they are dropped.
  if (!uart_) return;
  output_.push_back({now, value});
  if (sink) sink(now, value);
}

void Mpu401::command(std::uint8_t code) {
  commands_.push_back(code);
  if (code == 0xFF) {
    const bool wasUart = uart_;
    uart_ = false;
    input_.clear();
    if (!wasUart) input_.push_back(kAck);
    return;
  }
  if (uart_) return;   // UART mode hears nothing but the reset
  input_.push_back(kAck);
  if (code == 0x3F) uart_ = true;
  else if (code == 0xAC) input_.push_back(0x15);   // version 1.5
  else if (code == 0xAD) input_.push_back(0x01);   // revision
}

std::vector<std::uint8_t> Mpu401::outputBytes() const {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(output_.size());
  for (const TimedByte& b : output_) bytes.push_back(b.byte);
  return bytes;
}

}   // namespace pc
