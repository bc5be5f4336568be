// Helpers of the music tests: a register log on the FM card's ports, a
// little MIDI file builder, and the reset of every music module.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "music/fm_driver.h"
#include "music/midi_player.h"
#include "music/midi_port.h"
#include "platform/machine.h"
#include "support/test_support.h"
#include "timer/timer_service.h"

namespace music_test {

// Stands on the AdLib card's ports and keeps every register write. The status
// port answers as `status` says (0xFF, an idle bus, unless set).
class RegisterLog : public pc::PortDevice {
 public:
  struct Write {
    pc::Nanos time;
    std::uint64_t interrupt;   // timer interrupts raised by then
    std::uint8_t reg, value;
    // Time and interrupt count are left out, so writes compare equal when register and value
    // match, whenever they came.
    bool operator==(const Write& o) const { return reg == o.reg && value == o.value; }
  };
  explicit RegisterLog(pc::Machine& m) : machine_(m) { m.plugIn(*this); }

  pc::PortRange ports() const override { return {pc::kAdlibAddress, pc::kAdlibData}; }
  std::uint8_t portRead(std::uint16_t port, pc::Nanos) override {
    if (port == pc::kAdlibAddress) {
      ++statusReads;
      return status ? status() : 0xFF;
    }
    return 0xFF;
  }
  void portWrite(std::uint16_t port, std::uint8_t value, pc::Nanos now) override {
    if (port == pc::kAdlibAddress) {
      address = value;
      // Despite its name this holds the read count at the moment the register number was written.
      // The data write subtracts it: 10 reads then and 16 now make 6 reads in between.
      readsSinceAddress = statusReads;
    } else if (port == pc::kAdlibData) {
      writes.push_back({now, machine_.pit().interruptsRaised(), address, value});
      // Holds the last value of each register, while writes keeps the whole sequence.
      regs[address] = value;
      readsBeforeData.push_back(statusReads - readsSinceAddress);
    }
  }
  // The register/value pairs written since the last clear.
  std::vector<std::pair<int, int>> pairs() const {
    std::vector<std::pair<int, int>> p;
    for (const Write& w : writes) p.emplace_back(w.reg, w.value);
    return p;
  }
  // Key-on writes of the melodic voices: register 0xB0 + voice with bit 5
  // set where it was clear before.
  struct KeyOn {
    pc::Nanos time;
    std::uint64_t interrupt;
    int voice;
    int block, fnum;
  };
  std::vector<KeyOn> keyOns() const {
    std::vector<KeyOn> k;
    // Both arrays start at zero, so the history begins at the last clear(). A voice keyed on
    // before it counts as newly keyed when its 0xB0 register is written again with bit 5 set, and
    // a low byte written before it reads as 0.
    int lastB[9] = {}, lastA[9] = {};
    for (const Write& w : writes) {
      if (w.reg >= 0xA0 && w.reg <= 0xA8) lastA[w.reg - 0xA0] = w.value;
      if (w.reg >= 0xB0 && w.reg <= 0xB8) {
        const int v = w.reg - 0xB0;
        // With 0xB2 in register 0xA2, writing 0x2E to 0xB2 gives block 3 and number 2 << 8 | 0xB2
        // = 690. The low byte must be written first to count.
        if ((w.value & 0x20) && !(lastB[v] & 0x20))
          k.push_back({w.time, w.interrupt, v, (w.value >> 2) & 7, (w.value & 3) << 8 | lastA[v]});
        lastB[v] = w.value;
      }
    }
    return k;
  }
  // Leaves regs, address and statusReads alone, so a test can clear the log after init and still
  // look up what init left in a register.
  void clear() {
    writes.clear();
    readsBeforeData.clear();
  }

  // Called at each status read, after the read is counted, so its answer can depend on machine
  // time or on the writes so far.
  std::function<std::uint8_t()> status;
  std::uint8_t address = 0;
  std::vector<Write> writes;
  std::vector<int> readsBeforeData;
  std::uint8_t regs[256] = {};
  int statusReads = 0;

 private:
  pc::Machine& machine_;
  int readsSinceAddress = 0;
};

// A Standard MIDI File made in the test.
inline std::vector<std::uint8_t> varLength(std::uint32_t n) {
  // Seven bits a byte, highest group first, with bit 7 set on all but the last: 200 becomes 0x81
  // 0x48, and 0 is a single 0x00.
  std::vector<std::uint8_t> b{static_cast<std::uint8_t>(n & 0x7F)};
  while ((n >>= 7) != 0) b.insert(b.begin(), static_cast<std::uint8_t>(0x80 | (n & 0x7F)));
  return b;
}

// Each call appends to the bytes and returns the track, so events chain in playing order. A delta
// counts ticks from the event before, not from the start.
struct Track {
  std::vector<std::uint8_t> bytes;
  Track& delta(std::uint32_t d) {
    const auto v = varLength(d);
    bytes.insert(bytes.end(), v.begin(), v.end());
    return *this;
  }
  Track& raw(std::vector<std::uint8_t> b) {
    bytes.insert(bytes.end(), b.begin(), b.end());
    return *this;
  }
  Track& event(std::uint32_t d, std::vector<std::uint8_t> b) { return delta(d).raw(std::move(b)); }
  // The channel must be 0 to 15 and the note and velocity below 128, since nothing is masked and
  // larger values would change the status or look like one.
  Track& noteOn(std::uint32_t d, int ch, int note, int vel) {
    return event(
        d, {static_cast<std::uint8_t>(0x90 | ch), static_cast<std::uint8_t>(note), static_cast<std::uint8_t>(vel)});
  }
  Track& noteOff(std::uint32_t d, int ch, int note) {
    return event(d, {static_cast<std::uint8_t>(0x80 | ch), static_cast<std::uint8_t>(note), 0});
  }
  // Microseconds per quarter note in three bytes, high byte first: 500000 is 07 A1 20. Anything
  // above 24 bits is cut off.
  Track& tempo(std::uint32_t d, std::uint32_t us) {
    return event(d, {0xFF, 0x51, 0x03, static_cast<std::uint8_t>(us >> 16), static_cast<std::uint8_t>(us >> 8),
                     static_cast<std::uint8_t>(us)});
  }
  Track& sequencer(std::uint32_t d, std::uint16_t type, std::vector<std::uint8_t> payload) {
    std::vector<std::uint8_t> data{0x00, 0x00, 0x3F, static_cast<std::uint8_t>(type >> 8),
                                   static_cast<std::uint8_t>(type)};
    // The length written below covers the five leading bytes too: a payload of 2 bytes gives 7.
    data.insert(data.end(), payload.begin(), payload.end());
    std::vector<std::uint8_t> e{0xFF, 0x7F};
    const auto len = varLength(static_cast<std::uint32_t>(data.size()));
    e.insert(e.end(), len.begin(), len.end());
    e.insert(e.end(), data.begin(), data.end());
    return event(d, e);
  }
  // midiFile does not add this event, so a track that should end properly must call it last.
  Track& end(std::uint32_t d = 0) { return event(d, {0xFF, 0x2F, 0x00}); }
};

inline void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}
inline void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

inline std::vector<std::uint8_t> midiFile(std::uint16_t division, const std::vector<Track>& tracks,
                                          std::uint16_t format = 1) {
  std::vector<std::uint8_t> f{'M', 'T', 'h', 'd'};
  // The header's length field counts the three 16-bit fields that follow. All numbers in the file
  // are stored high byte first.
  put32(f, 6);
  put16(f, format);
  put16(f, static_cast<std::uint16_t>(tracks.size()));
  put16(f, division);
  for (const Track& t : tracks) {
    f.insert(f.end(), {'M', 'T', 'r', 'k'});
    put32(f, static_cast<std::uint32_t>(t.bytes.size()));
    f.insert(f.end(), t.bytes.begin(), t.bytes.end());
  }
  return f;
}

// A fresh program with a folder for the song as its current directory.
class SongTest : public ::testing::Test {
 protected:
  void SetUp() override { machine().dos().currentDirectory = dir_.path().string(); }
  void TearDown() override {
    // The timer goes first, so that no interrupt plays from the song while it is being unloaded.
    // This runs after each test, also one that loaded nothing.
    MidiPlayer::removeTimer();
    MidiPlayer::unload(song_);
  }
  pc::Machine& machine() { return fixture_.machine(); }
  std::uint64_t interrupts() { return machine().pit().interruptsRaised(); }
  // Runs machine time on until n more timer interrupts have come.
  void runInterrupts(std::uint64_t n) {
    // The target is fixed before time moves, and each step goes just to the next interrupt. With n
    // = 0 no time passes.
    const std::uint64_t target = interrupts() + n;
    while (interrupts() < target) machine().advanceTo(machine().pit().nextInterrupt());
  }
  int load(const std::vector<std::uint8_t>& bytes) {
    // The bare file name works because SetUp made this folder the current directory. The player's
    // result is returned unchecked, so tests can also load broken files.
    dir_.write("song.mid", bytes);
    return MidiPlayer::load(song_, "song.mid");
  }

  testing_support::MachineFixture fixture_;
  testing_support::TempDir dir_;
  MidiSong song_;
};

}   // namespace music_test
