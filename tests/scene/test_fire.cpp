// The fire: placing it, its projection and scaled draw, and one burn.
#include <gtest/gtest.h>

#include <cstring>

#include "gfx/pages.h"
#include "scene/camera.h"
#include "scene/fire_effect.h"
#include "support/test_support.h"

using testing_support::MachineFixture;
using testing_support::TempDir;

namespace {

// An animation of `frames` solid 100 x 100 frames of colours 1, 2, ...
void writeFire(const TempDir& dir, const std::string& name, int frames) {
  std::vector<std::uint8_t> b = {'O', 'W', 'L', ' ', 'A', 'C', 'T', ' ', static_cast<std::uint8_t>(frames), 0};
  for (int f = 1; f <= frames; ++f) {
    for (int v : {1, 0, 0, 100, 100}) {
      b.push_back(static_cast<std::uint8_t>(v & 0xFF));
      b.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    // 10,000 pixels packed as runs of 129 and a last run of 67.
    for (int i = 0; i < 77; ++i) b.push_back(0x80), b.push_back(static_cast<std::uint8_t>(f));
    b.push_back(static_cast<std::uint8_t>(257 - 67));
    b.push_back(static_cast<std::uint8_t>(f));
  }
  dir.write(name, b);
}

class FireTest : public ::testing::Test {
 protected:
  MachineFixture fixture;
  TempDir dir;
  void SetUp() override {
    Camera::refreshAll();
    writeFire(dir, "fire.act", 3);
    std::memset(workPage, 15, kPageBytes);
  }

  // As the main program sets the fire up.
  static void setUp(FireEffect& fire) {
    fire.period = 1;
    fire.counter = 1;
    fire.mode = kModeScaledFoot;
  }
};

TEST_F(FireTest, AtTheStartCameraItStandsAtColumn160Row121At62PerCent) {
  FireEffect fire(dir.file("fire.act").c_str());
  ASSERT_EQ(fire.frameCount, 3);
  setUp(fire);
  fire.place(220.0f, 0.0f, 300.0f);
  fire.flags |= kFlagPassToggle;
  fire.draw();
  EXPECT_EQ(fire.position.viewZ, -80.0f);
  EXPECT_EQ(depthScale(fire.position), 62);
  EXPECT_EQ(fire.position.screenX, 160);
  EXPECT_EQ(fire.position.screenY, 121);
  // The first call steps at once: frame 2, 62 x 62, its foot on (160, 121).
  for (int y = 0; y < kPageHeight; ++y)
    for (int x = 0; x < kPageWidth; ++x) {
      const bool inside = x >= 160 - 31 && x < 160 + 31 && y >= 121 - 62 && y < 121;
      ASSERT_EQ(workPage[y * kPageWidth + x], inside ? 2 : 15) << x << ", " << y;
    }
}

TEST_F(FireTest, PlacingItAgainWhileItBurnsMovesItWithoutRestarting) {
  FireEffect fire(dir.file("fire.act").c_str());
  setUp(fire);
  fire.place(220.0f, 0.0f, 300.0f);
  fire.flags |= kFlagPassToggle;
  fire.draw();
  fire.draw();
  fire.draw();   // frame 3 now
  const ActorFrame* frame = fire.current;
  const std::int16_t counter = fire.counter;
  fire.place(240.0f, 0.0f, 300.0f);
  EXPECT_EQ(fire.current, frame);
  EXPECT_EQ(fire.counter, counter);
  std::memset(workPage, 15, kPageBytes);
  fire.draw();
  EXPECT_EQ(fire.position.screenX, 172);   // 20 units right at depth 80: 12.5 columns
  EXPECT_EQ(workPage[100 * kPageWidth + 172], 3);
  // The burn then ends by itself.
  int calls = 0;
  while ((fire.flags & kFlagPassToggle) && calls < 100) fire.draw(), ++calls;
  EXPECT_EQ(calls, 1);
}

TEST_F(FireTest, BehindTheCameraItIsNotDrawnButStillBurnsDown) {
  FireEffect fire(dir.file("fire.act").c_str());
  setUp(fire);
  fire.place(220.0f, 0.0f, 400.0f);
  fire.flags |= kFlagPassToggle;
  int calls = 0;
  while ((fire.flags & kFlagPassToggle) && calls < 100) fire.draw(), ++calls;
  EXPECT_EQ(calls, 5);   // frames 2 and 3 twice each, then the ending call
  EXPECT_EQ(fire.position.viewZ, -1.0f);
  EXPECT_EQ(depthScale(fire.position), 5000);
  for (int i = 0; i < kPageBytes; ++i) ASSERT_EQ(workPage[i], 15);
}

}   // namespace
