// A whole frame of the real scene on the generated data, the terrain alone
// with many blocks in view, and the help page, each against the bare memory
// moves it cannot do without, timed in the same run and interleaved with
// it, iteration by iteration:
//   Frame/*    x_moves: the frame over one 64,000-byte memset and two
//              64,000-byte memcpys (its clear, panorama and flip as bare
//              page moves)
//   Terrain/*  x_page_fill: the terrain over one 64,000-byte memset
//   HelpPage   x_bare: the help page over a C-library read of help.doc and
//              one 64,000-byte memcpy
// The reported time of each is the drawing alone; frame_us, moves_us and the
// like are means per iteration.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/main_program.h"
#include "bench/bench_scene.h"

namespace {

using bench::Clock;
using bench::secondsSince;

constexpr double kTurnStep = 0.09817477042468103;   // pi / 32, the turn keys' step

// The visible page after the main program's first flip, run in-process on
// a fresh machine: the benchmarks below check that their own call sequence
// draws the very same picture.
std::vector<std::uint8_t> programFirstPage() {
  struct FirstFlip : pc::HostHooks {
    std::vector<std::uint8_t> page;
    void afterFlip(pc::Machine& m) override {
      if (page.empty()) page.assign(m.vga().memory(), m.vga().memory() + kPageBytes);
      escape(m);
    }
    void beforeIdle(pc::Machine& m) override { escape(m); }
    static void escape(pc::Machine& m) {
      m.pressByte(0x01);
      m.pressByte(0x81);
    }
  } hooks;
  auto program = bench::quietProgram();
  program->machine().setHooks(&hooks);
  runSystem();
  program->machine().setHooks(nullptr);
  program.reset();
  return hooks.page;
}

// 1 when the rig's first frame is the program's first frame.
double sameAsProgram(const std::vector<std::uint8_t>& programPage) {
  bench::SceneRig rig;
  rig.frame();
  return programPage.size() == kPageBytes && std::memcmp(programPage.data(), vgaPage, kPageBytes) == 0 ? 1.0 : 0.0;
}

// The frame loop with the fire kept burning (lit again whenever a pass
// ends) and the girl kept near her start. With `turn` the camera turns one
// step right every frame, so the figure covers all eight view sectors.
void frameBenchmark(benchmark::State& state, bool turn) {
  if (!bench::haveData(state)) return;
  const double same = sameAsProgram(programFirstPage());
  bench::SceneRig rig;
  bench::PageMoves moves;
  double frameSeconds = 0.0, moveSeconds = 0.0;
  for (auto _ : state) {
    if (!rig.fireBurning()) rig.lightFire();
    rig.girlHome();
    if (turn) {
      Camera::ry = static_cast<float>(Camera::ry + kTurnStep);
      Camera::refreshYaw();
    }
    const auto start = Clock::now();
    rig.frame();
    const double t = secondsSince(start);
    state.SetIterationTime(t);
    frameSeconds += t;
    moveSeconds += moves.once();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["frame_us"] = frameSeconds / n * 1e6;
  state.counters["moves_us"] = moveSeconds / n * 1e6;
  state.counters["x_moves"] = frameSeconds / moveSeconds;
  state.counters["same_as_program"] = same;
}

void BM_FrameStartView(benchmark::State& state) { frameBenchmark(state, false); }
void BM_FrameTurning(benchmark::State& state) { frameBenchmark(state, true); }
BENCHMARK(BM_FrameStartView)->Name("Frame/start_view")->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameTurning)->Name("Frame/turning")->UseManualTime()->Unit(benchmark::kMicrosecond);

// The quads the terrain renderer painted in its last draw, rebuilt from the
// map's public frame values (grid, painting order, cells) by the renderer's
// own rules, in its order: the open ground first, then tiles and blocks.
struct Quad {
  std::int16_t c[8];
};
std::vector<Quad> paintedQuads(const TerrainMap& t) {
  std::vector<Quad> quads;
  const std::int16_t* g = t.gridScreen;
  auto cornersOf = [&](const std::int8_t* q) {
    return Quad{{g[q[0]], g[q[1]], g[q[2]], g[q[3]], g[q[4]], g[q[5]], g[q[6]], g[q[7]]}};
  };
  for (int n = 0; n < TerrainMap::kWindowCells; ++n)
    if (t.cell(terrain_map::mx + t.cellOrder[n][0], terrain_map::mz + t.cellOrder[n][1]) == 0)
      quads.push_back(cornersOf(t.quadCorners[n]));
  for (int n = 0; n < TerrainMap::kWindowCells; ++n) {
    const std::uint8_t v = t.cell(terrain_map::mx + t.cellOrder[n][0], terrain_map::mz + t.cellOrder[n][1]);
    const std::int8_t* q = t.quadCorners[n];
    if (v == 1) quads.push_back(cornersOf(q));
    if (v < 2 || v > 8) continue;
    WorldPoint p;
    p.y = static_cast<float>(10 * v);
    std::int16_t top[8];
    for (int m = 0; m < 4; ++m) {
      p.x = t.gridWorld[q[2 * m]];
      p.z = t.gridWorld[q[2 * m + 1]];
      Camera::project(p);
      top[2 * m] = p.screenX;
      top[2 * m + 1] = p.screenY;
    }
    const Quad base = cornersOf(q);
    quads.push_back(Quad{{top[0], top[1], top[2], top[3], top[4], top[5], top[6], top[7]}});
    for (int m = 0; m < 4; ++m) {
      const int a = 2 * m, e = 2 * ((m + 1) % 4);
      quads.push_back(
          Quad{{top[a], top[a + 1], top[e], top[e + 1], base.c[e], base.c[e + 1], base.c[a], base.c[a + 1]}});
    }
  }
  return quads;
}

// What one pose of the terrain costs at the least: the rows its quads
// write, as (offset, length) runs, each quad filled alone on a clear page
// and read back; and the rows the fill walks to get there (from a quad's
// top corner to its bottom one or the window's bottom row).
struct PoseWork {
  std::vector<std::pair<std::uint32_t, std::uint16_t>> runs;
  double rowsWalked = 0;
  double quads = 0;
  bool sameAsRenderer = false;
};
PoseWork poseWork(TerrainMap& terrain) {
  PoseWork work;
  std::vector<std::uint8_t> drawn(kPageBytes, 0), scratch(kPageBytes);
  std::uint8_t* const page = workPage;
  workPage = drawn.data();
  terrain.draw();
  const std::vector<Quad> quads = paintedQuads(terrain);
  work.quads = static_cast<double>(quads.size());
  // The rebuilt quads painted together must cover what the renderer covered.
  std::vector<std::uint8_t> replay(kPageBytes, 0);
  Pen pen;
  for (std::size_t i = 0; i < quads.size(); ++i) {
    const Quad& q = quads[i];
    workPage = scratch.data();
    std::memset(scratch.data(), 0, kPageBytes);
    pen.colour = 1;
    pen.fillQuad(q.c[0], q.c[1], q.c[2], q.c[3], q.c[4], q.c[5], q.c[6], q.c[7]);
    for (std::uint32_t y = 0; y < static_cast<std::uint32_t>(kPageHeight); ++y) {
      const std::uint8_t* row = scratch.data() + y * kPageWidth;
      int first = -1, last = -1;
      for (int x = 0; x < kPageWidth; ++x)
        if (row[x] != 0) {
          if (first < 0) first = x;
          last = x;
        }
      if (first >= 0) work.runs.emplace_back(y * kPageWidth + first, static_cast<std::uint16_t>(last - first + 1));
    }
    int top = INT16_MAX, bottom = INT16_MIN;
    for (int m = 0; m < 4; ++m) {
      top = std::min<int>(top, q.c[2 * m + 1]);
      bottom = std::max<int>(bottom, q.c[2 * m + 1]);
    }
    if (top <= kPageHeight - 1 && bottom >= 0) work.rowsWalked += std::min(bottom, kPageHeight - 1) - top + 1;
    workPage = replay.data();
    pen.colour = 1;
    pen.fillQuad(q.c[0], q.c[1], q.c[2], q.c[3], q.c[4], q.c[5], q.c[6], q.c[7]);
  }
  work.sameAsRenderer = true;
  for (std::size_t i = 0; i < kPageBytes; ++i)
    if ((drawn[i] != 0) != (replay[i] != 0)) work.sameAsRenderer = false;
  workPage = page;
  return work;
}

// The terrain alone, through 64 poses from the start position (a turn of
// pi / 32 per iteration, all eight view sectors). Maps: 0 the generated one,
// 1 a block on every other cell (a checkerboard), 2 a block on every cell
// but the camera's own; block heights run through 2..8. Against each draw,
// in the same iteration: one 64,000-byte memset (x_page_fill) and a memset
// of every row the draw's quads write, overdraw included (x_row_memsets,
// the least any span fill could cost for the same picture).
void BM_Terrain(benchmark::State& state) {
  if (!bench::haveData(state)) return;
  bench::SceneRig rig;
  TerrainMap& terrain = rig.terrain();
  const int layout = static_cast<int>(state.range(0));
  if (layout != 0) {
    const int ownX = static_cast<int>(Camera::xv) / TerrainMap::kCellSize;
    const int ownZ = static_cast<int>(Camera::zv) / TerrainMap::kCellSize;
    for (int z = 0; z < TerrainMap::kMapSide; ++z)
      for (int x = 0; x < TerrainMap::kMapSide; ++x) {
        const bool block = layout == 1 ? ((x + z) & 1) != 0 : !(x == ownX && z == ownZ);
        terrain.cells.get()[z * TerrainMap::kMapSide + x] = block ? static_cast<std::uint8_t>(2 + (x * 3 + z) % 7) : 0;
      }
  }
  constexpr int kPoses = 64;
  auto pose = [](int k) {
    Camera::ry = static_cast<float>(k * kTurnStep);
    Camera::refreshYaw();
  };
  std::vector<PoseWork> work;
  double quads = 0, rows = 0, walked = 0, bytes = 0, same = 1;
  for (int k = 0; k < kPoses; ++k) {
    pose(k);
    work.push_back(poseWork(terrain));
    quads += work.back().quads;
    walked += work.back().rowsWalked;
    rows += static_cast<double>(work.back().runs.size());
    for (const auto& run : work.back().runs) bytes += run.second;
    if (!work.back().sameAsRenderer) same = 0;
  }
  bench::PageMoves moves;
  double terrainSeconds = 0.0, fillSeconds = 0.0, rowSeconds = 0.0;
  std::vector<std::uint8_t> rowPage(kPageBytes);
  int k = 0;
  for (auto _ : state) {
    pose(k);
    const auto start = Clock::now();
    terrain.draw();
    benchmark::ClobberMemory();
    const double t = secondsSince(start);
    state.SetIterationTime(t);
    terrainSeconds += t;
    fillSeconds += moves.fill();
    const auto rowStart = Clock::now();
    for (const auto& [offset, length] : work[k].runs) {
      std::memset(rowPage.data() + offset, k, length);
      benchmark::ClobberMemory();
    }
    rowSeconds += secondsSince(rowStart);
    k = (k + 1) % kPoses;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["terrain_us"] = terrainSeconds / n * 1e6;
  state.counters["fill_us"] = fillSeconds / n * 1e6;
  state.counters["x_page_fill"] = terrainSeconds / fillSeconds;
  state.counters["x_row_memsets"] = terrainSeconds / rowSeconds;
  state.counters["quads"] = quads / kPoses;
  state.counters["rows"] = rows / kPoses;
  state.counters["rows_walked"] = walked / kPoses;
  state.counters["pages_written"] = bytes / kPoses / kPageBytes;
  state.counters["quads_as_drawn"] = same;
}
BENCHMARK(BM_Terrain)
    ->Name("Terrain")
    ->ArgName("map")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// The help page, as F1 shows it over the last frame: help.doc read afresh,
// shadow and text drawn, the flip, then the wait for a key, which is pressed
// at once.
void BM_HelpPage(benchmark::State& state) {
  if (!bench::haveData(state)) return;
  struct PressAKey : pc::HostHooks {
    void beforeIdle(pc::Machine& m) override {
      m.pressByte(0x1C);
      m.pressByte(0x9C);
    }
  } hooks;
  bench::SceneRig rig;
  rig.installKeyboard();
  rig.machine().setHooks(&hooks);
  rig.frame();
  bench::PageMoves moves;
  std::vector<char> buffer(65536);
  const std::string helpFile = bench::dataDir() + "/help.doc";
  double pageSeconds = 0.0, bareSeconds = 0.0;
  for (auto _ : state) {
    const auto start = Clock::now();
    HelpScreen::show();
    const double t = secondsSince(start);
    state.SetIterationTime(t);
    pageSeconds += t;
    bareSeconds += bench::rawReadSeconds(helpFile, buffer) + moves.copy();
  }
  rig.machine().setHooks(nullptr);
  const double n = static_cast<double>(state.iterations());
  state.counters["page_us"] = pageSeconds / n * 1e6;
  state.counters["bare_us"] = bareSeconds / n * 1e6;
  state.counters["x_bare"] = pageSeconds / bareSeconds;
}
BENCHMARK(BM_HelpPage)->Name("HelpPage")->UseManualTime()->Unit(benchmark::kMicrosecond);

}   // namespace
