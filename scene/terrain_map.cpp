#include "scene/terrain_map.h"

#include <cstring>
#include <new>

#include "platform/file.h"

std::int16_t terrain_map::mx = 0;
std::int16_t terrain_map::mz = 0;
std::int16_t terrain_map::c = 0;

void terrain_map::resetState() {
  mx = 0;
  mz = 0;
  c = 0;
}

TerrainMap::TerrainMap(const char* fileName) : quadCorners(kTerrainTables.quadCorners) {
  if (fileName != nullptr) load(fileName);
}

TerrainMap* TerrainMap::create(const char* fileName) {
  void* block = pc::farMalloc(sizeof(TerrainMap));
  if (block == nullptr) return nullptr;
  return new (block) TerrainMap(fileName);
}

void TerrainMap::destroy(TerrainMap* map, unsigned flags) {
  if (map == nullptr) return;
  map->~TerrainMap();
  if ((flags & 1u) != 0) pc::farFree(map);
}

std::int16_t TerrainMap::load(const char* fileName) {
  cells = pc::farAllocate<std::uint8_t>(kCellCount);
  if (!cells) return 0;
  // Cells the file does not fill (it is missing or short) stay open ground,
  // so a damaged map still shows a plain rather than holes onto the sky.
  std::memset(cells.get(), 0, kCellCount);
  pc::FileStream file(fileName, "rb");
  if (!file) return 0;
  const std::size_t got = file.read(cells.get(), kCellCount);
  return got == static_cast<std::size_t>(kCellCount) ? 1 : 0;
}

std::int16_t TerrainMap::save(const char* fileName) const {
  if (!cells) return 0;
  pc::FileStream file(fileName, "wb");
  if (!file) return 0;
  const std::size_t put = file.write(cells.get(), kCellCount);
  file.close();
  return put == static_cast<std::size_t>(kCellCount) ? 1 : 0;
}

std::uint8_t TerrainMap::cell(int x, int z) const {
  if (!cells || x < 0 || x >= kMapSide || z < 0 || z >= kMapSide) return 0;
  return cells.get()[z * kMapSide + x];
}
