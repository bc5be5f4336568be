// Helpers for the sprite tests: sprites made through the real file reader,
// byte strings of bodies, and a page to draw into.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/pages.h"
#include "platform/file.h"
#include "sprite/sprite.h"
#include "support/test_support.h"

namespace sprite_test {

using Bytes = std::vector<std::uint8_t>;

inline void putWord(Bytes& b, int v) {
  b.push_back(static_cast<std::uint8_t>(v & 0xFF));
  b.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

// A raw sprite body (packing 0) for the given pixels.
inline Bytes rawBody(int w, int h, const Bytes& pixels, int packing = 0, int x = 0, int y = 0) {
  Bytes b;
  for (int v : {packing, x, y, w, h}) putWord(b, v);
  b.insert(b.end(), pixels.begin(), pixels.end());
  return b;
}

inline Bytes spriteFile(const Bytes& body) {
  Bytes b(kSpriteMagic, kSpriteMagic + 8);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// Loads w x h pixels into the sprite through a raw sprite file.
inline void loadPixels(Sprite& sprite, const testing_support::TempDir& dir, int w, int h, const Bytes& pixels) {
  static int serial = 0;
  const std::string name = "made" + std::to_string(serial++) + ".spr";
  dir.write(name, spriteFile(rawBody(w, h, pixels)));
  sprite.load(dir.file(name).c_str());
}

// The whole work page as a vector, for before/after comparisons.
inline Bytes page() { return Bytes(workPage, workPage + kPageBytes); }
inline void fillPage(std::uint8_t colour) { std::memset(workPage, colour, kPageBytes); }
inline std::uint8_t& at(int x, int y) { return workPage[y * kPageWidth + x]; }

}   // namespace sprite_test
