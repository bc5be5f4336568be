// The music against real time: seconds of sound made per second of run
// time on one core (counter x_realtime).
//   Music/song_second  one second of "d.mid" as the program plays it: the
//                      timer interrupts at the song's rate, the MIDI player's
//                      ticks, the FM driver's register writes and the AdLib
//                      card rendering up to each of them, then to the end of
//                      the second.
//   Card/nine_voices   the AdLib card on its ports with nine FM voices
//                      sounding (every operator busy, tremolo and vibrato on
//                      every other voice), one second rendered per iteration.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/bench_scene.h"
#include "platform/adlib_card.h"

namespace {

using bench::Clock;
using bench::secondsSince;

constexpr pc::Nanos kSecond = 1000000000;

// The card in its slot, its samples counted and dropped as they are made.
struct CardInMachine {
  std::unique_ptr<FreshProgram> program = bench::quietProgram();
  pc::Machine* machine = &program->machine();
  pc::AdlibCard card;
  std::int64_t samples = 0;
  std::int64_t writes = 0;
  CardInMachine() {
    machine->plugIn(card);
    card.setSink([this](const std::int16_t* s, std::size_t n) {
      benchmark::DoNotOptimize(s);
      samples += static_cast<std::int64_t>(n);
    });
    card.onRegisterWrite = [this](pc::Nanos, std::uint8_t, std::uint8_t) { ++writes; };
  }
  ~CardInMachine() {
    machine->unplug(card);
    program.reset();
  }
  // One second of machine time, then the card rendered up to it.
  double second() {
    const auto start = Clock::now();
    machine->advance(kSecond);
    card.renderUntil(machine->now());
    return secondsSince(start);
  }
};

void reportRealTime(benchmark::State& state, double seconds, const CardInMachine& rig, std::int64_t samples0,
                    std::int64_t writes0) {
  const double n = static_cast<double>(state.iterations());
  state.counters["x_realtime"] = n / seconds;
  state.counters["samples_per_s"] = static_cast<double>(rig.samples - samples0) / n;
  state.counters["writes_per_s"] = static_cast<double>(rig.writes - writes0) / n;
}

void BM_SongSecond(benchmark::State& state) {
  if (!bench::haveData(state)) return;
  CardInMachine rig;
  MidiSong song;
  if (!FmDriver::detectAndInit()) {
    state.SkipWithError("the AdLib card did not answer");
    return;
  }
  MidiPlayer::selectOutput(1);
  MidiPlayer::installTimer();
  MidiPlayer::load(song, "d.mid");
  MidiPlayer::play(song, -1);
  rig.second();   // past the song's first notes
  const std::int64_t samples0 = rig.samples, writes0 = rig.writes;
  double seconds = 0.0;
  for (auto _ : state) {
    const double t = rig.second();
    state.SetIterationTime(t);
    seconds += t;
  }
  reportRealTime(state, seconds, rig, samples0, writes0);
  state.counters["song_bytes"] = song.size();
  MidiPlayer::removeTimer();
  MidiPlayer::unload(song);
  FmDriver::detectAndInit();
}
BENCHMARK(BM_SongSecond)->Name("Music/song_second")->UseManualTime()->Unit(benchmark::kMillisecond);

void write(std::uint8_t reg, std::uint8_t value) {
  pc::outb(pc::kAdlibAddress, reg);
  pc::outb(pc::kAdlibData, value);
}

void BM_CardNineVoices(benchmark::State& state) {
  CardInMachine rig;
  static constexpr int kModOffset[9] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};
  write(0x01, 0x20);
  write(0xBD, 0xC0);
  for (int ch = 0; ch < 9; ++ch) {
    const int m = kModOffset[ch], c = m + 3;
    const std::uint8_t lfo = (ch & 1) ? 0xC0 : 0x00;
    write(static_cast<std::uint8_t>(0x20 + m), static_cast<std::uint8_t>(0x21 | lfo));
    write(static_cast<std::uint8_t>(0x40 + m), 0x10);
    write(static_cast<std::uint8_t>(0x60 + m), 0xF2);
    write(static_cast<std::uint8_t>(0x80 + m), 0x24);
    write(static_cast<std::uint8_t>(0xE0 + m), static_cast<std::uint8_t>(ch & 3));
    write(static_cast<std::uint8_t>(0x20 + c), static_cast<std::uint8_t>(0x21 | lfo));
    write(static_cast<std::uint8_t>(0x40 + c), 0x00);
    write(static_cast<std::uint8_t>(0x60 + c), 0xF1);
    write(static_cast<std::uint8_t>(0x80 + c), 0x14);
    write(static_cast<std::uint8_t>(0xC0 + ch), 0x0C);
    write(static_cast<std::uint8_t>(0xA0 + ch), static_cast<std::uint8_t>((500 + 40 * ch) & 0xFF));
    write(static_cast<std::uint8_t>(0xB0 + ch), static_cast<std::uint8_t>(0x30 | ((500 + 40 * ch) >> 8)));
  }
  const std::int64_t samples0 = rig.samples, writes0 = rig.writes;
  double seconds = 0.0;
  for (auto _ : state) {
    const double t = rig.second();
    state.SetIterationTime(t);
    seconds += t;
  }
  reportRealTime(state, seconds, rig, samples0, writes0);
}
BENCHMARK(BM_CardNineVoices)->Name("Card/nine_voices")->UseManualTime()->Unit(benchmark::kMillisecond);

}   // namespace
