// The MIDI interface made audible, through the real launcher: --music mpu
// sends the song to the MPU-401, --midi captures its bytes as a MIDI file,
// and the synthesizer behind the port plays them into the one sound stream
// at the machine time they were sent.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "music/midi_player.h"
#include "platform/adlib_card.h"
#include "platform/pit.h"
#include "support/midi_events.h"
#include "support/test_support.h"
#include "support/x_display.h"

using namespace testing_support;

namespace {

const std::string kSmallFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

bool haveSynth() {
  struct stat st {};
  return ::stat(kSmallFont.c_str(), &st) == 0;
}

// The first channel of a 16-bit PCM WAV file.
std::vector<std::int16_t> firstChannel(const std::string& path) {
  const auto b = readBytes(path);
  const auto word = [&](std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | b[at + static_cast<std::size_t>(i)];
    return v;
  };
  std::vector<std::int16_t> samples;
  std::size_t channels = 1;
  for (std::size_t at = 12; at + 8 <= b.size(); at += 8 + word(at + 4, 4)) {
    const std::string tag(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + 4);
    if (tag == "fmt ") channels = word(at + 10, 2);
    if (tag != "data") continue;
    const std::size_t end = std::min<std::size_t>(b.size(), at + 8 + word(at + 4, 4));
    for (std::size_t i = at + 8; i + 1 < end; i += 2 * channels)
      samples.push_back(static_cast<std::int16_t>(b[i] | b[i + 1] << 8));
    break;
  }
  return samples;
}

// Where a note that should start at sample `at` starts: the first sample
// after the quiet of the 10 ms before it (what is left of the last note)
// that is loud. -1 when the sound ends too soon to tell.
std::int64_t onsetNear(const std::vector<std::int16_t>& wav, std::int64_t at) {
  if (at + 5000 >= static_cast<std::int64_t>(wav.size())) return -1;
  const std::int64_t from = std::max<std::int64_t>(0, at - 500);
  int before = 0;
  for (std::int64_t k = from; k < at; ++k) before = std::max(before, std::abs(int{wav[k]}));
  const int threshold = std::max(100, 4 * before);
  std::int64_t onset = from;
  while (onset < at + 5000 && std::abs(int{wav[onset]}) <= threshold) ++onset;
  return onset;
}

// A song of isolated sharp notes (claves and a wood block on the drum
// channel): one every 100 ticks, at division 96 and the default tempo (a
// tick is 6218 timer counts, 5.2 ms).
std::string isolatedNotes(int notes) {
  std::string track;
  const auto add = [&](std::initializer_list<int> bytes) {
    for (int b : bytes) track.push_back(static_cast<char>(b));
  };
  for (int i = 0; i < notes; ++i) {
    add({0x00, 0x99, 75 + i % 2, 100});
    add({0x1E, 0x89, 75 + i % 2, 0x40});
    add({0x46, 0xB9, 0x07, 100});   // 70 ticks later, a control change keeps the delta short
  }
  add({0x00, 0xFF, 0x2F, 0x00});
  std::string file = std::string("MThd\0\0\0\6\0\0\0\1\0\x60", 14) + "MTrk";
  for (int s = 24; s >= 0; s -= 8) file.push_back(static_cast<char>(track.size() >> s));
  return file + track;
}

double sampleSeconds(std::int64_t k) { return static_cast<double>(pc::AdlibCard::sampleTime(k)) / 1e9; }

TEST(MidiPort, CaptureHoldsTheSongsNotesInOrderAndTime) {
  TempDir dir;
  const RunResult run = runLauncher(
      {"--headless", "--data", binaryPath("data"), "--frames", "700", "--music", "mpu", "--midi", dir.file("c.mid")});
  ASSERT_EQ(run.status, 0) << run.err;
  MidiFile capture = readMidiFile(readBytes(dir.file("c.mid")));
  ASSERT_EQ(capture.division, 5000);
  timeEvents(capture, [](std::uint32_t tempo) { return tempo / 1e6 / 5000; });

  // The initialisation message first, whole, as a system-exclusive event.
  const auto sysex =
      std::find_if(capture.events.begin(), capture.events.end(), [](const MidiEvent& e) { return e.status == 0xF0; });
  ASSERT_NE(sysex, capture.events.end());
  std::vector<std::uint8_t> init(std::begin(midi_player::kPortInitMessage) + 1,
                                 std::end(midi_player::kPortInitMessage));
  EXPECT_EQ(sysex->data, init);
  for (auto e = capture.events.begin(); e != sysex; ++e) EXPECT_EQ(e->status, 0xFF) << "an event before the sysex";

  // The song's note events, timed by the timer's rule: a tick is the
  // divisor (times the interrupts per tick) in counts of the timer's clock.
  MidiFile song = readMidiFile(readBytes(binaryPath("data/d.mid")));
  ASSERT_GT(song.division, 0);
  timeEvents(song, [&](std::uint32_t tempo) {
    const midi_player::Rate r = midi_player::rateFor(song.division, tempo);
    return (r.divisor == 0 ? 65536.0 : r.divisor) * r.interruptsPerTick / static_cast<double>(pc::Pit::kClockHz);
  });
  const auto want = noteEvents(song);
  const auto got = noteEvents(capture);
  ASSERT_GT(got.size(), 20u);
  // The song starts at some time into the run. Its first events are sent
  // by the main program as it starts the song, the rest by the timer
  // interrupt, whose first comes at whatever phase the timer was in: those
  // are compared at their mean offset, the first ones in order only.
  const double runSeconds = capture.events.back().seconds - got.front().seconds;
  std::size_t compared = 0;
  while (compared < want.size() && compared < got.size() &&
         want[compared].seconds - want.front().seconds < runSeconds - 0.05)   // the run ended about here
    ++compared;
  ASSERT_GT(compared, 20u);
  std::size_t timed = 0;
  while (timed < compared && want[timed].tick == want.front().tick) ++timed;
  double offset = 0;
  for (std::size_t i = timed; i < compared; ++i)
    offset += (got[i].seconds - want[i].seconds) / static_cast<double>(compared - timed);
  for (std::size_t i = 0; i < compared; ++i) {
    SCOPED_TRACE("note event " + std::to_string(i));
    EXPECT_EQ(got[i].status, want[i].status);
    EXPECT_EQ(got[i].data[0], want[i].data[0]);
    if ((want[i].status & 0xF0) == 0x90) {
      EXPECT_EQ(got[i].data[1], want[i].data[1]);
    }
    if (i >= timed) {
      EXPECT_NEAR(got[i].seconds, want[i].seconds + offset, 0.001);
    }
  }
}

TEST(MidiPort, SynthesizerPlaysWhereTheCaptureSaysAndTheSameEveryRun) {
  if (!haveSynth()) GTEST_SKIP() << "timgm6mb-soundfont is not installed";
  TempDir dir;
  dir.write("d.mid", isolatedNotes(6));
  std::vector<std::vector<std::int16_t>> runs;
  for (const char* name : {"a", "b"}) {
    const RunResult run = runLauncher({"--headless", "--data", dir.path().string(), "--frames", "260", "--music", "mpu",
                                       "--soundfont", kSmallFont, "--midi", dir.file(std::string(name) + ".mid"),
                                       "--wav", dir.file(std::string(name) + ".wav")});
    ASSERT_EQ(run.status, 0) << run.err;
    runs.push_back(firstChannel(dir.file(std::string(name) + ".wav")));
  }
  ASSERT_EQ(runs[0], runs[1]) << "two runs sound different";
  EXPECT_EQ(readBytes(dir.file("a.mid")), readBytes(dir.file("b.mid")));

  const std::vector<std::int16_t>& wav = runs[0];
  MidiFile capture = readMidiFile(readBytes(dir.file("a.mid")));
  timeEvents(capture, [](std::uint32_t tempo) { return tempo / 1e6 / 5000; });
  int onsets = 0;
  for (const MidiEvent& e : noteEvents(capture)) {
    if ((e.status & 0xF0) != 0x90) continue;
    const std::int64_t onset =
        onsetNear(wav, static_cast<std::int64_t>(std::ceil(e.seconds * pc::Ym3812::kSampleRate)));
    if (onset < 0) break;
    SCOPED_TRACE("note at " + std::to_string(e.seconds) + " s");
    EXPECT_GE(sampleSeconds(onset), e.seconds - 1e-4);
    EXPECT_LE(sampleSeconds(onset) - e.seconds, 0.002);
    ++onsets;
  }
  EXPECT_GE(onsets, 5);
}

// An ordinary synthesizer replaying the capture plays its notes at the
// run's times: FluidSynth's own player renders the file, and every note's
// onset there lies at the same distance from its time in the capture, give
// or take what the player itself rounds (its clock counts whole
// milliseconds, its notes start on blocks of 64 samples).
TEST(MidiPort, AReplayOfTheCaptureKeepsTheRunsTiming) {
  if (!haveSynth() || !haveTools({"fluidsynth"})) GTEST_SKIP() << "needs fluidsynth and timgm6mb-soundfont";
  TempDir dir;
  dir.write("d.mid", isolatedNotes(6));
  const RunResult run = runLauncher(
      {"--headless", "--data", dir.path().string(), "--frames", "260", "--music", "mpu", "--midi", dir.file("c.mid")});
  ASSERT_EQ(run.status, 0) << run.err;
  const RunResult replay =
      runProgram("/usr/bin/fluidsynth", {"-ni", "-q", "-F", dir.file("replay.wav"), "-T", "wav", "-O", "s16", "-r",
                                         "49716", kSmallFont, dir.file("c.mid")});
  ASSERT_EQ(replay.status, 0) << replay.err;
  const std::vector<std::int16_t> wav = firstChannel(dir.file("replay.wav"));
  ASSERT_GT(wav.size(), 49716u);
  MidiFile capture = readMidiFile(readBytes(dir.file("c.mid")));
  timeEvents(capture, [](std::uint32_t tempo) { return tempo / 1e6 / 5000; });
  std::vector<double> lag;
  for (const MidiEvent& e : noteEvents(capture)) {
    if ((e.status & 0xF0) != 0x90) continue;
    const std::int64_t onset = onsetNear(wav, static_cast<std::int64_t>(std::ceil(e.seconds * 49716)));
    if (onset < 0) break;
    lag.push_back(static_cast<double>(onset) / 49716 - e.seconds);
  }
  ASSERT_GE(lag.size(), 5u);
  EXPECT_LE(*std::max_element(lag.begin(), lag.end()) - *std::min_element(lag.begin(), lag.end()), 0.0025);
}

// A SoundFont that cannot be used is one line; the run goes on, silent.
TEST(MidiPort, UnusableSoundFontIsOneLineAndSilence) {
  TempDir dir;
  dir.write("d.mid", isolatedNotes(2));
  dir.write("junk.sf2", std::string(5000, 'x'));
  std::filesystem::create_directory(dir.path() / "folder.sf2");
  struct Case {
    std::string font;
    std::string says;
  } cases[] = {
      {dir.file("missing.sf2"), "No such file"},
      {dir.file("folder.sf2"), "is a folder"},
      {dir.file("junk.sf2"), "cannot be used"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.font);
    const RunResult run = runLauncher({"--headless", "--data", dir.path().string(), "--frames", "60", "--music", "mpu",
                                       "--soundfont", c.font, "--wav", dir.file("s.wav")});
    EXPECT_EQ(run.status, 0);
    std::vector<std::string> lines;
    for (std::size_t at = 0, nl; (nl = run.err.find('\n', at)) != std::string::npos; at = nl + 1)
      if (run.err.compare(at, 15, "walk13: soundfo") == 0) lines.push_back(run.err.substr(at, nl - at));
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_NE(lines[0].find(c.says), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("silent"), std::string::npos) << lines[0];
    const auto wav = firstChannel(dir.file("s.wav"));
    EXPECT_GT(wav.size(), 10000u);
    EXPECT_TRUE(std::all_of(wav.begin(), wav.end(), [](std::int16_t s) { return s == 0; }));
  }
}

// What cannot play says why in one line, and the run goes on.
TEST(MidiPort, WhatCannotPlaySaysWhy) {
  TempDir dir;
  dir.write("d.mid", isolatedNotes(2));
  struct Case {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"--midi-out", "128:0"}, "--midi-out 128:0: "},
      {{"--no-fm"}, "--music mpu with --no-fm"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--headless", "--data", dir.path().string(), "--frames", "20", "--music",
                                     "mpu",        "--midi", dir.file("c.mid")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult run = runLauncher(args);
    SCOPED_TRACE(c.says);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("walk13: " + c.says), std::string::npos) << run.err;
    EXPECT_NE(readMidiFile(readBytes(dir.file("c.mid"))).division, 0);
  }
}

}   // namespace
