#include "platform/adlib_card.h"

#include <algorithm>

namespace pc {

namespace {
// Sample k lies at k x kNanosPerSampleNum / kNanosPerSampleDen ns.
constexpr std::int64_t kNanosPerSampleNum = Ym3812::kClocksPerSample * 1000000000LL;
constexpr std::int64_t kNanosPerSampleDen = Ym3812::kMasterClockHz;
}   // namespace

std::int64_t AdlibCard::samplesBefore(Nanos t) {
  // count of k >= 0 with k x num < t x den
  if (t <= 0) return 0;
  const __int128 scaled = static_cast<__int128>(t) * kNanosPerSampleDen;
  return static_cast<std::int64_t>((scaled - 1) / kNanosPerSampleNum + 1);
}

Nanos AdlibCard::sampleTime(std::int64_t k) {
  const __int128 scaled = static_cast<__int128>(k) * kNanosPerSampleNum;
  return static_cast<Nanos>((scaled + kNanosPerSampleDen - 1) / kNanosPerSampleDen);
}

void AdlibCard::renderUntil(Nanos t) {
  if (t < nextDue_) return;
  const std::int64_t target = samplesBefore(t);
  if (target <= rendered_) return;
  std::int64_t left = target - rendered_;
  if (!heard_ || !sink_) {
    chip_.skip(static_cast<std::size_t>(left));
  } else {
    while (left > 0) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(left, chunk_.size()));
      chip_.generate(chunk_.data(), n);
      sink_(chunk_.data(), n);
      left -= static_cast<std::int64_t>(n);
    }
  }
  rendered_ = target;
  // Sample k lies before t exactly when k x num < t x den, so the next one
  // is due from floor(rendered x num / den) + 1 on.
  nextDue_ = static_cast<Nanos>(static_cast<__int128>(rendered_) * kNanosPerSampleNum / kNanosPerSampleDen) + 1;
}

void AdlibCard::writeRegister(Nanos t, std::uint8_t reg, std::uint8_t value) {
  renderUntil(t);
  chip_.write(reg, value);
  if (onRegisterWrite) onRegisterWrite(t, reg, value);
}

std::uint8_t AdlibCard::readStatus(Nanos t) {
  renderUntil(t);
  return chip_.readStatus();
}

Nanos AdlibCard::steadyUntil(std::uint16_t port) const {
  if (port != kAdlibAddress) return kNever;
  // Reads render the samples due before them: a heard card makes sound
  // then; an unheard one only moves its timers, which matter to the status
  // when one of them can raise a flag.
  const std::int64_t quiet = heard_ ? 0 : chip_.samplesWithoutStatusChange();
  if (quiet == INT64_MAX) return kNever;
  // A read at t renders up to the samples before t: no more than
  // rendered + quiet of them while t <= (rendered + quiet) x num / den.
  return static_cast<Nanos>(static_cast<__int128>(rendered_ + quiet) * kNanosPerSampleNum / kNanosPerSampleDen);
}

std::uint8_t AdlibCard::portRead(std::uint16_t port, Nanos now) {
  // The data port reads nothing back (the chip drives the bus only for the
  // status on its address port), so it reads as an idle bus.
  if (port != kAdlibAddress) return 0xFF;
  return readStatus(now);
}

void AdlibCard::portWrite(std::uint16_t port, std::uint8_t value, Nanos now) {
  if (port == kAdlibAddress) address_ = value;
  else if (port == kAdlibData) writeRegister(now, address_, value);
}

}   // namespace pc
