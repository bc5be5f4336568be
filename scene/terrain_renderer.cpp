// The terrain renderer: the 6 x 4 cells in front of the camera, painted far
// to near in the order of fixed per-sector tables, so nothing is sorted and
// no depth test is made. The 7 x 5 corners of the window are projected once
// a frame and shared by the ground faces; block tops need four more each.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/pc.h"
#include "scene/girl.h"
#include "scene/terrain_map.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kQuarterPi = 0.7853981633974483;

// Colour bands: the cell's colour is the band's base plus its shade.
constexpr std::uint8_t kGroundBand = 233;
constexpr std::uint8_t kTileBand = 201;
constexpr std::uint8_t kBlockBand = 153;
constexpr int kMaxShade = 15;
constexpr int kBlockStep = 10;   // world units of height per block value

// Cell n of a window sits in row i = n / 6 (far to near) and column
// j = n % 6 (from the side the view leans toward to the other side); its
// offsets are ox = xi * i + xj * j + x0 and oz = zi * i + zj * j + z0.
struct SectorRule {
  int xi, xj, x0, zi, zj, z0;
};
constexpr SectorRule kSectorRules[8] = {
    {0, -1, 3, 1, 0, -3},   // 0: -z, leaning +x
    {-1, 0, 3, 0, 1, -3},   // 1: +x, leaning -z
    {-1, 0, 3, 0, -1, 3},   // 2: +x, leaning +z
    {0, -1, 3, -1, 0, 3},   // 3: +z, leaning +x
    {0, 1, -3, -1, 0, 3},   // 4: +z, leaning -x
    {1, 0, -3, 0, -1, 3},   // 5: -x, leaning +z
    {1, 0, -3, 0, 1, -3},   // 6: -x, leaning -z
    {0, 1, -3, 1, 0, -3},   // 7: -z, leaning -x
};

// Grid point k sits in row i = k / 7 and column j = k % 7. Where a cell
// offset counts down from 3 its grid offset counts down from 4, so that the
// points 7i + j, 7i + j + 1, 7(i + 1) + j + 1, 7(i + 1) + j are the corners
// of window cell 6i + j.
constexpr int offset(int ci, int cj, int c0, int i, int j, bool grid) {
  const bool countsDown = ci < 0 || cj < 0;
  return ci * i + cj * j + c0 + (grid && countsDown ? 1 : 0);
}

constexpr void place(int sector, int i, int j, bool grid, std::int8_t out[2]) {
  const SectorRule& r = kSectorRules[sector];
  out[0] = static_cast<std::int8_t>(offset(r.xi, r.xj, r.x0, i, j, grid));
  out[1] = static_cast<std::int8_t>(offset(r.zi, r.zj, r.z0, i, j, grid));
}

constexpr TerrainTables makeTables() {
  TerrainTables t{};
  for (int s = 0; s < 8; ++s) {
    for (int n = 0; n < TerrainMap::kWindowCells; ++n) place(s, n / 6, n % 6, false, t.sectorCells[s][n]);
    for (int k = 0; k < TerrainMap::kGridPoints; ++k) place(s, k / 7, k % 7, true, t.sectorGrid[s][k]);
  }
  for (int n = 0; n < TerrainMap::kWindowCells; ++n) {
    const int i = n / 6, j = n % 6;
    const int corners[4] = {7 * i + j, 7 * i + j + 1, 7 * (i + 1) + j + 1, 7 * (i + 1) + j};
    for (int m = 0; m < 4; ++m) {
      t.quadCorners[n][2 * m] = static_cast<std::int8_t>(2 * corners[m]);
      t.quadCorners[n][2 * m + 1] = static_cast<std::int8_t>(2 * corners[m] + 1);
    }
  }
  return t;
}

// The cell a world coordinate lies in. Floor rather than truncation, so that
// west and north of the map (negative coordinates) the window still holds
// the camera's own cell; on the map the two agree. Kept to 16 bits.
std::int16_t cellIndex(float world) {
  return Camera::truncate16(std::floor(static_cast<double>(world) / TerrainMap::kCellSize));
}

}   // namespace

constexpr TerrainTables kTerrainTables = makeTables();

void TerrainMap::buildGrid() {
  // 1. The camera's cell.
  terrain_map::mz = cellIndex(Camera::zv);
  terrain_map::mx = cellIndex(Camera::xv);

  // 2. ry into [0, 2 pi), once, written back; sine and cosine stay valid.
  if (Camera::ry < 0.0f) Camera::ry = static_cast<float>(Camera::ry + kTwoPi);
  else if (Camera::ry >= kTwoPi) Camera::ry = static_cast<float>(Camera::ry - kTwoPi);

  // 3. The view sector; anything outside 0..6 takes sector 7's tables.
  terrain_map::c = Camera::truncate16(Camera::ry / kQuarterPi);
  const int sector = (terrain_map::c >= 0 && terrain_map::c <= 6) ? terrain_map::c : 7;
  cellOrder = kTerrainTables.sectorCells[sector];
  gridOrder = kTerrainTables.sectorGrid[sector];

  // 4. Project the grid on the ground plane.
  point.y = 0.0f;
  for (int k = 0; k < kGridPoints; ++k) {
    // World positions in 16-bit integers (they wrap only some 800 cells out).
    const auto x = static_cast<std::int16_t>((terrain_map::mx + gridOrder[k][0]) * kCellSize);
    const auto z = static_cast<std::int16_t>((terrain_map::mz + gridOrder[k][1]) * kCellSize);
    gridWorld[2 * k] = x;
    gridWorld[2 * k + 1] = z;
    point.x = x;
    point.z = z;
    Camera::project(point);
    gridScreen[2 * k] = point.screenX;
    gridScreen[2 * k + 1] = point.screenY;
  }
}

void TerrainMap::draw() {
  buildGrid();
  const std::int16_t* g = gridScreen;

  // Ground pass: all open ground first, so tiles and blocks lie on top.
  for (int n = 0; n < kWindowCells; ++n) {
    const int ox = cellOrder[n][0], oz = cellOrder[n][1];
    if (cell(terrain_map::mx + ox, terrain_map::mz + oz) != 0) continue;
    const std::int8_t* q = quadCorners[n];
    pen.colour = static_cast<std::uint8_t>(kGroundBand + std::min(std::abs(ox) + std::abs(oz), kMaxShade));
    pen.fillQuad(g[q[0]], g[q[1]], g[q[2]], g[q[3]], g[q[4]], g[q[5]], g[q[6]], g[q[7]]);
  }

  // Raised pass: tiles and blocks, far to near in the sector's order.
  for (int n = 0; n < kWindowCells; ++n) {
    const int ox = cellOrder[n][0], oz = cellOrder[n][1];
    const std::uint8_t v = cell(terrain_map::mx + ox, terrain_map::mz + oz);
    const int shade = std::min(std::abs(ox) + std::abs(oz), kMaxShade);
    const std::int8_t* q = quadCorners[n];
    if (v == 1) {
      pen.colour = static_cast<std::uint8_t>(kTileBand + shade);
      pen.fillQuad(g[q[0]], g[q[1]], g[q[2]], g[q[3]], g[q[4]], g[q[5]], g[q[6]], g[q[7]]);
    } else if (v >= 2 && v <= 8) {
      pen.colour = static_cast<std::uint8_t>(kBlockBand + shade);
      // The top corners t0..t3 above the ground corners b0..b3.
      std::int16_t t[8];
      point.y = static_cast<float>(kBlockStep * v);
      for (int m = 0; m < 4; ++m) {
        point.x = gridWorld[q[2 * m]];
        point.z = gridWorld[q[2 * m + 1]];
        Camera::project(point);
        t[2 * m] = point.screenX;
        t[2 * m + 1] = point.screenY;
      }
      const std::int16_t b[8] = {g[q[0]], g[q[1]], g[q[2]], g[q[3]], g[q[4]], g[q[5]], g[q[6]], g[q[7]]};
      pen.fillQuad(t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7]);
      for (int m = 0; m < 4; ++m) {
        const int a = 2 * m, e = 2 * ((m + 1) % 4);
        pen.fillQuad(t[a], t[a + 1], t[e], t[e + 1], b[e], b[e + 1], b[a], b[a + 1]);
      }
    }
  }
}

void TerrainMap::printDebug() const {
  // The text console has no cursor to place; the lines go out from the top.
  pc::printf("xv=%f yv=%f zv=%f \n", Camera::xv, Camera::yv, Camera::zv);
  pc::printf("mx=%d mz=%d  d=%d : c=%d\n", terrain_map::mx, terrain_map::mz, Camera::d, terrain_map::c);
  pc::printf("rx=%f ry=%f rz=%f \n", Camera::rx, Camera::ry, Camera::rz);
  pc::printf("zze=%f yl=%f\n", girl::zze, girl::yl);
}
