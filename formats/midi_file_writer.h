// A Standard MIDI File of the bytes sent to a MIDI interface: format 0, one
// track, each message at the time it was sent. A tick is 100 microseconds
// (division 5000 at 500,000 microseconds per quarter note, set at the
// track's start), so a replay keeps the timing to a tenth of a millisecond;
// times count from the machine's power-on. System-exclusive messages are
// F0 events; bytes that belong to no message (real-time and system common
// bytes, stray data) are F7 escapes, so every byte sent is in the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/midi_stream.h"

namespace formats {

class MidiFileWriter {
 public:
  static constexpr std::uint16_t kDivision = 5000;
  static constexpr std::uint32_t kTempo = 500000;   // microseconds per quarter note
  static constexpr std::int64_t kNanosPerTick = 100000;

  // One message (as MidiStream gathers them) sent at `nanos`. Times must not
  // go back; an earlier one counts as the last.
  void add(std::int64_t nanos, MidiStream::Kind kind, const std::uint8_t* bytes, std::size_t count);
  // The whole file, its track ending at `endNanos` (or at its last event).
  std::string finish(std::int64_t endNanos) const;
  std::size_t events() const { return events_; }

  // Ticks of a machine time, rounded to the nearest.
  static std::int64_t ticksOf(std::int64_t nanos) { return (nanos + kNanosPerTick / 2) / kNanosPerTick; }

 private:
  void delta(std::int64_t nanos);
  std::string track_;
  std::int64_t lastTick_ = 0;
  std::size_t events_ = 0;
};

// A variable-length quantity as MIDI files write them.
void appendVarLen(std::string& out, std::uint32_t value);

}   // namespace formats
