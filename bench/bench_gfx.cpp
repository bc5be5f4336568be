// Speed of the polygon fill and of the span, each against memset of the same
// number of bytes timed in the same benchmark: x_memset is the fill's time
// over one memset of all its bytes; for the quads, x_row_memsets is its time
// over one memset per row it writes (the same rows). The counter
// allocations counts the heap allocations made while filling (expected 0).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "gfx/pages.h"
#include "gfx/pen.h"

// Every operator new of the process is counted, so a fill that allocated
// would show. The replacements pair malloc with free throughout.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
std::atomic<long> g_allocations{0};
}
void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

struct Quad {
  std::int16_t c[8];
  std::uint8_t colour;
};

// A 6 x 4 patch of ground in perspective, as the terrain shows it: corners
// 50 units apart, 60 to 260 units ahead of a camera 60 units up, with bumps
// of up to 8 units, projected at distance 160 around the screen centre.
// Far cells first; the near ones reach past the sides and the bottom.
std::vector<Quad> terrainQuads() {
  std::array<std::array<std::int16_t, 2>, 7 * 5> p{};
  for (int j = 0; j < 5; ++j)
    for (int i = 0; i < 7; ++i) {
      const double x = (i - 3) * 50.0, z = 260.0 - j * 50.0;
      const double h = ((i * 7 + j * 13) % 5) * 2.0;
      p[j * 7 + i] = {static_cast<std::int16_t>(160 + x * 160 / z),
                      static_cast<std::int16_t>(100 + (60 - h) * 160 / z)};
    }
  std::vector<Quad> quads;
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 6; ++i) {
      const auto& a = p[j * 7 + i];
      const auto& b = p[j * 7 + i + 1];
      const auto& c = p[(j + 1) * 7 + i + 1];
      const auto& d = p[(j + 1) * 7 + i];
      quads.push_back({{a[0], a[1], b[0], b[1], c[0], c[1], d[0], d[1]}, static_cast<std::uint8_t>(16 + i + 6 * j)});
    }
  return quads;
}

// The rows the quads write, as (offset, length) runs: each quad is filled
// on a page of its own and its rows read back.
std::vector<std::pair<std::size_t, std::size_t>> rowsWritten(const std::vector<Quad>& quads,
                                                             std::vector<std::uint8_t>& page) {
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  Pen pen;
  pen.colour = 1;
  for (const Quad& q : quads) {
    std::memset(page.data(), 0, page.size());
    pen.fillQuad(q.c[0], q.c[1], q.c[2], q.c[3], q.c[4], q.c[5], q.c[6], q.c[7]);
    for (std::size_t y = 0; y < static_cast<std::size_t>(kPageHeight); ++y) {
      std::size_t first = kPageWidth, last = 0;
      for (std::size_t x = 0; x < static_cast<std::size_t>(kPageWidth); ++x)
        if (page[y * kPageWidth + x] != 0) {
          first = std::min(first, x);
          last = x;
        }
      if (first <= last) runs.emplace_back(y * kPageWidth + first, last - first + 1);
    }
  }
  return runs;
}

std::size_t totalBytes(const std::vector<std::pair<std::size_t, std::size_t>>& runs) {
  std::size_t total = 0;
  for (const auto& run : runs) total += run.second;
  return total;
}

// Seconds for `iterations` memsets of `bytes` into `buffer`.
double memsetSeconds(std::uint8_t* buffer, std::size_t bytes, benchmark::IterationCount iterations) {
  const auto start = std::chrono::steady_clock::now();
  for (benchmark::IterationCount i = 0; i < iterations; ++i) {
    std::memset(buffer, static_cast<int>(i & 0xFF), bytes);
    benchmark::DoNotOptimize(buffer);
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The same rows written by one memset each: the least a span fill can cost.
double rowMemsetSeconds(std::uint8_t* page, const std::vector<std::pair<std::size_t, std::size_t>>& runs,
                        benchmark::IterationCount iterations) {
  const auto start = std::chrono::steady_clock::now();
  for (benchmark::IterationCount i = 0; i < iterations; ++i) {
    for (const auto& [offset, length] : runs) {
      std::memset(page + offset, static_cast<int>(i & 0xFF), length);
      benchmark::ClobberMemory();
    }
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_FillTerrainQuads(benchmark::State& state) {
  std::vector<std::uint8_t> page(kPageBytes);
  std::uint8_t* saved = workPage;
  workPage = page.data();
  setClipWindow(0, 0, 319, 199);
  const std::vector<Quad> quads = terrainQuads();
  const auto runs = rowsWritten(quads, page);
  const std::size_t bytes = totalBytes(runs);
  Pen pen;
  const long allocationsBefore = g_allocations.load();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (const Quad& q : quads) {
      pen.colour = q.colour;
      pen.fillQuad(q.c[0], q.c[1], q.c[2], q.c[3], q.c[4], q.c[5], q.c[6], q.c[7]);
    }
    benchmark::ClobberMemory();
  }
  const double fillSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long allocations = g_allocations.load() - allocationsBefore;
  const double block = memsetSeconds(page.data(), bytes, state.iterations());
  const double rows = rowMemsetSeconds(page.data(), runs, state.iterations());
  workPage = saved;
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["rows"] = static_cast<double>(runs.size());
  state.counters["x_memset"] = fillSeconds / block;
  state.counters["x_row_memsets"] = fillSeconds / rows;
  state.counters["allocations"] = static_cast<double>(allocations);
}
BENCHMARK(BM_FillTerrainQuads);

void BM_SpanFullPage(benchmark::State& state) {
  std::vector<std::uint8_t> page(kPageBytes);
  std::uint8_t* saved = workPage;
  workPage = page.data();
  setClipWindow(0, 0, 319, 199);
  Pen pen;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    pen.colour = static_cast<std::uint8_t>(pen.colour + 1);
    for (std::int16_t y = 0; y < kPageHeight; ++y) pen.span(0, 319, y);
    benchmark::ClobberMemory();
  }
  const double spanSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double baseline = memsetSeconds(page.data(), kPageBytes, state.iterations());
  workPage = saved;
  state.SetBytesProcessed(static_cast<std::int64_t>(kPageBytes) * state.iterations());
  state.counters["x_memset"] = spanSeconds / baseline;
}
BENCHMARK(BM_SpanFullPage);

// The baselines on their own, for the same byte counts.
void BM_MemsetTerrainBytes(benchmark::State& state) {
  std::vector<std::uint8_t> page(kPageBytes);
  std::uint8_t* saved = workPage;
  workPage = page.data();
  const std::size_t bytes = totalBytes(rowsWritten(terrainQuads(), page));
  workPage = saved;
  int colour = 0;
  for (auto _ : state) {
    std::memset(page.data(), ++colour & 0xFF, bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}
BENCHMARK(BM_MemsetTerrainBytes);

void BM_MemsetFullPage(benchmark::State& state) {
  std::vector<std::uint8_t> page(kPageBytes);
  int colour = 0;
  for (auto _ : state) {
    std::memset(page.data(), ++colour & 0xFF, kPageBytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(kPageBytes) * state.iterations());
}
BENCHMARK(BM_MemsetFullPage);

}   // namespace
