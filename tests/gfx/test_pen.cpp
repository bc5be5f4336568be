/*
 * Draws with a Pen on an emulated 320 by 200 page and compares the pixels found there with exact
 * expected lists. Each test sets a clip window where it matters, draws, and reads the page back
 * through the fixture; clear() separates one drawing from the next. Lines and spans respect the
 * window, while plot and the filled rectangles do not. Outlines are checked against each other, so
 * rect, rectWH, quad and polygon must produce identical pixels for the same shape.
 */
#include "gfx/pen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gfx/page_fixture.h"

namespace {

using gfx_test::block;
using gfx_test::ClipBounds;
using gfx_test::ColumnRun;
using gfx_test::Pixel;

class PenTest : public gfx_test::PageTest {
 protected:
  // The pen starts at (0, 0) with colour 7, the value the pixel checks below look for.
  Pen pen{0, 0, 7};
};

// ---- lines

struct LineCase {
  const char* name;
  int x0, y0, x1, y1;
  ClipBounds window;
  std::vector<Pixel> pixels;   // row-major order
};

// Both ends are included, as in Pen's own lines and spans; an x1 below x0 gives an empty list.
std::vector<Pixel> rowRun(int y, int x0, int x1) {
  std::vector<Pixel> out;
  for (int x = x0; x <= x1; ++x) out.emplace_back(x, y);
  return out;
}

std::vector<Pixel> diagonal(int from, int to) {
  std::vector<Pixel> out;
  for (int i = from; i <= to; ++i) out.emplace_back(i, i);
  return out;
}

class Lines : public PenTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(Lines, DrawTheClippedSegmentBothEndsIncluded) {
  const LineCase& c = GetParam();
  setClipWindow(c.window.left, c.window.top, c.window.right, c.window.bottom);
  // An arbitrary position: line() takes both of its ends as arguments and must leave the pen where
  // it was, unlike plot and lineTo.
  pen.x = 77;
  pen.y = 88;
  pen.line(static_cast<std::int16_t>(c.x0), static_cast<std::int16_t>(c.y0), static_cast<std::int16_t>(c.x1),
           static_cast<std::int16_t>(c.y1));
  EXPECT_EQ(drawn(), c.pixels);
  EXPECT_EQ(pen.x, 77);
  EXPECT_EQ(pen.y, 88);

  // The same segment from its other end draws the same pixels.
  clear();
  // Exact halves are the hard part here, since rounding along the direction of travel would pick
  // another row from the other end.
  pen.line(static_cast<std::int16_t>(c.x1), static_cast<std::int16_t>(c.y1), static_cast<std::int16_t>(c.x0),
           static_cast<std::int16_t>(c.y0));
  EXPECT_EQ(drawn(), c.pixels);
}

// In the shallow case, column 2 lies at row 2 * 1 / 4 = 0.5 and the tie goes to row 1. In the
// steep one, rows 1 and 2 lie at columns 0.33 and 0.67, giving 0 and 1. Expected pixels are listed
// by row, so the rising line begins with its right end. The line that misses the corner runs along
// x + y = -2: its ends have outcodes 1 and 2, which share no bit, so it can be rejected only after
// clipping has moved an end.
INSTANTIATE_TEST_SUITE_P(
    Pen, Lines,
    ::testing::Values(LineCase{"OnePoint", 5, 5, 5, 5, {}, {{5, 5}}},
                      LineCase{"ShallowTieStepsTheRow", 0, 0, 4, 1, {}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}}},
                      LineCase{"SteepIsYMajor", 0, 0, 1, 3, {}, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
                      LineCase{"FortyFiveDegrees", 0, 0, 3, 3, {}, diagonal(0, 3)},
                      LineCase{"Rising", 0, 3, 3, 0, {}, {{3, 0}, {2, 1}, {1, 2}, {0, 3}}},
                      LineCase{"VerticalRun", 7, 20, 7, 22, {}, {{7, 20}, {7, 21}, {7, 22}}},
                      LineCase{"ClippedAtTheLeft", -10, 50, 10, 50, {}, rowRun(50, 0, 10)},
                      LineCase{"ClippedAtTheCorner", -10, -10, 20, 20, {}, diagonal(0, 20)},
                      LineCase{"WhollyRight", 330, 10, 400, 20, {}, {}},
                      LineCase{"WhollyAbove", 10, -5, 50, -1, {}, {}},
                      LineCase{"MissesTheCorner", -6, 4, 4, -6, {}, {}},   // passes outside (0, 0)
                      LineCase{"ClippedToANarrowWindow", 0, 5, 100, 5, {10, 0, 20, 199}, rowRun(5, 10, 20)},
                      LineCase{"ClippedAtTheBottom",
                               100,
                               190,
                               100,
                               400,
                               {},
                               [] {
                                 std::vector<Pixel> v;
                                 for (int y = 190; y <= 199; ++y) v.emplace_back(100, y);
                                 return v;
                               }()}),
    [](const ::testing::TestParamInfo<LineCase>& test) { return std::string(test.param.name); });

// clipLine works on its reference arguments, so the coordinates afterwards are the clipped ones.
// It returns 1 when something is left to draw and 0 when nothing is.
TEST_F(PenTest, ClipLineMovesOutsideEndsOntoTheBordersOrRejects) {
  std::int16_t x0 = -10, y0 = -10, x1 = 20, y1 = 20;
  EXPECT_EQ(Pen::clipLine(pen.codes, x0, y0, x1, y1), 1);
  EXPECT_EQ((std::vector<int>{x0, y0, x1, y1}), (std::vector<int>{0, 0, 20, 20}));

  // Both ends outside: each is moved, the result keeps the direction.
  x0 = 400, y0 = 100, x1 = -80, y1 = 100;
  EXPECT_EQ(Pen::clipLine(pen.codes, x0, y0, x1, y1), 1);
  EXPECT_EQ(std::min(x0, x1), 0);
  EXPECT_EQ(std::max(x0, x1), 319);

  x0 = 10, y0 = 300, x1 = 50, y1 = 250;
  // Both ends lie below row 199 and share the outcode bit 8, so no part of the segment can be
  // inside.
  EXPECT_EQ(Pen::clipLine(pen.codes, x0, y0, x1, y1), 0);

  // The bits are 1 for left, 2 for above, 4 for right and 8 for below, and a corner adds two of
  // them: (-1, 200) gives 1 + 8 = 9. The borders themselves, such as (319, 199), count as inside.
  std::uint16_t code = 0;
  struct {
    int x, y;
    std::uint16_t code;
  } codes[] = {{0, 0, 0}, {319, 199, 0}, {-1, 5, 1}, {5, -1, 2}, {320, 5, 4}, {5, 200, 8}, {-1, 200, 9}, {320, -1, 6}};
  for (const auto& c : codes) {
    Pen::outcode(code, static_cast<std::int16_t>(c.x), static_cast<std::int16_t>(c.y));
    EXPECT_EQ(code, c.code) << c.x << ", " << c.y;
  }
}

TEST_F(PenTest, EndsFarApartAreClippedWithoutWrapping) {
  // Differences of 60,000 columns and 30,000 rows: the line y = x / 2.
  pen.line(-30000, -15000, 30000, 15000);
  const auto pixels = drawn();
  // The line is longer in x than in y, so it has one pixel per column, and its rows stay on the
  // page across all 320 columns.
  ASSERT_EQ(pixels.size(), 320u);
  // A bound of 2 on |2y - x| lets a pixel lie at most one row from the true line.
  for (const auto& [x, y] : pixels) EXPECT_LE(std::abs(2 * y - x), 2) << x << ", " << y;
  EXPECT_EQ(pixels.front(), (Pixel{0, 0}));
  // Column 319 lies at row 159.5, which rounds to 160.
  EXPECT_EQ(at(319, 160), 7);
}

TEST_F(PenTest, PlotTestsThePageAndMovesThePenForLineTo) {
  setClipWindow(10, 10, 20, 20);
  pen.plot(0, 0);   // the page, not the window
  EXPECT_EQ(at(0, 0), 7);
  setClipWindow(0, 0, 319, 199);
  clear();
  pen.plot(320, 0);
  EXPECT_TRUE(drawn().empty());
  // A point off the page is not drawn, but the pen still moves there.
  EXPECT_EQ((Pixel{pen.x, pen.y}), (Pixel{320, 0}));
  pen.plot(-1, 5);
  pen.plot(5, 200);
  EXPECT_TRUE(drawn().empty());
  pen.plot(320, 0);
  pen.lineTo(310, 0);
  // The line starts at the pen's position in column 320, just off the page, so clipping leaves
  // columns 310 to 319.
  EXPECT_EQ(drawn(), rowRun(0, 310, 319));
  EXPECT_EQ((Pixel{pen.x, pen.y}), (Pixel{310, 0}));

  // The offset is 199 * 320 + 319 = 63999, the last byte of the page.
  EXPECT_EQ(pen.pixelOffset(319, 199), 63999);
  // putPixel takes its colour as an argument, so the pen's 7 plays no part.
  pen.putPixel(3, 4, 99);
  EXPECT_EQ(at(3, 4), 99);
  EXPECT_EQ(pen.getPixel(3, 4), 99);
}

// ---- spans

struct SpanCase {
  const char* name;
  int xa, xb, y;
  ClipBounds window;
  std::vector<Pixel> pixels;
};

class Spans : public PenTest, public ::testing::WithParamInterface<SpanCase> {};

TEST_P(Spans, FillTheRowClippedToTheWindow) {
  const SpanCase& c = GetParam();
  setClipWindow(c.window.left, c.window.top, c.window.right, c.window.bottom);
  pen.span(static_cast<std::int16_t>(c.xa), static_cast<std::int16_t>(c.xb), static_cast<std::int16_t>(c.y));
  EXPECT_EQ(drawn(), c.pixels);
}

// The two x values may come in either order and both columns are filled. The widest case covers
// 65536 columns, a count that does not fit in 16 bits, so it must be cut to the window before a
// length is formed.
INSTANTIATE_TEST_SUITE_P(Pen, Spans,
                         ::testing::Values(SpanCase{"CutAtTheRight", 300, 400, 10, {}, rowRun(10, 300, 319)},
                                           SpanCase{"EitherOrder", 400, 300, 10, {}, rowRun(10, 300, 319)},
                                           SpanCase{"BelowThePage", 300, 400, 200, {}, {}},
                                           SpanCase{"AboveThePage", 0, 10, -1, {}, {}},
                                           SpanCase{"WhollyLeft", -50, -1, 3, {}, {}},
                                           SpanCase{"WhollyRight", 320, 500, 3, {}, {}},
                                           SpanCase{"TheWholeRange", -32768, 32767, 5, {}, rowRun(5, 0, 319)},
                                           SpanCase{"OnePixel", 9, 9, 199, {}, rowRun(199, 9, 9)},
                                           SpanCase{"AboveANarrowedWindow", 0, 50, 0, {1, 1, 319, 199}, {}},
                                           SpanCase{"StartsAtTheWindow", 0, 50, 1, {1, 1, 319, 199}, rowRun(1, 1, 50)}),
                         [](const ::testing::TestParamInfo<SpanCase>& test) { return std::string(test.param.name); });

TEST_F(PenTest, EverySpanLengthWritesExactlyItsColumns) {
  // Short rows are written in word-sized pieces: every length and both ends
  // of the row must come out exact.
  for (int length = 1; length <= 320; ++length) {
    // The starts cover even and odd columns, and 320 - length makes the span end exactly at the
    // right border.
    for (const int first : {0, 1, 7, 320 - length}) {
      if (first + length > 320) continue;
      clear(0xAA);
      pen.colour = static_cast<std::uint8_t>(length % 0xAA + 1);   // never the background
      pen.span(static_cast<std::int16_t>(first), static_cast<std::int16_t>(first + length - 1), 100);
      for (int x = 0; x < 320; ++x) {
        const bool inside = x >= first && x < first + length;
        ASSERT_EQ(at(x, 100), inside ? pen.colour : 0xAA) << "length " << length << " from " << first << ", x " << x;
      }
      // These two pixels are the direct neighbours of row 100 in memory, at offsets 31999 and
      // 32320, so a write one byte too far on either side shows up here.
      ASSERT_EQ(at(319, 99), 0xAA);
      ASSERT_EQ(at(0, 101), 0xAA);
    }
  }
}

// ---- outlines and rectangles

TEST_F(PenTest, OutlinesJoinTheirCorners) {
  pen.rect(10, 10, 20, 15);
  const auto outline = drawn();
  // The two horizontal edges have 11 pixels each, corners included; the two sides add rows 11 to
  // 14, 4 pixels each.
  EXPECT_EQ(outline.size(), 2u * 11 + 2u * 4);
  EXPECT_EQ(at(10, 10), 7);
  EXPECT_EQ(at(20, 15), 7);
  EXPECT_EQ(at(15, 12), 0);

  clear();
  // Width and height count pixels, so columns 10 to 20 are 11 wide and rows 10 to 15 are 6 high.
  pen.rectWH(10, 10, 11, 6);
  EXPECT_EQ(drawn(), outline);
  clear();
  pen.quad(10, 10, 20, 10, 20, 15, 10, 15);
  EXPECT_EQ(drawn(), outline);
  clear();
  pen.polygon(4, 10, 10, 20, 10, 20, 15, 10, 15);
  EXPECT_EQ(drawn(), outline);

  // Three points: three edges, the last back to the first.
  clear();
  pen.polygon(3, 0, 0, 10, 0, 0, 10);
  EXPECT_EQ(at(5, 0), 7);
  EXPECT_EQ(at(0, 5), 7);
  EXPECT_EQ(at(5, 5), 7);
  // The top edge has 11 pixels, the left one adds 10 below the shared corner, and the diagonal
  // adds 9 between its two shared ends.
  EXPECT_EQ(drawn().size(), 11u + 10u + 9u);

  clear();
  pen.polygon(1, 50, 60);
  EXPECT_EQ(drawn(), (std::vector<Pixel>{{50, 60}}));
  clear();
  pen.polygon(0, 50, 60);
  EXPECT_TRUE(drawn().empty());
}

TEST_F(PenTest, PolylineDrawsThePolygonOfItsReferencedPoints) {
  std::int16_t ax = 0, ay = 0, bx = 10, by = 0, cx = 0, cy = 10;
  // The array alternates pointers to x and y, so the six variables must outlive each polyline call
  // that uses it.
  const std::int16_t* refs[] = {&ax, &ay, &bx, &by, &cx, &cy};
  pen.polyline(3, refs);
  const auto triangle = drawn();
  clear();
  pen.polygon(3, 0, 0, 10, 0, 0, 10);
  EXPECT_EQ(drawn(), triangle);

  // The points are read through the references when drawing.
  clear();
  bx = 40;
  cy = 30;
  pen.polyline(3, refs);
  EXPECT_EQ(at(40, 0), 7);
  EXPECT_EQ(at(0, 30), 7);
  // The top edge now reaches column 40, so the old corner at column 10 is just a point along it.
  EXPECT_EQ(at(10, 0), 7);
  EXPECT_EQ(at(20, 15), 7);   // on the edge from (40, 0) to (0, 30)
  clear();
  pen.polyline(0, refs);
  EXPECT_TRUE(drawn().empty());
}

TEST_F(PenTest, FilledRectanglesIgnoreTheWindow) {
  // The window does not overlap the rectangles drawn below, so a fill that obeyed it would leave
  // the page empty.
  setClipWindow(100, 100, 110, 110);
  pen.fillRect(10, 10, 20, 15);
  EXPECT_EQ(rows(), block(10, 15, 10, 20));
  clear();
  pen.fillRectWH(0, 199, 320, 1);
  EXPECT_EQ(rows(), block(199, 199, 0, 319));
  clear();
  // A width of zero must draw nothing; computing the right edge as 5 + 0 - 1 puts it left of the
  // start.
  pen.fillRectWH(5, 5, 0, 3);
  EXPECT_TRUE(drawn().empty());
}

}   // namespace
