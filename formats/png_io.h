// PNG files through libpng: the indexed-colour pictures of the VGA page
// (captures, screenshots, sprite sheets) and reading pictures back.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

// An 8-bit value from a six-bit DAC value, the way a VGA's DAC spreads its
// range: (v << 2) | (v >> 4).
inline std::uint8_t dacTo8(std::uint8_t v) {
  v &= 0x3F;
  return static_cast<std::uint8_t>((v << 2) | (v >> 4));
}

struct IndexedImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;                   // width * height palette indices
  std::vector<std::array<std::uint8_t, 3>> palette;   // 8-bit RGB entries
};

struct PngWriteOptions {
  // Pixel aspect recorded in the pHYs chunk (pixels per unit in x and y);
  // 0 writes no pHYs.
  std::uint32_t physX = 0;
  std::uint32_t physY = 0;
  // A palette index written fully transparent (a tRNS chunk), as the key
  // colour of a sprite is; -1 writes none.
  int transparentIndex = -1;
};

// The shape of a mode-13h pixel, 1.2 times taller than wide: 6 pixels per
// unit across, 5 down. Every picture of the page the program writes (captures
// and screenshots) records it, so image viewers show the screen's shape.
inline constexpr PngWriteOptions kPagePixelShape{6, 5};

// Writes an 8-bit indexed PNG. Returns an empty string on success, else
// "PATH: reason" (the system's reason when the file could not be written).
std::string writeIndexedPng(const std::string& path, const IndexedImage& image, const PngWriteOptions& options = {});

// The visible page of mode 13h with the DAC's palette.
IndexedImage pageImage(const std::uint8_t* page, const std::uint8_t* dac768);

// Reads any PNG. Indexed files keep their indices and palette; others come
// back as RGBA in `rgba` with `indexed` false.
struct LoadedPng {
  int width = 0;
  int height = 0;
  bool indexed = false;
  std::vector<std::uint8_t> indices;
  std::vector<std::array<std::uint8_t, 3>> palette;
  std::vector<std::uint8_t> alpha;   // indexed: one per palette entry (its tRNS value, else 255)
  std::vector<std::uint8_t> rgba;    // width * height * 4
};
std::string readPng(const std::string& path, LoadedPng& out);

}   // namespace host
