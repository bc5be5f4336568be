// The terrain: a square of 40 x 40 cells, 40 world units on a side, read
// from a map file, and its renderer, which every frame paints the 6 x 4
// cells in front of the camera from far to near as flat-shaded quads.
//
// Map file: exactly 1,600 bytes, no header. Byte z * 40 + x is cell (x, z),
// which covers world x 40x..40x + 40 and z 40z..40z + 40 on the ground:
//   0        open ground          ground face, colours 233 + shade
//   1        flat tile            ground face, colours 201 + shade
//   2 to 8   block of 10 x value  top and four walls, colours 153 + shade
//   9..255   empty                nothing; what lies behind shows through
// with shade = min(|ox| + |oz|, 15) for a cell (ox, oz) cells from the
// camera's cell.
#pragma once

#include <cstdint>

#include "gfx/pen.h"
#include "platform/far_ptr.h"
#include "scene/camera.h"

class TerrainMap {
 public:
  static constexpr int kMapSide = 40;       // cells along x and along z
  static constexpr int kCellCount = 1600;   // bytes of a map file
  static constexpr int kCellSize = 40;      // world units per cell side
  static constexpr int kGridPoints = 35;    // the 7 x 5 corners of the window
  static constexpr int kWindowCells = 24;   // the 6 x 4 cells of the window

  // An empty map (no cells; it draws as open ground), then, with a file
  // name, the cells from that file (the result is not looked at).
  explicit TerrainMap(const char* fileName = nullptr);
  ~TerrainMap() = default;   // the cell buffer goes with the map
  TerrainMap(const TerrainMap&) = delete;
  TerrainMap& operator=(const TerrainMap&) = delete;

  // A map in a far-heap block of its own; nullptr when the heap is short.
  static TerrainMap* create(const char* fileName);
  // Releases the map's cells and, when bit 0 of flags is set, the map's own
  // block (one that create handed out).
  static void destroy(TerrainMap* map, unsigned flags);

  // ---- the map file; 1 on success, 0 on failure
  // Allocates the cell buffer and reads the file into it. A missing or short
  // file leaves the cells it did not fill as open ground.
  std::int16_t load(const char* fileName);
  // Writes the 1,600 cells; 0 for a map without cells.
  std::int16_t save(const char* fileName) const;
  // The value of cell (x, z). Cells outside the 40 x 40 map, and every cell
  // of a map without a buffer, are open ground: the plain runs on past the
  // edges instead of opening onto the background.
  std::uint8_t cell(int x, int z) const;

  // ---- the renderer
  // Paints the terrain for the current camera into the work page.
  void draw();
  // Finds the camera's cell (mx, mz) and view sector c, brings ry into
  // [0, 2 pi) (written back to the camera), selects the sector tables and
  // projects the 35 grid points.
  void buildGrid();
  // Four lines of camera and map values on the text console.
  void printDebug() const;

  // ---- fields
  WorldPoint point;                 // scratch point of every projection
  Pen pen;                          // its colour is set per face
  pc::FarPtr<std::uint8_t> cells;   // 1,600 cell values; null until loaded
  // Element 2k is the x (world) or column (screen) of grid point k, element
  // 2k + 1 its z or row: the quad corner table indexes these directly.
  std::int16_t gridWorld[2 * kGridPoints] = {};
  std::int16_t gridScreen[2 * kGridPoints] = {};
  const std::int8_t (*cellOrder)[2] = nullptr;     // 24 cell offsets (ox, oz), far to near
  const std::int8_t (*gridOrder)[2] = nullptr;     // 35 grid-point offsets (ox, oz)
  const std::int8_t (*quadCorners)[8] = nullptr;   // 24 groups of grid-array indices
};

namespace terrain_map {
// The frame values, rewritten by every TerrainMap::buildGrid.
extern std::int16_t mx;   // column of the camera's cell
extern std::int16_t mz;   // row of the camera's cell
extern std::int16_t c;    // view sector 0..7, ry / (pi / 4)
// Back to the state of a freshly started program.
void resetState();
}   // namespace terrain_map

// The constant tables of the renderer. Sector s lists its window cells in
// painting order and its grid points, each as (ox, oz) offsets from the
// camera's cell. Cell n of the window (row n / 6, column n % 6) is the quad
// of grid points 7i + j, 7i + j + 1, 7(i + 1) + j + 1, 7(i + 1) + j; the
// quad corner table holds, per cell, the grid-array indices of those four
// points (x or column, then z or row), the same for every sector.
struct TerrainTables {
  std::int8_t sectorCells[8][TerrainMap::kWindowCells][2];
  std::int8_t sectorGrid[8][TerrainMap::kGridPoints][2];
  std::int8_t quadCorners[TerrainMap::kWindowCells][8];
};
extern const TerrainTables kTerrainTables;
