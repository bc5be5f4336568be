// A plain reader of Standard MIDI Files for tests: every event of every
// track with its absolute tick, merged in time order (equal ticks: the
// lower track first, then file order), and the tempo changes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct MidiEvent {
  std::int64_t tick = 0;
  int track = 0;
  std::uint8_t status = 0;          // 0x80..0xEF, 0xF0, 0xF7, 0xFF
  std::uint8_t metaType = 0;        // for 0xFF
  std::vector<std::uint8_t> data;   // data bytes (for F0: the bytes after F0)
  double seconds = 0;               // filled by a timing rule
};

struct MidiFile {
  std::uint16_t division = 0;
  std::vector<MidiEvent> events;
};

// Empty events and division 0 when the bytes are not such a file.
MidiFile readMidiFile(const std::vector<std::uint8_t>& bytes);

// Sets each event's seconds from its tick: `secondsPerTick(tempo)` is the
// length of one tick at a tempo (microseconds per quarter note), which
// starts at 500,000 and follows the file's tempo events.
template <typename F>
void timeEvents(MidiFile& file, F secondsPerTick) {
  std::uint32_t tempo = 500000;
  std::int64_t lastTick = 0;
  double t = 0;
  for (MidiEvent& e : file.events) {
    t += static_cast<double>(e.tick - lastTick) * secondsPerTick(tempo);
    lastTick = e.tick;
    e.seconds = t;
    if (e.status == 0xFF && e.metaType == 0x51 && e.data.size() == 3)
      tempo = static_cast<std::uint32_t>(e.data[0] << 16 | e.data[1] << 8 | e.data[2]);
  }
}

// The note events only (note on with velocity 0 as note off 0x80 n, key, 0).
std::vector<MidiEvent> noteEvents(const MidiFile& file);

}   // namespace testing_support
