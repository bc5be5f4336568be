// A clip window set wider than the screen: every primitive and fill still
// stays on the page (the window is stored as given, drawing cuts it).
#include <gtest/gtest.h>

#include <vector>

#include "gfx/pages.h"
#include "gfx/pen.h"
#include "support/test_support.h"

TEST(ClipBeyondThePage, NothingIsWrittenOutsideThePage) {
  testing_support::MachineFixture fx;
  // The page sits in the middle of a larger block whose margins must stay.
  std::vector<std::uint8_t> block(3 * 64000, 0xAA);
  std::uint8_t* const saved = workPage;
  workPage = block.data() + 64000;
  setClipWindow(-500, -500, 900, 700);
  EXPECT_EQ(ClipWindow::left, -500);   // stored as given
  Pen pen{0, 0, 7};
  pen.fillQuad(-1000, -1000, 2000, -900, 1500, 1500, -800, 1200);
  pen.span(-30000, 30000, 150);
  pen.span(0, 10, 250);   // below the page: nothing
  pen.line(-1000, 100, 2000, 120);
  pen.line(160, -900, 170, 900);
  pen.fillTriangle(-2000, -2000, 2500, 100, 100, 2500);
  pen.tintSpan(-100, 500, 10);
  pen.tintQuad(-50, -50, 400, -40, 380, 260, -60, 240);
  workPage = saved;
  for (std::size_t i = 0; i < 64000; ++i) {
    ASSERT_EQ(block[i], 0xAA) << "before the page at " << i;
    ASSERT_EQ(block[128000 + i], 0xAA) << "after the page at " << i;
  }
  // The last quad covers the whole page: every pixel tinted into 48..63.
  for (std::size_t i = 64000; i < 128000; ++i) ASSERT_EQ(block[i] & 0xF0, 0x30) << i - 64000;
}
