// Speed of the YM3812 emulation, as a ratio to real time: how many seconds
// of sound one core makes per second (counter x_realtime).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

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

template <void (*Setup)(pc::Ym3812&)>
void renderSecond(benchmark::State& state) {
  pc::Ym3812 chip;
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

}  // namespace

BENCHMARK(renderSecond<silent>)->Name("Ym3812/silent")->Unit(benchmark::kMillisecond);
BENCHMARK(renderSecond<playNineChannels>)->Name("Ym3812/nine_fm_channels")->Unit(benchmark::kMillisecond);
BENCHMARK(renderSecond<playRhythm>)->Name("Ym3812/six_channels_and_drums")->Unit(benchmark::kMillisecond);
