#include "text_fixtures.h"

#include <cstring>

namespace text_test {

std::vector<std::uint8_t> narrowFontBytes() {
  std::vector<std::uint8_t> font;
  for (int code = 32; code < 128; ++code) {
    font.push_back(0xFF);
    for (int r = 1; r <= 6; ++r) {
      std::uint8_t row = 0x84 | 0x03;
      if (code & (1 << (r - 1))) row |= 0x20;
      if (r == 1 && (code & 0x40)) row |= 0x10;
      font.push_back(row);
    }
    font.push_back(0xFF);
  }
  return font;
}

std::vector<std::uint8_t> hangulFontBytes() {
  std::vector<std::uint8_t> font;
  const struct {
    int glyphs;
    int row;
  } groups[] = {{6 * 19, 0}, {2 * 21, 4}, {4 * 27, 8}};
  for (const auto& group : groups) {
    for (int g = 0; g < group.glyphs; ++g) {
      const int value = g + 1;
      for (int r = 0; r < 11; ++r) {
        if (r == group.row) {
          font.push_back(static_cast<std::uint8_t>(value >> 4));
          font.push_back(static_cast<std::uint8_t>(((value & 15) << 4) | 0x0F));
        } else {
          font.push_back(0x00);
          font.push_back(0x0F);
        }
      }
    }
  }
  return font;
}

std::string johab(int i, int v, int f) {
  const int code = 0x8000 | (i << 10) | (v << 5) | f;
  return std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
}

int readRow12(int x, int y, std::uint8_t colour) {
  int value = 0;
  for (int c = 0; c < 12; ++c) value = (value << 1) | (workPage[y * 320 + x + c] == colour ? 1 : 0);
  return value;
}

int readNarrow(int x, int y, std::uint8_t colour) {
  if (x < 0 || y < 0 || x + 6 > 320 || y + 8 > 200) return -1;
  const auto ink = [&](int c, int r) { return workPage[(y + r) * 320 + x + c] == colour; };
  for (int c = 0; c < 6; ++c)
    if (!ink(c, 0) || !ink(c, 7)) return -1;
  int code = 0;
  for (int r = 1; r <= 6; ++r) {
    if (!ink(0, r) || !ink(5, r) || ink(1, r) || ink(4, r)) return -1;
    if (ink(2, r)) code |= 1 << (r - 1);
    if (r == 1 && ink(3, r)) code |= 0x40;
  }
  return code;
}

int inkInside(int x0, int y0, int x1, int y1, std::uint8_t background) {
  int n = 0;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) n += workPage[y * 320 + x] != background;
  return n;
}

int inkOutside(int x0, int y0, int x1, int y1, std::uint8_t background) {
  int n = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      if (x < x0 || x > x1 || y < y0 || y > y1) n += workPage[y * 320 + x] != background;
  return n;
}

TextFixture::TextFixture() {
  dir.write("oeng.fnt", narrowFontBytes());
  dir.write("ohan.fnt", hangulFontBytes());
  dir.write("opil.fnt", hangulFontBytes());
  machine.machine().dos().currentDirectory = dir.path().string();
  text_statics::startUp();
  std::memset(workPage, 15, 64000);
}

TextFixture::~TextFixture() { text_statics::shutdown(); }

}   // namespace text_test
