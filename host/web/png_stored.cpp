// PNG files for the web page, where there is no libpng: the same indexed
// pictures of the VGA page as the other hosts write, with the image data in
// stored (uncompressed) deflate blocks. A 320 x 200 page is about 64 KB.
#include <cstdio>
#include <string>
#include <vector>

#include "formats/png_io.h"

namespace host {

namespace {

// The table is built on the first call and kept. Complementing on the way in and out lets a
// returned value be passed back as crc to continue the sum.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0) {
  static const auto table = [] {
    std::vector<std::uint32_t> t(256);
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// The length field counts the body alone, while the CRC also takes in the four type letters; hence
// start lies just after the length.
void chunk(std::vector<std::uint8_t>& out, const char type[4], const std::vector<std::uint8_t>& body) {
  put32(out, static_cast<std::uint32_t>(body.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), body.begin(), body.end());
  put32(out, crc32(out.data() + start, out.size() - start));
}

// A zlib stream of stored blocks.
std::vector<std::uint8_t> storedZlib(const std::vector<std::uint8_t>& raw) {
  std::vector<std::uint8_t> z{0x78, 0x01};
  std::size_t pos = 0;
  // Runs at least once, so empty input still gets its final block.
  do {
    // A stored block's length has 16 bits: 100000 bytes split into 65535 and 34465, while a page's
    // 64200 fit in one.
    const std::size_t n = std::min<std::size_t>(65535, raw.size() - pos);
    // The last-block bit, two zero bits for the stored type and padding up to the byte make up
    // this whole byte, so no bit packing is needed.
    z.push_back(pos + n == raw.size() ? 1 : 0);
    // Length and then its complement, low byte first: 64200 (0xFAC8) is written as C8 FA 37 05.
    z.push_back(static_cast<std::uint8_t>(n));
    z.push_back(static_cast<std::uint8_t>(n >> 8));
    z.push_back(static_cast<std::uint8_t>(~n));
    z.push_back(static_cast<std::uint8_t>(~n >> 8));
    z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(pos),
             raw.begin() + static_cast<std::ptrdiff_t>(pos + n));
    pos += n;
  } while (pos < raw.size());
  // Adler-32 of raw itself, without the block headers; unlike the lengths above it is stored
  // highest byte first.
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  put32(z, (b << 16) | a);
  return z;
}

}   // namespace

// Copies the 64000 page bytes as palette indices and passes each of the 768 DAC components through
// dacTo8.
IndexedImage pageImage(const std::uint8_t* page, const std::uint8_t* dac768) {
  IndexedImage image;
  image.width = 320;
  image.height = 200;
  image.pixels.assign(page, page + 64000);
  image.palette.resize(256);
  for (int n = 0; n < 256; ++n)
    for (int c = 0; c < 3; ++c) image.palette[n][c] = dacTo8(dac768[n * 3 + c]);
  return image;
}

std::string writeIndexedPng(const std::string& path, const IndexedImage& image, const PngWriteOptions& options) {
  // The pixel count must match exactly, as the row loop below steps through pixels by width
  // without further checks.
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) ||
      image.palette.empty() || image.palette.size() > 256)
    return "bad image for " + path;
  std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> ihdr;
  put32(ihdr, static_cast<std::uint32_t>(image.width));
  put32(ihdr, static_cast<std::uint32_t>(image.height));
  ihdr.insert(ihdr.end(), {8, 3, 0, 0, 0});   // 8-bit palette indices
  chunk(png, "IHDR", ihdr);
  std::vector<std::uint8_t> plte;
  // Three bytes per colour; a palette may have fewer than 256 entries, and pixel values aren't
  // checked against its size.
  for (const auto& rgb : image.palette) plte.insert(plte.end(), rgb.begin(), rgb.end());
  chunk(png, "PLTE", plte);
  if (options.physX != 0 && options.physY != 0) {
    std::vector<std::uint8_t> phys;
    put32(phys, options.physX);
    put32(phys, options.physY);
    phys.push_back(0);   // an aspect ratio, no unit
    chunk(png, "pHYs", phys);
  }
  std::vector<std::uint8_t> raw;
  raw.reserve(image.pixels.size() + static_cast<std::size_t>(image.height));
  for (int y = 0; y < image.height; ++y) {
    // Each row starts with its own filter byte, so rows lie width + 1 bytes apart in raw.
    raw.push_back(0);   // no filter
    const auto row = image.pixels.begin() + static_cast<std::ptrdiff_t>(y) * image.width;
    raw.insert(raw.end(), row, row + image.width);
  }
  chunk(png, "IDAT", storedZlib(raw));
  chunk(png, "IEND", {});
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return "cannot write " + path;
  const bool written = std::fwrite(png.data(), 1, png.size(), f) == png.size();
  // Output is buffered, so a failed write may first appear at fclose; either failure gives the
  // message.
  if (std::fclose(f) != 0 || !written) return "cannot write " + path;
  return {};
}

}   // namespace host
