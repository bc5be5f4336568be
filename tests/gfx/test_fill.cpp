#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "gfx/page_fixture.h"
#include "gfx/pen.h"

namespace {

using gfx_test::block;
using gfx_test::ClipBounds;
using gfx_test::ColumnRun;
using Rows = std::map<int, ColumnRun>;

class FillTest : public gfx_test::PageTest {
 protected:
  Pen pen{0, 0, 7};
};

// ---- the quad fill

struct QuadCase {
  const char* name;
  std::int16_t c[8];
  ClipBounds window;
  Rows rows;
};

class Quads : public FillTest, public ::testing::WithParamInterface<QuadCase> {};

TEST_P(Quads, FillTheirRowsAndTintTheSameArea) {
  const QuadCase& q = GetParam();
  setClipWindow(q.window.left, q.window.top, q.window.right, q.window.bottom);
  pen.fillQuad(q.c[0], q.c[1], q.c[2], q.c[3], q.c[4], q.c[5], q.c[6], q.c[7]);
  EXPECT_EQ(rows(), q.rows);

  // The tinted quad recolours exactly the same pixels and reads no colour.
  clear(0xE9);
  pen.colour = 0;
  pen.tintQuad(q.c[0], q.c[1], q.c[2], q.c[3], q.c[4], q.c[5], q.c[6], q.c[7]);
  EXPECT_EQ(rows(0xE9), q.rows);
  for (const auto& [y, run] : q.rows) EXPECT_EQ(at(run.first, y), 0x39) << "row " << y;
}

INSTANTIATE_TEST_SUITE_P(
    Pen, Quads,
    ::testing::Values(
        QuadCase{"SquareClockwise", {10, 10, 20, 10, 20, 20, 10, 20}, {}, block(10, 20, 10, 20)},
        QuadCase{"SquareAnticlockwise", {10, 10, 10, 20, 20, 20, 20, 10}, {}, block(10, 20, 10, 20)},
        QuadCase{"SquareFromItsBottomCorner", {20, 20, 10, 20, 10, 10, 20, 10}, {}, block(10, 20, 10, 20)},
        QuadCase{"AllCornersOnOneRow", {5, 7, 30, 7, 12, 7, -3, 7}, {}, block(7, 7, 0, 30)},
        QuadCase{"SingleTopCorner",
                 {10, 0, 20, 10, 10, 20, 0, 10},
                 {},
                 [] {
                   Rows r;
                   for (int y = 0; y <= 20; ++y) {
                     const int half = y <= 10 ? y : 20 - y;
                     r[y] = {10 - half, 10 + half};
                   }
                   return r;
                 }()},
        // Rounding to the nearest column, halves to the right.
        QuadCase{"HalfColumnsRoundRight",
                 {0, 0, 1, 2, 1, 4, 0, 4},
                 {},
                 Rows{{0, {0, 0}}, {1, {0, 1}}, {2, {0, 1}}, {3, {0, 1}}, {4, {0, 1}}}},
        QuadCase{"WhollyBelowTheWindow", {10, 151, 20, 151, 20, 170, 10, 170}, {0, 0, 319, 150}, {}},
        QuadCase{"WhollyAboveTheWindow", {10, -20, 20, -20, 20, 4, 10, 4}, {0, 5, 319, 199}, {}},
        QuadCase{"CrossingTheBottom", {10, 140, 20, 140, 20, 160, 10, 160}, {0, 0, 319, 150}, block(140, 150, 10, 20)},
        QuadCase{"CrossingThePageBottom", {10, 190, 20, 190, 20, 9000, 10, 9000}, {}, block(190, 199, 10, 20)},
        QuadCase{"CrossingTheTop", {10, -30, 20, -30, 20, 3, 10, 3}, {}, block(0, 3, 10, 20)},
        QuadCase{"ClippedAtTheSides", {-40, 1, 400, 1, 400, 2, -40, 2}, {5, 0, 300, 199}, block(1, 2, 5, 300)},
        // The chains run out of corners together at row 10: the fill ends there.
        QuadCase{"ConcaveEndsEarly",
                 {0, 0, 10, 20, 0, 10, -10, 20},
                 {},
                 [] {
                   Rows r;
                   for (int y = 0; y <= 10; ++y) r[y] = {0, (y + 1) / 2};
                   return r;
                 }()}),
    [](const ::testing::TestParamInfo<QuadCase>& test) { return std::string(test.param.name); });

TEST_F(FillTest, AFarCornerIsClippedColumnByColumn) {
  pen.fillQuad(-9000, 100, 100, 50, 200, 100, 100, 150);
  const Rows r = rows();
  ASSERT_EQ(r.size(), 101u);
  EXPECT_EQ(r.at(50), (ColumnRun{100, 100}));
  EXPECT_EQ(r.at(150), (ColumnRun{100, 100}));
  for (int y = 51; y < 150; ++y) {
    const int right = y <= 100 ? 100 + 2 * (y - 50) : 200 - 2 * (y - 100);
    EXPECT_EQ(r.at(y), (ColumnRun{0, right})) << "row " << y;
  }
}

TEST_F(FillTest, EdgesLongerThanSixteenBitsDoNotWrap) {
  // A band 200 columns wide whose edges cross 40,000 columns in 400 rows,
  // 100 columns per row, so that it crosses the screen at rows 98 to 103.
  // In 16 bits the column difference would wrap and turn the band around.
  pen.fillQuad(-20000, -100, -19800, -100, 20200, 300, 20000, 300);
  Rows expected;
  for (int y = 98; y <= 103; ++y) {
    const int left = -20000 + 100 * (y + 100);
    expected[y] = {std::max(0, left), std::min(319, left + 200)};
  }
  EXPECT_EQ(rows(), expected);

  // A triangle of the same reach: its short edge and its long edge meet at
  // (20200, 300), so the band narrows by half a column per row.
  clear();
  pen.fillTriangle(-20000, -100, 20200, 300, -19800, -100);
  const Rows r = rows();
  EXPECT_EQ(r.size(), 4u);
  for (const auto& [y, run] : r) {
    const double left = -20000 + 0.5 + 100.5 * (y + 100);
    EXPECT_GE(y, 99);
    EXPECT_LE(y, 102);
    EXPECT_NEAR(run.first, std::max(0.0, left), 1.0) << "row " << y;
  }
}

TEST_F(FillTest, TintSpanMovesPixelsIntoTheBlock48To63) {
  clear(0xE9);
  page[320 * 4 + 2] = 0x35;
  page[320 * 4 + 3] = 0x0F;
  setClipWindow(2, 0, 319, 199);
  pen.tintSpan(400, -5, 4);
  EXPECT_EQ(at(0, 4), 0xE9);
  EXPECT_EQ(at(1, 4), 0xE9);
  EXPECT_EQ(at(2, 4), 0x35);
  EXPECT_EQ(at(3, 4), 0x3F);
  EXPECT_EQ(at(4, 4), 57);
  EXPECT_EQ(at(319, 4), 57);
  EXPECT_EQ(rows(0xE9).count(4), 1u);
  EXPECT_EQ(rows(0xE9).size(), 1u);
  pen.tintSpan(0, 319, 200);
  EXPECT_EQ(rows(0xE9).size(), 1u);
}

// ---- the triangle fill

struct TriangleCase {
  const char* name;
  std::int16_t c[6];
  Rows rows;
};

class Triangles : public FillTest, public ::testing::WithParamInterface<TriangleCase> {};

TEST_P(Triangles, FillRowsSampledHalfARowDown) {
  const TriangleCase& t = GetParam();
  pen.fillTriangle(t.c[0], t.c[1], t.c[2], t.c[3], t.c[4], t.c[5]);
  EXPECT_EQ(rows(), t.rows);
}

// The right triangle (0, 0), (10, 0), (0, 10) with its flat top: row 0 is
// the whole top edge, and below it the short edge is sampled half a row
// down, reaching column 11 - y.
Rows rightTriangle() {
  Rows r{{0, {0, 10}}};
  for (int y = 1; y <= 10; ++y) r[y] = {0, 11 - y};
  return r;
}

INSTANTIATE_TEST_SUITE_P(
    Pen, Triangles,
    ::testing::Values(TriangleCase{"OnOneRow", {10, 5, 2, 5, 20, 5}, block(5, 5, 2, 20)},
                      TriangleCase{"FlatTop", {0, 0, 10, 0, 0, 10}, rightTriangle()},
                      // Named the other way round, the top corner is (10, 0)
                      // and the long edge starts without the half-row step.
                      TriangleCase{"FlatTopOtherOrder",
                                   {10, 0, 0, 10, 0, 0},
                                   [] {
                                     Rows r{{0, {0, 10}}};
                                     for (int y = 1; y <= 10; ++y) r[y] = {0, 10 - y};
                                     return r;
                                   }()},
                      // Apex (10, 0) over the base from (6, 4) to (14, 4):
                      // rows are sampled at y + 1/2, so the apex row is two
                      // pixels wide.
                      TriangleCase{"Apex",
                                   {10, 0, 14, 4, 6, 4},
                                   Rows{{0, {10, 11}}, {1, {9, 12}}, {2, {8, 13}}, {3, {7, 14}}, {4, {6, 14}}}},
                      TriangleCase{"ClippedByThePage", {-50, 195, 400, 195, 100, 210}, block(195, 199, 0, 319)}),
    [](const ::testing::TestParamInfo<TriangleCase>& test) { return std::string(test.param.name); });

}   // namespace

namespace {

// Any corners at all, on the screen or tens of thousands of pixels off it,
// convex, concave or crossed: every fill ends, and nothing lands outside the
// clip window.
TEST_F(FillTest, ArbitraryCornersEndAndStayInsideTheWindow) {
  std::uint32_t seed = 12345;
  const auto next = [&seed](int range) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(range));
  };
  const auto coordinate = [&](int kind) -> std::int16_t {
    switch (kind) {
      case 0: return static_cast<std::int16_t>(next(340) - 10);         // on and around the screen
      case 1: return static_cast<std::int16_t>(next(2000) - 1000);      // well off it
      default: return static_cast<std::int16_t>(next(65536) - 32768);   // anywhere
    }
  };
  setClipWindow(20, 30, 250, 170);
  for (int i = 0; i < 1200; ++i) {
    std::int16_t c[8];
    const int kind = i % 3;
    for (auto& v : c) v = coordinate(kind);
    if (i % 7 == 0) c[3] = c[1];   // shared rows, as in flat edges
    if (i % 11 == 0) c[7] = c[5];
    pen.colour = static_cast<std::uint8_t>(1 + i % 200);
    pen.fillQuad(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
    pen.tintQuad(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
    pen.fillTriangle(c[0], c[1], c[2], c[3], c[4], c[5]);
    pen.line(c[0], c[1], c[2], c[3]);
  }
  for (const auto& [x, y] : drawn()) ASSERT_TRUE(x >= 20 && x <= 250 && y >= 30 && y <= 170) << x << ", " << y;
  EXPECT_FALSE(drawn().empty());
}

}   // namespace
