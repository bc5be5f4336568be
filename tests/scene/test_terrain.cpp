// The terrain map: its file, its cells on and off the map, the sector
// tables and the grid of a frame, and the picture the renderer paints.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <set>
#include <utility>
#include <vector>

#include "gfx/pages.h"
#include "scene/camera.h"
#include "scene/girl.h"
#include "scene/terrain_map.h"
#include "support/test_support.h"

namespace {

using testing_support::MachineFixture;
using testing_support::TempDir;

constexpr float kTwoPiF = static_cast<float>(2 * std::numbers::pi);

std::vector<std::uint8_t> zeroMap() { return std::vector<std::uint8_t>(1600, 0); }

void placeCamera(float x, float y, float z, float ry) {
  Camera::resetState();
  Camera::xv = x;
  Camera::yv = y;
  Camera::zv = z;
  Camera::ry = ry;
  Camera::refreshAll();
}

// Paints the terrain over a page of colour 15 and returns the page.
std::vector<std::uint8_t> render(TerrainMap& map) {
  std::memset(workPage, 15, kPageBytes);
  map.draw();
  return {workPage, workPage + kPageBytes};
}

std::size_t countColour(const std::vector<std::uint8_t>& page, std::uint8_t colour) {
  return static_cast<std::size_t>(std::count(page.begin(), page.end(), colour));
}

std::uint8_t at(const std::vector<std::uint8_t>& page, int x, int y) { return page[y * kPageWidth + x]; }

class TerrainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture_.machine().dos().currentDirectory = dir_.path().string();
    Camera::refreshAll();
  }
  // A map loaded from a file of these bytes.
  void writeMap(const std::vector<std::uint8_t>& bytes) { dir_.write("d.dmp", bytes); }

  MachineFixture fixture_;
  TempDir dir_;
};

// ---- the map file -----------------------------------------------------------

TEST_F(TerrainTest, ByteZTimes40PlusXIsCellXZ) {
  auto bytes = zeroMap();
  bytes[220] = 8;    // row 5, column 20
  bytes[1599] = 3;   // the last cell
  writeMap(bytes);
  TerrainMap map("d.dmp");
  ASSERT_TRUE(map.cells);
  EXPECT_EQ(map.cell(20, 5), 8);
  EXPECT_EQ(map.cell(5, 20), 0);
  EXPECT_EQ(map.cell(39, 39), 3);
  EXPECT_EQ(map.cell(0, 0), 0);
}

TEST_F(TerrainTest, ALongerFileLoadsItsFirst1600Bytes) {
  std::vector<std::uint8_t> bytes(1601);
  for (int i = 0; i < 1601; ++i) bytes[i] = static_cast<std::uint8_t>(i % 7);
  bytes[1600] = 200;
  writeMap(bytes);
  TerrainMap map;
  EXPECT_EQ(map.load("d.dmp"), 1);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 1600, map.cells.get()));
}

struct ShortFileCase {
  const char* name;
  int length;   // -1: no file at all
};

TEST_F(TerrainTest, AShortOrMissingFileFailsAndLeavesTheRestOpenGround) {
  const ShortFileCase cases[] = {{"missing", -1}, {"empty", 0}, {"100 bytes", 100}, {"one short", 1599}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir_.file("d.dmp"));
    if (c.length >= 0) writeMap(std::vector<std::uint8_t>(c.length, 1));
    TerrainMap map;
    EXPECT_EQ(map.load("d.dmp"), 0);
    ASSERT_TRUE(map.cells);   // the buffer stays
    for (int i = 0; i < 1600; ++i) {
      const std::uint8_t expected = i < c.length ? 1 : 0;
      ASSERT_EQ(map.cells.get()[i], expected) << "byte " << i;
    }
  }
}

TEST_F(TerrainTest, SaveThenLoadGivesTheSameCells) {
  auto bytes = zeroMap();
  for (int i = 0; i < 1600; ++i) bytes[i] = static_cast<std::uint8_t>((i * 37 + i / 40) % 256);
  writeMap(bytes);
  TerrainMap original("d.dmp");
  EXPECT_EQ(original.save("copy.dmp"), 1);
  EXPECT_EQ(testing_support::readBytes(dir_.file("copy.dmp")), bytes);
  TerrainMap copy;
  EXPECT_EQ(copy.load("copy.dmp"), 1);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), copy.cells.get()));
}

TEST_F(TerrainTest, SaveNeedsCellsAndAWritableFile) {
  TerrainMap empty;
  EXPECT_EQ(empty.save("nothing.dmp"), 0);
  EXPECT_FALSE(std::filesystem::exists(dir_.file("nothing.dmp")));
  writeMap(zeroMap());
  TerrainMap map("d.dmp");
  EXPECT_EQ(map.save("no-such-folder/d.dmp"), 0);
}

TEST_F(TerrainTest, DestructionFollowsTheFlagWord) {
  writeMap(zeroMap());
  auto& heap = fixture_.machine().heap();
  const std::size_t before = heap.liveBlocks();

  TerrainMap* own = TerrainMap::create("d.dmp");   // the object and its cells
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(heap.liveBlocks(), before + 2);
  TerrainMap::destroy(own, 1);
  EXPECT_EQ(heap.liveBlocks(), before);

  TerrainMap* never = TerrainMap::create(nullptr);   // the object alone
  EXPECT_EQ(heap.liveBlocks(), before + 1);
  TerrainMap::destroy(never, 1);
  EXPECT_EQ(heap.liveBlocks(), before);

  // In its owner's storage: bit 0 clear frees the cells and leaves the rest.
  alignas(TerrainMap) unsigned char storage[sizeof(TerrainMap)];
  auto* held = new (storage) TerrainMap("d.dmp");
  EXPECT_EQ(heap.liveBlocks(), before + 1);
  TerrainMap::destroy(held, 0);
  EXPECT_EQ(heap.liveBlocks(), before);
}

TEST(TerrainHeap, NoRoomForTheCellsLeavesAMapWithoutCells) {
  pc::MachineConfig config;
  config.freeMemory = 1000;
  MachineFixture fixture(config);
  TerrainMap map;
  EXPECT_EQ(map.load("d.dmp"), 0);
  EXPECT_FALSE(map.cells);
  EXPECT_EQ(map.cell(5, 5), 0);
  fixture.machine().heap().setFreeBytes(100);
  EXPECT_EQ(TerrainMap::create(nullptr), nullptr);
}

TEST_F(TerrainTest, CellsOffTheMapAreOpenGround) {
  auto bytes = zeroMap();
  for (auto& b : bytes) b = 5;   // blocks everywhere on the map
  writeMap(bytes);
  TerrainMap map("d.dmp");
  const std::pair<int, int> off[] = {{40, 0}, {-1, 1}, {0, -1}, {0, 40}, {-3, -3}, {42, 42}, {1000, -1000}};
  for (auto [x, z] : off) EXPECT_EQ(map.cell(x, z), 0) << x << ", " << z;
  EXPECT_EQ(map.cell(39, 0), 5);
  EXPECT_EQ(map.cell(0, 39), 5);
}

// ---- the tables and the grid -------------------------------------------------

TEST(TerrainTables, SectorZeroRunsFromTheFarLeaningCornerToTheCamerasLine) {
  const auto& cells = kTerrainTables.sectorCells[0];
  const auto& grid = kTerrainTables.sectorGrid[0];
  EXPECT_EQ(cells[0][0], 3);
  EXPECT_EQ(cells[0][1], -3);
  EXPECT_EQ(cells[1][0], 2);
  EXPECT_EQ(cells[1][1], -3);
  EXPECT_EQ(cells[5][0], -2);
  EXPECT_EQ(cells[5][1], -3);
  EXPECT_EQ(cells[6][0], 3);
  EXPECT_EQ(cells[6][1], -2);
  EXPECT_EQ(cells[23][0], -2);
  EXPECT_EQ(cells[23][1], 0);
  EXPECT_EQ(grid[0][0], 4);
  EXPECT_EQ(grid[0][1], -3);
  EXPECT_EQ(grid[34][0], -2);
  EXPECT_EQ(grid[34][1], 1);
}

// The view direction of the middle of each sector decides which axis the
// window reaches along and to which side it leans.
TEST(TerrainTables, EverySectorPaintsItsWindowFarToNear) {
  for (int s = 0; s < 8; ++s) {
    SCOPED_TRACE(s);
    const double theta = (s + 0.5) * std::numbers::pi / 4;
    const double fx = std::sin(theta), fz = -std::cos(theta);
    const bool alongX = std::abs(fx) > std::abs(fz);
    const int mainSign = alongX ? (fx > 0 ? 1 : -1) : (fz > 0 ? 1 : -1);
    const int leanSign = alongX ? (fz > 0 ? 1 : -1) : (fx > 0 ? 1 : -1);
    const auto& cells = kTerrainTables.sectorCells[s];
    std::set<std::pair<int, int>> seen;
    for (int n = 0; n < 24; ++n) {
      const int ox = cells[n][0], oz = cells[n][1];
      seen.insert({ox, oz});
      const int ahead = (alongX ? ox : oz) * mainSign;
      const int aside = (alongX ? oz : ox) * leanSign;
      EXPECT_EQ(ahead, 3 - n / 6) << "cell " << n;   // rows from far to near
      EXPECT_EQ(aside, 3 - n % 6) << "cell " << n;   // from the leaning side across
    }
    EXPECT_EQ(seen.size(), 24u);
    EXPECT_EQ(seen.count({0, 0}), 1u);
  }
}

TEST(TerrainTables, EachQuadGoesRoundItsOwnCell) {
  for (int s = 0; s < 8; ++s) {
    const auto& cells = kTerrainTables.sectorCells[s];
    const auto& grid = kTerrainTables.sectorGrid[s];
    for (int n = 0; n < 24; ++n) {
      SCOPED_TRACE(testing::Message() << "sector " << s << " cell " << n);
      const auto* q = kTerrainTables.quadCorners[n];
      std::set<std::pair<int, int>> corners;
      int prevX = 0, prevZ = 0;
      for (int m = 0; m < 4; ++m) {
        ASSERT_EQ(q[2 * m] % 2, 0);
        ASSERT_EQ(q[2 * m + 1], q[2 * m] + 1);
        const int k = q[2 * m] / 2;
        ASSERT_LT(k, 35);
        const int gx = grid[k][0], gz = grid[k][1];
        corners.insert({gx, gz});
        if (m > 0) {
          EXPECT_EQ(std::abs(gx - prevX) + std::abs(gz - prevZ), 1);   // round, not across
        }
        prevX = gx;
        prevZ = gz;
      }
      const int ox = cells[n][0], oz = cells[n][1];
      const std::set<std::pair<int, int>> expected = {{ox, oz}, {ox + 1, oz}, {ox, oz + 1}, {ox + 1, oz + 1}};
      EXPECT_EQ(corners, expected);
    }
  }
}

TEST_F(TerrainTest, StartCameraWindowAndGrid) {
  writeMap(zeroMap());
  TerrainMap map("d.dmp");
  map.buildGrid();
  EXPECT_EQ(terrain_map::mx, 5);
  EXPECT_EQ(terrain_map::mz, 9);
  EXPECT_EQ(terrain_map::c, 0);
  std::set<std::pair<int, int>> window;
  for (int n = 0; n < 24; ++n) window.insert({5 + map.cellOrder[n][0], 9 + map.cellOrder[n][1]});
  EXPECT_EQ(*window.begin(), std::make_pair(3, 6));
  EXPECT_EQ(*window.rbegin(), std::make_pair(8, 9));
  EXPECT_EQ(window.size(), 24u);
  EXPECT_EQ(5 + map.cellOrder[0][0], 8);
  EXPECT_EQ(9 + map.cellOrder[0][1], 6);
  EXPECT_EQ(5 + map.cellOrder[23][0], 3);
  EXPECT_EQ(9 + map.cellOrder[23][1], 9);
  EXPECT_EQ(map.gridWorld[0], 360);
  EXPECT_EQ(map.gridWorld[1], 240);
  EXPECT_EQ(map.gridWorld[68], 120);
  EXPECT_EQ(map.gridWorld[69], 400);
  // Every grid point is projected as Camera::project does it.
  for (int k = 0; k < 35; ++k) {
    WorldPoint p;
    p.x = map.gridWorld[2 * k];
    p.z = map.gridWorld[2 * k + 1];
    Camera::project(p);
    EXPECT_EQ(map.gridScreen[2 * k], p.screenX) << k;
    EXPECT_EQ(map.gridScreen[2 * k + 1], p.screenY) << k;
  }
}

struct FoldCase {
  float ry;
  float stored;
  int sector;
};

TEST_F(TerrainTest, YawIsFoldedIntoOneTurnAndPicksTheSector) {
  std::vector<FoldCase> cases = {
      {-0.1f, static_cast<float>(-0.1f + 2 * std::numbers::pi), 7},
      {6.3f, static_cast<float>(6.3f - 2 * std::numbers::pi), 0},
      {0.0f, 0.0f, 0},
      {kTwoPiF, static_cast<float>(kTwoPiF - 2 * std::numbers::pi), 0},
  };
  for (int s = 0; s < 8; ++s) {
    const float middle = static_cast<float>((s + 0.5) * std::numbers::pi / 4);
    cases.push_back({middle, middle, s});
    const float start = static_cast<float>(s * std::numbers::pi / 4 + 1e-6);
    cases.push_back({start, start, s});
  }
  TerrainMap map;
  for (const auto& c : cases) {
    placeCamera(220.0f, 35.0f, 380.0f, c.ry);
    map.buildGrid();
    EXPECT_FLOAT_EQ(Camera::ry, c.stored) << c.ry;
    EXPECT_EQ(terrain_map::c, c.sector) << c.ry;
    EXPECT_EQ(map.cellOrder, kTerrainTables.sectorCells[c.sector]) << c.ry;
    EXPECT_EQ(map.gridOrder, kTerrainTables.sectorGrid[c.sector]) << c.ry;
  }
}

TEST_F(TerrainTest, PrintDebugShowsTheCameraTheWindowAndTheGirl) {
  placeCamera(220.0f, 35.0f, 380.0f, -0.1f);
  TerrainMap map;
  map.buildGrid();
  girl::zze = -160.0f;
  girl::yl = 10.5f;
  map.printDebug();
  EXPECT_EQ(fixture_.out,
            "xv=220.000000 yv=35.000000 zv=380.000000 \n"
            "mx=5 mz=9  d=50 : c=7\n"
            "rx=0.000000 ry=6.183185 rz=0.000000 \n"
            "zze=-160.000000 yl=10.500000\n");
}

// ---- the picture ---------------------------------------------------------------

TEST_F(TerrainTest, OpenGroundUsesTheGroundBandAndLeavesTheSkyAlone) {
  writeMap(zeroMap());
  TerrainMap map("d.dmp");
  const auto page = render(map);
  std::size_t ground = 0;
  for (int colour = 233; colour <= 239; ++colour) ground += countColour(page, static_cast<std::uint8_t>(colour));
  EXPECT_EQ(ground + countColour(page, 15), page.size());   // nothing else is painted
  EXPECT_GT(countColour(page, 233), 0u);
  EXPECT_GT(countColour(page, 236), 0u);
  EXPECT_EQ(at(page, 160, 199), 233);   // the camera's own cell, clamped behind it and clipped
  for (int y = 0; y <= 100; ++y) EXPECT_EQ(at(page, 160, y), 15) << y;   // above the horizon
}

TEST_F(TerrainTest, EmptyCellsShowWhatWasDrawnBefore) {
  writeMap(std::vector<std::uint8_t>(1600, 9));
  TerrainMap map("d.dmp");
  EXPECT_EQ(countColour(render(map), 15), static_cast<std::size_t>(kPageBytes));
  writeMap(std::vector<std::uint8_t>(1600, 255));
  TerrainMap map2("d.dmp");
  EXPECT_EQ(countColour(render(map2), 15), static_cast<std::size_t>(kPageBytes));
}

TEST_F(TerrainTest, TilesAndBlocksTakeTheirBandsOverTheGround) {
  auto bytes = zeroMap();
  bytes[8 * 40 + 5] = 1;   // a tile one cell ahead: shade 1
  bytes[7 * 40 + 5] = 8;   // a block 80 high two cells ahead: shade 2
  writeMap(bytes);
  TerrainMap map("d.dmp");
  const auto page = render(map);
  EXPECT_EQ(at(page, 160, 150), 202);   // the tile, 20 to 60 units ahead
  EXPECT_EQ(at(page, 160, 80), 155);    // the block rises over the horizon
  EXPECT_EQ(at(page, 160, 120), 155);   // and stands on the ground behind the tile
  EXPECT_EQ(at(page, 160, 199), 233);
  EXPECT_EQ(countColour(page, 201) + countColour(page, 203) + countColour(page, 153), 0u);
}

TEST_F(TerrainTest, TallerBlocksReachHigher) {
  int previousTop = 200;
  for (std::uint8_t v = 2; v <= 8; ++v) {
    auto bytes = zeroMap();
    bytes[6 * 40 + 5] = v;   // three cells ahead: colour 153 + 3
    writeMap(bytes);
    TerrainMap map("d.dmp");
    const auto page = render(map);
    int top = 200;
    for (int y = 0; y < 200 && top == 200; ++y)
      if (at(page, 160, y) == 156) top = y;
    ASSERT_LT(top, 200) << int(v);
    EXPECT_LT(top, previousTop) << int(v);
    previousTop = top;
  }
  EXPECT_LT(previousTop, 100);   // 80 units high, 100 ahead: well over the horizon
}

TEST_F(TerrainTest, ABlockOnTheCamerasCellIsDrawnLikeAnyOther) {
  auto bytes = zeroMap();
  bytes[9 * 40 + 5] = 5;
  writeMap(bytes);
  TerrainMap map("d.dmp");
  const auto page = render(map);
  EXPECT_GT(countColour(page, 153), 10000u);
}

// The plain runs on past every edge: a camera anywhere off the map sees what
// it would see at the same place within a cell in the middle of open ground.
TEST_F(TerrainTest, OffTheMapTheGroundRunsOn) {
  writeMap(zeroMap());
  TerrainMap map("d.dmp");
  struct Case {
    float x, z, ry;
    float insideX, insideZ;
  };
  const Case cases[] = {
      {20.0f, 380.0f, static_cast<float>(3 * std::numbers::pi / 2), 420.0f, 380.0f},      // west edge, looking out
      {-20.0f, 380.0f, static_cast<float>(std::numbers::pi / 2 + 0.2), 380.0f, 380.0f},   // just off the west edge
      {220.0f, -15.0f, static_cast<float>(std::numbers::pi), 220.0f, 625.0f},             // just off the north edge
      {1590.0f, 1590.0f, 0.7f, 830.0f, 830.0f},                                           // south-east corner
      {-4980.0f, 9020.0f, 4.0f, 220.0f, 380.0f},                                          // far away
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.z);
    placeCamera(c.insideX, 35.0f, c.insideZ, c.ry);
    const auto inside = render(map);
    placeCamera(c.x, 35.0f, c.z, c.ry);
    const auto outside = render(map);
    EXPECT_EQ(outside, inside);
    EXPECT_GT(outside.size() - countColour(outside, 15), 15000u);   // a good part is ground
  }
}

TEST_F(TerrainTest, AMissingMapDrawsAsOpenGround) {
  writeMap(zeroMap());
  TerrainMap plain("d.dmp");
  const auto expected = render(plain);
  TerrainMap missing("no-such.dmp");
  EXPECT_EQ(render(missing), expected);
  TerrainMap never;   // no buffer at all
  EXPECT_EQ(render(never), expected);
}

}   // namespace

namespace {

// Far-off, huge or odd camera values: the renderer still reads only the map's
// own cells and converts every coordinate without overflow.
TEST_F(TerrainTest, ExtremeCamerasDrawWithoutHarm) {
  auto bytes = zeroMap();
  for (int i = 0; i < 1600; ++i) bytes[i] = static_cast<std::uint8_t>(i % 11);
  writeMap(bytes);
  TerrainMap map("d.dmp");
  struct Case {
    float x, y, z, ry;
    std::int16_t d;
  };
  const Case cases[] = {
      {1e9f, 35.0f, -1e9f, 1.0f, 50},      {-3e7f, 1e6f, 5e8f, 3.0f, 32767},   {820.0f, -500.0f, 30.0f, 100.0f, -32768},
      {1599.9f, 35.0f, 0.1f, -20.0f, 500}, {0.0f, 0.0f, 0.0f, 6.2831855f, 50}, {39.0f, 1.0f, 1561.0f, 5.5f, 5},
  };
  for (const auto& c : cases) {
    placeCamera(c.x, c.y, c.z, c.ry);
    Camera::d = c.d;
    render(map);
    // A yaw that one fold cannot bring into a turn gives a sector beyond
    // 0..6, which takes sector 7's tables.
    const int sector = terrain_map::c >= 0 && terrain_map::c <= 6 ? terrain_map::c : 7;
    EXPECT_EQ(map.cellOrder, kTerrainTables.sectorCells[sector]) << c.ry;
  }
}

}   // namespace
