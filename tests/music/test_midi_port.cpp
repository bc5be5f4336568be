// The MIDI-port path end to end: the player's messages through MidiPort to
// the MPU-401 interface on ports 0x330/0x331 and out of its sink.
#include <gtest/gtest.h>

#include <vector>

#include "music/midi_player.h"
#include "music/midi_port.h"
#include "music_test_util.h"
#include "platform/mpu401.h"
#include "support/test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using music_test::midiFile;
using music_test::Track;

class MidiPortTest : public music_test::SongTest {
 protected:
  MidiPortTest() { machine().plugIn(mpu_); }

  void startPort(const Bytes& file, std::int16_t loops = -1) {
    MidiPlayer::selectOutput(2);
    MidiPlayer::installTimer();
    ASSERT_EQ(load(file), 1);
    mpu_.clearOutput();
    MidiPlayer::play(song_, loops);
  }

  pc::Mpu401 mpu_;
};

TEST_F(MidiPortTest, InterfaceStatusResetAndUartMode) {
  EXPECT_EQ(pc::inb(0x331) & 0xC0, 0x80);   // ready to take, nothing to read
  pc::outb(0x331, 0xFF);                    // reset in the intelligent mode: acknowledged
  EXPECT_EQ(pc::inb(0x331) & 0x80, 0);
  EXPECT_EQ(pc::inb(0x330), 0xFE);
  EXPECT_EQ(pc::inb(0x331) & 0x80, 0x80);
  pc::outb(0x330, 0x90);   // not in UART mode: not sent
  EXPECT_TRUE(mpu_.output().empty());
  pc::outb(0x331, 0x3F);
  EXPECT_TRUE(mpu_.uartMode());
  EXPECT_EQ(pc::inb(0x330), 0xFE);
  std::vector<std::pair<pc::Nanos, std::uint8_t>> sunk;
  mpu_.sink = [&](pc::Nanos t, std::uint8_t b) { sunk.emplace_back(t, b); };
  const pc::Nanos t = machine().now();
  pc::outb(0x330, 0x90);
  ASSERT_EQ(sunk.size(), 1u);
  EXPECT_EQ(sunk[0], (std::pair<pc::Nanos, std::uint8_t>{t, 0x90}));
  pc::outb(0x331, 0xAC);   // UART mode hears only the reset
  EXPECT_EQ(pc::inb(0x331) & 0x80, 0x80);
  pc::outb(0x331, 0xFF);   // leaves UART mode without an answer
  EXPECT_FALSE(mpu_.uartMode());
  EXPECT_EQ(pc::inb(0x331) & 0x80, 0x80);
  mpu_.sink = nullptr;
}

TEST_F(MidiPortTest, CommandWaitsForTheAcknowledgement) {
  EXPECT_TRUE(MidiPort::command(0xAC));   // the version byte after the acknowledgement stays
  EXPECT_EQ(pc::inb(0x330), 0x15);
  MidiPort::resetToUart();
  EXPECT_EQ(mpu_.commands(), (Bytes{0xAC, 0xFF, 0x3F}));
  EXPECT_TRUE(mpu_.uartMode());
  MidiPort::sendByte(0x42);
  EXPECT_EQ(mpu_.outputBytes(), (Bytes{0x42}));
  // The reset's acknowledgements wait unread; once they are taken, a
  // command in UART mode is never acknowledged and the wait gives up.
  while ((pc::inb(0x331) & 0x80) == 0) pc::inb(0x330);
  const pc::Nanos t0 = machine().now();
  EXPECT_FALSE(MidiPort::command(0x3F));
  EXPECT_LT(machine().now() - t0, 200 * 1000000);
}

TEST_F(MidiPortTest, SelectOutputSendsTheInitialisationMessage) {
  EXPECT_EQ(MidiPlayer::selectOutput(2), 1);
  EXPECT_EQ(midi_player::state.outputDevice, 2);
  EXPECT_EQ(mpu_.commands(), (Bytes{0xFF, 0x3F}));
  const Bytes expected = {0xF0, 0x41, 0x10, 0x16, 0x12, 0x7F, 0x00, 0x00, 0x01, 0x02, 0x06,
                          0x05, 0x03, 0x03, 0x03, 0x03, 0x04, 0x05, 0x05, 0x05, 0x01, 0x01,
                          0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x64, 0x42, 0xF7};
  EXPECT_EQ(mpu_.outputBytes(), expected);
}

TEST_F(MidiPortTest, TheSongGoesOutByteForByte) {
  startPort(midiFile(96, {Track{}
                              .noteOn(0, 0, 60, 100)
                              .raw({0x00, 62, 90})         // running status
                              .event(1, {0x80, 60, 64})    // note off with its velocity
                              .noteOn(0, 12, 40, 0)        // velocity 0: sent as a note off
                              .event(0, {0xBE, 64, 127})   // channels 11 to 15 go out too
                              .event(0, {0xC3, 17})
                              .event(0, {0xD3, 33})
                              .event(0, {0xA3, 60, 44})
                              .event(0, {0xE5, 0x00, 0x40})
                              .event(0, {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7})   // a system exclusive
                              .event(0, {0xF0, 0x03, 0x43, 0xF7, 0x10})               // cut at its 0xF7
                              .event(0, {0xFF, 0x01, 0x02, 'h', 'i'})                 // text: not sent
                              .end(10)}));
  runInterrupts(2);
  const Bytes expected = {0x90, 60,   100,  0x90, 62,   90,   0x80, 60,   64,   0x8C, 40,   0,
                          0xBE, 64,   127,  0xC3, 17,   0xD3, 33,   0xA3, 60,   44,   0xE5, 0x00,
                          0x40, 0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0xF0, 0x43, 0xF7};
  EXPECT_EQ(mpu_.outputBytes(), expected);
}

TEST_F(MidiPortTest, MessagesGoOutAtTheirTicks) {
  startPort(midiFile(96, {Track{}.noteOn(0, 0, 60, 100).noteOn(7, 1, 62, 100).end(10)}));
  std::vector<std::uint64_t> at;
  mpu_.sink = [&](pc::Nanos, std::uint8_t b) {
    if (b & 0x80) at.push_back(machine().pit().interruptsRaised());
  };
  const std::uint64_t start = machine().pit().interruptsRaised();
  runInterrupts(7);
  ASSERT_EQ(at.size(), 1u);
  EXPECT_EQ(at[0] - start, 7u);
  mpu_.sink = nullptr;
}

TEST_F(MidiPortTest, PauseSilencesTheNotesOnThePortAndResumeGoesOn) {
  startPort(midiFile(96, {Track{}
                              .noteOn(0, 0, 60, 100)
                              .noteOn(0, 9, 36, 100)
                              .event(0, {0xB2, 64, 127})   // sustain pedal down
                              .noteOn(0, 2, 70, 90)
                              .noteOn(0, 0, 64, 100)
                              .noteOff(0, 0, 60)
                              .noteOn(20, 1, 50, 100)
                              .end(10)}));
  mpu_.clearOutput();
  MidiPlayer::pauseToggle(song_);
  // Note offs for what sounds, lowest channel first, and the pedal let go.
  EXPECT_EQ(mpu_.outputBytes(), (Bytes{0x80, 64, 0, 0x82, 70, 0, 0xB2, 64, 0, 0x89, 36, 0}));
  mpu_.clearOutput();
  runInterrupts(100);
  EXPECT_TRUE(mpu_.output().empty());
  MidiPlayer::pauseToggle(song_);
  EXPECT_EQ(mpu_.outputBytes(), (Bytes{0xB2, 64, 127}));   // the pedal as the song left it
  mpu_.clearOutput();
  // The tick was asked at every paused interrupt, so the next event comes
  // on the first interrupt after the resume.
  runInterrupts(1);
  EXPECT_EQ(mpu_.outputBytes(), (Bytes{0x91, 50, 100}));
  // Stopping a paused song sends nothing more; stopping a playing one silences it.
  mpu_.clearOutput();
  MidiPlayer::removeTimer();
  EXPECT_EQ(mpu_.outputBytes(), (Bytes{0x81, 50, 0, 0xB2, 64, 0}));
}

TEST_F(MidiPortTest, AHungInterfaceDoesNotHangThePlayer) {
  mpu_.setBlocked(true);
  const pc::Nanos t0 = machine().now();
  MidiPlayer::selectOutput(2);
  // One wait runs out (65,535 status reads); the other 32 bytes are dropped at once.
  EXPECT_LT(machine().now() - t0, 100 * 1000000);
  EXPECT_TRUE(midi_port::notAnswering);
  MidiPlayer::installTimer();
  dir_.write("song.mid", midiFile(96, {Track{}.noteOn(0, 0, 60, 100).noteOn(1, 0, 60, 0).end(1)}));
  ASSERT_EQ(MidiPlayer::load(song_, "song.mid"), 1);
  MidiPlayer::play(song_, -1);
  runInterrupts(50);
  EXPECT_EQ(midi_player::state.playState, midi_player::kPlaying);
  // Once it answers again, a new selection gets through.
  mpu_.setBlocked(false);
  mpu_.clearOutput();
  MidiPlayer::selectOutput(2);
  EXPECT_EQ(mpu_.outputBytes().size(), 33u);
}

TEST(MidiPortAbsent, NoInterfaceAtAll) {
  testing_support::MachineFixture fixture;
  const pc::Nanos t0 = fixture.machine().now();
  MidiPlayer::selectOutput(2);   // the status port reads 0xFF: never ready
  EXPECT_LT(fixture.machine().now() - t0, 100 * 1000000);
}

}   // namespace
