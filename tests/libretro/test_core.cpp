// The libretro core driven by the tests' own frontend: its frames are the
// headless run's captures, its sound the --wav of the same run, its saved
// states load exactly, and reset, Esc and its options do what they say.
#include <gtest/gtest.h>
#include <libretro.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "host/input/input_layer.h"
#include "libretro/frontend.h"
#include "music/midi_player.h"
#include "support/midi_events.h"
#include "support/test_support.h"

namespace {

using retro_test::Frontend;
using testing_support::TempDir;
using testing_support::wavSamples;

const std::string kCore = WALK13_LIBRETRO_CORE;

// A key pressed in a call of retro_run: the keys of call N + 1 are the
// headless key script's line for flip N.
struct Press {
  int call;
  unsigned key;
  bool down;
};

// Drives the core through `calls` calls with the presses, keeping the frame
// after each call named in `keep`.
struct Drive {
  std::map<int, std::vector<std::uint32_t>> frames;
  std::vector<std::int16_t> sound;
};

void press(Frontend& fe, const std::vector<Press>& presses, int call) {
  for (const Press& p : presses)
    if (p.call == call) fe.key(p.key, p.down);
}

Drive drive(Frontend& fe, const std::vector<Press>& presses, int calls, const std::vector<int>& keep, int first = 1) {
  Drive d;
  for (int call = first; call < first + calls; ++call) {
    press(fe, presses, call);
    fe.run();
    for (int k : keep)
      if (k == call) d.frames[call] = fe.frame();
  }
  d.sound = fe.sound();
  return d;
}

// The capture as 0xRRGGBB per pixel.
std::vector<std::uint32_t> captureRgb(const std::string& path) {
  const host::LoadedPng png = testing_support::loadCapture(path);
  std::vector<std::uint32_t> rgb;
  for (std::uint8_t i : png.indices) {
    const auto& c = png.palette[i];
    rgb.push_back((std::uint32_t{c[0]} << 16) | (std::uint32_t{c[1]} << 8) | c[2]);
  }
  return rgb;
}

std::string joined(const std::vector<int>& flips) {
  std::string s;
  for (int f : flips) s += (s.empty() ? "" : ",") + std::to_string(f);
  return s;
}

// A headless run of the key script with captures at `flips`.
std::map<int, std::vector<std::uint32_t>> headless(const TempDir& dir, const std::string& script,
                                                   const std::vector<int>& flips, std::vector<std::string> extra = {}) {
  dir.write("keys.txt", script);
  std::vector<std::string> args = {"--headless",  "--keys",        dir.file("keys.txt"), "--capture-at",
                                   joined(flips), "--capture-dir", dir.file("cap")};
  args.insert(args.end(), extra.begin(), extra.end());
  std::filesystem::create_directories(dir.file("cap"));
  const auto r = testing_support::runLauncher(args);
  EXPECT_EQ(r.status, 0) << r.err;
  std::map<int, std::vector<std::uint32_t>> out;
  for (int f : flips) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06d.png", f);
    out[f] = captureRgb(dir.file("cap/" + std::string(name)));
  }
  return out;
}

std::vector<std::int16_t> left(const std::vector<std::int16_t>& stereo) {
  std::vector<std::int16_t> out;
  for (std::size_t i = 0; i < stereo.size(); i += 2) out.push_back(stereo[i]);
  return out;
}

// Walk forward, turn, drop the fire, look up: the view changes every few
// frames, and the girl and the music go on.
const std::vector<Press> kWalk = {
    {6, RETROK_UP, true},  {31, RETROK_UP, false}, {41, RETROK_LEFT, true}, {56, RETROK_LEFT, false},
    {61, RETROK_f, true},  {62, RETROK_f, false},  {71, RETROK_3, true},    {72, RETROK_3, false},
    {81, RETROK_UP, true}, {82, RETROK_UP, false}, {91, RETROK_j, true},    {92, RETROK_j, false},
};
// The same keys as a headless key script (flip N: the call after it).
const std::string kWalkScript =
    "5 e0 48\n30 e0 c8\n40 e0 4b\n55 e0 cb\n60 21\n61 a1\n70 04\n71 84\n80 e0 48\n81 e0 c8\n90 24\n91 a4\n";

class CoreTest : public ::testing::Test {
 protected:
  void start(Frontend& fe, const std::map<std::string, std::string>& options = {}) {
    const std::string error = fe.start(kCore, system_.path().string(), options);
    ASSERT_EQ(error, "");
  }
  TempDir system_;   // the frontend's system directory, without a walk13 folder
  TempDir work_;
};

TEST_F(CoreTest, AnnouncesItselfAsAFrontendNeedsIt) {
  Frontend fe;
  start(fe);
  EXPECT_EQ(fe.libraryName(), "walk13");
  EXPECT_TRUE(fe.supportsNoGame());
  EXPECT_TRUE(fe.keyboardCallback());
  EXPECT_NEAR(fe.fps(), 70.0, 1e-3);
  EXPECT_NEAR(fe.sampleRate(), 3579545.0 / 72.0, 1e-6);
  EXPECT_NEAR(fe.aspect(), 4.0 / 3.0, 1e-6);
  EXPECT_EQ(fe.descriptors().size(), 17u);   // the one controller mapping, less Start's pause; three stick axes
  EXPECT_EQ(fe.options().at("walk13_music"), "enabled");
  EXPECT_EQ(fe.options().at("walk13_card"), "adlib");
}

TEST_F(CoreTest, FramesAreTheHeadlessFlipsOfTheSameKeys) {
  const std::vector<int> flips = {1, 2, 10, 35, 50, 66, 75, 96, 120};
  const auto want = headless(work_, kWalkScript + "130 01 81\n", flips);
  Frontend fe;
  start(fe);
  const Drive got = drive(fe, kWalk, 120, flips);
  EXPECT_EQ(fe.width(), 320);
  EXPECT_EQ(fe.height(), 200);
  for (int f : flips) EXPECT_TRUE(got.frames.at(f) == want.at(f)) << "flip " << f;
  // the keys do change the view
  EXPECT_FALSE(got.frames.at(35) == got.frames.at(10));
}

TEST_F(CoreTest, AFrontendWithoutXrgb8888GetsRgb565) {
  const auto want = headless(work_, "100 01 81\n", {10, 60});
  Frontend fe;
  fe.refuseXrgb8888();
  start(fe);
  const Drive got = drive(fe, {}, 60, {10, 60});
  // each channel keeps its top bits (5, 6, 5), widened back as the frontend does
  auto reduced = [](std::uint32_t rgb) {
    const unsigned r = (rgb >> 19) & 31, g = (rgb >> 10) & 63, b = (rgb >> 3) & 31;
    return ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
  };
  for (int f : {10, 60}) {
    std::vector<std::uint32_t> expected;
    for (std::uint32_t p : want.at(f)) expected.push_back(reduced(p));
    EXPECT_TRUE(got.frames.at(f) == expected) << "flip " << f;
  }
}

TEST_F(CoreTest, SoundIsTheCardsSamplesAsTheWavHasThem) {
  work_.write("keys.txt", kWalkScript + "200 01 81\n");
  const auto r =
      testing_support::runLauncher({"--headless", "--keys", work_.file("keys.txt"), "--wav", work_.file("run.wav")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::int16_t> wav = wavSamples(work_.file("run.wav"));
  Frontend fe;
  start(fe);
  const Drive got = drive(fe, kWalk, 200, {});
  const std::vector<std::int16_t> mono = left(got.sound);
  for (std::size_t i = 0; i < got.sound.size(); i += 2) ASSERT_EQ(got.sound[i], got.sound[i + 1]) << i;
  // every sample up to the end of call 200, each once, in order
  ASSERT_GT(mono.size(), 200u * 700u);
  ASSERT_LE(mono.size(), wav.size());
  EXPECT_TRUE(std::equal(mono.begin(), mono.end(), wav.begin()));
  int loud = 0;
  for (std::int16_t s : mono) loud += s != 0;
  EXPECT_GT(loud, 1000) << "the music plays";
}

// A sound as it comes, a piece at a time: how many samples, a hash of each
// whole second of them (by where it falls in the sound), and the last
// seconds as they are.
struct SoundStream {
  static constexpr std::int64_t kSecond = 49716;   // samples, the card's rate rounded up
  std::int64_t samples = 0;
  std::vector<std::uint64_t> secondHashes;
  std::vector<std::int16_t> last;
  std::uint64_t hash = 14695981039346656037ull;
  void add(std::int16_t sample) {
    hash = (hash ^ static_cast<std::uint16_t>(sample)) * 1099511628211ull;
    last.push_back(sample);
    if (++samples % kSecond == 0) {
      secondHashes.push_back(hash);
      hash = 14695981039346656037ull;
    }
    if (last.size() > static_cast<std::size_t>(20 * kSecond)) last.erase(last.begin(), last.end() - 10 * kSecond);
  }
  // The samples from sample `from` (counted from the start) to `to`.
  std::vector<std::int16_t> window(std::int64_t from, std::int64_t to) const {
    const std::int64_t first = samples - static_cast<std::int64_t>(last.size());
    if (from < first || to > samples) return {};
    return {last.begin() + (from - first), last.begin() + (to - first)};
  }
};

TEST_F(CoreTest, AnHourOfCallsHandsOverEachOfTheCardsSamplesOnce) {
  // 252,000 calls, an hour at 70 a second (the sanitizers' build, ten
  // times slower, runs six minutes of it), against the headless run of the
  // same keys writing its --wav into a FIFO beside it: every second of the
  // core's sound is the WAV's at the same place, the last three seconds
  // sample for sample, and the core's end is the WAV's but for the
  // program's own shutdown after its last flip. A call that dropped or
  // doubled a sample would shift all the rest.
#if defined(__SANITIZE_ADDRESS__)
  constexpr int kCalls = 25200;
#else
  constexpr int kCalls = 252000;
#endif
  constexpr std::int64_t kSecond = SoundStream::kSecond;

  const std::string fifo = work_.file("run.wav");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  work_.write("keys.txt", std::to_string(kCalls) + " 01 81\n");
  SoundStream wav;
  testing_support::RunResult headlessRun;
  std::thread reader([&] {
    std::vector<std::uint8_t> pending;
    std::size_t header = 44;
    const bool opened = testing_support::readFifoWhile(
        fifo,
        [&] {
          headlessRun = testing_support::runLauncher({"--headless", "--keys", work_.file("keys.txt"), "--wav", fifo});
        },
        [&](const char* bytes, std::size_t n) {
          pending.insert(pending.end(), bytes, bytes + n);
          std::size_t at = std::min(header, pending.size());
          header -= at;
          for (; at + 1 < pending.size(); at += 2)
            wav.add(static_cast<std::int16_t>(pending[at] | (pending[at + 1] << 8)));
          pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(at));
        });
    EXPECT_TRUE(opened) << fifo;
  });

  Frontend fe;
  SoundStream core;
  std::int64_t unequal = 0;
  fe.soundSink = [&](const std::int16_t* stereo, std::size_t pairs) {
    for (std::size_t i = 0; i < pairs; ++i) {
      unequal += stereo[2 * i] != stereo[2 * i + 1];
      core.add(stereo[2 * i]);
    }
  };
  start(fe);
  // Each call hands over the samples up to the machine time where it ends,
  // about a frame period's 710; more or fewer where the music's interrupt
  // ran on past the retrace, so only the whole counts.
  fe.runFrames(kCalls);
  reader.join();
  ASSERT_EQ(headlessRun.status, 0) << headlessRun.err;
  EXPECT_EQ(unequal, 0) << "left and right are the card's one channel";
  EXPECT_NEAR(static_cast<double>(core.samples), kCalls * 3579545.0 / 72 / 70, 0.2 * kSecond);

  ASSERT_GE(wav.samples, core.samples);
  EXPECT_LT(wav.samples - core.samples, kSecond / 2) << "the WAV goes on only to the program's end";
  const std::size_t seconds = core.secondHashes.size();
  ASSERT_GE(wav.secondHashes.size(), seconds);
  for (std::size_t i = 0; i < seconds; ++i)
    ASSERT_EQ(core.secondHashes[i], wav.secondHashes[i]) << "second " << i << " differs from the --wav";
  const std::vector<std::int16_t> ours = core.window(core.samples - 3 * kSecond, core.samples);
  ASSERT_EQ(ours.size(), static_cast<std::size_t>(3 * kSecond));
  EXPECT_TRUE(ours == wav.window(core.samples - 3 * kSecond, core.samples)) << "the last three seconds";
  EXPECT_GT(std::count_if(ours.begin(), ours.end(), [](std::int16_t v) { return v != 0; }), kSecond)
      << "the music still plays";
}

TEST_F(CoreTest, TheHelpPagesWaitSpendsCallsWithoutAFlip) {
  // F1 after flip 20; the help page is shown until a key, then the walk
  // goes on with more keys. Headless, the key comes at once when the
  // program waits; later lines come after their flips.
  const std::vector<int> flips = {20, 21, 22, 26, 31, 40};
  const auto want =
      headless(work_, "20 3b\n21 bb\n22 e0 48\n22 e0 c8\n23 24\n24 a4\n29 e0 4b\n34 e0 cb\n60 01 81\n", flips);
  Frontend fe;
  start(fe);
  drive(fe, {{21, RETROK_F1, true}, {22, RETROK_F1, false}}, 22, {});
  // flip 21 is the help page; the calls of the wait show it unchanged
  const std::vector<std::uint32_t> help = fe.frame();
  EXPECT_TRUE(help == want.at(21));
  EXPECT_FALSE(help == want.at(20));
  for (int waitCall = 0; waitCall < 30; ++waitCall) {
    fe.run();
    ASSERT_TRUE(fe.frame() == help) << "wait call " << waitCall;
  }
  // the key, then the flips go on from where they stood
  fe.key(RETROK_UP, true);
  fe.key(RETROK_UP, false);
  const std::vector<Press> later = {
      {24, RETROK_j, true}, {25, RETROK_j, false}, {30, RETROK_LEFT, true}, {35, RETROK_LEFT, false}};
  std::map<int, std::vector<std::uint32_t>> got;
  for (int flip = 22; flip <= 40; ++flip) {
    press(fe, later, flip);
    fe.run();
    got[flip] = fe.frame();
  }
  for (int flip : {22, 26, 31, 40}) EXPECT_TRUE(got.at(flip) == want.at(flip)) << "flip " << flip;
  EXPECT_FALSE(want.at(26) == want.at(22));
  EXPECT_FALSE(want.at(31) == want.at(26));
}

TEST_F(CoreTest, ASavedStateLoadsTheSameMachine) {
  Frontend fe;
  start(fe);
  drive(fe, kWalk, 50, {});
  const std::vector<std::uint8_t> state = fe.saveState();
  ASSERT_FALSE(state.empty());
  fe.sound().clear();
  const Drive on = drive(fe, kWalk, 60, {55, 80, 110}, 51);
  ASSERT_TRUE(fe.loadState(state));
  fe.sound().clear();
  const Drive again = drive(fe, kWalk, 60, {55, 80, 110}, 51);
  for (int f : {55, 80, 110}) EXPECT_TRUE(again.frames.at(f) == on.frames.at(f)) << "call " << f;
  EXPECT_TRUE(again.sound == on.sound) << "the sound goes on as it did";

  // after a reset, too
  fe.reset();
  fe.runFrames(3);
  ASSERT_TRUE(fe.loadState(state));
  fe.sound().clear();
  const Drive afterReset = drive(fe, kWalk, 60, {110}, 51);
  EXPECT_TRUE(afterReset.frames.at(110) == on.frames.at(110));
}

TEST_F(CoreTest, ABrokenStateIsRefusedAndTheRunGoesOn) {
  Drive ref;
  {
    Frontend fresh;
    start(fresh);
    ref = drive(fresh, kWalk, 36, {35, 36});
  }
  Frontend fe;
  start(fe);
  drive(fe, kWalk, 30, {});
  std::vector<std::uint8_t> state = fe.saveState();
  ASSERT_FALSE(state.empty());
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Case> cases = {{"empty", {}}, {"cut short", std::vector<std::uint8_t>(state.begin(), state.end() - 9)}};
  std::vector<std::uint8_t> magic = state;
  magic[0] ^= 1;
  cases.push_back({"not a state", magic});
  std::vector<std::uint8_t> version = state;
  version[12] ^= 1;   // the first byte of the version text
  cases.push_back({"another version", version});
  fe.runFrames(5);
  const std::vector<std::uint32_t> before = fe.frame();
  for (const Case& c : cases) EXPECT_FALSE(fe.loadState(c.bytes)) << c.what;
  // still the same run: one more call goes on from the frame before
  EXPECT_TRUE(before == ref.frames.at(35));
  fe.run();
  EXPECT_TRUE(fe.frame() == ref.frames.at(36));
}

TEST_F(CoreTest, ResetStartsTheProgramAfresh) {
  Frontend fe;
  start(fe);
  const Drive first = drive(fe, {}, 3, {1, 3});
  drive(fe, kWalk, 40, {});
  fe.reset();
  const Drive again = drive(fe, {}, 3, {1, 3});
  EXPECT_TRUE(again.frames.at(1) == first.frames.at(1));
  EXPECT_TRUE(again.frames.at(3) == first.frames.at(3));
}

TEST_F(CoreTest, EscEndsTheProgramAndAsksTheFrontendToClose) {
  std::vector<std::uint32_t> second;
  {
    Frontend fresh;
    start(fresh);
    fresh.runFrames(2);
    second = fresh.frame();
  }
  Frontend fe;
  start(fe);
  fe.runFrames(10);
  EXPECT_FALSE(fe.shutdownAsked());
  fe.key(RETROK_ESCAPE, true);
  fe.key(RETROK_ESCAPE, false);
  for (int i = 0; i < 20 && !fe.shutdownAsked(); ++i) fe.run();
  EXPECT_TRUE(fe.shutdownAsked());
  fe.runFrames(3);   // a frontend may call on: nothing runs, nothing breaks
  // and reset brings the program back
  fe.reset();
  fe.runFrames(2);
  EXPECT_TRUE(fe.frame() == second);
}

// The MIDI card: the frontend's MIDI output gets the MIDI interface's bytes
// as the --midi capture of the same run holds them, each with the time
// since the one before; without an output the FM card plays.
TEST_F(CoreTest, TheMidiCardPlaysThroughTheFrontendsMidiOutput) {
  {
    Frontend fe;
    fe.offerMidiOutput();
    start(fe, {{"walk13_card", "mpu"}});
    fe.runFrames(300);
    const std::vector<std::uint8_t>& bytes = fe.midiBytes();
    ASSERT_GT(bytes.size(), 100u);
    const std::vector<std::uint8_t> init(std::begin(midi_player::kPortInitMessage),
                                         std::end(midi_player::kPortInitMessage));
    EXPECT_TRUE(std::equal(init.begin(), init.end(), bytes.begin()));
    // the same bytes as the headless capture, which runs on
    TempDir dir;
    const testing_support::RunResult run =
        testing_support::runLauncher({"--headless", "--frames", "700", "--music", "mpu", "--midi", dir.file("c.mid")});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::uint8_t> captured;
    for (const auto& e : testing_support::readMidiFile(testing_support::readBytes(dir.file("c.mid"))).events) {
      if (e.status == 0xFF) continue;
      captured.push_back(e.status);
      captured.insert(captured.end(), e.data.begin(), e.data.end());
    }
    ASSERT_GT(captured.size(), bytes.size());
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), captured.begin()));
    // 300 frames of machine time, a little more for the program's work
    const double micros = std::accumulate(fe.midiDeltas().begin(), fe.midiDeltas().end(), 0.0);
    EXPECT_GT(micros, 1e6);
    EXPECT_LT(micros, 300 * 1e6 / 70 * 1.05);
  }
  Frontend without;
  start(without, {{"walk13_card", "mpu"}});
  without.runFrames(200);
  EXPECT_TRUE(without.midiBytes().empty());
  const auto& sound = without.sound();
  EXPECT_TRUE(std::any_of(sound.begin(), sound.end(), [](std::int16_t v) { return v != 0; })) << "the FM card plays";
}

TEST_F(CoreTest, AStateOfTheMidiCardLoadsOnlyWhereTheMidiCardIs) {
  std::vector<std::uint8_t> midiState, fmState;
  {
    Frontend fe;
    fe.offerMidiOutput();
    start(fe, {{"walk13_card", "mpu"}});
    fe.runFrames(40);
    midiState = fe.saveState();
    ASSERT_FALSE(midiState.empty());
    EXPECT_TRUE(fe.loadState(midiState));
  }
  Frontend fe;
  start(fe);
  fe.runFrames(40);
  fmState = fe.saveState();
  EXPECT_FALSE(fe.loadState(midiState)) << "another machine";
  EXPECT_TRUE(fe.loadState(fmState));
}

TEST_F(CoreTest, SelectHeldASecondEndsTheWalkAndATapDoesNot) {
  Frontend fe;
  start(fe);
  fe.runFrames(5);
  fe.button(RETRO_DEVICE_ID_JOYPAD_SELECT, true);
  fe.runFrames(30);
  fe.button(RETRO_DEVICE_ID_JOYPAD_SELECT, false);
  fe.runFrames(20);
  EXPECT_FALSE(fe.shutdownAsked());
  fe.button(RETRO_DEVICE_ID_JOYPAD_SELECT, true);
  for (int i = 0; i < 100 && !fe.shutdownAsked(); ++i) fe.run();
  EXPECT_TRUE(fe.shutdownAsked());
}

TEST_F(CoreTest, OptionsSilenceTheMusicOrTakeTheCardOut) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> options;
    std::vector<std::string> headlessArgs;
  };
  const std::vector<Case> cases = {
      {"music off", {{"walk13_music", "disabled"}}, {}},
      {"no card", {{"walk13_card", "none"}}, {"--no-fm"}},
  };
  std::size_t heardSamples = 0;   // with the music on, in the same calls
  {
    Frontend fe;
    start(fe);
    fe.runFrames(100);
    heardSamples = fe.sound().size() / 2;
  }
  for (const Case& c : cases) {
    TempDir dir;
    const auto want = headless(dir, "200 01 81\n", {60, 100}, c.headlessArgs);
    Frontend fe;
    start(fe, c.options);
    const Drive got = drive(fe, {}, 100, {60, 100});
    EXPECT_TRUE(got.frames.at(60) == want.at(60)) << c.what;
    EXPECT_TRUE(got.frames.at(100) == want.at(100)) << c.what;
    // silence, but as much of it as the machine time that passed: a frame
    // period a flip and a little more for the program's own work
    const std::vector<std::int16_t> mono = left(got.sound);
    const double nominal = 100 * 3579545.0 / 72 / 70;
    EXPECT_GE(static_cast<double>(mono.size()), nominal) << c.what;
    EXPECT_LE(static_cast<double>(mono.size()), nominal * 1.05) << c.what;
    if (c.headlessArgs.empty()) {
      EXPECT_EQ(mono.size(), heardSamples) << c.what;
    }
    EXPECT_TRUE(std::all_of(mono.begin(), mono.end(), [](std::int16_t s) { return s == 0; })) << c.what;
  }
}

TEST_F(CoreTest, MusicTurnedOnAgainPlaysOn) {
  Frontend fe;
  start(fe, {{"walk13_music", "disabled"}});
  fe.runFrames(50);
  fe.setOption("walk13_music", "enabled");
  fe.sound().clear();
  fe.runFrames(100);
  int loud = 0;
  for (std::int16_t s : fe.sound()) loud += s != 0;
  EXPECT_GT(loud, 1000);
}

TEST_F(CoreTest, AWalk13FolderInTheSystemDirectoryIsTheDataFolder) {
  // The user's folder lacks the help text: the help page says so, as a
  // headless run with --data of that folder shows it.
  const std::filesystem::path mine = system_.path() / "walk13";
  std::filesystem::create_directories(mine);
  for (const auto& e : std::filesystem::directory_iterator(testing_support::binaryPath("data")))
    if (e.path().filename() != "help.doc" && e.path().filename() != ".stamp")
      std::filesystem::copy_file(e.path(), mine / e.path().filename());
  const auto want = headless(work_, "5 3b\n6 bb\n", {6}, {"--data", mine.string()});
  TempDir builtIn;
  const auto ours = headless(builtIn, "5 3b\n6 bb\n", {6});
  ASSERT_FALSE(want.at(6) == ours.at(6));
  Frontend fe;
  start(fe);
  drive(fe, {{6, RETROK_F1, true}}, 6, {});
  EXPECT_TRUE(fe.frame() == want.at(6));
}

// ---- a key script as content

// The frames of calls or flips with each run of equal frames taken once:
// the core's calls through a wait for a key show the page unchanged, where
// a headless run has no flip.
std::vector<std::vector<std::uint32_t>> distinct(const std::vector<std::vector<std::uint32_t>>& frames) {
  std::vector<std::vector<std::uint32_t>> out;
  for (const auto& f : frames)
    if (out.empty() || out.back() != f) out.push_back(f);
  return out;
}

// The flips 1..last of a headless run of the script, and its --wav.
struct HeadlessReplay {
  std::vector<std::vector<std::uint32_t>> flips;
  std::vector<std::int16_t> wav;
};
HeadlessReplay headlessReplay(const TempDir& dir, const std::string& keys, int last) {
  std::string every;
  for (int f = 1; f <= last; ++f) every += (f > 1 ? "," : "") + std::to_string(f);
  std::filesystem::create_directories(dir.file("replay"));
  const auto r = testing_support::runLauncher({"--headless", "--keys", keys, "--wav", dir.file("replay.wav"),
                                               "--capture-at", every, "--capture-dir", dir.file("replay")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("walk13:"), std::string::npos) << r.err;
  HeadlessReplay out;
  for (int f = 1; f <= last; ++f) {
    char name[32];
    std::snprintf(name, sizeof name, "replay/frame-%06d.png", f);
    out.flips.push_back(captureRgb(dir.file(name)));
  }
  out.wav = wavSamples(dir.file("replay.wav"));
  return out;
}

// The flip number of a script's last line.
int lastFlip(const std::string& script) {
  const std::size_t end = script.find_last_not_of('\n');
  const std::size_t start = script.rfind('\n', end);
  return std::stoi(script.substr(start == std::string::npos ? 0 : start + 1));
}

bool said(const Frontend& fe, const std::string& part) {
  return std::any_of(fe.messages().begin(), fe.messages().end(),
                     [&](const std::string& m) { return m.find(part) != std::string::npos; });
}

TEST_F(CoreTest, ARecordedWalkAsContentReplaysTheHeadlessFramesAndSound) {
  // A walk recorded headless with its times: forward, the help page with a
  // wait answered 1.5 s later while the music plays on, the music paused
  // and resumed, the fire, a turn; the recording ends with the Esc that
  // ended the run. The core, given the recording as content, shows the
  // headless replay's flips in order and hands over its --wav sample for
  // sample; the player's keys during the replay change nothing.
  work_.write("walk.txt",
              "--music fm\n5 E0 48\n25 E0 C8\n30 3B BB\n32 @2.0 01 81\n50 19 99\n70 19 99\n80 21 A1\n"
              "90 E0 4B\n100 E0 CB\n140 E0 48\n150 E0 C8\n");
  const std::string rec = work_.file("walk.keys");
  const auto made =
      testing_support::runLauncher({"--headless", "--keys", work_.file("walk.txt"), "--record-keys", rec});
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string recorded = testing_support::readFile(rec);
  ASSERT_NE(recorded.find("\n32 @2.000000000 01 81\n"), std::string::npos) << recorded;
  ASSERT_NE(recorded.find(" 01 81\n"), std::string::npos) << "the run's own Esc is in the recording";
  const HeadlessReplay want = headlessReplay(work_, rec, lastFlip(recorded));

  Frontend fe;
  fe.content(rec);
  start(fe);
  EXPECT_TRUE(said(fe, "replaying walk.keys")) << "the frontend shows what plays";
  std::vector<std::vector<std::uint32_t>> calls;
  int call = 0;
  for (; call < 2000 && !said(fe, "ended the program"); ++call) {
    // the player's keys while the replay runs reach nothing
    if (call == 10) fe.key(RETROK_LEFT, true);
    if (call == 40) fe.key(RETROK_LEFT, false);
    if (call == 60 || call == 120) fe.key(RETROK_F1, true);
    if (call == 61 || call == 121) fe.key(RETROK_F1, false);
    fe.run();
    calls.push_back(fe.frame());
  }
  ASSERT_LT(call, 2000) << "the recording's Esc ends the program";
  EXPECT_FALSE(fe.shutdownAsked()) << "the last picture stays";
  // the wait lasted its 1.5 s of calls, showing the help page unchanged
  std::size_t longest = 0;
  for (std::size_t i = 0, run = 0; i < calls.size(); ++i)
    longest = std::max(longest, run = i > 0 && calls[i] == calls[i - 1] ? run + 1 : 1);
  EXPECT_GT(longest, 100u);
  const auto ours = distinct(calls), theirs = distinct(want.flips);
  ASSERT_GE(ours.size(), theirs.size());
  EXPECT_GT(theirs.size(), 80u);
  for (std::size_t i = 0; i < theirs.size(); ++i) ASSERT_TRUE(ours[i] == theirs[i]) << "distinct frame " << i;
  EXPECT_LE(ours.size(), theirs.size() + 2) << "the program's own shutdown at most";
  // the sound: every sample of the --wav up to the end of the last call
  const std::vector<std::int16_t> mono = left(fe.sound());
  ASSERT_LE(mono.size(), want.wav.size());
  EXPECT_LT(want.wav.size() - mono.size(), 49716u / 2) << "the WAV goes on only to the program's end";
  EXPECT_TRUE(std::equal(mono.begin(), mono.end(), want.wav.begin()));
  EXPECT_GT(mono.size(), 49716u * 3) << "2 s to the wait's answer, then 120 flips";
  // after the end, calls go on in silence, a frame period each
  fe.sound().clear();
  fe.runFrames(70);
  EXPECT_NEAR(static_cast<double>(fe.sound().size() / 2), 3579545.0 / 72, 2);
  EXPECT_TRUE(std::all_of(fe.sound().begin(), fe.sound().end(), [](std::int16_t v) { return v == 0; }));
  // Restart replays it again from the start
  fe.reset();
  fe.run();
  EXPECT_TRUE(fe.frame() == want.flips.front());
}

TEST_F(CoreTest, FlipsAtTheirRecordedTimesReplayAsHeadless) {
  // A window's recording gives the flips that showed off the clock's grid
  // a line of their own with their time (the first ones, those that waited
  // for the sound): the core shows them then, as the headless replay does,
  // frames and sound alike.
  work_.write("window.keys",
              "--music fm\n1 @0.080000000\n2 @0.110000000\n5 @0.200000000\n5 @0.200100000 E0 48\n"
              "20 @0.700000000\n30 @0.950000000 E0 C8\n40 @1.300000000\n41 @1.400000000\n60 @1.800000000 01 81\n");
  const HeadlessReplay want = headlessReplay(work_, work_.file("window.keys"), 60);
  Frontend fe;
  fe.content(work_.file("window.keys"));
  start(fe);
  std::vector<std::vector<std::uint32_t>> calls;
  for (int call = 0; call < 400 && !said(fe, "ended the program"); ++call) {
    fe.run();
    calls.push_back(fe.frame());
  }
  const auto ours = distinct(calls), theirs = distinct(want.flips);
  ASSERT_GE(ours.size(), theirs.size());
  for (std::size_t i = 0; i < theirs.size(); ++i) ASSERT_TRUE(ours[i] == theirs[i]) << "distinct frame " << i;
  const std::vector<std::int16_t> mono = left(fe.sound());
  ASSERT_LE(mono.size(), want.wav.size());
  EXPECT_LT(want.wav.size() - mono.size(), 49716u / 2);
  EXPECT_TRUE(std::equal(mono.begin(), mono.end(), want.wav.begin()));
  EXPECT_GT(mono.size(), 49716u * 18 / 10) << "the flips' times are the run's";
}

TEST_F(CoreTest, AnOldScriptReplaysAndThenThePlayersKeysTakeOver) {
  // Flip numbers and bytes alone, read by the core from the file itself
  // (a frontend that leaves the reading to the core), the player's Right
  // during the replay passed over. Once its last line (after flip 91) has
  // gone the keyboard is the player's: Up pressed in call 101 is the
  // headless script's line for flip 100.
  work_.write("old.keys", kWalkScript);
  const std::vector<int> flips = {10, 35, 50, 66, 75, 91, 99, 105, 115, 130};
  const auto want = headless(work_, kWalkScript + "100 e0 48\n110 e0 c8\n140 01 81\n", flips);
  Frontend fe;
  fe.content(work_.file("old.keys"), false);
  start(fe);
  const Drive got =
      drive(fe, {{15, RETROK_RIGHT, true}, {25, RETROK_RIGHT, false}, {101, RETROK_UP, true}, {111, RETROK_UP, false}},
            130, flips);
  for (int f : flips) EXPECT_TRUE(got.frames.at(f) == want.at(f)) << "flip " << f;
  EXPECT_FALSE(got.frames.at(115) == got.frames.at(99)) << "the player's Up walks";
  EXPECT_TRUE(said(fe, "old.keys has ended: the keys are yours"));
}

TEST_F(CoreTest, ContentThatIsNotAKeyScriptIsRefusedWithTheLineAtFault) {
  const struct {
    const char* what;
    std::string bytes;   // empty: no such file
    bool withData;
    const char* message;
  } cases[] = {
      {"a picture", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), true, "not a key script, bad.keys: line 1: "},
      {"a byte that is not hex", "5 e0 48\n6 zz\n", true, "bad.keys: line 2: 'zz' is not a byte of two hex digits"},
      {"an option after a flip line", "5 e0 48\n--no-fm\n", true, "bad.keys: line 2: the run's options come before"},
      {"read by the core", "5 48 zz\n", false, "line 1: 'zz' is not a byte"},
      {"no such file", "", false, "not a key script, cannot "},
  };
  for (const auto& c : cases) {
    TempDir dir;
    if (!c.bytes.empty()) dir.write("bad.keys", c.bytes);
    Frontend fe;
    fe.content(dir.file("bad.keys"), c.withData);
    EXPECT_EQ(fe.start(kCore, system_.path().string()), "retro_load_game failed") << c.what;
    ASSERT_EQ(fe.messages().size(), 1u) << c.what;
    EXPECT_NE(fe.messages()[0].find(c.message), std::string::npos) << c.what << ": " << fe.messages()[0];
    EXPECT_TRUE(std::any_of(fe.logLines().begin(), fe.logLines().end(),
                            [&](const std::string& l) { return l.find(fe.messages()[0]) != std::string::npos; }))
        << c.what << ": the log has it too";
  }
}

TEST_F(CoreTest, ARecordingOfAnotherRunSaysSoAndPlaysOn) {
  const struct {
    const char* script;
    std::map<std::string, std::string> options;
    const char* message;   // nullptr: nothing said of the recording
  } cases[] = {
      {"\xEF\xBB\xBF--music fm\n5 e0 48\n", {}, nullptr},   // as an editor may save it
      {"--music fm\n5 e0 48\n", {{"walk13_card", "none"}}, "was recorded with the FM card (this run: --no-fm)"},
      {"--music mpu\n5 e0 48\n", {}, "was recorded with --music mpu (this run: --music fm)"},
      {"--music fm\n--frame-ms 20\n5 e0 48\n", {}, "was recorded with --frame-ms 20 (this run: --frame-ms 14.285714)"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.write("walk.keys", c.script);
    Frontend fe;
    fe.content(dir.file("walk.keys"));
    start(fe, c.options);
    fe.runFrames(10);
    EXPECT_EQ(said(fe, "was recorded with"), c.message != nullptr) << c.script;
    if (c.message != nullptr) {
      EXPECT_TRUE(said(fe, std::string("walk.keys ") + c.message)) << c.script;
    }
  }
}

TEST_F(CoreTest, AStateSavedDuringAReplayLoadsIntoTheSameReplayOnly) {
  // One state before the help page, one in its wait, which a script line
  // answers 1.5 s later: each loads to the same calls after it, frames and
  // sound. A state of the replay does not load without the script or with
  // another one, nor a state of a run without a script into the replay.
  work_.write("walk.keys", "5 E0 48\n25 E0 C8\n30 3B BB\n32 @2.0 01 81\n50 21 A1\n90 E0 4B\n100 E0 CB\n");
  work_.write("other.keys", "5 E0 48\n");
  Frontend fe;
  fe.content(work_.file("walk.keys"));
  start(fe);
  std::vector<std::vector<std::uint8_t>> states;
  for (int stop : {20, 60}) {
    fe.runFrames(stop - static_cast<int>(states.size() == 0 ? 0 : 20));
    states.push_back(fe.saveState());
    ASSERT_FALSE(states.back().empty());
  }
  const auto onFrom = [&](int calls) {
    fe.sound().clear();
    Drive d;
    for (int i = 1; i <= calls; ++i) {
      fe.run();
      if (i % 25 == 0) d.frames[i] = fe.frame();
    }
    d.sound = fe.sound();
    return d;
  };
  const Drive afterWait = onFrom(150);
  ASSERT_TRUE(fe.loadState(states[1]));
  const Drive again = onFrom(150);
  EXPECT_TRUE(again.frames == afterWait.frames) << "from the wait";
  EXPECT_TRUE(again.sound == afterWait.sound) << "from the wait";
  ASSERT_TRUE(fe.loadState(states[0]));
  fe.runFrames(40);
  const Drive again2 = onFrom(150);
  EXPECT_TRUE(again2.frames == afterWait.frames) << "from before the help page";
  EXPECT_TRUE(again2.sound == afterWait.sound) << "from before the help page";

  std::vector<std::uint8_t> plainState;
  {
    Frontend plain;
    start(plain);
    plain.runFrames(20);
    EXPECT_FALSE(plain.loadState(states[0])) << "no script loaded";
    plainState = plain.saveState();
  }
  {
    Frontend other;
    other.content(work_.file("other.keys"));
    start(other);
    other.runFrames(20);
    EXPECT_FALSE(other.loadState(states[0])) << "another script";
  }
  EXPECT_FALSE(fe.loadState(plainState)) << "a state without a script";
}

TEST_F(CoreTest, ARecordingMadeInTheCoreReplaysToItsFramesAndSound) {
  // Record keys on: the walk with the help page held open 1.5 s, the music
  // paused and resumed, the fire, a turn, and the Esc that ends it. The
  // recording in the save folder replays headless to the core's flips and
  // sound, and as the core's content to the very frames call by call.
  TempDir saves;
  Frontend fe;
  fe.saveDirectory(saves.path().string());
  start(fe, {{"walk13_record_keys", "enabled"}});
  const std::string rec = saves.file("walk13-0001.keys");
  EXPECT_TRUE(said(fe, "recording keys to " + rec));
  const std::vector<Press> presses = {
      {6, RETROK_UP, true},       {31, RETROK_UP, false},      {41, RETROK_F1, true},      {42, RETROK_F1, false},
      {150, RETROK_ESCAPE, true}, {151, RETROK_ESCAPE, false}, {170, RETROK_p, true},      {171, RETROK_p, false},
      {200, RETROK_p, true},      {201, RETROK_p, false},      {210, RETROK_f, true},      {211, RETROK_f, false},
      {220, RETROK_LEFT, true},   {240, RETROK_LEFT, false},   {280, RETROK_ESCAPE, true}, {281, RETROK_ESCAPE, false},
  };
  std::vector<std::vector<std::uint32_t>> calls;
  for (int call = 1; call <= 400 && !fe.shutdownAsked(); ++call) {
    press(fe, presses, call);
    fe.run();
    calls.push_back(fe.frame());
  }
  ASSERT_TRUE(fe.shutdownAsked()) << "the player's Esc ends the program";
  const std::vector<std::int16_t> sound = left(fe.sound());
  const std::string recorded = testing_support::readFile(rec);
  EXPECT_EQ(recorded.rfind("--music fm\n", 0), 0u) << recorded;
  // the Esc that ended the run is its last line (the program ended before its release)
  EXPECT_EQ(recorded.substr(recorded.size() - 4), " 01\n") << recorded;
  EXPECT_NE(recorded.find(" @2.1"), std::string::npos) << "the help page's answer with its time";

  const HeadlessReplay want = headlessReplay(work_, rec, lastFlip(recorded));
  const auto ours = distinct(calls), theirs = distinct(want.flips);
  ASSERT_GE(ours.size(), theirs.size());
  for (std::size_t i = 0; i < theirs.size(); ++i) ASSERT_TRUE(ours[i] == theirs[i]) << "distinct frame " << i;
  ASSERT_LE(sound.size(), want.wav.size());
  EXPECT_LT(want.wav.size() - sound.size(), 49716u / 2);
  EXPECT_TRUE(std::equal(sound.begin(), sound.end(), want.wav.begin())) << "the sound of the recorded run";

  Frontend replay;
  replay.content(rec);
  start(replay);
  for (std::size_t call = 0; call < calls.size(); ++call) {
    replay.run();
    ASSERT_TRUE(replay.frame() == calls[call]) << "call " << call + 1;
  }
  EXPECT_TRUE(left(replay.sound()) == sound);

  // each start records to a file of its own, and so does each state loaded
  fe.reset();
  EXPECT_TRUE(said(fe, "recording keys to " + saves.file("walk13-0002.keys")));
  fe.runFrames(20);
  ASSERT_TRUE(fe.loadState(fe.saveState()));
  EXPECT_TRUE(said(fe, "recording keys to " + saves.file("walk13-0003.keys")));
}

// What a frontend does in a call, and the same as the input layer of every
// host takes it from the window's keyboard and controllers.
struct InputStep {
  int call;
  enum Kind { button, axis, key } kind;
  unsigned index, id;   // analog: the stick (or RETRO_DEVICE_INDEX_ANALOG_BUTTON) and axis; else unused / the id
  int value;            // a button or key: 1 down, 0 up; an axis: its value
};

// The RetroPad by place: B is the bottom button (South), A the right one.
void toLayer(host::InputLayer& layer, const InputStep& s) {
  using host::PadAxis;
  using host::PadButton;
  if (s.kind == InputStep::key) {
    const std::map<unsigned, const char*> names = {{RETROK_UP, "Up"}, {RETROK_w, "W"}, {RETROK_f, "F"}};
    layer.key(host::usageForName(names.at(s.id)), s.value != 0, false, 0);
    return;
  }
  if (s.kind == InputStep::axis) {
    if (s.index == RETRO_DEVICE_INDEX_ANALOG_BUTTON) {
      layer.padAxis(0, s.id == RETRO_DEVICE_ID_JOYPAD_L2 ? PadAxis::LeftTrigger : PadAxis::RightTrigger,
                    s.value / 32767.0);
      return;
    }
    const bool leftStick = s.index == RETRO_DEVICE_INDEX_ANALOG_LEFT, x = s.id == RETRO_DEVICE_ID_ANALOG_X;
    layer.padAxis(0, leftStick ? (x ? PadAxis::LeftX : PadAxis::LeftY) : (x ? PadAxis::RightX : PadAxis::RightY),
                  s.value / 32768.0);
    return;
  }
  const std::map<unsigned, PadButton> buttons = {
      {RETRO_DEVICE_ID_JOYPAD_UP, PadButton::DpadUp},      {RETRO_DEVICE_ID_JOYPAD_LEFT, PadButton::DpadLeft},
      {RETRO_DEVICE_ID_JOYPAD_B, PadButton::South},        {RETRO_DEVICE_ID_JOYPAD_Y, PadButton::West},
      {RETRO_DEVICE_ID_JOYPAD_L, PadButton::LeftShoulder}, {RETRO_DEVICE_ID_JOYPAD_R3, PadButton::RightStick},
  };
  if (s.id == RETRO_DEVICE_ID_JOYPAD_L2 || s.id == RETRO_DEVICE_ID_JOYPAD_R2) {
    layer.padAxis(0, s.id == RETRO_DEVICE_ID_JOYPAD_L2 ? PadAxis::LeftTrigger : PadAxis::RightTrigger, s.value);
    return;
  }
  layer.padButton(0, buttons.at(s.id), s.value != 0);
}

TEST_F(CoreTest, TheRetroPadAndTheKeyboardGoThroughTheInputLayerOfEveryHost) {
  // Each case drives the core for 90 calls. The bytes the program must get
  // are what the window's input layer gives for the same keys and controls,
  // taken where each call begins: the machine time of the flip before,
  // flips a frame period apart. As a headless key script they must give
  // the core's frames.
  const struct {
    const char* what;
    std::vector<InputStep> steps;
    const char* bindings = "";
  } cases[] = {
      {"d-pad up held: a press, the PC keyboard's repeat on machine time, a release",
       {{5, InputStep::button, 0, RETRO_DEVICE_ID_JOYPAD_UP, 1},
        {80, InputStep::button, 0, RETRO_DEVICE_ID_JOYPAD_UP, 0}}},
      {"the up key held the same", {{5, InputStep::key, 0, RETROK_UP, 1}, {80, InputStep::key, 0, RETROK_UP, 0}}},
      {"the d-pad and the key together hold one key",
       {{5, InputStep::button, 0, RETRO_DEVICE_ID_JOYPAD_UP, 1},
        {30, InputStep::key, 0, RETROK_UP, 1},
        {50, InputStep::button, 0, RETRO_DEVICE_ID_JOYPAD_UP, 0},
        {70, InputStep::key, 0, RETROK_UP, 0}}},
      {"the left stick past its dead zone, back inside it, out again",
       {{5, InputStep::axis, RETRO_DEVICE_INDEX_ANALOG_LEFT, RETRO_DEVICE_ID_ANALOG_X, -32768},
        {40, InputStep::axis, RETRO_DEVICE_INDEX_ANALOG_LEFT, RETRO_DEVICE_ID_ANALOG_X, -14000},
        {50, InputStep::axis, RETRO_DEVICE_INDEX_ANALOG_LEFT, RETRO_DEVICE_ID_ANALOG_X, -6000},
        {60, InputStep::axis, RETRO_DEVICE_INDEX_ANALOG_LEFT, RETRO_DEVICE_ID_ANALOG_Y, -20000},
        {75, InputStep::axis, RETRO_DEVICE_INDEX_ANALOG_LEFT, RETRO_DEVICE_ID_ANALOG_Y, 0}}},
      {"the right stick looks up, pressed it levels",
       {{5, InputStep::axis, RETRO_DEVICE_INDEX_ANALOG_RIGHT, RETRO_DEVICE_ID_ANALOG_Y, -30000},
        {8, InputStep::axis, RETRO_DEVICE_INDEX_ANALOG_RIGHT, RETRO_DEVICE_ID_ANALOG_Y, 0},
        {40, InputStep::button, 0, RETRO_DEVICE_ID_JOYPAD_R3, 1},
        {42, InputStep::button, 0, RETRO_DEVICE_ID_JOYPAD_R3, 0}}},
      {"a trigger's analog travel and L2's button move the camera",
       {{5, InputStep::axis, RETRO_DEVICE_INDEX_ANALOG_BUTTON, RETRO_DEVICE_ID_JOYPAD_R2, 12000},
        {10, InputStep::axis, RETRO_DEVICE_INDEX_ANALOG_BUTTON, RETRO_DEVICE_ID_JOYPAD_R2, 30000},
        {50, InputStep::axis, RETRO_DEVICE_INDEX_ANALOG_BUTTON, RETRO_DEVICE_ID_JOYPAD_R2, 0},
        {60, InputStep::button, 0, RETRO_DEVICE_ID_JOYPAD_L2, 1},
        {63, InputStep::button, 0, RETRO_DEVICE_ID_JOYPAD_L2, 0}}},
      {"the fire, the shoulder steps, the music",
       {{5, InputStep::button, 0, RETRO_DEVICE_ID_JOYPAD_B, 1},
        {6, InputStep::button, 0, RETRO_DEVICE_ID_JOYPAD_B, 0},
        {20, InputStep::button, 0, RETRO_DEVICE_ID_JOYPAD_L, 1},
        {45, InputStep::button, 0, RETRO_DEVICE_ID_JOYPAD_Y, 1},
        {46, InputStep::button, 0, RETRO_DEVICE_ID_JOYPAD_Y, 0},
        {80, InputStep::button, 0, RETRO_DEVICE_ID_JOYPAD_L, 0}}},
      {"a key of the user's own (walk13.conf in the system directory)",
       {{5, InputStep::key, 0, RETROK_w, 1}, {60, InputStep::key, 0, RETROK_w, 0}},
       "[keys]\nwalk_forward = W\n"},
  };
  constexpr std::int64_t kPeriod = 1000000000 / 70;
  const std::vector<int> flips = {20, 45, 70, 90};
  Frontend untouched;
  start(untouched);
  const Drive still = drive(untouched, {}, 90, flips);
  for (const auto& c : cases) {
    TempDir system, work;
    if (*c.bindings != '\0') system.write("walk13.conf", std::string(c.bindings));
    host::InputLayer layer;
    host::KeyBindings bindings;
    ASSERT_EQ(bindings.parse(std::string(c.bindings).substr(*c.bindings != '\0' ? 7 : 0)), "") << c.what;
    layer.setBindings(bindings);
    Frontend fe;
    ASSERT_EQ(fe.start(kCore, system.path().string()), "");
    std::map<int, std::vector<std::uint32_t>> got;
    std::string script;
    for (int call = 1; call <= 90; ++call) {
      for (const InputStep& s : c.steps) {
        if (s.call != call) continue;
        toLayer(layer, s);
        if (s.kind == InputStep::key) fe.key(s.id, s.value != 0);
        else if (s.kind == InputStep::button) fe.button(s.id, s.value != 0);
        else fe.analog(s.index, s.id, static_cast<std::int16_t>(s.value));
      }
      if (call >= 2) {
        std::vector<std::uint8_t> bytes;
        layer.take((call - 2) * kPeriod, bytes);
        if (!bytes.empty()) {
          script += std::to_string(call - 1);
          char hex[4];
          for (std::uint8_t b : bytes) {
            std::snprintf(hex, sizeof hex, " %02x", b);
            script += hex;
          }
          script += "\n";
        }
      }
      fe.run();
      if (std::find(flips.begin(), flips.end(), call) != flips.end()) got[call] = fe.frame();
    }
    const auto want = headless(work, script + "200 01 81\n", flips);
    for (int f : flips) EXPECT_TRUE(got.at(f) == want.at(f)) << c.what << ", flip " << f << ", bytes:\n" << script;
    EXPECT_TRUE(std::any_of(flips.begin(), flips.end(), [&](int f) { return got.at(f) != still.frames.at(f); }))
        << c.what << ": the input changes the view";
  }
}

TEST_F(CoreTest, MenuNamesEachButtonAndStickByItsAction) {
  Frontend fe;
  start(fe);
  const std::vector<std::string>& d = fe.descriptors();
  for (const char* name :
       {"walk forward", "drop the fire", "help page (any key returns)", "lower the camera", "End the walk (held 1 s)",
        "turn left / turn right", "walk forward / walk back", "look up / look down"})
    EXPECT_NE(std::find(d.begin(), d.end(), name), d.end()) << name;
}

}   // namespace
