// The PC's firmware and the system above it, beside the hardware: the BIOS
// (its data area, keyboard buffer and typematic settings, and the handlers
// it leaves in the vectors of the hardware interrupts) and the DOS state the
// program runs in (console, current directory, the C library's random
// numbers). The services themselves are the pc:: calls of platform/pc.h.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <span>
#include <string>

#include "platform/pc.h"

namespace pc {

class Bios {
 public:
  // The handlers a PC's BIOS leaves in vectors 8 to 15: the clock (IRQ0),
  // the keyboard (IRQ1), and an acknowledging stub for the rest.
  static void installHandlers(std::array<Isr, 256>& vectors);

  // The data area at segment 0x40.
  std::array<std::uint8_t, 256>& data() { return data_; }
  const std::array<std::uint8_t, 256>& data() const { return data_; }
  // The clock's tick count since midnight.
  std::uint32_t ticks() const;
  // The video mode and its columns, as the mode set records them.
  void recordVideoMode(std::uint8_t mode, std::uint8_t columns);

  // The keyboard buffer (15 keystrokes), filled by the BIOS's own
  // interrupt-9 handler: scan code high, character low, 0xE0 as the
  // character of a grey key (one after an 0xE0 prefix) that has none.
  std::deque<std::uint16_t>& keyBuffer() { return keys_; }

  // The typematic settings of service 03h, 05h. Kept as the BIOS keeps
  // them; the hosts repeat a held key at this delay and rate, on machine
  // time.
  std::uint8_t typematicDelay = 1;
  std::uint8_t typematicRate = 0x0B;

 private:
  static void clockHandler();
  static void keyboardHandler();
  static void spuriousHandler();

  std::array<std::uint8_t, 256> data_{};
  std::deque<std::uint16_t> keys_;
  std::uint8_t shiftState_ = 0;
  bool greyPrefix_ = false;   // the last byte was 0xE0
};

// Files a host keeps in memory (its built-in data): each name with its bytes.
using MemoryFolder = std::map<std::string, std::span<const std::uint8_t>, std::less<>>;

// The DOS side: console streams (captured by tests, written to the process
// streams by the launcher), the current directory, and the C library's
// random-number state.
struct Dos {
  std::function<void(const std::string&)> stdoutSink;
  std::function<void(const std::string&)> stderrSink;
  std::function<int()> consoleInput;   // getch; returns 13 when unset
  std::string currentDirectory = ".";
  // The environment the program was started with (NAME=value), as set up
  // before the run: the set-up choices a program of its kind reads.
  std::map<std::string, std::string> environment;
  // When set, the current directory is this folder in memory: relative
  // names are found there, for reading only (a write to one fails).
  const MemoryFolder* memoryFolder = nullptr;
  std::uint32_t randState = 1;
};

}   // namespace pc
