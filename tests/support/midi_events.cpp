/*
 * Parses a Standard MIDI File held in memory into one flat, time-ordered list of events, and picks
 * the notes out of such a list. Tracks are read one after another, each with its own tick counter
 * and running status, and are merged by a single sort at the end.
 */
#include "support/midi_events.h"

#include <algorithm>

namespace testing_support {

namespace {
std::uint32_t big(const std::vector<std::uint8_t>& b, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | b[at + static_cast<std::size_t>(i)];
  return v;
}
}   // namespace

MidiFile readMidiFile(const std::vector<std::uint8_t>& b) {
  MidiFile file;
  if (b.size() < 14 || std::string(b.begin(), b.begin() + 4) != "MThd") return {};
  const std::uint32_t headerLength = big(b, 4, 4);
  const int tracks = static_cast<int>(big(b, 10, 2));
  file.division = static_cast<std::uint16_t>(big(b, 12, 2));
  std::size_t chunk = 8 + headerLength;
  std::vector<MidiEvent> events;
  for (int track = 0; track < tracks && chunk + 8 <= b.size(); ++track) {
    const std::size_t end = std::min<std::size_t>(b.size(), chunk + 8 + big(b, chunk + 4, 4));
    std::size_t p = chunk + 8;
    // Moved on before the events are read, so a track left early at its end-of-track event does
    // not shift where the next one starts.
    chunk = end;
    std::int64_t tick = 0;
    std::uint8_t running = 0;
    // Seven bits per byte, the high bit set on all but the last: 81 48 gives 1 * 128 + 72 = 200.
    auto varLen = [&] {
      std::uint32_t v = 0;
      while (p < end) {
        const std::uint8_t c = b[p++];
        v = v << 7 | (c & 0x7F);
        if ((c & 0x80) == 0) break;
      }
      return v;
    };
    while (p < end) {
      tick += varLen();
      if (p >= end) break;
      MidiEvent e;
      e.tick = tick;
      e.track = track;
      std::uint8_t status = b[p];
      // A byte below 0x80 is already data, so it stays unread and the track's last channel status
      // applies again.
      if (status & 0x80) ++p;
      else status = running;
      e.status = status;
      if (status == 0xFF) {
        e.metaType = b[p++];
        const std::uint32_t n = varLen();
        e.data.assign(b.begin() + static_cast<long>(p),
                      b.begin() + static_cast<long>(std::min<std::size_t>(p + n, end)));
        p += n;
        if (e.metaType == 0x2F) p = end;
      } else if (status == 0xF0 || status == 0xF7) {
        const std::uint32_t n = varLen();
        e.data.assign(b.begin() + static_cast<long>(p),
                      b.begin() + static_cast<long>(std::min<std::size_t>(p + n, end)));
        p += n;
      } else {
        running = status;
        // Program change (Cn) and channel pressure (Dn) carry one data byte; both give 0xC0 under
        // the mask.
        const int n = (status & 0xE0) == 0xC0 ? 1 : 2;
        for (int i = 0; i < n && p < end; ++i) e.data.push_back(b[p++]);
      }
      events.push_back(std::move(e));
    }
  }
  // Two events of one track at one tick compare equal, so only a stable sort keeps them in file
  // order.
  std::stable_sort(events.begin(), events.end(), [](const MidiEvent& x, const MidiEvent& y) {
    return x.tick != y.tick ? x.tick < y.tick : x.track < y.track;
  });
  file.events = std::move(events);
  return file;
}

std::vector<MidiEvent> noteEvents(const MidiFile& file) {
  std::vector<MidiEvent> notes;
  for (MidiEvent e : file.events) {
    const std::uint8_t kind = e.status & 0xF0;
    if ((kind != 0x80 && kind != 0x90) || e.status >= 0xF0 || e.data.size() != 2) continue;
    if (kind == 0x90 && e.data[1] == 0) {
      e.status = static_cast<std::uint8_t>(0x80 | (e.status & 15));
    }
    notes.push_back(std::move(e));
  }
  return notes;
}

}   // namespace testing_support
