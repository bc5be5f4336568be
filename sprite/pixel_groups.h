// Up to eight neighbouring pixels of a row held as one 64-bit word, so that
// the keyed blit and the glyph expansion read, choose and write them in a
// register instead of one byte and one branch at a time. Byte k of a group
// is pixel k, wherever the machine's byte order puts it in the word.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace pixel_groups {

// Where the byte of pixel k lies in the word, for a piece of `size` bytes.
constexpr int shiftOf(int k, int size) {
  return std::endian::native == std::endian::little ? 8 * k : 8 * (8 - k - size);
}

// Every byte of the word set to v.
constexpr std::uint64_t broadcast(std::uint8_t v) { return 0x0101010101010101ull * v; }

// The word whose byte of pixel k is 0xFF for each bit 7 - k set in `bits`
// (the leftmost pixel in the most significant bit, as glyph rows store it).
constexpr std::uint64_t spread(std::uint8_t bits) {
  std::uint64_t m = 0;
  for (int k = 0; k < 8; ++k)
    if (bits & (0x80 >> k)) m |= 0xFFull << shiftOf(k, 1);
  return m;
}

// The first n pixels (1..8) at p; the word's other bytes are 0. Each piece
// is a move of fixed size straight into a register.
inline std::uint64_t read(const std::uint8_t* p, int n) {
  std::uint64_t v = 0;
  if (n >= 8) {
    std::memcpy(&v, p, 8);
    return v;
  }
  int k = 0;
  if (n & 4) {
    std::uint32_t piece;
    std::memcpy(&piece, p, 4);
    v |= std::uint64_t{piece} << shiftOf(0, 4);
    k = 4;
  }
  if (n & 2) {
    std::uint16_t piece;
    std::memcpy(&piece, p + k, 2);
    v |= std::uint64_t{piece} << shiftOf(k, 2);
    k += 2;
  }
  if (n & 1) v |= std::uint64_t{p[k]} << shiftOf(k, 1);
  return v;
}

// Writes the first n pixels (1..8) of the word to p, and nothing beyond.
inline void write(std::uint8_t* p, std::uint64_t v, int n) {
  if (n >= 8) {
    std::memcpy(p, &v, 8);
    return;
  }
  int k = 0;
  if (n & 4) {
    const auto piece = static_cast<std::uint32_t>(v >> shiftOf(0, 4));
    std::memcpy(p, &piece, 4);
    k = 4;
  }
  if (n & 2) {
    const auto piece = static_cast<std::uint16_t>(v >> shiftOf(k, 2));
    std::memcpy(p + k, &piece, 2);
    k += 2;
  }
  if (n & 1) p[k] = static_cast<std::uint8_t>(v >> shiftOf(k, 1));
}

// 0xFF in each byte where the two words differ, 0 where they agree. Exact:
// no byte's sum carries into the next.
constexpr std::uint64_t differing(std::uint64_t a, std::uint64_t b) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  const std::uint64_t x = a ^ b;
  const std::uint64_t high = (((x & kLow7) + kLow7) | x) & ~kLow7;
  return (high >> 7) * 0xFF;
}

// The bytes of `over` where `mask` is 0xFF, the bytes of `under` elsewhere.
constexpr std::uint64_t choose(std::uint64_t mask, std::uint64_t over, std::uint64_t under) {
  return (over & mask) | (under & ~mask);
}

}   // namespace pixel_groups
