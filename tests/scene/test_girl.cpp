// The wandering girl: her random walk, her projection and her scaled draw.
#include <gtest/gtest.h>

#include <cstring>

#include <map>

#include "gfx/pages.h"
#include "platform/pc.h"
#include "scene/camera.h"
#include "scene/girl.h"
#include "support/test_support.h"

using testing_support::MachineFixture;
using testing_support::TempDir;

namespace {

// A w x h sprite file of one colour, raw.
void writeSolidSprite(const TempDir& dir, const std::string& name, int w, int h, std::uint8_t colour) {
  std::vector<std::uint8_t> b = {'O', 'W', 'L', ' ', 'S', 'P', 'R', ' '};
  for (int v : {0, 0, 0, w, h}) {
    b.push_back(static_cast<std::uint8_t>(v & 0xFF));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  b.insert(b.end(), static_cast<std::size_t>(w * h), colour);
  dir.write(name, b);
}

struct Box {
  int left = 999, top = 999, right = -1, bottom = -1;
  bool empty() const { return right < 0; }
};
Box drawnBox(std::uint8_t background) {
  Box b;
  for (int y = 0; y < kPageHeight; ++y)
    for (int x = 0; x < kPageWidth; ++x)
      if (workPage[y * kPageWidth + x] != background) {
        b.left = std::min(b.left, x), b.top = std::min(b.top, y);
        b.right = std::max(b.right, x), b.bottom = std::max(b.bottom, y);
      }
  return b;
}

class GirlTest : public ::testing::Test {
 protected:
  MachineFixture fixture;
  TempDir dir;
  void SetUp() override {
    Camera::refreshAll();
    writeSolidSprite(dir, "girl.spr", 100, 100, 9);
    std::memset(workPage, 15, kPageBytes);
  }

  // Seeds the generator so that the next step is a stay (choice 4 or 5).
  static void nextStepStays() {
    for (unsigned seed = 1;; ++seed) {
      pc::srand(seed);
      if (pc::rand() * 6 / 32768 >= 4) {
        pc::srand(seed);
        return;
      }
    }
  }
};

TEST_F(GirlTest, AtTheStartSheIsDrawnAt31PerCentOnHerFeet) {
  Girl girl(dir.file("girl.spr").c_str());
  EXPECT_EQ(girl.position.x, 220.0f);
  EXPECT_EQ(girl.position.z, 220.0f);
  nextStepStays();
  girl.draw();
  EXPECT_GE(girl.lastMove, 4);
  EXPECT_EQ(girl.position.y, 0.0f);
  EXPECT_EQ(girl::zze, -160.0f);
  EXPECT_EQ(depthScale(girl.position), 31);
  // Feet at (160, T(35 x 50 / 160 + 100)) = (160, 110), head at row 100.
  EXPECT_EQ(girl.position.screenX, 160);
  EXPECT_EQ(girl.position.screenY, 110);
  EXPECT_EQ(girl::yl, 10.0f);
  // 31 x 31 with the bottom centre on the feet.
  const Box box = drawnBox(15);
  EXPECT_EQ(box.left, 160 - 15);
  EXPECT_EQ(box.right, 160 - 15 + 30);
  EXPECT_EQ(box.top, 110 - 31);
  EXPECT_EQ(box.bottom, 109);
}

TEST_F(GirlTest, EachChoiceMovesHerThreeUnitsAlongAnAxisOrNot) {
  Girl girl;
  std::map<int, int> seen;
  for (int i = 0; i < 3000; ++i) {
    const float x = girl.position.x, z = girl.position.z;
    girl.step();
    ++seen[girl.lastMove];
    const float dx = girl.position.x - x, dz = girl.position.z - z;
    const float expected[6][2] = {{-3, 0}, {3, 0}, {0, -3}, {0, 3}, {0, 0}, {0, 0}};
    ASSERT_GE(girl.lastMove, 0);
    ASSERT_LE(girl.lastMove, 5);
    ASSERT_EQ(dx, expected[girl.lastMove][0]);
    ASSERT_EQ(dz, expected[girl.lastMove][1]);
  }
  ASSERT_EQ(seen.size(), 6u);
  for (const auto& [choice, count] : seen) EXPECT_NEAR(count, 500, 120) << choice;
}

TEST_F(GirlTest, TheWalkFollowsTheMachineClock) {
  // Seeded from the clock in seconds: two girls made in the same second walk
  // alike, and a headless machine's clock starts the same way every run.
  std::vector<float> walk;
  {
    Girl girl;
    for (int i = 0; i < 50; ++i) girl.step(), walk.push_back(girl.position.x * 1000 + girl.position.z);
  }
  Girl girl;
  for (int i = 0; i < 50; ++i) {
    girl.step();
    ASSERT_EQ(girl.position.x * 1000 + girl.position.z, walk[static_cast<std::size_t>(i)]) << i;
  }
}

TEST_F(GirlTest, WithoutHerImageOrBehindTheCameraSheWalksButDrawsNothing) {
  Girl missing(dir.file("missing.spr").c_str());
  for (int i = 0; i < 20; ++i) missing.draw();
  EXPECT_TRUE(drawnBox(15).empty());
  EXPECT_NE(missing.position.x + missing.position.z, 440.0f);   // 20 steps of 3 hardly cancel out

  // Behind the camera her depth is clamped to -1 and the percentage is 5,000:
  // far beyond what the scaled blit can size, so she is not drawn.
  Girl behind(dir.file("girl.spr").c_str());
  behind.position.z = 420.0f;
  nextStepStays();
  behind.draw();
  EXPECT_EQ(girl::zze, -1.0f);
  EXPECT_EQ(depthScale(behind.position), 5000);
  EXPECT_TRUE(drawnBox(15).empty());
}

TEST_F(GirlTest, PrintDebugListsHerPosition) {
  Girl girl;
  girl.printDebug();
  EXPECT_EQ(fixture.out, "girl: xw=220.000000, zw=220.000000 ");
}

}   // namespace
