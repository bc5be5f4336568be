// The MIDI player with small files made in the test, played through the
// real timer service, interval timer and interrupt controller on the
// virtual clock, with the FM card's register writes logged.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "music/fm_driver.h"
#include "music/midi_player.h"
#include "music_test_util.h"
#include "platform/machine.h"
#include "support/test_support.h"
#include "timer/timer_service.h"

namespace {

using music_test::midiFile;
using music_test::RegisterLog;
using music_test::Track;

constexpr pc::Nanos kSecond = 1000000000;

struct Note {
  int block, fnum;
};
Note noteOf(int midiNote) {
  const fm_driver::BlockFnum bf = fm_driver::blockAndFnum((std::max(midiNote, 12) - 12) * 16);
  return {bf.block, bf.fnum};
}

// Key-ons as (interrupt after the start, voice, note's F-number).
struct Heard {
  std::uint64_t at;
  int voice, fnum;
  bool operator==(const Heard&) const = default;
};

class PlayerTest : public music_test::SongTest {
 protected:
  // As the main program does it, with the FM card.
  void startFm(const std::vector<std::uint8_t>& bytes, std::int16_t loops = -1) {
    MidiPlayer::selectOutput(1);
    MidiPlayer::installTimer();
    ASSERT_EQ(load(bytes), 1);
    log_.clear();
    MidiPlayer::play(song_, loops);
    start_ = interrupts();
  }
  std::vector<Heard> heard() const {
    std::vector<Heard> h;
    for (const auto& k : log_.keyOns()) h.push_back({k.interrupt - start_, k.voice, k.fnum});
    return h;
  }

  RegisterLog log_{fixture_.machine()};
  std::uint64_t start_ = 0;
};

std::ostream& operator<<(std::ostream& os, const Heard& h) {
  return os << "{" << h.at << ", voice " << h.voice << ", F " << h.fnum << "}";
}

const int F60 = noteOf(60).fnum, F62 = noteOf(62).fnum, F64 = noteOf(64).fnum, F65 = noteOf(65).fnum;

// ---- order and time ----------------------------------------------------------------

TEST_F(PlayerTest, FirstEventsPlayAtOnceInTrackOrder) {
  // Track 0's first event comes at once whatever its delta-time; the others
  // at their own time.
  startFm(midiFile(96, {Track{}.noteOn(0, 2, 60, 100).end(10), Track{}.noteOn(0, 0, 62, 100).end(10),
                        Track{}.noteOn(0, 1, 64, 100).end(10)}));
  // Played in play itself, before any interrupt.
  EXPECT_EQ(heard(), (std::vector<Heard>{{0, 2, F60}, {0, 0, F62}, {0, 1, F64}}));
  MidiPlayer::unload(song_);

  startFm(midiFile(96, {Track{}.noteOn(50, 0, 60, 100).end(), Track{}.noteOn(20, 1, 62, 100).end()}));
  runInterrupts(30);
  EXPECT_EQ(heard(), (std::vector<Heard>{{0, 0, F60}, {20, 1, F62}}));
}

TEST_F(PlayerTest, EqualTicksGoInTrackOrderAndTimesInTimeOrder) {
  startFm(midiFile(96, {Track{}.noteOn(0, 0, 60, 100).noteOn(48, 3, 60, 100).end(100),
                        Track{}.noteOn(30, 1, 62, 100).noteOn(18, 4, 62, 100).end(100),
                        Track{}.noteOn(10, 2, 64, 100).noteOn(38, 5, 64, 100).end(100)}));
  runInterrupts(60);
  EXPECT_EQ(heard(),
            (std::vector<Heard>{{0, 0, F60}, {10, 2, F64}, {30, 1, F62}, {48, 3, F60}, {48, 4, F62}, {48, 5, F64}}));
}

TEST_F(PlayerTest, OneInterruptIsOneTickAtTheTempo) {
  startFm(midiFile(120, {Track{}.noteOn(0, 0, 60, 100).tempo(0, 600000).noteOn(240, 1, 62, 100).end(10)}));
  EXPECT_EQ(machine().pit().programmedDivisor(), 5970);   // (600 x 1194) div 120
  EXPECT_EQ(timer_service::divisor, 5970);
  const pc::Nanos t0 = machine().now();
  runInterrupts(240);
  ASSERT_EQ(heard().size(), 2u);
  EXPECT_EQ(heard()[1].at, 240u);
  // 240 ticks of a quarter note of 600 ms / 120: 1.2 s, within the 0.02 %
  // the millisecond timer count gives away.
  EXPECT_NEAR(static_cast<double>(log_.keyOns()[1].time - t0) / kSecond, 1.2, 0.001);
}

TEST_F(PlayerTest, TempoIsTheThreeBytesAfterOneLengthByte) {
  // Whatever the length byte says, the three bytes after it are the tempo
  // and the track reads on after them; a tempo cut off by the chunk's end
  // ends the track.
  struct Case {
    std::uint8_t length;
    bool complete;
  };
  for (const Case c :
       {Case{0x03, true}, Case{0x00, true}, Case{0x02, true}, Case{0x7F, true}, Case{0x83, true}, Case{0x03, false}}) {
    Track t = Track{}.noteOn(0, 0, 60, 100).event(0, {0xFF, 0x51, c.length, 0x09, 0x27});
    if (c.complete) t.raw({0xC0}).noteOn(240, 1, 62, 100).end(10);
    startFm(midiFile(120, {t}), 1);
    if (c.complete) {
      EXPECT_EQ(machine().pit().programmedDivisor(), 5970) << int{c.length};
    }
    runInterrupts(240);
    const auto h = heard();
    if (c.complete) {
      ASSERT_EQ(h.size(), 2u) << int{c.length};
      EXPECT_EQ(h[1], (Heard{240, 1, F62})) << int{c.length};
    } else {
      EXPECT_EQ(h.size(), 1u);
      EXPECT_EQ(midi_player::state.playState, midi_player::kStopped);
    }
    MidiPlayer::unload(song_);
  }
}

TEST_F(PlayerTest, DefaultTempoAndDivisionZero) {
  startFm(midiFile(96, {Track{}.noteOn(0, 0, 60, 100).end(10)}));
  EXPECT_EQ(machine().pit().programmedDivisor(), 6218);
  MidiPlayer::unload(song_);
  EXPECT_EQ(machine().pit().programmedDivisor(), 0);   // stopped: the standard rate
  startFm(midiFile(0, {Track{}.noteOn(0, 0, 60, 100).tempo(0, 400000).noteOn(2, 1, 62, 100).end(10)}));
  EXPECT_EQ(machine().pit().programmedDivisor(), 0);
  EXPECT_EQ(timer_service::chainEveryTick, 1);
  runInterrupts(2);
  EXPECT_EQ(heard().size(), 2u);   // a tick is an interrupt of the standard rate
  EXPECT_EQ(machine().pit().programmedDivisor(), 0);
}

TEST_F(PlayerTest, WaitIsCutTo16Bits) {
  startFm(midiFile(96, {Track{}.noteOn(0, 0, 60, 100).noteOn(70000, 1, 62, 100).end(10)}));
  EXPECT_EQ(timer_service::countdown, 70000 - 65536);
  runInterrupts(4464);
  EXPECT_EQ(heard(), (std::vector<Heard>{{0, 0, F60}, {4464, 1, F62}}));
}

TEST_F(PlayerTest, EndlessRepeatRestartsAtOnceWithTheLastTempo) {
  startFm(
      midiFile(96, {Track{}.noteOn(0, 0, 60, 100).tempo(10, 250000).noteOff(0, 0, 60).noteOn(10, 1, 62, 100).end(10),
                    Track{}.noteOn(5, 2, 64, 100).noteOff(1, 2, 64).end(0)}));
  EXPECT_EQ(machine().pit().programmedDivisor(), 6218);
  runInterrupts(30);
  // tick 5: voice 2; tick 10: the tempo; tick 20: voice 1; tick 30: the end,
  // and at that same interrupt track 0's first event again.
  EXPECT_EQ(machine().pit().programmedDivisor(), 250 * 1194 / 96);
  const auto h = heard();
  ASSERT_EQ(h.size(), 4u);
  EXPECT_EQ(h[1], (Heard{5, 2, F64}));
  EXPECT_EQ(h[2], (Heard{20, 1, F62}));
  EXPECT_EQ(h[3], (Heard{30, 0, F60}));
  runInterrupts(5);
  ASSERT_EQ(heard().size(), 5u);
  EXPECT_EQ(heard()[4], (Heard{35, 2, F64}));
  EXPECT_EQ(machine().pit().programmedDivisor(), 250 * 1194 / 96);
  EXPECT_EQ(midi_player::state.loopsLeft, -1);
}

TEST_F(PlayerTest, PlayTwiceThenStopSilencesAndRestoresTheStandardRate) {
  startFm(midiFile(96, {Track{}.noteOn(0, 0, 60, 100).noteOn(10, 1, 62, 90).end(10)}), 2);
  runInterrupts(19);
  EXPECT_EQ(midi_player::state.playState, midi_player::kPlaying);
  log_.clear();
  runInterrupts(1);   // the end of the first pass: at once the second
  EXPECT_EQ(midi_player::state.playState, midi_player::kPlaying);
  runInterrupts(20);   // the end of the second
  EXPECT_EQ(midi_player::state.playState, midi_player::kStopped);
  EXPECT_EQ(midi_player::state.endReached, 1);
  EXPECT_EQ(heard().size(), 2u);
  // Every voice at volume 0 and keyed off; the timer at the standard rate.
  EXPECT_EQ(log_.regs[0x43], 63);
  EXPECT_EQ(log_.regs[0x44], 63);
  for (int v = 0; v < 9; ++v) EXPECT_EQ(log_.regs[0xB0 + v] & 0x20, 0) << v;
  EXPECT_EQ(machine().pit().programmedDivisor(), 0);
  EXPECT_EQ(timer_service::chainEveryTick, 1);
  // From then on the tick asks again at every interrupt and plays nothing.
  log_.clear();
  runInterrupts(200);
  EXPECT_TRUE(log_.writes.empty());
  EXPECT_EQ(MidiPlayer::tick(), 1);
}

// ---- channel messages to the FM card ------------------------------------------------

TEST_F(PlayerTest, VelocityZeroIsANoteOffAndAnEqualVelocitySendsNoVolume) {
  startFm(midiFile(96, {Track{}
                            .noteOn(0, 3, 60, 100)
                            .noteOn(1, 3, 62, 100)   // the remembered volume: no level writes
                            .noteOn(1, 3, 62, 0)     // a note off
                            .noteOn(1, 3, 64, 100)   // after the off, the volume again
                            .end(10)}));
  auto levels = [&](std::uint64_t at) {
    int n = 0;
    for (const auto& w : log_.writes)
      if (w.interrupt - start_ == at && w.reg >= 0x40 && w.reg <= 0x55) ++n;
    return n;
  };
  runInterrupts(3);
  EXPECT_EQ(levels(0), 2);   // voice 3: slots 6 and 9
  EXPECT_EQ(levels(1), 0);
  EXPECT_EQ(levels(3), 2);
  EXPECT_EQ(log_.regs[0xB3] & 0x20, 0x20);
  bool offAt2 = false;
  for (const auto& w : log_.writes)
    if (w.interrupt - start_ == 2 && w.reg == 0xB3) offAt2 = (w.value & 0x20) == 0;
  EXPECT_TRUE(offAt2);
  // The second note on keys a voice that is on already: no new key-on.
  EXPECT_EQ(heard().size(), 2u);
}

TEST_F(PlayerTest, ChannelsAreVoicesAndChannels11To15AreIgnored) {
  std::vector<std::uint8_t> bend = {0xE0, 0x00, 0x00};   // channel 0 bent fully down
  startFm(midiFile(96, {Track{}
                            .noteOn(0, 8, 60, 100)
                            .noteOn(0, 11, 60, 100)
                            .noteOn(0, 15, 60, 100)
                            .event(0, {0xE8, 0x7F, 0x7F})   // bend up voice 8 by the range (1)
                            .event(0, {0xB8, 7, 20})        // controls and programs change nothing
                            .event(0, {0xC8, 5})
                            .end(10)}));
  const auto h = heard();
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0].voice, 8);
  EXPECT_EQ(fm_driver::state.voiceBend[8], 16383);
  const Note up = noteOf(61);
  EXPECT_EQ((log_.regs[0xB8] & 3) << 8 | log_.regs[0xA8], up.fnum);
}

TEST_F(PlayerTest, PressureFollowsTheVolumeOnlyWhilePlaying) {
  startFm(midiFile(96, {Track{}.noteOn(0, 0, 60, 100).event(1, {0xD0, 40}).event(1, {0xA0, 60, 40}).end(50)}));
  runInterrupts(1);
  EXPECT_EQ(midi_player::state.channelVolume[0], 40);
  EXPECT_EQ(fm_driver::state.voiceVolume[0], 40);
  log_.clear();
  runInterrupts(1);   // equal to the stored volume: nothing
  EXPECT_TRUE(log_.writes.empty());
}

TEST_F(PlayerTest, SequencerEventsSetTimbresModeAndBendRange) {
  std::vector<std::uint8_t> timbre = {2};   // voice 2
  for (int i = 0; i < 28; ++i) timbre.push_back(static_cast<std::uint8_t>(i == 8 ? 20 : 1));
  startFm(midiFile(96, {Track{}
                            .sequencer(0, 1, timbre)
                            .sequencer(0, 3, {5})
                            .noteOn(0, 0, 60, 100)
                            .sequencer(1, 2, {1})
                            .event(0, {0xFF, 0x7F, 0x05, 0x00, 0x00, 0x40, 0x00, 0x03})   // another maker's
                            .end(10)}));
  EXPECT_EQ(fm_driver::state.slotParams[2][fm_driver::kTotalLevel], 20);
  EXPECT_EQ(fm_driver::state.slotParams[5][fm_driver::kMult], 1);
  EXPECT_EQ(fm_driver::state.bendRange, 5);
  EXPECT_EQ(fm_driver::state.percussive, 0);
  runInterrupts(1);
  EXPECT_EQ(fm_driver::state.percussive, 1);
  EXPECT_EQ(fm_driver::state.voiceCount, 11);
  EXPECT_EQ(fm_driver::state.bendRange, 5);
}

// ---- pause, resume, stop -------------------------------------------------------------

TEST_F(PlayerTest, PauseAndResumeGoOnWhereTheyStoppedWithoutRestartingHeldNotes) {
  startFm(midiFile(96, {Track{}.noteOn(0, 0, 60, 100).noteOn(10, 1, 62, 100).noteOn(10, 2, 64, 100).end(10)}));
  runInterrupts(12);
  ASSERT_EQ(heard().size(), 2u);
  log_.clear();
  MidiPlayer::pauseToggle(song_);
  EXPECT_EQ(midi_player::state.playState, midi_player::kPaused);
  for (int v = 0; v < 9; ++v) EXPECT_EQ(log_.regs[0xB0 + v] & 0x20, 0) << v;
  EXPECT_EQ(log_.regs[0x43], 63);
  // Paused for a second: no event, the countdown frozen at its place.
  log_.clear();
  runInterrupts(192);
  EXPECT_TRUE(log_.writes.empty());
  MidiPlayer::pauseToggle(song_);
  EXPECT_EQ(midi_player::state.playState, midi_player::kPlaying);
  const std::uint64_t resumed = interrupts() - start_;
  runInterrupts(8);
  // Only the next note; voices 0 and 1 stay silent.
  const auto h = heard();
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0].voice, 2);
  EXPECT_EQ(h[0].fnum, F64);
  EXPECT_EQ(h[0].at, resumed + 1);   // the tick asked again on each paused interrupt
  // Its volume came back with it.
  EXPECT_EQ(fm_driver::state.voiceVolume[2], 100);
  EXPECT_EQ(fm_driver::state.voiceVolume[0], 0);
}

TEST_F(PlayerTest, WithNoOutputAPauseIsIgnoredAndAStopStillStops) {
  // No output selected: the song plays on through a pause toggle (there is
  // nothing to silence), and unloading it stops the tick from reading it.
  MidiPlayer::installTimer();
  ASSERT_EQ(load(midiFile(96, {Track{}.noteOn(0, 0, 60, 100).noteOn(10, 1, 62, 100).end(100)})), 1);
  log_.clear();
  MidiPlayer::play(song_, -1);
  MidiPlayer::pauseToggle(song_);
  EXPECT_EQ(midi_player::state.playState, midi_player::kPlaying);
  EXPECT_EQ(midi_player::state.tickEnabled, 1);
  runInterrupts(12);
  EXPECT_EQ(midi_player::state.currentTime, 110);   // the second note was read, the end is next
  MidiPlayer::unload(song_);
  EXPECT_EQ(midi_player::state.playState, midi_player::kStopped);
  EXPECT_EQ(midi_player::state.tickEnabled, 0);
  EXPECT_EQ(machine().pit().programmedDivisor(), 0);
  runInterrupts(200);
  EXPECT_EQ(MidiPlayer::tick(), 1);
  EXPECT_TRUE(log_.writes.empty());   // and the card was never written
  // Played once, it stops at its end as well.
  ASSERT_EQ(load(midiFile(96, {Track{}.noteOn(0, 0, 60, 100).end(10)})), 1);
  MidiPlayer::play(song_, 1);
  runInterrupts(11);
  EXPECT_EQ(midi_player::state.playState, midi_player::kStopped);
  EXPECT_EQ(midi_player::state.tickEnabled, 0);
}

TEST_F(PlayerTest, PlayWhilePausedResumesWithTheNewCount) {
  startFm(midiFile(96, {Track{}.noteOn(0, 0, 60, 100).end(10)}));
  MidiPlayer::pauseToggle(song_);
  MidiPlayer::play(song_, 1);
  EXPECT_EQ(midi_player::state.playState, midi_player::kPlaying);
  EXPECT_EQ(midi_player::state.loopsLeft, 1);
  runInterrupts(10);
  EXPECT_EQ(midi_player::state.playState, midi_player::kStopped);
}

TEST_F(PlayerTest, TimerWrappers) {
  EXPECT_EQ(MidiPlayer::installTimer(), 1);
  const pc::Isr handler = machine().vector(8);
  EXPECT_NE(handler, timer_service::previousHandler);
  EXPECT_EQ(MidiPlayer::installTimer(), 0);   // changes nothing
  EXPECT_EQ(machine().vector(8), handler);
  const pc::Isr bios = timer_service::previousHandler;
  MidiPlayer::selectOutput(1);
  ASSERT_EQ(load(midiFile(96, {Track{}.noteOn(0, 0, 60, 100).end(100)})), 1);
  MidiPlayer::play(song_, -1);
  MidiPlayer::removeTimer();   // stops first
  EXPECT_EQ(midi_player::state.playState, midi_player::kStopped);
  EXPECT_EQ(machine().vector(8), bios);
  EXPECT_EQ(machine().pit().programmedDivisor(), 0);
  MidiPlayer::removeTimer();   // a second time: nothing
  EXPECT_EQ(machine().vector(8), bios);
  // The clock runs on at its rate.
  const std::uint32_t ticks = machine().bios().ticks();
  machine().advance(kSecond);
  EXPECT_EQ(machine().bios().ticks() - ticks, 18u);
}

TEST_F(PlayerTest, TheClockKeepsItsRateWhileASongPlays) {
  startFm(midiFile(96, {Track{}.noteOn(0, 0, 60, 100).noteOn(30, 1, 62, 100).end(60)}));
  const std::uint32_t ticks = machine().bios().ticks();
  machine().advance(20 * kSecond);
  EXPECT_NEAR((machine().bios().ticks() - ticks) / 20.0, 18.2065, 0.06);
}

// ---- loading ---------------------------------------------------------------------

TEST_F(PlayerTest, LoadKeepsTheWholeImageAndFailsHarmlessly) {
  const auto bytes = midiFile(96, {Track{}.noteOn(0, 0, 60, 100).end(10)});
  ASSERT_EQ(load(bytes), 1);
  ASSERT_TRUE(song_);
  EXPECT_EQ(std::vector<std::uint8_t>(song_.data(), song_.data() + song_.size()), bytes);
  // A missing file leaves the song as it was.
  EXPECT_EQ(MidiPlayer::load(song_, "missing.mid"), 0);
  EXPECT_EQ(song_.size(), bytes.size());
  // 65,536 bytes or more: not loaded, and the old song is gone.
  std::vector<std::uint8_t> big = bytes;
  big.resize(70000, 0);
  EXPECT_EQ(load(big), 0);
  EXPECT_FALSE(song_);
  // Memory short: no song.
  MidiPlayer::unload(song_);
  machine().heap().setFreeBytes(10);
  EXPECT_EQ(load(bytes), 0);
  EXPECT_FALSE(song_);
  machine().heap().setFreeBytes(600000);
  // An empty file: nothing to play.
  EXPECT_EQ(load({}), 0);
  EXPECT_FALSE(song_);
}

TEST_F(PlayerTest, PlayWithNoSongTouchesNothing) {
  MidiPlayer::selectOutput(1);
  MidiPlayer::installTimer();
  EXPECT_EQ(MidiPlayer::load(song_, "missing.mid"), 0);
  log_.clear();
  const std::uint16_t divisor = machine().pit().programmedDivisor();
  MidiPlayer::play(song_, -1);
  MidiPlayer::pauseToggle(song_);
  runInterrupts(100);
  EXPECT_TRUE(log_.writes.empty());
  EXPECT_EQ(machine().pit().programmedDivisor(), divisor);
  EXPECT_EQ(midi_player::state.playState, midi_player::kStopped);
  EXPECT_EQ(midi_player::state.loopsLeft, 0);
  // A file too short for a header counts as no song.
  ASSERT_EQ(load({'M', 'T', 'h', 'd', 0, 0}), 1);
  MidiPlayer::play(song_, -1);
  EXPECT_TRUE(log_.writes.empty());
  EXPECT_EQ(midi_player::state.playState, midi_player::kStopped);
}

// ---- files the player must survive ----------------------------------------------------

TEST_F(PlayerTest, MoreThanSixteenTracksPlayTheFirstSixteen) {
  std::vector<Track> tracks;
  for (int t = 0; t < 17; ++t)
    tracks.push_back(
        Track{}.noteOn(static_cast<std::uint32_t>(t), t % 9, 60 + t, 100).noteOff(0, t % 9, 60 + t).end(5));
  startFm(midiFile(96, tracks));
  runInterrupts(19);   // the song is 20 ticks long; track 16 would play at 16
  const auto h = heard();
  ASSERT_EQ(h.size(), 16u);
  EXPECT_EQ(h.back().at, 15u);
  EXPECT_EQ(midi_player::state.trackCount, 16);
}

TEST_F(PlayerTest, TracksWithoutAnEndEventEndWithTheirChunkAndTheSongLoops) {
  // No end-of-track events; track 1 ends with a delta-time of 20 and no event.
  startFm(midiFile(96, {Track{}.noteOn(0, 0, 60, 100).noteOn(10, 0, 62, 0), Track{}.noteOn(4, 1, 64, 100).delta(20)}));
  runInterrupts(24);
  // The song is 24 ticks long (track 1's last delta) and starts again.
  const auto h = heard();
  ASSERT_EQ(h.size(), 3u);
  EXPECT_EQ(h[0].at, 0u);
  EXPECT_EQ(h[1].at, 4u);
  EXPECT_EQ(h[2].at, 24u);
  EXPECT_EQ(midi_player::state.playState, midi_player::kPlaying);
}

TEST_F(PlayerTest, ChunksAndEventsRunningPastTheImageAreCutThere) {
  // Track 0's chunk claims far more bytes than there are; its last note on
  // loses its velocity to the end of the file.
  std::vector<std::uint8_t> f =
      midiFile(96, {Track{}.noteOn(0, 0, 60, 100).noteOn(5, 1, 62, 100).raw({0x08, 0x92, 0x40})});
  f[18] = 0x7F;   // length 0x7F......
  MidiPlayer::selectOutput(1);
  MidiPlayer::installTimer();
  ASSERT_EQ(load(f), 1);
  log_.clear();
  MidiPlayer::play(song_, 1);
  start_ = interrupts();
  runInterrupts(30);
  EXPECT_EQ(heard().size(), 2u);
  EXPECT_EQ(midi_player::state.playState, midi_player::kStopped);   // ended where the image ends

  // A header that points past the image: no tracks; a meta event longer than
  // its chunk; a delta-time cut short.
  for (auto bytes : {midiFile(96, {Track{}.noteOn(0, 0, 60, 100)}),
                     midiFile(96, {Track{}.noteOn(0, 0, 60, 100).event(1, {0xFF, 0x51, 0x40, 1, 2, 3})}),
                     midiFile(96, {Track{}.noteOn(0, 0, 60, 100).raw({0x81, 0x80})})}) {
    if (bytes.size() == 14 + 8 + 4) bytes[7] = 0x60;   // header length 0x60
    MidiPlayer::unload(song_);
    ASSERT_EQ(load(bytes), 1);
    MidiPlayer::play(song_, 1);
    runInterrupts(5);
    EXPECT_EQ(midi_player::state.playState, midi_player::kStopped);
  }
}

TEST_F(PlayerTest, SongsThatTakeNoTimeDoNotHoldTheTick) {
  // Everything on one tick, repeated without end: played once, then held.
  startFm(midiFile(96, {Track{}.noteOn(0, 0, 60, 100).noteOn(0, 1, 62, 100).end(0)}));
  EXPECT_EQ(heard().size(), 2u);
  EXPECT_EQ(midi_player::state.playState, midi_player::kPlaying);
  runInterrupts(50);
  EXPECT_EQ(heard().size(), 2u);
  EXPECT_EQ(log_.regs[0xB0] & 0x20, 0x20);   // the chord keeps sounding
  MidiPlayer::pauseToggle(song_);
  EXPECT_EQ(log_.regs[0xB0] & 0x20, 0);
  MidiPlayer::unload(song_);

  // No events at all, no tracks at all, and a wait that is cut to 0.
  for (const auto& bytes : {midiFile(96, {Track{}, Track{}}), midiFile(96, {}),
                            midiFile(96, {Track{}.noteOn(0, 0, 60, 100).noteOn(65536, 0, 62, 100).end(0)})}) {
    ASSERT_EQ(load(bytes), 1);
    MidiPlayer::play(song_, -1);
    runInterrupts(10);
    EXPECT_NE(midi_player::state.playState, midi_player::kPaused);
    MidiPlayer::play(song_, 3);   // counted repeats of no time end at once
    MidiPlayer::unload(song_);
    ASSERT_EQ(load(bytes), 1);
    MidiPlayer::play(song_, 3);
    EXPECT_EQ(midi_player::state.playState, midi_player::kStopped);
    MidiPlayer::unload(song_);
  }
}

TEST_F(PlayerTest, SlowTicksAreSpreadOverSeveralInterrupts) {
  // Division 1 at 500 ms a quarter: a tick is 597,000 timer counts, beyond
  // the slowest rate; ten interrupts of 59,700 counts make one.
  startFm(midiFile(1, {Track{}.noteOn(0, 0, 60, 100).noteOn(2, 1, 62, 100).end(1)}));
  EXPECT_EQ(machine().pit().programmedDivisor(), 59700);
  const pc::Nanos t0 = machine().now();
  runInterrupts(20);
  const auto k = log_.keyOns();
  ASSERT_EQ(k.size(), 2u);
  EXPECT_EQ(k[1].interrupt - start_, 20u);
  EXPECT_NEAR(static_cast<double>(k[1].time - t0) / kSecond, 1.0, 0.001);
}

TEST_F(PlayerTest, TimeCodeDivisionPlaysAtItsFrameRate) {
  // 25 frames a second, 40 ticks a frame: 1,000 ticks a second.
  startFm(midiFile(static_cast<std::uint16_t>(0xE728),
                   {Track{}.noteOn(0, 0, 60, 100).tempo(0, 100000).noteOn(500, 1, 62, 100).end(1)}));
  EXPECT_EQ(machine().pit().programmedDivisor(), 1193);
  const pc::Nanos t0 = machine().now();
  runInterrupts(500);
  const auto k = log_.keyOns();
  ASSERT_EQ(k.size(), 2u);
  EXPECT_NEAR(static_cast<double>(k[1].time - t0) / kSecond, 0.5, 0.001);
  // 29.97 frames a second, 4 ticks a frame.
  EXPECT_EQ(midi_player::rateFor(static_cast<std::uint16_t>(0xE304), 500000).divisor, 9953);
  EXPECT_EQ(midi_player::rateFor(static_cast<std::uint16_t>(0xE800), 500000).divisor, 0);   // 0 ticks a frame
}

TEST(PlayerRate, Divisors) {
  EXPECT_EQ(midi_player::rateFor(120, 600000).divisor, 5970);
  EXPECT_EQ(midi_player::rateFor(96, 500000).divisor, 6218);
  EXPECT_EQ(midi_player::rateFor(0, 500000).divisor, 0);
  EXPECT_EQ(midi_player::rateFor(96, 500999).divisor, 6218);   // whole milliseconds
  EXPECT_EQ(midi_player::rateFor(9, 500000).divisor, 33167);   // 66,333 counts in two interrupts
  EXPECT_EQ(midi_player::rateFor(9, 500000).interruptsPerTick, 2);
  EXPECT_EQ(midi_player::rateFor(96, 999).divisor, midi_player::kMinimumDivisor);   // faster than the timer should go
  EXPECT_EQ(midi_player::rateFor(1, 0xFFFFFF).interruptsPerTick, 306);
}

}   // namespace

namespace {

// Damaged copies of a song play without reading outside the image and
// without holding the tick (run under the sanitizers, a read past the
// block is caught).
TEST_F(PlayerTest, DamagedSongsPlayHarmlessly) {
  std::vector<std::uint8_t> timbre(29, 3);
  const auto good = midiFile(96, {Track{}
                                      .sequencer(0, 1, timbre)
                                      .sequencer(0, 2, {1})
                                      .noteOn(0, 0, 60, 100)
                                      .tempo(3, 400000)
                                      .event(2, {0xF0, 0x03, 0x01, 0x02, 0xF7})
                                      .noteOn(4, 7, 38, 90)
                                      .event(1, {0xE0, 0x10, 0x50})
                                      .noteOff(5, 0, 60)
                                      .end(3),
                                  Track{}.noteOn(1, 1, 64, 80).event(2, {0xD1, 30}).noteOff(3, 1, 64).end(1)});
  MidiPlayer::selectOutput(1);
  MidiPlayer::installTimer();
  std::uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  for (int round = 0; round < 150; ++round) {
    std::vector<std::uint8_t> bytes = good;
    const int flips = 1 + static_cast<int>(next() % 6);
    for (int i = 0; i < flips; ++i) bytes[next() % bytes.size()] = static_cast<std::uint8_t>(next());
    if (round % 3 == 0) bytes.resize(14 + next() % (bytes.size() - 14));
    MidiPlayer::unload(song_);
    ASSERT_EQ(load(bytes), 1);
    MidiPlayer::play(song_, round % 2 == 0 ? -1 : 2);
    runInterrupts(100);
  }
  MidiPlayer::unload(song_);
  EXPECT_EQ(midi_player::state.playState, midi_player::kStopped);
}

}   // namespace
