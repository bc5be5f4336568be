// The MIDI interface (MPU-401 compatible) at ports kMpuData and kMpuStatus
// (status and command), driven in UART mode: every byte written to the data
// port goes out on the MIDI line.
#pragma once

#include <cstdint>

namespace midi_port {
// Status reads a wait gives up after. A working interface takes a byte
// within a few hundred microseconds; one that has not done so after this
// many reads is not there or hangs, and the port then stops waiting (bytes
// are dropped) until the next reset.
inline constexpr unsigned kWaitLimit = 0xFFFF;
extern bool notAnswering;
void resetState();
}   // namespace midi_port

class MidiPort {
 public:
  static void sendByte(std::uint8_t b);
  static void resetToUart();
  // Sends a command and waits for its acknowledgement; true when it came.
  static bool command(std::uint8_t code);

  static void noteOff(std::uint8_t channel, std::uint8_t note, std::uint8_t velocity);
  static void noteOn(std::uint8_t channel, std::uint8_t note, std::uint8_t velocity);
  static void keyPressure(std::uint8_t channel, std::uint8_t note, std::uint8_t pressure);
  static void controlChange(std::uint8_t channel, std::uint8_t controller, std::uint8_t value);
  static void programChange(std::uint8_t channel, std::uint8_t program);
  static void channelPressure(std::uint8_t channel, std::uint8_t pressure);
  static void pitchBend(std::uint8_t channel, std::uint8_t low, std::uint8_t high);
};
