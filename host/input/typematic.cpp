/*
 * Works out which repeats of a held key are due, from the machine time the caller passes in; no
 * clock is read here.
 */
#include "host/input/typematic.h"

namespace host {

std::int64_t Typematic::delayNanos(std::uint8_t delayCode) { return (std::int64_t{delayCode & 3} + 1) * 250'000'000; }

std::int64_t Typematic::periodNanos(std::uint8_t rateCode) {
  // Code 0x0B gives (8 + 3) << 1 = 22 units of 1/240 s, about 91.7 ms.
  const std::int64_t units = (8 + (rateCode & 7)) << ((rateCode >> 3) & 3);
  return units * 1'000'000'000 / 240;
}

void Typematic::setCodes(std::uint8_t delayCode, std::uint8_t rateCode) {
  delay_ = delayNanos(delayCode);
  period_ = periodNanos(rateCode);
}

void Typematic::pressed(PcKey key) {
  active_ = key.sequence == PcKey::Sequence::single && key.make != 0;
  key_ = key;
  timed_ = false;
}

void Typematic::released(PcKey key) {
  if (active_ && key == key_) active_ = false;
}

void Typematic::due(std::int64_t now, std::vector<std::uint8_t>& out) {
  if (!active_) return;
  if (!timed_) {
    timed_ = true;
    next_ = now + delay_;
    return;
  }
  for (int n = 0; next_ <= now; ++n) {
    // Three codes are sent before this test stops the loop, and the remaining backlog is dropped.
    if (n == kMaxCatchUp) {
      next_ = now + period_;
      break;
    }
    pcKeyBytes(key_, true, out);
    next_ += period_;
  }
}

}   // namespace host
