/*
 * Builds a one-track MIDI file in memory. Events gather in a track body, each preceded by its
 * distance in ticks from the one before, and the last absolute tick is carried from call to call.
 * Finishing wraps a copy of that body in tempo, end mark and headers, so it leaves the writer
 * unchanged.
 */
#include "formats/midi_file_writer.h"

#include <algorithm>

namespace formats {

// Splits the value into 7-bit groups, lowest first, then writes them highest first with the top
// bit set on all but the last: 200 gives 81 48 in hex.
void appendVarLen(std::string& out, std::uint32_t value) {
  char groups[5];
  int n = 0;
  do {
    groups[n++] = static_cast<char>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (n > 1) out.push_back(static_cast<char>(groups[--n] | 0x80));
  out.push_back(groups[0]);
}

namespace {
void appendBig(std::string& out, std::uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}
}   // namespace

void MidiFileWriter::delta(std::int64_t nanos) {
  const std::int64_t tick = std::max(lastTick_, ticksOf(nanos));
  // A gap longer than a variable-length number holds (about 7.5 hours of
  // ticks) is bridged by empty text events.
  constexpr std::int64_t kMaxDelta = 0x0FFFFFFF;
  while (tick - lastTick_ > kMaxDelta) {
    appendVarLen(track_, kMaxDelta);
    // The explicit length keeps the zero byte, at which a plain literal would end.
    track_ += std::string("\xFF\x01\x00", 3);
    lastTick_ += kMaxDelta;
  }
  appendVarLen(track_, static_cast<std::uint32_t>(tick - lastTick_));
  lastTick_ = tick;
}

void MidiFileWriter::add(std::int64_t nanos, MidiStream::Kind kind, const std::uint8_t* bytes, std::size_t count) {
  if (count == 0) return;
  delta(nanos);
  ++events_;
  switch (kind) {
    case MidiStream::Kind::Channel: track_.append(reinterpret_cast<const char*>(bytes), count); break;
    case MidiStream::Kind::SysEx:
      // F0 is the event's type here, so the length leaves it out but counts the closing F7: a
      // six-byte message gets length 5.
      track_.push_back(static_cast<char>(0xF0));
      appendVarLen(track_, static_cast<std::uint32_t>(count - 1));
      track_.append(reinterpret_cast<const char*>(bytes + 1), count - 1);
      break;
    case MidiStream::Kind::Other:
      track_.push_back(static_cast<char>(0xF7));
      appendVarLen(track_, static_cast<std::uint32_t>(count));
      track_.append(reinterpret_cast<const char*>(bytes), count);
      break;
  }
}

std::string MidiFileWriter::finish(std::int64_t endNanos) const {
  std::string track;
  // the tempo that makes a tick 100 microseconds, at tick 0
  track += std::string("\x00\xFF\x51\x03", 4);
  appendBig(track, kTempo, 3);
  track += track_;
  const std::int64_t end = std::max(lastTick_, ticksOf(endNanos));
  // An end beyond the largest delta is cut to it, not bridged as in delta().
  appendVarLen(track, static_cast<std::uint32_t>(std::min<std::int64_t>(end - lastTick_, 0x0FFFFFFF)));
  track += std::string("\xFF\x2F\x00", 3);

  std::string file = "MThd";
  appendBig(file, 6, 4);
  appendBig(file, 0, 2);   // format 0
  appendBig(file, 1, 2);   // one track
  appendBig(file, kDivision, 2);
  file += "MTrk";
  appendBig(file, static_cast<std::uint32_t>(track.size()), 4);
  file += track;
  return file;
}

}   // namespace formats
