// Songs that once broke the player, each cut down to what matters.
#include <gtest/gtest.h>

#include <vector>

#include "music/fm_driver.h"
#include "music/midi_player.h"
#include "music_test_util.h"
#include "support/test_support.h"

namespace {

using music_test::midiFile;
using music_test::RegisterLog;
using music_test::Track;

class PlayerRegression : public ::testing::Test {
 protected:
  void SetUp() override { fixture_.machine().dos().currentDirectory = dir_.path().string(); }
  void TearDown() override {
    MidiPlayer::removeTimer();
    MidiPlayer::unload(song_);
  }
  testing_support::MachineFixture fixture_;
  testing_support::TempDir dir_;
  RegisterLog log_{fixture_.machine()};
  MidiSong song_;
};

// Delta-times of the largest four-byte size: the track's time passes 2^31
// ticks at the ninth of them and wraps. The gap between two notes is still
// the delta-time, cut to 16 bits, and every note is played.
TEST_F(PlayerRegression, TrackTimePastTwoToTheThirtyOneKeepsItsWaits) {
  Track t;
  t.noteOn(0, 0, 60, 100).noteOff(0, 0, 60);
  for (int i = 1; i <= 10; ++i) t.noteOn(0x0FFFFFFF, 0, 60 + i, 100).noteOff(0, 0, 60 + i);
  t.end();
  dir_.write("song.mid", midiFile(96, {t}));
  MidiPlayer::selectOutput(1);
  ASSERT_EQ(MidiPlayer::load(song_, "song.mid"), 1);
  log_.clear();
  MidiPlayer::play(song_, 1);   // plays the first note, schedules the second
  std::vector<std::uint16_t> waits;
  for (int i = 1; i < 10; ++i) waits.push_back(midi_player::processDueEvents());
  EXPECT_EQ(waits, std::vector<std::uint16_t>(9, 0xFFFF));
  EXPECT_EQ(log_.keyOns().size(), 10u);
  EXPECT_EQ(midi_player::processDueEvents(), 1);   // the last note, then the end of the song
  EXPECT_EQ(log_.keyOns().size(), 11u);
  EXPECT_EQ(midi_player::state.endReached, 1);
}

// The fastest rate the player asks for (division 32,767 at the standard
// tempo) with a pitch bend on every tick: each tick's register writes take
// longer than the tick. The program must still get time between the ticks;
// were it starved, the card's status reads would pass the guard below,
// which stops the ticks so that the test can end and fail.
TEST_F(PlayerRegression, EventOnEveryTickAtTheFastestRateLeavesTheProgramRunning) {
  Track t;
  for (int i = 0; i < 400; ++i) t.event(1, {0xE0, static_cast<std::uint8_t>(i & 0x7F), 0x40});
  t.end();
  dir_.write("song.mid", midiFile(0x7FFF, {t}));
  bool starved = false;
  log_.status = [&] {
    if (log_.statusReads > 4000000 && !starved) {
      starved = true;
      midi_player::state.tickEnabled = 0;
    }
    return std::uint8_t{0xFF};
  };
  MidiPlayer::selectOutput(1);
  MidiPlayer::installTimer();
  ASSERT_EQ(MidiPlayer::load(song_, "song.mid"), 1);
  log_.clear();
  MidiPlayer::play(song_, -1);
  pc::delayMs(20);   // the program's own work
  EXPECT_FALSE(starved);
  // The song went on meanwhile: the bends reached the card.
  EXPECT_GT(log_.writes.size(), 40u);
}

// A system status without data bytes (0xF1..0xFE, here a timing clock
// 0xF8) as the very last byte of the file: nothing is read past it, and
// the track ends there.
TEST_F(PlayerRegression, StatusWithoutDataAtTheEndOfTheFileReadsNothingBeyond) {
  Track t;
  t.noteOn(0, 0, 60, 100).event(0, {0xF8});
  dir_.write("song.mid", midiFile(96, {t}));
  MidiPlayer::selectOutput(1);
  ASSERT_EQ(MidiPlayer::load(song_, "song.mid"), 1);
  log_.clear();
  MidiPlayer::play(song_, 1);
  EXPECT_EQ(log_.keyOns().size(), 1u);
  EXPECT_EQ(midi_player::state.runningStatus[0], midi_player::kEndedStatus);
  EXPECT_EQ(midi_player::state.endReached, 1);
}

}   // namespace
