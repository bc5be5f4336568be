// The desktop icon: the girl standing at the panorama's horizon, drawn from
// the same sources as the data files, at the sizes a desktop asks for, laid
// out as an icon theme (hicolor/NxN/apps/walk13.png).
#include <algorithm>

#include "data_tool.h"
#include "formats/png_io.h"
#include "sprite/sprite.h"

namespace walk13data {

namespace {

constexpr int kBase = 32;   // the icon as drawn; every size is enlarged from it

// The icon at 32 x 32: a square of the panorama around its horizon (row
// 160) with the girl shrunk to 32 rows the way the program shrinks her with
// distance, standing on the bottom row.
Image drawIcon(const Image& panorama, const Image& girl) {
  Image icon = Image::blank(kBase, kBase);
  const int left = (panorama.width - kBase) / 2, top = 160 - kBase * 3 / 4;
  for (int y = 0; y < kBase; ++y)
    for (int x = 0; x < kBase; ++x) icon.at(x, y) = panorama.at(left + x, std::min(top + y, panorama.height - 1));
  const int w = girl.width * kBase / girl.height, h = kBase;
  std::vector<std::uint8_t> columns(static_cast<std::size_t>(girl.width)), rows(static_cast<std::size_t>(girl.height));
  spreadSteps(static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(girl.width), columns.data());
  spreadSteps(static_cast<std::uint16_t>(h), static_cast<std::uint16_t>(girl.height), rows.data());
  int y = 0;
  for (int sy = 0; sy < girl.height; ++sy)
    for (int ry = 0; ry < rows[static_cast<std::size_t>(sy)]; ++ry, ++y) {
      int x = (kBase - w) / 2;
      for (int sx = 0; sx < girl.width; ++sx)
        for (int rx = 0; rx < columns[static_cast<std::size_t>(sx)]; ++rx, ++x)
          if (girl.at(sx, sy) != 0 && x < kBase && y < kBase) icon.at(x, y) = girl.at(sx, sy);
    }
  return icon;
}

// Nearest-neighbour enlargement, so the icon stays pixel art: output pixel
// (x, y) is source pixel (x * 32 / size, y * 32 / size).
Image enlargedTo(const Image& image, int size) {
  Image out = Image::blank(size, size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) out.at(x, y) = image.at(x * image.width / size, y * image.height / size);
  return out;
}

}   // namespace

void generateIcons(const fs::path& assets, const fs::path& out) {
  const PaletteBytes palette = makePalette(readSource(assets / "palette" / "palette.txt"));
  const Image panorama = makePanorama(readSource(assets / "panorama" / "panorama.txt"));
  const Image girl = parsePixelArt(readSource(assets / "girl" / "girl.txt"));
  const Image icon = drawIcon(panorama, girl);
  for (int size : {32, 48, 64, 128, 192, 512}) {
    const std::string side = std::to_string(size);
    const fs::path dir = out / "hicolor" / (side + "x" + side) / "apps";
    std::error_code error;
    fs::create_directories(dir, error);
    if (!fs::is_directory(dir, error)) throw WriteError("cannot make the folder " + dir.string());
    const Image picture = enlargedTo(icon, size);
    writeAtomically(dir / "walk13.png", [&](const fs::path& temp) { writePreviewPng(temp, picture, palette); });
  }
}

}   // namespace walk13data
