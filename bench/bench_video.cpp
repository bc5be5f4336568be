// The cost of recording a video, against the frame it records:
//   Video/mkv_x1, Video/mkv_x4, Video/h264_x4  one frame of the real
//       scene drawn, then handed to the video writer with its 1/70 s of
//       sound (320 x 200 or 1280 x 800, ZMBV with FLAC, or H.264 with AAC). x_frame is the writer's wall
//       time over the frame's own drawing time, both measured in the same
//       iteration; the encoders' threads are counted in x_frame_cpu (the
//       process's CPU time for the writer over the frame's).
//   Video/headless_*  a headless run of 700 flips (10 s of machine time) by
//       the launcher, walking and turning (a key script), with --video
//       (.mkv at its own 320 x 200 or 4 x, .mp4 at its own 4 x) and
//       without, timed in the same
//       benchmark: x_realtime is machine seconds per wall second with the
//       video, x_plain without it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_scene.h"
#include "formats/video_writer.h"

extern char** environ;

namespace {

using bench::Clock;
using bench::secondsSince;

double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::string scratchFile(const std::string& name) {
  return (std::filesystem::temp_directory_path() / ("walk13-bench-" + std::to_string(::getpid()) + "-" + name))
      .string();
}

void encodeBenchmark(benchmark::State& state, const char* extension, host::VideoSize size) {
  if (!bench::haveData(state)) return;
  const std::string path = scratchFile(std::string("video.") + extension);
  if (std::string error = host::VideoWriter::check(path); !error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  bench::SceneRig rig;
  host::VideoWriter writer;
  if (!writer.open(path, size)) {
    state.SkipWithError(writer.error().c_str());
    return;
  }
  std::vector<std::int16_t> sound(710);
  double frameWall = 0, frameCpu = 0, writeWall = 0, writeCpu = 0;
  pc::Nanos t = 0;
  std::int64_t n = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < sound.size(); ++i)
      sound[i] = static_cast<std::int16_t>(8000 * std::sin(static_cast<double>(n * 710 + i) * 0.05));
    const double c0 = cpuSeconds();
    const auto start = Clock::now();
    rig.frame();
    const double drawn = secondsSince(start);
    const double c1 = cpuSeconds();
    writer.addSamples(sound.data(), sound.size());
    writer.addFrame(vgaPage, rig.machine().vga().dac().data(), t);
    const double written = secondsSince(start) - drawn;
    state.SetIterationTime(written);
    frameWall += drawn;
    frameCpu += c1 - c0;
    writeWall += written;
    writeCpu += cpuSeconds() - c1;
    t += 1000000000 / 70;
    ++n;
  }
  // Draining the encoders belongs to the frames that filled them.
  const double c0 = cpuSeconds();
  const auto start = Clock::now();
  writer.close(t);
  writeWall += secondsSince(start);
  writeCpu += cpuSeconds() - c0;
  std::filesystem::remove(path);
  const double iterations = static_cast<double>(state.iterations());
  state.counters["frame_us"] = frameWall / iterations * 1e6;
  state.counters["write_us"] = writeWall / iterations * 1e6;
  state.counters["x_frame"] = writeWall / frameWall;
  state.counters["x_frame_cpu"] = writeCpu / frameCpu;
}

constexpr host::VideoSize kScale4{1280, 800, 5, 6};
void BM_Mkv(benchmark::State& state) { encodeBenchmark(state, "mkv", kScale4); }
void BM_MkvPage(benchmark::State& state) { encodeBenchmark(state, "mkv", host::VideoSize{}); }
void BM_H264(benchmark::State& state) { encodeBenchmark(state, "mp4", kScale4); }
BENCHMARK(BM_MkvPage)->Name("Video/mkv_x1")->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Mkv)->Name("Video/mkv_x4")->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_H264)->Name("Video/h264_x4")->UseManualTime()->Unit(benchmark::kMicrosecond);

// Wall seconds of one launcher run, or a negative number if it failed.
double launch(const std::vector<std::string>& args) {
  const std::string launcher = std::string(WALK13_BINARY_DIR) + "/walk13";
  std::vector<char*> argv{const_cast<char*>(launcher.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t pid = -1;
  const int r = posix_spawn(&pid, launcher.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (r != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  const double seconds = secondsSince(start);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

void headlessBenchmark(benchmark::State& state, const char* extension, const char* scale) {
  if (!bench::haveData(state)) return;
  const std::string path = scratchFile(std::string("run.") + extension);
  if (std::string error = host::VideoWriter::check(path); !error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  constexpr int kFlips = 700;
  // Forward, a turn right, forward, a turn left, forward and the fire:
  // the picture changes at every step of the keys' repeat.
  const std::string keys = scratchFile("walk.keys");
  if (std::FILE* f = std::fopen(keys.c_str(), "w")) {
    std::fputs("2 48\n200 C8 4D\n300 CD 48\n450 C8 4B\n550 CB 48\n600 21 A1\n690 C8\n", f);
    std::fclose(f);
  }
  const std::vector<std::string> plain{"--headless", "--data", bench::dataDir(), "--frames", std::to_string(kFlips),
                                       "--keys",     keys};
  std::vector<std::string> withVideo = plain;
  withVideo.insert(withVideo.end(), {"--video", path});
  if (*scale != '\0') withVideo.insert(withVideo.end(), {"--video-scale", scale});
  double videoSeconds = 0, plainSeconds = 0;
  for (auto _ : state) {
    const double v = launch(withVideo);
    const double p = launch(plain);
    if (v < 0 || p < 0) {
      state.SkipWithError("the launcher failed");
      break;
    }
    state.SetIterationTime(v);
    videoSeconds += v;
    plainSeconds += p;
  }
  std::filesystem::remove(path);
  std::filesystem::remove(keys);
  const double machineSeconds = static_cast<double>(state.iterations()) * kFlips / 70.0;
  state.counters["x_realtime"] = machineSeconds / videoSeconds;
  state.counters["x_plain"] = machineSeconds / plainSeconds;
}

void BM_HeadlessMkvPage(benchmark::State& state) { headlessBenchmark(state, "mkv", ""); }
void BM_HeadlessMkv(benchmark::State& state) { headlessBenchmark(state, "mkv", "4"); }
void BM_HeadlessMp4(benchmark::State& state) { headlessBenchmark(state, "mp4", ""); }
BENCHMARK(BM_HeadlessMkvPage)
    ->Name("Video/headless_mkv_x1")
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeadlessMkv)->Name("Video/headless_mkv_x4")->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeadlessMp4)->Name("Video/headless_mp4_x4")->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}   // namespace
