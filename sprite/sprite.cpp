#include "sprite/sprite.h"

#include <cstring>

#include "gfx/pages.h"

Sprite::Sprite(const char* fileName) {
  if (fileName != nullptr) load(fileName);
}

void Sprite::freeBlock() {
  block_.reset();
  pixels = nullptr;
  columnSteps = nullptr;
  rowSteps = nullptr;
}

bool Sprite::allocateBlock() {
  freeBlock();
  // The header is not checked by the file format itself: a size of 0 or
  // less, or a block the far heap cannot hand out in one piece, is refused
  // here before anything is allocated or drawn at that size.
  if (width <= 0 || height <= 0) return false;
  const std::uint32_t w = static_cast<std::uint32_t>(width);
  const std::uint32_t h = static_cast<std::uint32_t>(height);
  const std::uint32_t bytes = w * h + w + h;
  if (bytes > kMaxSpriteBlock) return false;
  block_ = pc::farAllocate<std::uint8_t>(bytes);
  if (!block_) return false;
  pixels = block_.get();
  columnSteps = pixels + w * h;
  rowSteps = columnSteps + w;
  return true;
}

std::int16_t Sprite::load(const char* fileName) {
  pc::FileStream file;
  if (!file.open(fileName, "rb")) return 0;
  char magic[sizeof kSpriteMagic];
  if (file.read(magic, sizeof magic) != sizeof magic) return 0;
  if (std::memcmp(magic, kSpriteMagic, sizeof magic) != 0) return 0;
  return readBody(file);   // the stream closes itself on every path
}

std::int16_t Sprite::save(const char* fileName) const {
  pc::FileStream file;
  if (!file.open(fileName, "wb")) return 0;
  if (file.write(kSpriteMagic, sizeof kSpriteMagic) != sizeof kSpriteMagic) return 0;
  return writeBody(file);
}

std::int16_t Sprite::readBody(pc::FileStream& stream) {
  freeBlock();
  std::int16_t header[5];
  for (std::int16_t& word : header) {
    if (!stream.readSignedWord(word)) {
      // A header cut short by the end of the file: nothing is allocated and
      // the sprite is left empty, 0 x 0.
      width = height = 0;
      return 0;
    }
  }
  packing = header[0];
  posX = header[1];
  posY = header[2];
  width = header[3];
  height = header[4];
  if (width <= 0 || height <= 0 ||
      static_cast<std::uint32_t>(width) * static_cast<std::uint32_t>(height) + static_cast<std::uint32_t>(width) +
              static_cast<std::uint32_t>(height) >
          kMaxSpriteBlock) {
    // A size that no block can hold (0 or less, or over 65,535 bytes with
    // the step tables): the body is refused and the sprite left 0 x 0, so
    // not even a tint box is drawn at the bogus size.
    width = height = 0;
    return 0;
  }
  if (!allocateBlock()) return 0;   // heap short: the size fields keep the header
  if (packing == 1) {
    unpackRuns(stream, pixels, width, height);
    return 1;
  }
  const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (stream.read(pixels, bytes) != bytes) {
    freeBlock();
    return 0;
  }
  return 1;
}

std::int16_t Sprite::writeBody(pc::FileStream& stream) const {
  if (pixels == nullptr || width <= 0 || height <= 0) return 0;
  const std::int16_t header[5] = {packing, posX, posY, width, height};
  for (std::int16_t word : header)
    if (!stream.writeWord(static_cast<std::uint16_t>(word))) return 0;
  if (packing == 1) return packRuns(stream, pixels, width, height);
  const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  return stream.write(pixels, bytes) == bytes ? 1 : 0;
}

std::int16_t Sprite::grab(std::int16_t x, std::int16_t y, std::int16_t w, std::int16_t h) {
  // Only a rectangle that lies wholly inside the page is copied; any other
  // is refused before the current image is touched.
  if (w <= 0 || h <= 0 || x < 0 || y < 0 || x + w > kPageWidth || y + h > kPageHeight) return 0;
  freeBlock();
  posX = x;
  posY = y;
  width = w;
  height = h;
  if (!allocateBlock()) return 0;
  const std::uint8_t* source = workPage + y * kPageWidth + x;
  std::uint8_t* destination = pixels;
  for (int row = 0; row < h; ++row) {
    std::memcpy(destination, source, static_cast<std::size_t>(w));
    source += kPageWidth;
    destination += w;
  }
  return 1;
}

// ---- the run-length code
//
// A control byte m (signed): 0..127 is a literal of the next m + 1 bytes;
// -128..-1 is a run of the next byte, 1 - m times (2..129; 0x80 is 129).
// Codes cross row boundaries: the image is one run of w x h bytes.

std::int16_t unpackRuns(pc::FileStream& stream, std::uint8_t* destination, std::int16_t w, std::int16_t h) {
  const std::uint32_t total = (w > 0 && h > 0) ? static_cast<std::uint32_t>(w) * static_cast<std::uint32_t>(h) : 0;
  std::uint32_t produced = 0;
  while (produced < total) {
    const int control = stream.getByte();
    if (control < 0) break;
    if (control < 128) {
      const std::uint32_t count = static_cast<std::uint32_t>(control) + 1;
      const std::uint32_t kept = count < total - produced ? count : total - produced;
      const std::size_t got = stream.read(destination + produced, kept);
      produced += static_cast<std::uint32_t>(got);
      if (got < kept) break;
      // Bytes of a final literal beyond the last pixel are read and dropped.
      for (std::uint32_t i = kept; i < count; ++i)
        if (stream.getByte() < 0) break;
    } else {
      const int value = stream.getByte();
      if (value < 0) break;
      const std::uint32_t count = 257u - static_cast<std::uint32_t>(control);
      const std::uint32_t kept = count < total - produced ? count : total - produced;
      std::memset(destination + produced, value, kept);
      produced += kept;
    }
  }
  // A stream that ends early leaves the remaining pixels 0, the key colour
  // of every sprite read from a file, so they show as transparent.
  if (produced < total) std::memset(destination + produced, 0, total - produced);
  return 1;
}

namespace {

// Three equal pixels from p on start a run.
bool runStartsAt(const std::uint8_t* source, std::uint32_t p, std::uint32_t n) {
  return p + 2 < n && source[p + 1] == source[p] && source[p + 2] == source[p];
}

}   // namespace

std::int16_t packRuns(pc::FileStream& stream, const std::uint8_t* source, std::int16_t w, std::int16_t h) {
  const std::uint32_t n = (w > 0 && h > 0) ? static_cast<std::uint32_t>(w) * static_cast<std::uint32_t>(h) : 0;
  bool written = true;
  std::uint32_t p = 0;
  while (p < n) {
    if (runStartsAt(source, p, n)) {
      std::uint32_t k = 1;
      while (p + k < n && source[p + k] == source[p] && k < 129) ++k;
      const std::uint8_t code[2] = {static_cast<std::uint8_t>(257u - k), source[p]};
      written = stream.write(code, 2) == 2 && written;
      p += k;
    } else {
      std::uint32_t count = 1;
      while (p + count < n && count < 128 && !runStartsAt(source, p + count, n)) ++count;
      written = stream.putByte(static_cast<std::uint8_t>(count - 1)) && written;
      written = stream.write(source + p, count) == count && written;
      p += count;
    }
  }
  return written ? 1 : 0;
}
