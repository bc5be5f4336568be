// The bytes sent to a MIDI interface gathered into messages, and written
// as a MIDI file that an ordinary reader takes back with every byte at its
// time.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "formats/midi_file_writer.h"
#include "formats/midi_stream.h"
#include "support/midi_events.h"

namespace {

using Kind = formats::MidiStream::Kind;
using Bytes = std::vector<std::uint8_t>;

// The defaulted comparison takes in the kind as well as the bytes, so the same bytes gathered
// under another kind fail a test.
struct Message {
  Kind kind;
  Bytes bytes;
  bool operator==(const Message&) const = default;
};

// Feeds the stream one byte at a time, as an interface would receive them, and lists the messages
// in the order the callback gets them.
std::vector<Message> gather(const Bytes& in) {
  std::vector<Message> out;
  formats::MidiStream stream([&](Kind k, const std::uint8_t* b, std::size_t n) {
    // The bytes are copied, so the list does not depend on the callback's pointer after the call.
    out.push_back({k, Bytes(b, b + n)});
  });
  for (std::uint8_t b : in) stream.put(b);
  // A message still waiting for data comes out only here: after 0x90, 60, 100, 62 nothing but the
  // flush can tell that 62 will get no second data byte.
  stream.flush();
  return out;
}

TEST(MidiStream, GathersWhatAReceiverWould) {
  struct Case {
    const char* what;
    Bytes in;
    std::vector<Message> out;
  } cases[] = {
      {"note on, then running status",
       {0x90, 60, 100, 62, 90},
       {{Kind::Channel, {0x90, 60, 100}}, {Kind::Channel, {0x90, 62, 90}}}},
      {"one data byte for program change and pressure",
       {0xC3, 5, 6, 0xD1, 7},
       {{Kind::Channel, {0xC3, 5}}, {Kind::Channel, {0xC3, 6}}, {Kind::Channel, {0xD1, 7}}}},
      {"system exclusive, whole", {0xF0, 0x41, 0x10, 0xF7}, {{Kind::SysEx, {0xF0, 0x41, 0x10, 0xF7}}}},
      {"a clock byte inside a message", {0x80, 60, 0xF8, 0}, {{Kind::Other, {0xF8}}, {Kind::Channel, {0x80, 60, 0}}}},
      {"data with no status", {5, 0x90, 1, 2}, {{Kind::Other, {5}}, {Kind::Channel, {0x90, 1, 2}}}},
      {"system common ends running status",
       {0x90, 1, 2, 0xF6, 3},
       {{Kind::Channel, {0x90, 1, 2}}, {Kind::Other, {0xF6}}, {Kind::Other, {3}}}},
      {"an unfinished sysex keeps its bytes",
       {0xF0, 0x41, 0x90, 1, 2},
       {{Kind::Other, {0xF0}}, {Kind::Other, {0x41}}, {Kind::Channel, {0x90, 1, 2}}}},
      {"a new status cuts a message short, its bytes kept",
       {0x90, 60, 0xB0, 7, 100},
       {{Kind::Other, {0x90}}, {Kind::Other, {60}}, {Kind::Channel, {0xB0, 7, 100}}}},
      {"the end cuts a message short", {0x90, 60, 100, 62}, {{Kind::Channel, {0x90, 60, 100}}, {Kind::Other, {62}}}},
      {"and a system-exclusive one", {0xF0, 0x41}, {{Kind::Other, {0xF0}}, {Kind::Other, {0x41}}}},
  };
  // EXPECT lets the remaining cases run after a failure, and the label tells which one failed.
  for (const Case& c : cases) EXPECT_EQ(gather(c.in), c.out) << c.what;
}

TEST(MidiFileWriter, AReaderGetsEveryMessageAtItsTime) {
  formats::MidiFileWriter writer;
  struct Sent {
    std::int64_t nanos;
    Kind kind;
    Bytes bytes;
  } sent[] = {
      {17'900'000, Kind::SysEx, {0xF0, 0x41, 0x10, 0x16, 0xF7}},
      {18'000'049, Kind::Channel, {0x99, 75, 100}},
      {18'000'051, Kind::Channel, {0xC0, 19}},
      {539'012'345, Kind::Channel, {0x89, 75, 0}},
      {900'000'000'000, Kind::Other, {0xF8}},   // a quarter of an hour later
      {900'000'000'000, Kind::Channel, {0xE0, 0, 64}},
  };
  // Times never go down in the list; the last two are equal, so their order in the file must come
  // from the order of the calls.
  for (const Sent& s : sent) writer.add(s.nanos, s.kind, s.bytes.data(), s.bytes.size());
  const std::string file = writer.finish(901'000'000'000);
  testing_support::MidiFile read = testing_support::readMidiFile(Bytes(file.begin(), file.end()));
  // The seconds worked out below divide by this same 5000, so a different division ends the test
  // here.
  ASSERT_EQ(read.division, 5000);
  // Tempo is in microseconds per quarter note: 500,000 would make a tick 500,000 / 1e6 / 5000 =
  // 0.0001 s.
  testing_support::timeEvents(read, [](std::uint32_t tempo) { return tempo / 1e6 / 5000; });
  // The tempo first, the end of the track last, and between them what was sent.
  ASSERT_EQ(read.events.size(), std::size(sent) + 2);
  EXPECT_EQ(read.events.front().metaType, 0x51);
  EXPECT_EQ(read.events.back().metaType, 0x2F);
  EXPECT_NEAR(read.events.back().seconds, 901.0, 1e-4);
  for (std::size_t i = 0; i < std::size(sent); ++i) {
    // Skips the tempo event, so event i + 1 answers to message i.
    const testing_support::MidiEvent& e = read.events[i + 1];
    SCOPED_TRACE(i);
    EXPECT_NEAR(e.seconds, static_cast<double>(sent[i].nanos) / 1e9, 0.5e-4);
    Bytes bytes;
    // Loose bytes travel in an 0xF7 escape event, whose status was never sent: 0xF8 comes back as
    // data alone. For the other kinds the status is the message's own first byte and goes back in
    // front.
    if (sent[i].kind == Kind::Other) {
      EXPECT_EQ(e.status, 0xF7);
    } else {
      bytes.push_back(e.status);
    }
    bytes.insert(bytes.end(), e.data.begin(), e.data.end());
    EXPECT_EQ(bytes, sent[i].bytes);
  }
}

}   // namespace
