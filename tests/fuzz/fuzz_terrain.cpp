// The terrain map ("d.dmp"): whatever the file holds is loaded as the
// program loads it and drawn by the renderer, one frame from the start
// view and frames from camera places the input picks (on the map, at its
// edges and corners, off it, far away, in every view sector, pitched, with
// odd lens distances), into a work page of exactly 64,000 bytes. Cells the
// file does not fill are open ground.
#include <cstdint>

#include "fuzz_support.h"
#include "gfx/screen.h"
#include "scene/camera.h"
#include "scene/terrain_map.h"

namespace {

struct View {
  float x, y, z, rx, ry;
  std::int16_t d;
};
constexpr View kViews[] = {
    {220, 35, 380, 0, 0, 50},          {20, 35, 20, 0, 0.8f, 50},
    {1590, 35, 1590, 0, 2.4f, 50},     {0, 35, 1600, 0.3f, 3.9f, 50},
    {1600, 35, 0, -0.3f, 5.5f, 50},    {-200, 35, 800, 0, 1.6f, 50},
    {800, 35, -120, 0, 4.7f, 50},      {1700, 90, 1700, 1.2f, 3.1f, 50},
    {800, -40, 800, 0, 6.1f, 50},      {800, 35, 800, 0, -0.4f, 50},
    {800, 35, 800, 0, 7.0f, 50},       {400, 35, 400, 0, 0.2f, 0},
    {400, 35, 400, 0, 0.2f, -50},      {400, 35, 400, 0, 0.2f, 32760},
    {1e6f, 35, -1e6f, 0, 1.0f, 50},    {-3e7f, 1e5f, 3e7f, 2.0f, 2.0f, 50},
    {815, 0.5f, 815, -1.5f, 0.7f, 50},
};
constexpr std::size_t kViewCount = sizeof kViews / sizeof kViews[0];

void frameFrom(TerrainMap& terrain, const View& v) {
  Camera::xv = v.x;
  Camera::yv = v.y;
  Camera::zv = v.z;
  Camera::rx = v.rx;
  Camera::ry = v.ry;
  Camera::d = v.d;
  Camera::refreshAll();
  Screen::fillWorkPage(15);
  terrain.draw();
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::writeFile("d.dmp", data, size);
  fuzz::Session session;
  {
    Screen screen;   // a work page of its own, exactly one page long
    TerrainMap terrain("d.dmp");
    FUZZ_CHECK(terrain.cells != nullptr);
    for (int z = 0; z < TerrainMap::kMapSide; ++z)
      for (int x = 0; x < TerrainMap::kMapSide; ++x) {
        const std::size_t at = static_cast<std::size_t>(z * TerrainMap::kMapSide + x);
        FUZZ_CHECK(terrain.cell(x, z) == (at < size ? data[at] : 0));
      }

    frameFrom(terrain, kViews[0]);
    std::size_t pick = size;
    for (std::size_t i = 0; i < size; i += 97) pick = pick * 131 + data[i];
    frameFrom(terrain, kViews[pick % kViewCount]);
    frameFrom(terrain, kViews[pick / kViewCount % kViewCount]);
  }
  session.expectNoLeak();
  return 0;
}
