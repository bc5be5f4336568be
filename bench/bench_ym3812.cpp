// Speed of the YM3812 emulation, as a ratio to real time: how many seconds
// of sound one core makes per second (counter x_realtime), with each of its
// sample loops: portable; vector, the fastest the processor has (its label
// names it); avx2, the AVX2 one (portable on a processor without AVX2):
//   Ym3812/nine_fm_channels  nine FM voices, every operator busy
//   Ym3812/song              the register writes of the first 30 s of
//                            "d.mid" as the program plays it, replayed on
//                            the chip alone, each write at its sample
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/bench_scene.h"
#include "platform/adlib_card.h"
#include "platform/ym3812.h"

namespace {

constexpr double kRate = 3579545.0 / 72.0;

// Nine FM voices, each a modulator with feedback on a sustained carrier,
// tremolo and vibrato on every other one: all eighteen operators busy.
void playNineChannels(pc::Ym3812& chip) {
  static constexpr int kModOffset[9] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};
  chip.write(0x01, 0x20);
  chip.write(0xBD, 0xC0);
  for (int ch = 0; ch < 9; ++ch) {
    const int m = kModOffset[ch], c = m + 3;
    const std::uint8_t lfo = (ch & 1) ? 0xC0 : 0x00;
    chip.write(static_cast<std::uint8_t>(0x20 + m), static_cast<std::uint8_t>(0x21 | lfo));
    chip.write(static_cast<std::uint8_t>(0x40 + m), 0x10);
    chip.write(static_cast<std::uint8_t>(0x60 + m), 0xF2);
    chip.write(static_cast<std::uint8_t>(0x80 + m), 0x24);
    chip.write(static_cast<std::uint8_t>(0xE0 + m), static_cast<std::uint8_t>(ch & 3));
    chip.write(static_cast<std::uint8_t>(0x20 + c), static_cast<std::uint8_t>(0x21 | lfo));
    chip.write(static_cast<std::uint8_t>(0x40 + c), 0x00);
    chip.write(static_cast<std::uint8_t>(0x60 + c), 0xF1);
    chip.write(static_cast<std::uint8_t>(0x80 + c), 0x14);
    chip.write(static_cast<std::uint8_t>(0xC0 + ch), 0x0C);
    chip.write(static_cast<std::uint8_t>(0xA0 + ch), static_cast<std::uint8_t>((500 + 40 * ch) & 0xFF));
    chip.write(static_cast<std::uint8_t>(0xB0 + ch), static_cast<std::uint8_t>(0x30 | ((500 + 40 * ch) >> 8)));
  }
}

void playRhythm(pc::Ym3812& chip) {
  playNineChannels(chip);
  chip.write(0xBD, 0xFF);   // rhythm mode, all five drums keyed
}

void useKernel(benchmark::State& state, pc::Ym3812& chip, pc::Ym3812::Kernel kernel) {
  chip.setKernel(kernel);
  static const char* const kNames[] = {"portable", "SIMD128", "AVX2", "AVX-512"};
  if (kernel != pc::Ym3812::Kernel::Portable) state.SetLabel(kNames[static_cast<int>(chip.kernel())]);
}

template <void (*Setup)(pc::Ym3812&), pc::Ym3812::Kernel kernel = pc::Ym3812::Kernel::Avx512>
void renderSecond(benchmark::State& state) {
  pc::Ym3812 chip;
  useKernel(state, chip, kernel);
  Setup(chip);
  std::vector<std::int16_t> buf(49716);
  for (auto _ : state) {
    chip.generate(buf.data(), buf.size());
    benchmark::DoNotOptimize(buf.data());
    benchmark::ClobberMemory();
  }
  // Seconds of sound per second of run time.
  state.counters["x_realtime"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(buf.size()) / kRate, benchmark::Counter::kIsRate);
}

void silent(pc::Ym3812&) {}

// The song's register writes, each with the number of samples before it.
struct TimedWrite {
  std::int64_t sample;
  std::uint8_t reg, value;
};

struct SongCapture {
  std::vector<TimedWrite> writes;
  std::int64_t samples = 0;   // up to the end of the capture
};

SongCapture songWrites(pc::Nanos length) {
  SongCapture capture;
  std::vector<TimedWrite>& writes = capture.writes;
  auto program = bench::quietProgram();
  pc::Machine* machine = &program->machine();
  {
    pc::AdlibCard card;
    card.setHeard(false);   // only the writes are wanted here
    machine->plugIn(card);
    card.onRegisterWrite = [&writes](pc::Nanos t, std::uint8_t reg, std::uint8_t value) {
      writes.push_back({pc::AdlibCard::samplesBefore(t), reg, value});
    };
    MidiSong song;
    if (FmDriver::detectAndInit()) {
      MidiPlayer::selectOutput(1);
      MidiPlayer::installTimer();
      MidiPlayer::load(song, "d.mid");
      MidiPlayer::play(song, -1);
      machine->advance(length);
      capture.samples = pc::AdlibCard::samplesBefore(machine->now());
      card.onRegisterWrite = nullptr;   // the stop's writes lie past the end
      MidiPlayer::removeTimer();
      MidiPlayer::unload(song);
    }
    machine->unplug(card);
  }
  program.reset();
  return capture;
}

template <pc::Ym3812::Kernel kernel>
void BM_Song(benchmark::State& state) {
  if (!bench::haveData(state)) return;
  constexpr pc::Nanos kLength = 30'000'000'000LL;
  static const SongCapture capture = songWrites(kLength);
  const std::vector<TimedWrite>& writes = capture.writes;
  if (writes.empty()) {
    state.SkipWithError("the song made no register writes");
    return;
  }
  const std::int64_t total = capture.samples;
  std::vector<std::int16_t> buf(static_cast<std::size_t>(total));
  for (auto _ : state) {
    pc::Ym3812 chip;
    useKernel(state, chip, kernel);
    std::int64_t made = 0;
    for (const TimedWrite& w : writes) {
      chip.generate(buf.data() + made, static_cast<std::size_t>(w.sample - made));
      made = w.sample;
      chip.write(w.reg, w.value);
    }
    chip.generate(buf.data() + made, static_cast<std::size_t>(total - made));
    benchmark::DoNotOptimize(buf.data());
    benchmark::ClobberMemory();
  }
  state.counters["x_realtime"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(total) / kRate, benchmark::Counter::kIsRate);
  state.counters["writes_per_s"] = static_cast<double>(writes.size()) / 30.0;
}

constexpr auto kPortable = pc::Ym3812::Kernel::Portable;
// The fastest loop the processor has (asking for the AVX-512 one falls
// back), and the AVX2 one on its own.
constexpr auto kVector = pc::Ym3812::Kernel::Avx512;
constexpr auto kAvx2 = pc::Ym3812::Kernel::Avx2;

}   // namespace

BENCHMARK(renderSecond<silent>)->Name("Ym3812/silent")->Unit(benchmark::kMillisecond);
BENCHMARK(renderSecond<playNineChannels, kPortable>)
    ->Name("Ym3812/nine_fm_channels/portable")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(renderSecond<playNineChannels, kVector>)
    ->Name("Ym3812/nine_fm_channels/vector")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(renderSecond<playRhythm, kPortable>)
    ->Name("Ym3812/six_channels_and_drums/portable")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(renderSecond<playRhythm, kVector>)
    ->Name("Ym3812/six_channels_and_drums/vector")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Song<kPortable>)->Name("Ym3812/song/portable")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Song<kVector>)->Name("Ym3812/song/vector")->Unit(benchmark::kMillisecond);
BENCHMARK(renderSecond<playNineChannels, kAvx2>)->Name("Ym3812/nine_fm_channels/avx2")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Song<kAvx2>)->Name("Ym3812/song/avx2")->Unit(benchmark::kMillisecond);
