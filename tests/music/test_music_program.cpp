// The music through the whole program, run headless by the launcher with a
// song made in the test: the start-up messages, notes at the times the
// file gives in the WAV and the DRO capture, the P key, the silence at the
// end, and the capture played back by walk13-opl.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/dro.h"
#include "music_test_util.h"
#include "platform/adlib_card.h"
#include "platform/pit.h"
#include "support/test_support.h"

namespace {

using music_test::midiFile;
using music_test::Track;
using testing_support::runLauncher;
using testing_support::TempDir;
using testing_support::wavSamples;

constexpr pc::Nanos kMs = 1000000;

// A sine with the fastest release: each note starts from silence.
std::vector<std::uint8_t> sineTimbre() {
  //        KSL MUL FB AR SL EG DR RR TL AM VIB KSR FM
  return {0, 0, 1, 0,  15, 0, 1, 0,  15, 63, 0, 0, 0, 1,   // voice 0; the modulator silent
          0, 1, 0, 15, 0,  1, 0, 15, 0,  0,  0, 0, 0,      // the carrier
          0, 0};
}

constexpr int kNotes = 8;
constexpr std::uint32_t kSpacing = 96;   // ticks: half a second at the default tempo and division 96

// Eight notes on voice 0, half a second apart, each held a quarter second.
std::vector<std::uint8_t> testSong() {
  Track t;
  t.sequencer(0, 1, sineTimbre());
  for (int i = 0; i < kNotes; ++i) t.noteOn(i == 0 ? 0 : kSpacing / 2, 0, 60 + i, 100).noteOff(kSpacing / 2, 0, 60 + i);
  t.end(kSpacing);
  return midiFile(96, {t});
}

// Key-on writes (bit 5 of 0xB0..0xB8 coming up) of a capture, in ms.
std::vector<std::uint32_t> keyOnTimes(const host::DroCapture& c) {
  std::vector<std::uint32_t> t;
  int last[9] = {};
  for (const auto& w : c.writes) {
    if (w.reg < 0xB0 || w.reg > 0xB8) continue;
    if ((w.value & 0x20) && !(last[w.reg - 0xB0] & 0x20)) t.push_back(w.timeMs);
    last[w.reg - 0xB0] = w.value;
  }
  return t;
}

// First sample of each sound that follows at least 20 ms of silence.
std::vector<std::int64_t> onsets(const std::vector<std::int16_t>& s) {
  std::vector<std::int64_t> o;
  std::int64_t quiet = 1000000;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == 0) {
      ++quiet;
      continue;
    }
    if (quiet >= 994) o.push_back(static_cast<std::int64_t>(i));
    quiet = 0;
  }
  return o;
}

class MusicProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { data_.write("d.mid", testSong()); }
  testing_support::RunResult run(std::vector<std::string> extra) {
    std::vector<std::string> args = {"--headless", "--data", data_.path().string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return runLauncher(args);
  }
  TempDir data_, out_;
};

TEST_F(MusicProgramTest, StartUpMessages) {
  auto r = run({"--frames", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("Adlib Driver Installed!\n\n", 0), 0u) << r.out;
  r = run({"--frames", "2", "--no-fm"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("Adlib board not found!\n\n", 0), 0u) << r.out;
}

TEST_F(MusicProgramTest, NotesStartAtTheFilesTimesInTheWavAndTheCapture) {
  // 330 frames of 14.29 ms: 4.7 s, the eight notes of the song's first pass.
  const auto r = run({"--frames", "330", "--wav", out_.file("run.wav"), "--dro", out_.file("run.dro")});
  ASSERT_EQ(r.status, 0) << r.err;
  std::uint32_t rate = 0;
  const auto wav = wavSamples(out_.file("run.wav"), &rate);
  EXPECT_EQ(rate, 49716u);
  host::DroCapture dro;
  ASSERT_EQ(host::readDro(out_.file("run.dro"), dro), "");
  const auto keys = keyOnTimes(dro);
  const auto heard = onsets(wav);
  ASSERT_GE(keys.size(), static_cast<std::size_t>(kNotes));
  ASSERT_GE(heard.size(), static_cast<std::size_t>(kNotes));

  // The first note comes with the start of the song; every later one on
  // the timer interrupt of its tick: 96 ticks of 6,218 counts apart. Their
  // key-on writes lie on one grid t1 + k x step; find the t1 (to the
  // nanosecond) that puts every note on its millisecond in the capture and
  // on its sample, a fixed chip delay after the write, in the WAV.
  const std::int64_t stepCounts = static_cast<std::int64_t>(kSpacing) * 6218;
  auto at = [&](pc::Nanos t1, int k) { return t1 + pc::Pit::countToNanos(stepCounts * k); };
  int fits = 0;
  for (pc::Nanos t1 = keys[1] * kMs; t1 < (keys[1] + 1) * kMs; ++t1) {
    const std::int64_t delay = heard[1] - pc::AdlibCard::samplesBefore(t1);
    if (delay < 0 || delay > 2) continue;
    bool ok = true;
    for (int k = 0; k + 1 < kNotes && ok; ++k) {
      const pc::Nanos t = at(t1, k);
      ok = static_cast<pc::Nanos>(keys[k + 1]) == t / kMs && heard[k + 1] == pc::AdlibCard::samplesBefore(t) + delay;
    }
    if (ok) ++fits;
  }
  EXPECT_GT(fits, 0) << "no start time puts all the notes on their samples";
  // The first note, played as the song starts, lies half a second before the second.
  EXPECT_NEAR(static_cast<double>(heard[1] - heard[0]) / 49716.0, 0.5, 0.002);
  EXPECT_NEAR(static_cast<double>(keys[1] - keys[0]), 500.0, 2.0);
}

TEST_F(MusicProgramTest, TheCapturePlaysBackToTheRunsSound) {
  const auto r = run({"--frames", "200", "--wav", out_.file("run.wav"), "--dro", out_.file("run.dro")});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto p = testing_support::runProgram(testing_support::binaryPath("walk13-opl"),
                                             {out_.file("run.dro"), out_.file("replay.wav")});
  ASSERT_EQ(p.status, 0) << p.err;
  const auto run = wavSamples(out_.file("run.wav"));
  const auto replay = wavSamples(out_.file("replay.wav"));
  // The capture counts whole milliseconds: the replay may end up to one
  // millisecond early, and every write in it moves to the start of its
  // millisecond. The sound is the same, block by block.
  ASSERT_LE(run.size() - replay.size(), 50u);
  ASSERT_GE(run.size(), replay.size());
  const std::size_t block = 994;   // 20 ms
  auto rms = [](const std::vector<std::int16_t>& v, std::size_t from) {
    double e = 0;
    for (std::size_t i = from; i < from + block && i < v.size(); ++i) e += static_cast<double>(v[i]) * v[i];
    return std::sqrt(e / block);
  };
  int loud = 0;
  for (std::size_t b = 0; b + block + 50 <= replay.size(); b += block) {
    // The replay runs up to a millisecond (50 samples) ahead of the run.
    const double c = rms(replay, b);
    double best = 1e9, a = 0;
    for (std::size_t shift = 0; shift <= 50; ++shift) {
      const double shifted = rms(run, b + shift);
      if (std::abs(shifted - c) < best) best = std::abs(shifted - c), a = shifted;
    }
    if (c > 100) ++loud;
    EXPECT_LE(best, 0.05 * std::max(a, c) + 2) << "block at sample " << b;
  }
  EXPECT_GT(loud, 50);
  // Each note starts in the replay at the beginning of its millisecond,
  // which is no later than in the run and less than a millisecond before.
  const auto on = onsets(run), replayOn = onsets(replay);
  ASSERT_EQ(on.size(), replayOn.size());
  for (std::size_t k = 0; k < on.size(); ++k) {
    EXPECT_LE(replayOn[k], on[k]) << k;
    EXPECT_GE(replayOn[k] + 50, on[k]) << k;
  }
}

TEST_F(MusicProgramTest, PPausesAndResumesAndEscSilencesTheChip) {
  // P at flip 60 (about 0.86 s, during the second note), again at flip 150.
  out_.write("keys.txt", std::string("60 19 99\n150 19 99\n"));
  const auto r = run({"--frames", "260", "--keys", out_.file("keys.txt"), "--dro", out_.file("run.dro"), "--wav",
                      out_.file("run.wav")});
  ASSERT_EQ(r.status, 0) << r.err;
  host::DroCapture dro;
  ASSERT_EQ(host::readDro(out_.file("run.dro"), dro), "");
  const auto keys = keyOnTimes(dro);
  const double frame = 1000.0 / 70.0;
  // The pause is where voice 1 first goes to volume 0 (nothing else but a
  // pause or a stop writes that); the resume comes 90 frames later.
  double paused = -1;
  for (const auto& w : dro.writes)
    if (w.reg == 0x44 && w.value == 0x3F) {
      paused = w.timeMs;
      break;
    }
  ASSERT_GT(paused, 60 * frame);
  ASSERT_LT(paused, 60 * frame + 100);   // after the start-up, in the frame of the key
  const double resumed = paused + 90 * frame;
  // Notes before the pause and after the resume, none between; after the
  // resume the next note comes at once and the song goes on from there.
  std::vector<std::uint32_t> before, during, after;
  for (auto t : keys) (t < paused ? before : t < resumed - frame ? during : after).push_back(t);
  EXPECT_EQ(before.size(), 2u);
  EXPECT_TRUE(during.empty()) << during.size() << " notes while paused";
  ASSERT_GE(after.size(), 2u);
  EXPECT_LT(std::abs(after[0] - resumed), frame);
  EXPECT_NEAR(after[1] - after[0], 500.0, 2.0);
  // The sound stops within a frame of the pause, at volume 0 and key off.
  const auto wav = wavSamples(out_.file("run.wav"));
  auto silent = [&](double fromMs, double toMs) {
    for (auto i = static_cast<std::size_t>(fromMs * 49.716); i < static_cast<std::size_t>(toMs * 49.716); ++i)
      if (i < wav.size() && wav[i] != 0) return false;
    return true;
  };
  EXPECT_TRUE(silent(paused + 20, resumed - frame));
  EXPECT_FALSE(silent(after[0] + 1, after[0] + 100));
  // At the end the chip is cleared: every key off, every register 0 but
  // the default timbres that the last initialisation loads.
  int regs[256] = {};
  for (const auto& w : dro.writes) regs[w.reg] = w.value;
  for (int v = 0; v < 9; ++v) EXPECT_EQ(regs[0xB0 + v], 0) << v;
  EXPECT_EQ(regs[0xBD], 0);
  EXPECT_EQ(regs[0x43], 0x00);   // default carrier, volume 127: the note is off, not muted
  // Silent from the stop (the last volume 0 of voice 1) to the end of the run.
  double stopped = -1;
  for (const auto& w : dro.writes)
    if (w.reg == 0x44 && w.value == 0x3F) stopped = w.timeMs;
  ASSERT_GT(stopped, resumed);
  EXPECT_GT(wav.size(), static_cast<std::size_t>((stopped + 10) * 49.716));
  EXPECT_TRUE(silent(stopped + 5, static_cast<double>(wav.size()) / 49.716));
}

TEST_F(MusicProgramTest, WithoutTheCardNothingPlaysAndPDoesNothing) {
  out_.write("keys.txt", std::string("10 19 99\n"));
  const auto r = run({"--frames", "100", "--no-fm", "--keys", out_.file("keys.txt"), "--wav", out_.file("run.wav"),
                      "--dro", out_.file("run.dro")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("Adlib board not found!\n\n", 0), 0u);
  const auto wav = wavSamples(out_.file("run.wav"));
  EXPECT_NEAR(static_cast<double>(wav.size()) / 49716.0, 100 / 70.0, 0.05);
  EXPECT_TRUE(std::all_of(wav.begin(), wav.end(), [](std::int16_t s) { return s == 0; }));
  host::DroCapture dro;
  ASSERT_EQ(host::readDro(out_.file("run.dro"), dro), "");
  EXPECT_TRUE(dro.writes.empty());
}

TEST_F(MusicProgramTest, AnUnwritableCaptureIsRefusedBeforeTheRun) {
  const auto r = run({"--frames", "2", "--wav", out_.file("no/such/dir/run.wav")});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("run.wav"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

}   // namespace
