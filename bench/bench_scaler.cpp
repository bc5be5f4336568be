// Speed of the window's sharp enlargement of the page, with each of its
// loops, against a memcpy of the finished picture (its size in bytes),
// timed in the same run and interleaved iteration by iteration:
//   SharpScaler/LOOP/WxH   x_memcpy: the enlargement over one memcpy of
//                          W x H x 4 bytes
// 960 x 720 is scale 3 (whole columns, rows mixed), 1280 x 960 scale 4
// (whole both ways), 1440 x 1080 a full-HD screen, 2560 x 1920 scale 8.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/bench_scene.h"
#include "host/sharp_scaler.h"

namespace {

using bench::Clock;
using bench::secondsSince;

void scalerBenchmark(benchmark::State& state, host::SharpScaler::Kernel kernel) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  std::vector<std::uint32_t> page(320 * 200);
  std::uint32_t seed = 1;
  for (std::uint32_t& p : page) p = 0xFF000000u | ((seed = seed * 1664525u + 1013904223u) >> 8);
  host::SharpScaler scaler;
  scaler.setKernel(kernel);
  if (scaler.kernel() != kernel) {
    state.SkipWithError("this processor lacks the loop's instructions");
    return;
  }
  scaler.resize(w, h);
  std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * h), copy(out.size());
  double scaleSeconds = 0, copySeconds = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    scaler.scale(page.data(), out.data(), w);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    const double t = secondsSince(start);
    state.SetIterationTime(t);
    scaleSeconds += t;
    start = Clock::now();
    std::memcpy(copy.data(), out.data(), out.size() * 4);
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
    copySeconds += secondsSince(start);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["scale_us"] = scaleSeconds / n * 1e6;
  state.counters["memcpy_us"] = copySeconds / n * 1e6;
  state.counters["x_memcpy"] = scaleSeconds / copySeconds;
}

void BM_ScalerPortable(benchmark::State& state) { scalerBenchmark(state, host::SharpScaler::Kernel::Portable); }
void BM_ScalerSse2(benchmark::State& state) { scalerBenchmark(state, host::SharpScaler::Kernel::Sse2); }
void BM_ScalerAvx2(benchmark::State& state) { scalerBenchmark(state, host::SharpScaler::Kernel::Avx2); }

void sizes(benchmark::internal::Benchmark* b) {
  b->Args({960, 720})->Args({1280, 960})->Args({1440, 1080})->Args({2560, 1920});
  b->ArgNames({"w", "h"})->UseManualTime()->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_ScalerPortable)->Name("SharpScaler/portable")->Apply(sizes);
BENCHMARK(BM_ScalerSse2)->Name("SharpScaler/sse2")->Apply(sizes);
BENCHMARK(BM_ScalerAvx2)->Name("SharpScaler/avx2")->Apply(sizes);

}   // namespace
