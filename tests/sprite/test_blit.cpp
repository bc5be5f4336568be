// Drawing sprites into the work page: clipping, the key colour, the colour
// effects, the anchored and percentage variants and the scaled blits.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

#include "sprite_test_util.h"

using sprite_test::at;
using sprite_test::Bytes;
using testing_support::MachineFixture;
using testing_support::TempDir;

namespace {

// Sprites are drawn into the work page and the page is compared with a prediction made without the
// blit code: a rule applied pixel by pixel for natural-size draws, and results worked out by hand
// for scaled ones. Sprites come from make() or loadPixels(), so their pixels have passed through
// the file reader. The clip window is shared state that outlives a single draw; tests that change
// it put back 0, 0, 319, 199 at their end, and a new test has to do the same or later ones would
// draw through a narrowed window.
class Blit : public ::testing::Test {
 protected:
  MachineFixture fixture;
  TempDir dir;

  // A background whose colours differ from pixel to pixel, all shades present.
  void paintBackground() {
    for (int y = 0; y < kPageHeight; ++y)
      for (int x = 0; x < kPageWidth; ++x) at(x, y) = static_cast<std::uint8_t>((x * 3 + y * 5) & 0xFF);
  }

  // w x h with colour (1 + x + y * w) and a few pixels of the key colour 0.
  void make(Sprite& s, int w, int h, bool withKeyPixels = true) {
    // The key pixels lie on every fourth diagonal. The other colours stay within 1 to 254, so they
    // are never the key colour 0, and never 255 either, which the test of covered rows relies on.
    Bytes pixels;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        pixels.push_back(withKeyPixels && (x + y) % 4 == 0 ? 0 : static_cast<std::uint8_t>(1 + ((x + y * w) % 254)));
    sprite_test::loadPixels(s, dir, w, h, pixels);
    ASSERT_NE(s.pixels, nullptr);
  }
};

using PixelRule = std::function<std::uint8_t(std::uint8_t page, std::uint8_t sprite)>;

// What a natural-size draw at (x, y) must leave: the rule applied wherever
// the sprite covers a page pixel inside the clip window, nothing elsewhere.
Bytes expectedNatural(const Bytes& before, const Sprite& s, int x, int y, const PixelRule& rule) {
  // Walks the page pixels inside the window, not the sprite, so clipping follows from the loop
  // bounds and needs no arithmetic of its own. Both window edges are inclusive, and the window
  // must lie within the page, since its values index the copy directly.
  Bytes out = before;
  for (int py = ClipWindow::top; py <= ClipWindow::bottom; ++py)
    for (int px = ClipWindow::left; px <= ClipWindow::right; ++px) {
      const int sx = px - x, sy = py - y;
      if (sx < 0 || sy < 0 || sx >= s.width || sy >= s.height) continue;
      std::uint8_t& p = out[py * kPageWidth + px];
      p = rule(p, s.pixels[sy * s.width + sx]);
    }
  return out;
}

TEST(ClipSpan, ClipsOneAxis) {
  // Bounds are inclusive: start -3 with length 5 covers -3 to 1, of which 0 and 1 show, so first
  // is 0 and visible 2. A window whose low end lies above its high end shows nothing.
  const struct {
    int start, length, low, high, first, visible;
  } cases[] = {
      {10, 5, 0, 319, 10, 5}, {-3, 5, 0, 319, 0, 2},  {317, 5, 0, 319, 317, 3}, {-10, 400, 0, 319, 0, 320},
      {-5, 5, 0, 319, 0, 0},  {320, 1, 0, 319, 0, 0}, {-4, 5, 0, 319, 0, 1},    {319, 9, 0, 319, 319, 1},
      {5, 10, 8, 9, 8, 2},    {0, 0, 0, 319, 0, 0},   {0, 50, 30, 20, 0, 0},
  };
  for (const auto& c : cases) {
    const SpanClip clip = clipSpan(c.start, c.length, c.low, c.high);
    EXPECT_EQ(clip.visible, c.visible) << c.start << " " << c.length;
    // With nothing visible, first has no meaning and is left unchecked.
    if (c.visible != 0) {
      EXPECT_EQ(clip.first, c.first) << c.start << " " << c.length;
    }
  }
}

TEST(SpreadSteps, AddsUpToTheTotalWithTheLargerCountsSpreadEvenly) {
  // The steps match the differences of a running total rounded to the nearest whole number. For 5
  // over 3 the total runs 1.67, 3.33, 5, rounded 2, 3, 5, which gives the steps 2, 1, 2.
  const struct {
    int total, n;
    Bytes steps;
  } cases[] = {
      {5, 3, {2, 1, 2}},          {3, 5, {1, 0, 1, 0, 1}}, {4, 10, {0, 1, 0, 1, 0, 0, 1, 0, 1, 0}},
      {6, 6, {1, 1, 1, 1, 1, 1}}, {8, 2, {4, 4}},          {0, 3, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    // One extra byte holding 0xEE stands behind the table and must survive, so writing more than n
    // steps is noticed.
    Bytes table(c.steps.size() + 1, 0xEE);
    spreadSteps(static_cast<std::uint16_t>(c.total), static_cast<std::uint16_t>(c.n), table.data());
    EXPECT_EQ(Bytes(table.begin(), table.end() - 1), c.steps) << c.total << " over " << c.n;
    EXPECT_EQ(table.back(), 0xEE);
  }
}

TEST_F(Blit, NaturalSizeBlitsDrawExactlyTheirVisiblePart) {
  // Each rule takes the page colour and the sprite colour and returns what the page must hold
  // afterwards. The literal 0 in the rules is the key colour of the sprite made below.
  const struct {
    const char* name;
    std::function<void(Sprite&, int, int)> draw;
    PixelRule rule;
  } blits[] = {
      {"opaque clipped", [](Sprite& s, int x, int y) { s.blitOpaqueClipped(x, y); },
       [](std::uint8_t, std::uint8_t v) { return v; }},
      {"keyed", [](Sprite& s, int x, int y) { s.blitKeyed(x, y); },
       [](std::uint8_t p, std::uint8_t v) { return v != 0 ? v : p; }},
      {"brighten", [](Sprite& s, int x, int y) { s.blitBrighten(x, y); },
       [](std::uint8_t p, std::uint8_t v) { return v != 0 && (p & 15) != 15 ? static_cast<std::uint8_t>(p + 1) : p; }},
      {"ramp", [](Sprite& s, int x, int y) { s.blitRamp(x, y); },
       [](std::uint8_t p, std::uint8_t v) { return v != 0 ? static_cast<std::uint8_t>(p | (v << 4)) : p; }},
  };
  // One place lies wholly inside the page, others cross each edge and two of the corners, and the
  // last three miss by exactly one pixel: 20 columns from x = -20 end at -1.
  const struct {
    int x, y;
  } places[] = {{100, 80}, {-5, 10},   {310, 50}, {40, -7}, {20, 195},
                {-8, -9},  {315, 196}, {-20, 0},  {320, 0}, {0, 200}};
  Sprite sprite;
  make(sprite, 20, 12);
  // Under the narrow window only the sprite at (100, 80) still shows, and it loses its last row:
  // rows 80 to 91 are cut at 90. At all the other places the page must stay as it was.
  for (const auto& window : {std::array<int, 4>{0, 0, 319, 199}, {30, 20, 120, 90}}) {
    setClipWindow(window[0], window[1], window[2], window[3]);
    for (const auto& blit : blits) {
      for (const auto& place : places) {
        paintBackground();
        const Bytes before = sprite_test::page();
        blit.draw(sprite, place.x, place.y);
        ASSERT_EQ(sprite_test::page(), expectedNatural(before, sprite, place.x, place.y, blit.rule))
            << blit.name << " at " << place.x << ", " << place.y << " window " << window[0];
      }
    }
    // Inside the page the unclipped copy ignores a narrowed window.
    paintBackground();
    const Bytes before = sprite_test::page();
    sprite.blitOpaque(100, 80);
    // Widened before the comparison because expectedNatural reads the window too; left narrow, it
    // would predict a clipped copy.
    setClipWindow(0, 0, 319, 199);
    EXPECT_EQ(sprite_test::page(),
              expectedNatural(before, sprite, 100, 80, [](std::uint8_t, std::uint8_t v) { return v; }));
  }
  setClipWindow(0, 0, 319, 199);
}

TEST_F(Blit, TheUnclippedCopyStillStaysInsideThePage) {
  Sprite sprite;
  make(sprite, 30, 30);
  sprite_test::fillPage(1);
  std::uint8_t* vga = pc::vgaMemory();
  // A copy of what follows the page up to the end of the 64 KB block. Any write that ran over the
  // end of the page would change it.
  Bytes beyond(vga + kPageBytes, vga + 65536);
  sprite.blitOpaque(300, 185);
  sprite.blitOpaque(-10, -10);
  EXPECT_EQ(Bytes(vga + kPageBytes, vga + 65536), beyond);
  // The sprite started at (300, 185), so the last page pixel shows its column 19 and row 14. The
  // second draw likewise loses its first 10 columns and rows.
  EXPECT_EQ(at(319, 199), sprite.pixels[14 * 30 + 19]);
  EXPECT_EQ(at(0, 0), sprite.pixels[10 * 30 + 10]);
}

TEST_F(Blit, AClipWindowBeyondThePageIsCutToThePage) {
  Sprite sprite;
  make(sprite, 40, 40, false);
  sprite_test::fillPage(1);
  std::uint8_t* vga = pc::vgaMemory();
  const Bytes beyond(vga + kPageBytes, vga + 65536);
  // Larger than the page on all four sides. The three draws that follow run past the right and
  // bottom edges, where a window taken as given would let them write behind the page.
  setClipWindow(-100, -100, 1000, 1000);
  sprite.blitKeyed(300, 180);
  sprite.blitScaled(290, 170, 200, 200);
  sprite.tintBox(250, 150, 500, 500);
  setClipWindow(0, 0, 319, 199);
  EXPECT_EQ(Bytes(vga + kPageBytes, vga + 65536), beyond);
}

TEST_F(Blit, ColourEffectsFollowShadeAndRamp) {
  Sprite one;
  // Colour 200 is 0xC8. The ramp effect ORs its low four bits into the high half of the page
  // colour, so 0x03 becomes 0x83; glow subtracts 15 minus the page shade, so over shade 0 it gives
  // 200 - 15 = 185.
  sprite_test::loadPixels(one, dir, 1, 1, {200});
  const struct {
    const char* what;
    std::function<void()> draw;
    std::uint8_t under, result;
  } cases[] = {
      {"brighten raises a shade", [&] { one.blitBrighten(5, 5); }, 0x34, 0x35},
      {"brighten stops at shade 15", [&] { one.blitBrighten(5, 5); }, 0x3F, 0x3F},
      {"glow over shade 15 keeps the colour", [&] { one.blitGlow(5, 5, 1, 1); }, 0x2F, 200},
      {"glow over shade 0 lowers by 15", [&] { one.blitGlow(5, 5, 1, 1); }, 0x20, 185},
      {"ramp sets the ramp bits", [&] { one.blitRamp(5, 5); }, 0x03, 0x83},
      {"tint moves to ramp 3", [&] { one.tintBox(5, 5, 1, 1); }, 0xA7, 0x37},
  };
  for (const auto& c : cases) {
    at(5, 5) = c.under;
    c.draw();
    EXPECT_EQ(at(5, 5), c.result) << c.what;
  }
  // Glow never falls below colour 144; the subtraction wraps at 8 bits
  // first, so a colour under 15 comes out near the top of the palette.
  for (const auto& [v, result] : {std::pair<int, int>{150, 144}, {159, 144}, {160, 145}, {10, 251}}) {
    Sprite s;
    sprite_test::loadPixels(s, dir, 1, 1, {static_cast<std::uint8_t>(v)});
    // Shade 0 asks for the full drop of 15: 150 gives 135 and is raised to 144, 160 gives 145 and
    // stays, and 10 wraps to 251, which is already above the floor.
    at(5, 5) = 0x00;
    s.blitGlow(5, 5, 1, 1);
    EXPECT_EQ(at(5, 5), result) << v;
  }
  // A glow pixel covering several page pixels takes its darkness from the first.
  at(10, 5) = 0x0F;
  // Shade 0 here would give 185 if the second page pixel were judged by itself; 200 shows that the
  // shade at x = 10 served for both.
  at(11, 5) = 0x00;
  one.blitGlow(10, 5, 2, 1);
  EXPECT_EQ(at(10, 5), 200);
  EXPECT_EQ(at(11, 5), 200);
}

TEST_F(Blit, KeyColourPixelsLeaveThePageAloneInEveryKeyedBlit) {
  Sprite sprite;
  sprite_test::loadPixels(sprite, dir, 2, 1, {7, 9});
  // Moving the key to 7 shows that the blits read the field and do not assume 0.
  sprite.keyColour = 7;
  // The anchors differ so that each of these draws lands on (0, 0) and (1, 0): the centred one
  // subtracts half of the width 2, and the foot variants also subtract the height 1.
  const std::function<void()> keyed[] = {
      [&] { sprite.blitKeyed(0, 0); },           [&] { sprite.blitKeyedCentred(1, 0); },
      [&] { sprite.blitBrighten(0, 0); },        [&] { sprite.blitRamp(0, 0); },
      [&] { sprite.blitGlow(0, 0, 2, 1); },      [&] { sprite.blitScaled(0, 0, 2, 1); },
      [&] { sprite.blitScaledFoot(1, 1, 100); }, [&] { sprite.blitBrightenFoot(1, 1, 100); },
  };
  for (const auto& draw : keyed) {
    // Both pixels are reset for each draw. The shade is 1, below 15, so the brightening blits have
    // room to change the second one.
    at(0, 0) = 0x21;
    at(1, 0) = 0x21;
    draw();
    EXPECT_EQ(at(0, 0), 0x21);
    EXPECT_NE(at(1, 0), 0x21);
  }
  // The opaque blit knows no key colour and writes the 7 itself.
  at(0, 0) = 0x21;
  sprite.blitOpaqueClipped(0, 0);
  EXPECT_EQ(at(0, 0), 7);
}

// The rows an opaque clipped blit is said to cover are exactly those it
// writes from side to side: painted twice with two backgrounds, a row is
// covered when no pixel of it keeps its background.
TEST_F(Blit, OpaqueClippedRowsAreTheRowsTheBlitWritesFromSideToSide) {
  // A row counts only if it is written from column 0 to 319. The 330 wide sprite at x = -5 covers
  // rows 20 to 69, while a window or sprite that leaves out one column covers none. With the
  // window rows 10 to 50, the 40 rows from y = 30 are cut to 30 to 50.
  const struct {
    int w, h, x, y;
    std::array<int, 4> window;
  } cases[] = {
      {320, 200, 0, -60, {0, 0, 319, 199}},  {320, 200, 0, 0, {0, 0, 319, 199}},
      {320, 200, 0, -199, {0, 0, 319, 199}}, {320, 200, 0, 150, {0, 0, 319, 199}},
      {320, 200, 0, -200, {0, 0, 319, 199}}, {320, 200, 0, 200, {0, 0, 319, 199}},
      {320, 40, 0, 30, {0, 10, 319, 50}},    {320, 200, 0, -60, {1, 0, 319, 199}},
      {320, 200, 0, -60, {0, 0, 318, 199}},  {330, 50, -5, 20, {0, 0, 319, 199}},
      {320, 50, 1, 20, {0, 0, 319, 199}},    {319, 50, 0, 20, {0, 0, 319, 199}},
      {320, 50, 0, 20, {0, 120, 319, 100}},
  };
  for (const auto& c : cases) {
    Sprite sprite;
    // Made without key pixels, the sprite holds neither 0 nor 255, so a pixel that equals one of
    // the two backgrounds was not written.
    make(sprite, c.w, c.h, false);
    setClipWindow(c.window[0], c.window[1], c.window[2], c.window[3]);
    // Collected over both backgrounds: one surviving pixel in either pass takes the row out of the
    // covered ones.
    std::vector<bool> kept(kPageHeight, false);
    for (std::uint8_t background : {0, 255}) {
      sprite_test::fillPage(background);
      sprite.blitOpaqueClipped(static_cast<std::int16_t>(c.x), static_cast<std::int16_t>(c.y));
      for (int y = 0; y < kPageHeight; ++y)
        for (int x = 0; x < kPageWidth; ++x)
          if (at(x, y) == background) kept[y] = true;
    }
    const SpanClip rows = sprite.opaqueClippedRows(static_cast<std::int16_t>(c.x), static_cast<std::int16_t>(c.y));
    for (int y = 0; y < kPageHeight; ++y)
      EXPECT_EQ(y >= rows.first && y < rows.first + rows.visible, !kept[y])
          << c.w << " x " << c.h << " at " << c.x << ", " << c.y << " window " << c.window[0] << " " << c.window[1]
          << " " << c.window[2] << " " << c.window[3] << ": row " << y;
  }
  setClipWindow(0, 0, 319, 199);
  // A sprite that never got pixels covers no row, even though the window is the whole page.
  EXPECT_EQ(Sprite().opaqueClippedRows(0, 0).visible, 0);
}

TEST_F(Blit, ASpriteWithoutPixelsDrawsNothingButTheTintBoxes) {
  Sprite empty;
  // The size is set by hand while pixels stays null, so the draws cannot be stopped by a zero size
  // and have to notice the missing data itself.
  empty.width = 10;
  empty.height = 10;
  paintBackground();
  const Bytes before = sprite_test::page();
  empty.blitOpaque(0, 0);
  empty.blitOpaqueClipped(0, 0);
  empty.blitKeyed(0, 0);
  empty.blitKeyedCentred(5, 5);
  empty.blitBrighten(0, 0);
  empty.blitBrightenFoot(5, 10, 100);
  empty.blitGlow(0, 0, 10, 10);
  empty.blitGlowFoot(5, 10, 100);
  empty.blitRamp(0, 0);
  empty.blitScaled(0, 0, 20, 20);
  empty.blitScaledTopLeft(0, 0, 100);
  empty.blitScaledCentred(5, 5, 100);
  empty.blitScaledFoot(5, 10, 100);
  EXPECT_EQ(sprite_test::page(), before);
  // Tinting reads only the page and the box, so it works without pixels. Here it covers columns 0
  // to 2 and rows 0 and 1.
  empty.tintBox(0, 0, 3, 2);
  empty.tintBoxScaled(50, 50, 50);   // 5 x 5, foot at (50, 50): columns 48..52, rows 45..49
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 60; ++x) {
      const bool tinted = (x < 3 && y < 2) || (x >= 48 && x <= 52 && y >= 45 && y <= 49);
      const std::uint8_t was = before[y * kPageWidth + x];
      // Ramp 3 begins at colour 48; the low four bits, the shade, are kept.
      ASSERT_EQ(at(x, y), tinted ? 48 + (was & 15) : was) << x << ", " << y;
    }
}

TEST_F(Blit, ScaledDrawsEnlargeAndShrinkByTheSteps) {
  Sprite square;
  sprite_test::loadPixels(square, dir, 2, 2, {1, 2, 3, 4});
  sprite_test::fillPage(99);
  // Each source pixel becomes a 2 x 2 block. The two checks after the rows look just right of the
  // square and just below it, where the fill must remain.
  square.blitScaled(10, 10, 4, 4);
  const Bytes block[] = {{1, 1, 2, 2}, {1, 1, 2, 2}, {3, 3, 4, 4}, {3, 3, 4, 4}};
  for (int y = 0; y < 4; ++y) EXPECT_EQ(Bytes(&at(10, 10 + y), &at(14, 10 + y)), block[y]) << y;
  EXPECT_EQ(at(14, 10), 99);
  EXPECT_EQ(at(10, 14), 99);

  Sprite row;
  sprite_test::loadPixels(row, dir, 10, 1, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19});
  sprite_test::fillPage(99);
  // Ten source columns share four page columns with the steps 0 1 0 1 0 0 1 0 1 0, so columns 1,
  // 3, 6 and 8 are drawn and those with step 0 are skipped.
  row.blitScaled(0, 0, 4, 1);
  // The range runs one pixel past the drawn width, so the 99 at its end also proves that nothing
  // was written there.
  EXPECT_EQ(Bytes(&at(0, 0), &at(5, 0)), (Bytes{11, 13, 16, 18, 99}));
  EXPECT_EQ(at(0, 1), 99);
}

TEST_F(Blit, ScaledClippedEdgesFollowTheHiddenArea) {
  Sprite row;
  sprite_test::loadPixels(row, dir, 10, 1, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19});
  // Drawn 20 wide from x = -5: source columns 2..9 kept, 15 page columns
  // spread as 2 2 2 2 1 2 2 2.
  sprite_test::fillPage(99);
  // The 5 hidden page columns out of 20 stand for 2.5 source columns, of which 2 whole ones are
  // dropped. The other 8 are spread anew over the 15 visible columns, so clipping can shift pixels
  // a little against the unclipped picture.
  row.blitScaled(-5, 0, 20, 1);
  EXPECT_EQ(Bytes(&at(0, 0), &at(16, 0)), (Bytes{12, 12, 13, 13, 14, 14, 15, 15, 16, 17, 17, 18, 18, 19, 19, 99}));
  // From x = 310 only 10 columns show: source columns 0..4, twice each.
  sprite_test::fillPage(99);
  // The right edge hides half of the 20 columns, and with them half of the source.
  row.blitScaled(310, 0, 20, 1);
  EXPECT_EQ(Bytes(&at(310, 0), &at(320, 0)), (Bytes{10, 10, 11, 11, 12, 12, 13, 13, 14, 14}));
  // Rows the same way: a 1 x 10 column drawn 20 high from y = -5.
  Sprite column;
  sprite_test::loadPixels(column, dir, 1, 10, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19});
  sprite_test::fillPage(99);
  column.blitScaled(0, -5, 1, 20);
  const Bytes down = {12, 12, 13, 13, 14, 14, 15, 15, 16, 17, 17, 18, 18, 19, 19, 99};
  for (int y = 0; y < 16; ++y) EXPECT_EQ(at(0, y), down[y]) << y;
  // Wholly outside, or a size of 0: nothing.
  sprite_test::fillPage(99);
  const Bytes before = sprite_test::page();
  // Twenty columns from x = -20 end at -1. The draws after it start below the page, ask for width
  // 0, and scale 10 pixels by 9 per cent, which truncates to 0.
  row.blitScaled(-20, 0, 20, 1);
  row.blitScaled(0, 200, 20, 5);
  row.blitScaled(0, 0, 0, 5);
  row.blitScaledTopLeft(0, 0, 9);   // 0.9 pixels wide
  EXPECT_EQ(sprite_test::page(), before);
}

TEST_F(Blit, AtOneHundredPerCentTheScaledBlitsMatchTheKeyedBlit) {
  Sprite sprite;
  make(sprite, 21, 13);
  // The last corner leaves only the sprite's bottom right pixel within the page.
  const struct { int x, y; } corners[] = {{50, 50}, {-7, 3}, {310, 190}, {5, -12}, {-20, -12}};
  for (const auto& window : {std::array<int, 4>{0, 0, 319, 199}, {12, 8, 200, 150}}) {
    setClipWindow(window[0], window[1], window[2], window[3]);
    for (const auto& c : corners) {
      paintBackground();
      sprite.blitKeyed(c.x, c.y);
      const Bytes keyed = sprite_test::page();
      // Half of 21 x 13 is truncated to 10 and 6, so these offsets bring the centred draws to the
      // same corner as the plain one. The foot is centred across but takes the full height of 13.
      const std::function<void()> scaled[] = {
          [&] { sprite.blitScaled(c.x, c.y, 21, 13); },
          [&] { sprite.blitScaledTopLeft(c.x, c.y, 100); },
          [&] { sprite.blitScaledCentred(c.x + 10, c.y + 6, 100); },
          [&] { sprite.blitScaledFoot(c.x + 10, c.y + 13, 100); },
      };
      for (const auto& draw : scaled) {
        paintBackground();
        draw();
        ASSERT_EQ(sprite_test::page(), keyed) << c.x << ", " << c.y;
      }
      paintBackground();
      sprite.blitKeyedCentred(c.x + 10, c.y + 6);
      ASSERT_EQ(sprite_test::page(), keyed);
    }
  }
  setClipWindow(0, 0, 319, 199);
}

TEST_F(Blit, PercentageVariantsAnchorTheScaledSize) {
  Sprite sprite;
  make(sprite, 20, 10, false);
  // 50 per cent is 10 x 5. Top-left, centre and foot put it at:
  const struct {
    // left and top are where the 10 x 5 result must begin. The centre is 5 columns and, with 2.5
    // truncated, 2 rows in, hence 95 and 98; the foot has all 5 rows above it, hence 95 and 95.
    const char* what;
    std::function<void()> draw;
    int left, top;
  } cases[] = {
      {"top-left", [&] { sprite.blitScaledTopLeft(100, 100, 50); }, 100, 100},
      {"centre", [&] { sprite.blitScaledCentred(100, 100, 50); }, 95, 98},
      {"foot", [&] { sprite.blitScaledFoot(100, 100, 50); }, 95, 95},
      {"glow foot", [&] { sprite.blitGlowFoot(100, 100, 50); }, 95, 95},
      {"tint foot", [&] { sprite.tintBoxScaled(100, 100, 50); }, 95, 95},
  };
  for (const auto& c : cases) {
    // A background of shade 15 in ramp 0 is changed by the glow and by the tint as well, so one
    // search for altered pixels serves all five variants.
    sprite_test::fillPage(0x0F);
    c.draw();
    // The box starts inside out, so the first changed pixel sets all four sides. If nothing were
    // drawn, 999 and -1 would fail the checks.
    int left = 999, top = 999, right = -1, bottom = -1;
    for (int y = 0; y < kPageHeight; ++y)
      for (int x = 0; x < kPageWidth; ++x)
        if (at(x, y) != 0x0F) {
          left = std::min(left, x), top = std::min(top, y);
          right = std::max(right, x), bottom = std::max(bottom, y);
        }
    EXPECT_EQ(left, c.left) << c.what;
    EXPECT_EQ(top, c.top) << c.what;
    EXPECT_EQ(right, c.left + 9) << c.what;
    EXPECT_EQ(bottom, c.top + 4) << c.what;
  }
  // Brighten's foot comes from the scaled size, its pixels keep the natural size.
  sprite_test::fillPage(0x00);
  sprite.blitBrightenFoot(100, 100, 50);
  // The corner (95, 95) comes from the scaled 10 x 5, but 20 x 10 pixels are brightened from
  // there, ending at (114, 104).
  EXPECT_EQ(at(95, 95), 1);
  EXPECT_EQ(at(114, 104), 1);
  EXPECT_EQ(at(94, 95), 0);
  EXPECT_EQ(at(95, 105), 0);
}

TEST_F(Blit, PercentagesBeyondSixteenBitSizesAreNotDrawn) {
  Sprite sprite;
  make(sprite, 64, 16, false);
  sprite_test::fillPage(3);
  const Bytes before = sprite_test::page();
  // 1,024 per cent of 64 is 65,536: past what the 16-bit size products hold.
  for (std::int16_t s : {1024, 5000, 32767, -1, -5000}) {
    // Only the width overflows at 1,024 per cent, since 16 x 1,024 still fits in 16 bits; one
    // product out of range is enough to stop the draw. Negative percentages are refused as well.
    sprite.blitScaledFoot(160, 100, s);
    sprite.blitScaledTopLeft(0, 0, s);
    sprite.blitScaledCentred(160, 100, s);
    sprite.blitGlowFoot(160, 100, s);
    sprite.tintBoxScaled(160, 100, s);
    sprite.blitBrightenFoot(160, 100, s);
    EXPECT_EQ(sprite_test::page(), before) << s;
  }
  // 1,023 per cent still fits: 654 x 163, its foot on row 199, cut to the page.
  sprite_test::fillPage(0);
  // 64 x 1,023 is 65,472, just below the limit. The 163 rows end above the foot, so they fill 36
  // to 198 and leave row 199 empty, while the width runs past both sides of the page.
  sprite.blitScaledFoot(160, 199, 1023);
  EXPECT_NE(at(0, 198), 0);
  EXPECT_NE(at(319, 36), 0);
  EXPECT_EQ(at(319, 35), 0);
  EXPECT_EQ(at(0, 199), 0);
}

TEST_F(Blit, ALoneSourceColumnMayCoverMoreThan255PageColumns) {
  Sprite thin;
  sprite_test::loadPixels(thin, dir, 1, 2, {40, 41});
  sprite_test::fillPage(3);
  // The page shows 320 of the 340 columns, all from the one source column. A step of 320 does not
  // fit in a byte, the size of the entries spreadSteps writes.
  thin.blitScaled(-10, 0, 340, 2);
  for (int x = 0; x < kPageWidth; ++x) {
    ASSERT_EQ(at(x, 0), 40) << x;
    ASSERT_EQ(at(x, 1), 41) << x;
  }
  // The sprite is two rows high and drawn at that height, so the third row keeps the fill.
  EXPECT_EQ(at(0, 2), 3);
  Sprite pair;
  sprite_test::loadPixels(pair, dir, 2, 1, {50, 51});
  // Two columns over 320 get 160 each, so the colour changes between x = 159 and x = 160.
  pair.blitScaled(0, 5, 320, 1);
  EXPECT_EQ(at(159, 5), 50);
  EXPECT_EQ(at(160, 5), 51);
  EXPECT_EQ(at(319, 5), 51);
}

}   // namespace
