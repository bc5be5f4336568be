// A private 320 x 200 work page for the drawing tests, with the clip window
// at its start value, and ways to read back what was drawn.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "gfx/pages.h"

namespace gfx_test {

using Pixel = std::pair<int, int>;       // (x, y)
using ColumnRun = std::pair<int, int>;   // first and last column of a row

// A clip window for a case of a table, the whole page unless it says.
struct ClipBounds {
  std::int16_t left = 0, top = 0, right = 319, bottom = 199;
};

class PageTest : public ::testing::Test {
 protected:
  PageTest() : page(kPageBytes, 0), savedWorkPage(workPage) {
    workPage = page.data();
    setClipWindow(0, 0, 319, 199);
  }
  ~PageTest() override {
    workPage = savedWorkPage;
    setClipWindow(0, 0, 319, 199);
  }

  void clear(std::uint8_t colour = 0) { page.assign(kPageBytes, colour); }
  std::uint8_t at(int x, int y) const { return page[static_cast<std::size_t>(y * kPageWidth + x)]; }

  // Every pixel that differs from `background`, in row-major order.
  std::vector<Pixel> drawn(std::uint8_t background = 0) const {
    std::vector<Pixel> out;
    for (int y = 0; y < kPageHeight; ++y)
      for (int x = 0; x < kPageWidth; ++x)
        if (at(x, y) != background) out.emplace_back(x, y);
    return out;
  }

  // The drawn pixels of each row as one run; a row whose pixels are not
  // contiguous fails the test.
  std::map<int, ColumnRun> rows(std::uint8_t background = 0) const {
    std::map<int, ColumnRun> out;
    for (int y = 0; y < kPageHeight; ++y) {
      int first = -1, last = -1, count = 0;
      for (int x = 0; x < kPageWidth; ++x)
        if (at(x, y) != background) {
          if (first < 0) first = x;
          last = x;
          ++count;
        }
      if (count == 0) continue;
      EXPECT_EQ(count, last - first + 1) << "row " << y << " has a gap";
      out[y] = {first, last};
    }
    return out;
  }

  std::vector<std::uint8_t> page;
  std::uint8_t* savedWorkPage;
};

// Rows first..last all holding the same run.
inline std::map<int, ColumnRun> block(int firstRow, int lastRow, int firstColumn, int lastColumn) {
  std::map<int, ColumnRun> out;
  for (int y = firstRow; y <= lastRow; ++y) out[y] = {firstColumn, lastColumn};
  return out;
}

}   // namespace gfx_test
