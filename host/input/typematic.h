// The PC keyboard's typematic repeat, on machine time: the key pressed last
// sends its make code again once it has been held for the delay, then at
// the rate, until it is let go or another key is pressed (which then
// repeats in its place; letting go of that one leaves no key repeating).
// The host's own key repeat is never used, so a held key gives the same
// bytes at the same machine times on every host.
#pragma once

#include <cstdint>
#include <vector>

#include "host/input/pc_keyboard.h"

namespace host {

class Typematic {
 public:
  // The settings of BIOS keyboard service 03h, 05h: delay code 0..3 is
  // 250 ms to 1 s; rate code 0..31 is a period of (8 + (code & 7)) x
  // 2^((code >> 3) & 3) / 240 s, from 30 repeats a second down to 2. The
  // keyboard starts at delay code 1 and rate code 0x0B (500 ms, 10.9 a
  // second).
  void setCodes(std::uint8_t delayCode, std::uint8_t rateCode);
  static std::int64_t delayNanos(std::uint8_t delayCode);
  static std::int64_t periodNanos(std::uint8_t rateCode);

  // A key went down: from now on it is the one that repeats, timed from
  // the next call of due() (the machine time its press reaches the
  // program). Keys that send longer sequences (Pause, Print Screen) do not
  // repeat.
  void pressed(PcKey key);
  // A key went up: if it is the one that repeats, none does.
  void released(PcKey key);
  void stop() { active_ = false; }

  // Appends the make codes due by machine time `now` (nanoseconds). After a
  // long gap at most kMaxCatchUp come at once, and the rate goes on from
  // `now`.
  void due(std::int64_t now, std::vector<std::uint8_t>& out);
  static constexpr int kMaxCatchUp = 3;

 private:
  PcKey key_{};
  bool active_ = false;
  bool timed_ = false;
  std::int64_t next_ = 0;
  std::int64_t delay_ = delayNanos(1);
  std::int64_t period_ = periodNanos(0x0B);
};

}   // namespace host
