// The AdLib music card: a YM3812 behind two I/O ports, kAdlibAddress
// (register number written, status read) and kAdlibData (register value
// written).
//
// The card makes its samples lazily: before every access it renders the
// chip up to the machine time of that access, so a register write takes
// effect at the very sample it falls on and a status read sees the timers
// as they stand at that moment. Sample k lies at k x 72 / 3,579,545 s; the
// count of samples due by a time is kept in whole numbers, so no rounding
// builds up over a long run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/port_device.h"
#include "platform/ports.h"
#include "platform/ym3812.h"

namespace pc {

class AdlibCard : public PortDevice {
 public:
  AdlibCard() = default;

  // Port side, at the machine time of the access.
  PortRange ports() const override { return {kAdlibAddress, kAdlibData}; }
  std::uint8_t portRead(std::uint16_t port, Nanos now) override;
  void portWrite(std::uint16_t port, std::uint8_t value, Nanos now) override;
  // A status read changes nothing until a sample is due, when the card is
  // heard; unheard, until a timer's flag can rise.
  Nanos steadyUntil(std::uint16_t port) const override;

  // The same at an explicit time (players of captured register writes use
  // these without a machine). Times never go back: an earlier time than the
  // last rendered sample acts at that sample.
  void writeRegister(Nanos t, std::uint8_t reg, std::uint8_t value);
  std::uint8_t readStatus(Nanos t);

  // Renders every sample that lies before time t.
  void renderUntil(Nanos t);

  // The one way out of the card: the sink receives the samples as they are
  // made. A card without a sink is heard by nobody (see setHeard).
  using Sink = std::function<void(const std::int16_t* samples, std::size_t count)>;
  void setSink(Sink sink) { sink_ = std::move(sink); }

  // Whether anyone takes the samples: a loudspeaker, a WAV file. A card that
  // nobody hears makes none (a capture of the register writes needs none):
  // time passes for its chip all the same, so the timers, the status and
  // the count of samples rendered are exactly those of a heard card, and
  // the program on the machine cannot tell the difference. Heard again, the
  // card's sound goes on from where it stood when it was last heard. A card
  // starts heard.
  void setHeard(bool heard) { heard_ = heard; }
  bool heard() const { return heard_; }

  // Told of every register write with its machine time (the capture to a
  // file, and tests' register logs).
  std::function<void(Nanos time, std::uint8_t reg, std::uint8_t value)> onRegisterWrite;

  std::int64_t samplesRendered() const { return rendered_; }
  Ym3812& chip() { return chip_; }
  const Ym3812& chip() const { return chip_; }

  // Number of samples whose time is before t, and the time of sample k
  // (rounded up to whole nanoseconds).
  static std::int64_t samplesBefore(Nanos t);
  static Nanos sampleTime(std::int64_t k);

 private:
  Ym3812 chip_;
  std::uint8_t address_ = 0;
  std::int64_t rendered_ = 0;
  // The earliest time before which no sample beyond the rendered ones lies:
  // an access before it has nothing to render (the card's ports are read
  // dozens of times per register write, for the chip's delays).
  Nanos nextDue_ = 1;
  Sink sink_;
  bool heard_ = true;
  std::array<std::int16_t, 1024> chunk_{};
};

}   // namespace pc
