// PNG files for the web page, where there is no libpng: the same indexed
// pictures of the VGA page as the other hosts write, the image data
// compressed by a small deflate of its own (repeats and the fixed Huffman
// code), which brings a page to a few KB as libpng's does.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "formats/png_io.h"

namespace host {

namespace {

// Table-driven CRC-32, a byte at a time. The complement on entry undoes the one on return, so
// passing an earlier result as crc carries on from it over further data.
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

// Highest byte first, as PNG fields and the zlib checksum need it; the bit writer below packs the
// other way.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void chunk(std::vector<std::uint8_t>& out, const char type[4], const std::vector<std::uint8_t>& body) {
  put32(out, static_cast<std::uint32_t>(body.size()));
  // Taken after the length is written: the CRC covers the type and the body but not the length.
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), body.begin(), body.end());
  put32(out, crc32(out.data() + start, out.size() - start));
}

// Bits into bytes, the lowest bit first, as deflate packs them.
class BitWriter {
 public:
  explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}
  // value must have no bits set above count, or they would spill into what follows. Up to 7 bits
  // wait in acc_ between calls, so a count of up to 25 fits its 32 bits.
  void bits(std::uint32_t value, int count) {
    acc_ |= value << used_;
    used_ += count;
    while (used_ >= 8) {
      out_.push_back(static_cast<std::uint8_t>(acc_));
      acc_ >>= 8;
      used_ -= 8;
    }
  }
  // a Huffman code goes in from its highest bit
  void code(std::uint32_t value, int count) {
    // Reversed because bits() sends the lowest bit first: the 5-bit code 00110 (6) goes in as
    // 01100 (12).
    std::uint32_t reversed = 0;
    for (int i = 0; i < count; ++i) reversed |= ((value >> i) & 1u) << (count - 1 - i);
    bits(reversed, count);
  }
  void flush() {
    // Fills the last byte with zero bits, since the checksum after the block must start on a byte.
    if (used_ > 0) bits(0, 8 - used_);
  }

 private:
  std::vector<std::uint8_t>& out_;
  std::uint32_t acc_ = 0;
  int used_ = 0;
};

// A literal or length symbol (0-285) in the fixed Huffman code.
void fixedSymbol(BitWriter& w, int symbol) {
  // Four ranges with codes of 8, 9, 7 and 8 bits: literal 65 is 0x71 in 8 bits, and symbol 256,
  // the end of the block, is seven zero bits.
  if (symbol < 144) w.code(0x30u + static_cast<std::uint32_t>(symbol), 8);
  else if (symbol < 256) w.code(0x190u + static_cast<std::uint32_t>(symbol - 144), 9);
  else if (symbol < 280) w.code(static_cast<std::uint32_t>(symbol - 256), 7);
  else w.code(0xC0u + static_cast<std::uint32_t>(symbol - 280), 8);
}

// Entry i belongs to symbol 257 + i: the shortest length it stands for, with the count of extra
// bits that add to it in the next table. Length 258 has a symbol to itself.
constexpr int kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr int kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// The same for distances, symbols 0 to 29; the last reaches 24577 + 8191 = 32768, the whole
// window.
constexpr int kDistanceBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                   33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                   1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr int kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Needs a length of 3 to 258 and a distance of 1 to 32768; below that the searches would run off
// the front of the tables. Length 20 at distance 321 takes symbol 269 (base 19) with 1 in two
// extra bits, then distance symbol 16 (base 257) with 64 in seven.
void match(BitWriter& w, int length, int distance) {
  int l = 28;
  while (kLengthBase[l] > length) --l;
  fixedSymbol(w, 257 + l);
  w.bits(static_cast<std::uint32_t>(length - kLengthBase[l]), kLengthExtra[l]);
  int d = 29;
  while (kDistanceBase[d] > distance) --d;
  w.code(static_cast<std::uint32_t>(d), 5);
  w.bits(static_cast<std::uint32_t>(distance - kDistanceBase[d]), kDistanceExtra[d]);
}

// A zlib stream of one deflate block in the fixed Huffman code, its
// repeats found through hash chains of three bytes (the page's flat areas
// and repeated rows shrink to a few bytes each).
std::vector<std::uint8_t> deflateZlib(const std::vector<std::uint8_t>& raw) {
  // The zlib header: deflate with a 32 KB window, the second byte making the pair a multiple of
  // 31.
  std::vector<std::uint8_t> z{0x78, 0x01};
  BitWriter w(z);
  w.bits(1, 1);   // the last block
  w.bits(1, 2);   // fixed Huffman codes
  constexpr int kWindow = 32768, kMaxLength = 258, kChain = 128;
  constexpr std::size_t kHashSize = 1u << 15;
  // head has the newest position for each hash, previous the one before it with the same hash; -1
  // ends a chain.
  std::vector<int> head(kHashSize, -1), previous(raw.size(), -1);
  const int size = static_cast<int>(raw.size());
  // Reads three bytes, so i + 2 must lie inside raw. Different triples may share a hash, which the
  // byte comparison below sorts out.
  auto hash = [&](int i) {
    return ((static_cast<std::uint32_t>(raw[static_cast<std::size_t>(i)]) << 10) ^
            (static_cast<std::uint32_t>(raw[static_cast<std::size_t>(i) + 1]) << 5) ^
            raw[static_cast<std::size_t>(i) + 2]) &
           (kHashSize - 1);
  };
  auto insert = [&](int i) {
    if (i + 2 >= size) return;
    const std::uint32_t h = hash(i);
    previous[static_cast<std::size_t>(i)] = head[h];
    head[h] = i;
  };
  int i = 0;
  while (i < size) {
    int bestLength = 0, bestDistance = 0;
    if (i + 2 < size) {
      int candidate = head[hash(i)];
      // Chains run from newest to oldest, so the first candidate beyond the window ends the
      // search. The limit on tries bounds the time spent in flat areas, where chains grow long.
      for (int tries = 0; candidate >= 0 && i - candidate <= kWindow && tries < kChain; ++tries) {
        // A match may run past i into the bytes it is itself producing: 300 equal bytes become one
        // literal and matches of 258 and 41 at distance 1.
        const int limit = std::min(kMaxLength, size - i);
        int n = 0;
        while (n < limit && raw[static_cast<std::size_t>(candidate + n)] == raw[static_cast<std::size_t>(i + n)]) ++n;
        // Strictly longer, so among equal lengths the nearest stays, which needs no more distance
        // bits.
        if (n > bestLength) {
          bestLength = n;
          bestDistance = i - candidate;
          if (n == limit) break;
        }
        candidate = previous[static_cast<std::size_t>(candidate)];
      }
    }
    // Deflate has no repeat shorter than 3; hash collisions can leave less.
    if (bestLength >= 3) {
      match(w, bestLength, bestDistance);
      // Every position covered goes in, so later repeats can start inside this one.
      for (int k = 0; k < bestLength; ++k) insert(i + k);
      i += bestLength;
    } else {
      fixedSymbol(w, raw[static_cast<std::size_t>(i)]);
      // Inserted after the search, or the position would find itself at distance 0.
      insert(i);
      ++i;
    }
  }
  fixedSymbol(w, 256);   // the end of the block
  w.flush();
  // Adler-32 over the uncompressed bytes; reducing at each step keeps both sums below 65521.
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  put32(z, (b << 16) | a);
  return z;
}

}   // namespace

IndexedImage pageImage(const std::uint8_t* page, const std::uint8_t* dac768) {
  IndexedImage image;
  image.width = 320;
  image.height = 200;
  // page must hold 64000 bytes and dac768 three components for each of 256 colours.
  image.pixels.assign(page, page + 64000);
  image.palette.resize(256);
  for (int n = 0; n < 256; ++n)
    for (int c = 0; c < 3; ++c) image.palette[n][c] = dacTo8(dac768[n * 3 + c]);
  return image;
}

// Returns an empty string on success, else a message. The whole file is built in memory first, so
// a rejected image leaves a file already at path untouched.
std::string writeIndexedPng(const std::string& path, const IndexedImage& image, const PngWriteOptions& options) {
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
  for (const auto& rgb : image.palette) plte.insert(plte.end(), rgb.begin(), rgb.end());
  chunk(png, "PLTE", plte);
  // Left out when either value is 0; it has to stand before IDAT.
  if (options.physX != 0 && options.physY != 0) {
    std::vector<std::uint8_t> phys;
    put32(phys, options.physX);
    put32(phys, options.physY);
    phys.push_back(0);   // an aspect ratio, no unit
    chunk(png, "pHYs", phys);
  }
  std::vector<std::uint8_t> raw;
  // One more byte per row for the filter type: a 320 x 200 page gives 64200 bytes.
  raw.reserve(image.pixels.size() + static_cast<std::size_t>(image.height));
  for (int y = 0; y < image.height; ++y) {
    raw.push_back(0);   // no filter
    const auto row = image.pixels.begin() + static_cast<std::ptrdiff_t>(y) * image.width;
    raw.insert(raw.end(), row, row + image.width);
  }
  chunk(png, "IDAT", deflateZlib(raw));
  chunk(png, "IEND", {});
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return "cannot write " + path;
  const bool written = std::fwrite(png.data(), 1, png.size(), f) == png.size();
  // fclose comes first in the test so that the file is closed after a short write too.
  if (std::fclose(f) != 0 || !written) return "cannot write " + path;
  return {};
}

}   // namespace host
