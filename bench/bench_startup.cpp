// Start-up to the first flip, in-process: the launcher's machine (default
// memory, the AdLib card in its slot, the data folder as the current
// directory) is made and the whole system run on it, with Esc pressed at the
// first flip. The time reported is from the making of the machine to the
// first flip; whole_run_ms adds the first frame's key, the shutdown and the
// machine's end. Against it, in the same iteration, the bare work that no
// start-up can skip: every data file read whole with the C library and the
// two 64,000-byte pages allocated and cleared (x_bare).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/main_program.h"
#include "bench/bench_scene.h"
#include "host/machine_setup.h"

namespace {

using bench::Clock;
using bench::secondsSince;

struct EscAtFirstFlip : pc::HostHooks {
  Clock::time_point firstFlip{};
  bool flipped = false;
  void afterFlip(pc::Machine& m) override {
    if (!flipped) firstFlip = Clock::now();
    flipped = true;
    escape(m);
  }
  void beforeIdle(pc::Machine& m) override { escape(m); }
  static void escape(pc::Machine& m) {
    m.pressByte(0x01);
    m.pressByte(0x81);
  }
};

double bareStartSeconds(const std::vector<std::string>& files, std::vector<char>& buffer) {
  double t = 0.0;
  for (const std::string& f : files) t += bench::rawReadSeconds(f, buffer);
  const auto start = Clock::now();
  std::vector<std::uint8_t> work(kPageBytes), background(kPageBytes);
  benchmark::DoNotOptimize(work.data());
  benchmark::DoNotOptimize(background.data());
  benchmark::ClobberMemory();
  return t + secondsSince(start);
}

void BM_StartupToFirstFlip(benchmark::State& state) {
  if (!bench::haveData(state)) return;
  const host::MachineSetup setup;   // headless: no loudspeaker, no files
  const std::vector<std::string> files = bench::dataFiles();
  std::vector<char> buffer(65536);
  double startSeconds = 0.0, wholeSeconds = 0.0, bareSeconds = 0.0;
  bool allFlipped = true;
  for (auto _ : state) {
    EscAtFirstFlip hooks;
    const auto start = Clock::now();
    {
      host::MachineRig rig(setup, bench::dataDir());
      rig.machine().dos().stdoutSink = [](const std::string&) {};
      rig.open();
      rig.machine().setHooks(&hooks);
      benchmark::DoNotOptimize(runSystem());
      rig.machine().setHooks(nullptr);
      rig.close();
    }
    const double whole = secondsSince(start);
    const double first = std::chrono::duration<double>(hooks.firstFlip - start).count();
    allFlipped = allFlipped && hooks.flipped;
    state.SetIterationTime(first);
    startSeconds += first;
    wholeSeconds += whole;
    bareSeconds += bareStartSeconds(files, buffer);
  }
  if (!allFlipped) state.SkipWithError("the program did not reach its first flip");
  const double n = static_cast<double>(state.iterations());
  state.counters["startup_ms"] = startSeconds / n * 1e3;
  state.counters["whole_run_ms"] = wholeSeconds / n * 1e3;
  state.counters["bare_ms"] = bareSeconds / n * 1e3;
  state.counters["x_bare"] = startSeconds / bareSeconds;
}
BENCHMARK(BM_StartupToFirstFlip)->Name("Startup/to_first_flip")->UseManualTime()->Unit(benchmark::kMillisecond);

}   // namespace
