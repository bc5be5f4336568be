// The five data files of the scene, each from its source in assets/, and
// (on request) pictures of them to look at.
#include <algorithm>

#include "data_tool.h"
#include "formats/png_io.h"
#include "sprite/sprite.h"

namespace walk13data {

namespace {

// The girl is scaled by depth like this in the program: the drawn size is
// s x width / 100 by s x height / 100, the source rows and columns spread
// over it as the scaled blits spread them.
Image scaled(const Image& image, int percent) {
  const int w = percent * image.width / 100, h = percent * image.height / 100;
  if (w <= 0 || h <= 0) return Image::blank(1, 1);
  std::vector<std::uint8_t> columns(static_cast<std::size_t>(image.width)),
      rows(static_cast<std::size_t>(image.height));
  spreadSteps(static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(image.width), columns.data());
  spreadSteps(static_cast<std::uint16_t>(h), static_cast<std::uint16_t>(image.height), rows.data());
  Image out = Image::blank(w, h);
  int y = 0;
  for (int sy = 0; sy < image.height; ++sy)
    for (int ry = 0; ry < rows[static_cast<std::size_t>(sy)]; ++ry, ++y) {
      int x = 0;
      for (int sx = 0; sx < image.width; ++sx)
        for (int rx = 0; rx < columns[static_cast<std::size_t>(sx)]; ++rx, ++x) out.at(x, y) = image.at(sx, sy);
    }
  return out;
}

Image enlarged(const Image& image, int factor) {
  Image out = Image::blank(image.width * factor, image.height * factor);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) out.at(x, y) = image.at(x / factor, y / factor);
  return out;
}

// Pastes `image` into `sheet` at (x, y), leaving the sheet where the image
// has colour 0.
void paste(Image& sheet, const Image& image, int x, int y) {
  for (int j = 0; j < image.height; ++j)
    for (int i = 0; i < image.width; ++i)
      if (image.at(i, j) != 0 && x + i < sheet.width && y + j < sheet.height) sheet.at(x + i, y + j) = image.at(i, j);
}

void writePreviews(const fs::path& dir, const PaletteBytes& palette, const MapCells& map, const Image& panorama,
                   const Image& girl, const Animation& fire) {
  fs::create_directories(dir);
  // The palette, one ramp a row.
  Image swatches = Image::blank(16 * 24, 16 * 24);
  for (int y = 0; y < swatches.height; ++y)
    for (int x = 0; x < swatches.width; ++x) swatches.at(x, y) = static_cast<std::uint8_t>((y / 24) * 16 + x / 24);
  writePreviewPng(dir / "palette.png", swatches, palette);

  // The map from above, 8 pixels a cell, in the nearest colour of each band.
  Image top = Image::blank(40 * 8, 40 * 8, 0);
  for (int z = 0; z < 40; ++z)
    for (int x = 0; x < 40; ++x) {
      const int v = map[static_cast<std::size_t>(z * 40 + x)];
      std::uint8_t c = v == 0 ? 233 : v == 1 ? 201 : v <= 8 ? static_cast<std::uint8_t>(144 + v) : 0;
      for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i) top.at(x * 8 + i, z * 8 + j) = (i == 0 || j == 0) && v <= 8 ? 20 : c;
    }
  for (int j = 2; j < 6; ++j)
    for (int i = 2; i < 6; ++i) {
      top.at(5 * 8 + i, 9 * 8 + j) = 216;   // the camera's start cell
      top.at(5 * 8 + i, 5 * 8 + j) = 105;   // the girl's
    }
  writePreviewPng(dir / "map.png", top, palette);

  writePreviewPng(dir / "back2.png", enlarged(panorama, 2), palette);

  // The girl at 8 times, at her natural size and at 31 per cent (160 units
  // away), on the ground colour.
  Image sheet = Image::blank(girl.width * 8 + girl.width + 40, girl.height * 8, 236);
  paste(sheet, enlarged(girl, 8), 0, 0);
  paste(sheet, girl, girl.width * 8 + 10, sheet.height - girl.height);
  const Image small = scaled(girl, 31);
  paste(sheet, small, girl.width * 9 + 20, sheet.height - small.height);
  writePreviewPng(dir / "girl.png", sheet, palette, true);

  // Every frame of the fire at twice its size, and at 62 per cent (as it
  // first stands, 80 units away), on the ground colour, standing on their
  // bottom rows (frames differ in height).
  if (!fire.empty()) {
    int tallest = 0;
    for (const Image& f : fire) tallest = std::max(tallest, f.height);
    const int fw = fire[0].width * 2, fh = tallest * 2;
    const int perRow = 12;
    const int rowsOfFrames = static_cast<int>((fire.size() + perRow - 1) / perRow);
    Image frames = Image::blank(perRow * (fw + 4), rowsOfFrames * (fh + 4) + tallest, 236);
    for (std::size_t n = 0; n < fire.size(); ++n)
      paste(frames, enlarged(fire[n], 2), static_cast<int>(n % perRow) * (fw + 4),
            static_cast<int>(n / perRow) * (fh + 4) + fh - 2 * fire[n].height);
    for (std::size_t n = 0; n < fire.size() && n < 12; ++n) {
      const Image s = scaled(fire[n * fire.size() / 12], 62);
      paste(frames, s, static_cast<int>(n) * (s.width + 4), rowsOfFrames * (fh + 4) + tallest - s.height);
    }
    writePreviewPng(dir / "fire.png", frames, palette, true);
  }
}

}   // namespace

void writePreviewPng(const fs::path& path, const Image& image, const PaletteBytes& palette, bool keyTransparent) {
  host::IndexedImage png;
  png.width = image.width;
  png.height = image.height;
  png.pixels = image.pixels;
  png.palette.resize(256);
  for (int n = 0; n < 256; ++n)
    for (int c = 0; c < 3; ++c)
      png.palette[static_cast<std::size_t>(n)][static_cast<std::size_t>(c)] =
          host::dacTo8(palette[static_cast<std::size_t>(3 * n + c)]);
  writeAtomically(path, [&](const fs::path& temp) {
    host::PngWriteOptions options;
    if (keyTransparent) options.transparentIndex = 0;
    const std::string error = host::writeIndexedPng(temp.string(), png, options);
    if (!error.empty()) throw WriteError(error);
  });
}

void generateSceneFiles(const fs::path& assets, const fs::path& out, const fs::path& preview) {
  // Everything is made in memory first, so a mistake in any source leaves
  // the output folder as it was.
  const PaletteBytes palette = makePalette(readSource(assets / "palette" / "palette.txt"));
  const MapCells map = parseMapText(readSource(assets / "map" / "world.txt"));
  const Image panorama = makePanorama(readSource(assets / "panorama" / "panorama.txt"));
  const Image girl = parsePixelArt(readSource(assets / "girl" / "girl.txt"));
  const Animation fire = makeFire(readSource(assets / "fire" / "fire.txt"));

  savePalette(out / "d.pal", palette);
  saveMap(out / "d.dmp", map);
  saveSprite(out / "back2.spr", panorama);
  saveSprite(out / "dgirl.spr", girl);
  saveAnimation(out / "fire0001.act", fire);
  if (!preview.empty()) writePreviews(preview, palette, map, panorama, girl, fire);
}

}   // namespace walk13data
