// The terrain in a whole headless run: a small hand-made map, a key script
// that turns the camera through all eight view sectors and then walks, and
// golden captures that pin the picture.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/session_host.h"
#include "support/test_support.h"

namespace {

using testing_support::TempDir;

// Cells around the start camera (220, 35, 380), in cell (5, 9): blocks of
// every height, flat tiles and empty cells on open ground.
std::vector<std::uint8_t> handMadeMap() {
  std::vector<std::uint8_t> map(1600, 0);
  auto set = [&](int x, int z, std::uint8_t v) { map[z * 40 + x] = v; };
  const int blocks[][3] = {{5, 6, 8}, {7, 8, 2}, {8, 9, 3}, {7, 11, 4}, {5, 12, 5}, {3, 11, 6},
                           {2, 9, 7}, {3, 7, 4}, {8, 6, 6}, {2, 12, 3}, {6, 4, 5},  {3, 5, 2}};
  for (const auto& b : blocks) set(b[0], b[1], static_cast<std::uint8_t>(b[2]));
  const int tiles[][2] = {{4, 8},  {6, 8},  {6, 6},  {4, 6}, {7, 10}, {3, 9},
                          {5, 11}, {4, 12}, {6, 10}, {5, 7}, {4, 4},  {7, 5}};
  for (const auto& t : tiles) set(t[0], t[1], 1);
  for (const auto& e : {std::pair{6, 7}, std::pair{4, 10}, std::pair{5, 5}}) set(e.first, e.second, 9);
  return map;
}

// Sky for colour 15; the three bands darken with distance.
std::vector<std::uint8_t> palette() {
  std::vector<std::uint8_t> pal(768, 0);
  auto set = [&](int i, int r, int g, int b) {
    pal[3 * i] = static_cast<std::uint8_t>(std::max(r, 0));
    pal[3 * i + 1] = static_cast<std::uint8_t>(std::max(g, 0));
    pal[3 * i + 2] = static_cast<std::uint8_t>(std::max(b, 0));
  };
  set(15, 40, 52, 63);
  for (int k = 0; k < 16; ++k) {
    set(153 + k, 60 - 3 * k, 44 - 2 * k, 24 - k);   // blocks
    set(201 + k, 60 - 3 * k, 20 - k, 20 - k);       // tiles
    set(233 + k, 16 - k, 56 - 3 * k, 16 - k);       // ground
  }
  return pal;
}

std::string press(int flip, int code) {
  char line[32];
  std::snprintf(line, sizeof line, "%d %02X %02X\n", flip, code, code | 0x80);
  return line;
}

// Flips 2..65 turn right 64 times (pi / 32 each: eight per sector), then the
// camera walks six steps, strafes right twice, turns left three times and
// walks three steps more.
std::string keyScript() {
  std::string s = "# a full turn to the right, one step per flip\n";
  for (int f = 2; f <= 65; ++f) s += press(f, 0x4D);
  for (int f = 66; f <= 71; ++f) s += press(f, 0x48);
  for (int f = 72; f <= 73; ++f) s += press(f, 0x51);
  for (int f = 74; f <= 76; ++f) s += press(f, 0x4B);
  for (int f = 77; f <= 79; ++f) s += press(f, 0x48);
  return s;
}

// Compares the palette indices of a capture with a golden capture; the
// colours are the palette's business. WALK13_UPDATE_GOLDEN writes the golden.
std::string compareIndices(const std::string& capture, const std::string& golden) {
  if (std::getenv("WALK13_UPDATE_GOLDEN") != nullptr) return testing_support::compareGolden(capture, golden);
  const host::LoadedPng a = testing_support::loadCapture(capture);
  const host::LoadedPng b = testing_support::loadCapture(testing_support::sourcePath("tests/golden/" + golden));
  if (a.indices.empty()) return "no capture " + capture;
  if (b.indices.empty()) return "no golden " + golden;
  if (a.width != b.width || a.height != b.height) return "size differs from " + golden;
  std::size_t differing = 0, first = 0;
  for (std::size_t i = 0; i < a.indices.size(); ++i)
    if (a.indices[i] != b.indices[i] && differing++ == 0) first = i;
  if (differing == 0) return {};
  return std::to_string(differing) + " pixels differ from " + golden + ", first at (" +
         std::to_string(first % a.width) + ", " + std::to_string(first / a.width) + ")";
}

struct Shot {
  int flip;
  const char* golden;
};

TEST(TerrainRun, TurningThroughEverySectorAndWalkingMatchesTheGoldens) {
  TempDir data, captures;
  data.write("d.dmp", handMadeMap());
  data.write("d.pal", palette());
  data.write("keys.txt", keyScript());
  // Four turns into each sector puts the view in its middle.
  const Shot shots[] = {
      {1, "terrain-start.png"},    {6, "terrain-sector0.png"},           {14, "terrain-sector1.png"},
      {22, "terrain-sector2.png"}, {30, "terrain-sector3.png"},          {38, "terrain-sector4.png"},
      {46, "terrain-sector5.png"}, {54, "terrain-sector6.png"},          {62, "terrain-sector7.png"},
      {72, "terrain-walk.png"},    {80, "terrain-strafe-turn-walk.png"},
  };
  std::string at;
  for (const auto& s : shots) at += (at.empty() ? "" : ",") + std::to_string(s.flip);
  const auto r = testing_support::runLauncher({"--headless", "--no-fm", "--data", data.path().string(), "--keys",
                                               data.file("keys.txt"), "--frames", "80", "--capture-at", at,
                                               "--capture-dir", captures.path().string()});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const auto& s : shots) {
    SCOPED_TRACE(s.golden);
    const std::string capture = captures.file(host::captureFileName(s.flip));
    EXPECT_EQ(compareIndices(capture, s.golden), "");
    // Every view shows ground, tiles and blocks, and sky above them.
    const host::LoadedPng png = testing_support::loadCapture(capture);
    ASSERT_EQ(png.indices.size(), 64000u);
    int ground = 0, tiles = 0, blocks = 0;
    for (std::uint8_t p : png.indices) {
      ground += p >= 233 && p <= 248;
      tiles += p >= 201 && p <= 216;
      blocks += p >= 153 && p <= 168;
    }
    EXPECT_GT(ground, 1000);
    EXPECT_GT(tiles, 500);
    EXPECT_GT(blocks, 500);
    EXPECT_EQ(png.indices[0], 15);
  }
}

TEST(TerrainRun, WithoutAMapFileTheCameraStandsOnOpenGround) {
  TempDir data, captures;
  const auto r = testing_support::runLauncher({"--headless", "--no-fm", "--data", data.path().string(), "--frames", "1",
                                               "--capture-at", "1", "--capture-dir", captures.path().string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const host::LoadedPng png = testing_support::loadCapture(captures.file("frame-000001.png"));
  ASSERT_EQ(png.indices.size(), 64000u);
  for (int y = 190; y < 200; ++y) EXPECT_EQ(png.indices[y * 320 + 160], 233) << y;   // the camera's own cell
  for (int x = 0; x < 320; ++x) {   // ground across the whole bottom row
    EXPECT_GE(png.indices[199 * 320 + x], 233) << x;
    EXPECT_LE(png.indices[199 * 320 + x], 239) << x;
  }
  int other = 0;
  for (std::uint8_t p : png.indices) other += p != 15 && (p < 233 || p > 239);
  EXPECT_EQ(other, 0);
}

}   // namespace
