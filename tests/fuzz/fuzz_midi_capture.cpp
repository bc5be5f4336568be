// The MIDI capture: whatever bytes a program sends to the MIDI interface
// (the input, in pairs of a wait in tenths of milliseconds and a byte) go
// through the gatherer of messages into a MIDI file, as --midi writes it.
// The file is one well-formed format 0 track whose events, read back,
// hold every byte sent, in order, at times that lie within half a tick of
// when the byte's message was complete.
#include <cstdint>
#include <string>
#include <vector>

#include "formats/midi_file_writer.h"
#include "formats/midi_stream.h"
#include "fuzz_support.h"

namespace {

std::uint32_t big(const std::string& b, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | static_cast<std::uint8_t>(b[at + static_cast<std::size_t>(i)]);
  return v;
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> sent;
  std::vector<std::int64_t> completedAt;   // per message: the time its last byte came
  formats::MidiFileWriter writer;
  std::int64_t now = 0;
  formats::MidiStream stream([&](formats::MidiStream::Kind kind, const std::uint8_t* bytes, std::size_t count) {
    writer.add(now, kind, bytes, count);
    completedAt.push_back(now);
  });
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    now += std::int64_t{data[i]} * 100000 * (data[i] == 255 ? 100000 : 1);   // 255: a long gap
    sent.push_back(data[i + 1]);
    stream.put(data[i + 1]);
  }
  stream.flush();
  const std::string file = writer.finish(now);

  FUZZ_CHECK(file.size() >= 22 && file.compare(0, 4, "MThd") == 0 && big(file, 4, 4) == 6);
  FUZZ_CHECK(big(file, 8, 2) == 0 && big(file, 10, 2) == 1 && big(file, 12, 2) == formats::MidiFileWriter::kDivision);
  FUZZ_CHECK(file.compare(14, 4, "MTrk") == 0 && big(file, 18, 4) == file.size() - 22);
  std::size_t p = 22;
  const auto varLen = [&] {
    std::uint32_t v = 0;
    for (int n = 0; n < 4; ++n) {
      FUZZ_CHECK(p < file.size());
      const std::uint8_t c = static_cast<std::uint8_t>(file[p++]);
      v = v << 7 | (c & 0x7F);
      if ((c & 0x80) == 0) return v;
    }
    FUZZ_CHECK(!"a variable-length number of more than four bytes");
    return v;
  };
  std::vector<std::uint8_t> back;
  std::int64_t tick = 0;
  std::size_t message = 0;
  bool ended = false;
  while (p < file.size()) {
    FUZZ_CHECK(!ended);
    tick += varLen();
    FUZZ_CHECK(p < file.size());
    const std::uint8_t status = static_cast<std::uint8_t>(file[p++]);
    if (status == 0xFF) {
      FUZZ_CHECK(p < file.size());
      const std::uint8_t type = static_cast<std::uint8_t>(file[p++]);
      p += varLen();
      ended = type == 0x2F;
      continue;
    }
    // Every other event is one message, at its time to half a tick.
    FUZZ_CHECK(message < completedAt.size());
    const std::int64_t t = completedAt[message++];
    const std::int64_t half = formats::MidiFileWriter::kNanosPerTick / 2;
    FUZZ_CHECK(tick * formats::MidiFileWriter::kNanosPerTick - half <= t &&
               t < tick * formats::MidiFileWriter::kNanosPerTick + half);
    if (status == 0xF0 || status == 0xF7) {
      const std::uint32_t n = varLen();
      FUZZ_CHECK(n > 0 && p + n <= file.size());
      if (status == 0xF0) back.push_back(0xF0);
      back.insert(back.end(), file.begin() + static_cast<long>(p), file.begin() + static_cast<long>(p + n));
      p += n;
    } else {
      FUZZ_CHECK(status >= 0x80 && status < 0xF0);   // always with its status, never running
      const int n = formats::MidiStream::dataBytes(status);
      FUZZ_CHECK(p + static_cast<std::size_t>(n) <= file.size());
      back.push_back(status);
      back.insert(back.end(), file.begin() + static_cast<long>(p), file.begin() + static_cast<long>(p) + n);
      p += static_cast<std::size_t>(n);
    }
  }
  FUZZ_CHECK(ended && message == completedAt.size());
  // The file writes each channel message with its status (a running status
  // sent once is written again), and a real-time byte sent inside a message
  // comes before it: the data bytes, the system bytes and the real-time
  // bytes are each the very ones sent, in order.
  const auto only = [](const std::vector<std::uint8_t>& bytes, std::uint8_t low, std::uint8_t high) {
    std::vector<std::uint8_t> kept;
    for (std::uint8_t b : bytes)
      if (b >= low && b <= high) kept.push_back(b);
    return kept;
  };
  FUZZ_CHECK(only(back, 0x00, 0x7F) == only(sent, 0x00, 0x7F));
  FUZZ_CHECK(only(back, 0xF0, 0xF7) == only(sent, 0xF0, 0xF7));
  FUZZ_CHECK(only(back, 0xF8, 0xFF) == only(sent, 0xF8, 0xFF));
  const auto statuses = [](const std::vector<std::uint8_t>& bytes) {
    std::size_t n = 0;
    for (std::uint8_t b : bytes) n += b >= 0x80 && b < 0xF0;
    return n;
  };
  FUZZ_CHECK(statuses(back) >= statuses(sent));
  return 0;
}
