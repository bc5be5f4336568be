// The sprites in the running program, headless: the panorama following the
// pitch, the girl at her start, and the fire placed with F, burning through
// once and going out. The data files are made here with the engine's own
// writers; golden captures pin the frames.
#include <gtest/gtest.h>

#include <filesystem>

#include "scene/camera.h"
#include "sprite/actor.h"
#include "sprite_test_util.h"

using sprite_test::Bytes;
using testing_support::compareGolden;
using testing_support::loadCapture;
using testing_support::runLauncher;
using testing_support::TempDir;

namespace {

constexpr std::uint8_t kGirlColour = 250;
constexpr std::uint8_t kFireColours[3] = {240, 241, 242};

// Panorama row r has colour 16 + r; the girl is one colour, the fire's three
// frames one colour each, all 100 x 100.
void writeData(const TempDir& data) {
  testing_support::MachineFixture machine;
  {
    Sprite panorama;
    Bytes pixels;
    for (int r = 0; r < 200; ++r) pixels.insert(pixels.end(), 320, static_cast<std::uint8_t>(16 + r));
    sprite_test::loadPixels(panorama, data, 320, 200, pixels);
    panorama.packing = 1;
    ASSERT_EQ(panorama.save(data.file("back2.spr").c_str()), 1);
  }
  {
    // The girl with a transparent border, to show the key colour at work.
    Bytes pixels(100 * 100, kGirlColour);
    for (int i = 0; i < 100; ++i)
      pixels[static_cast<std::size_t>(i)] = 0, pixels[static_cast<std::size_t>(i * 100)] = 0;
    Sprite girl;
    sprite_test::loadPixels(girl, data, 100, 100, pixels);
    ASSERT_EQ(girl.save(data.file("dgirl.spr").c_str()), 1);
  }
  Actor fire;
  for (std::uint8_t colour : kFireColours) {
    ActorFrame* frame = ActorFrame::create();
    ASSERT_NE(frame, nullptr);
    sprite_test::loadPixels(*frame, data, 100, 100, Bytes(100 * 100, colour));
    frame->packing = 1;
    fire.append(frame);
  }
  ASSERT_EQ(fire.save(data.file("fire0001.act").c_str()), 1);
  // A palette that tells the colours apart.
  Bytes palette;
  for (int i = 0; i < 256; ++i)
    for (int c : {(i * 5) % 64, (i * 11 + 20) % 64, (i * 23 + 40) % 64})
      palette.push_back(static_cast<std::uint8_t>(c));
  data.write("d.pal", palette);
}

struct Box {
  int left = 999, top = 999, right = -1, bottom = -1;
  bool empty() const { return right < 0; }
};
Box boxOf(const host::LoadedPng& png, std::uint8_t colour) {
  Box b;
  for (int y = 0; y < png.height; ++y)
    for (int x = 0; x < png.width; ++x)
      if (png.indices[static_cast<std::size_t>(y * png.width + x)] == colour) {
        b.left = std::min(b.left, x), b.top = std::min(b.top, y);
        b.right = std::max(b.right, x), b.bottom = std::max(b.bottom, y);
      }
  return b;
}
std::uint8_t pixel(const host::LoadedPng& png, int x, int y) {
  return png.indices[static_cast<std::size_t>(y * png.width + x)];
}

struct HeadlessRun {
  TempDir data, captures;
  testing_support::RunResult result;
  HeadlessRun(const std::string& keys, const std::string& frames, int last) {
    writeData(data);
    data.write("keys.txt", keys);
    result = runLauncher({"--headless", "--no-fm", "--data", data.path().string(), "--keys", data.file("keys.txt"),
                          "--frames", std::to_string(last), "--capture-at", frames, "--capture-dir",
                          captures.path().string()});
  }
  host::LoadedPng frame(int n) const {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06d.png", n);
    return loadCapture(captures.file(name));
  }
  std::string framePath(int n) const {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06d.png", n);
    return captures.file(name);
  }
};

TEST(SceneHeadless, ThePanoramaMovesAboutSixRowsPerPitchStep) {
  // Frame 1 level; after flip 1 key 3 tilts up (rx = pi/32), after flip 2
  // key 2 levels it, after flip 3 key 1 tilts down (-pi/32). Each key is
  // pressed and released.
  HeadlessRun run("1 04 84\n2 03 83\n3 02 82\n", "1,2,3,4", 4);
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  // The panorama row on screen row r is r - y: level y = -60, up one step
  // T(6.09 - 60) = -53, down one step T(-6.09 - 60) = -66.
  const struct { int frame, y; } cases[] = {{1, -60}, {2, -53}, {3, -60}, {4, -66}};
  for (const auto& c : cases) {
    const host::LoadedPng png = run.frame(c.frame);
    ASSERT_EQ(png.width, 320) << c.frame;
    for (int row = 0; row < 30; ++row) ASSERT_EQ(pixel(png, 300, row), 16 + row - c.y) << c.frame << " row " << row;
  }
  EXPECT_EQ(compareGolden(run.framePath(1), "sprite-panorama-level.png"), "");
  EXPECT_EQ(compareGolden(run.framePath(2), "sprite-panorama-pitch-up.png"), "");
}

TEST(SceneHeadless, TheGirlStartsAt31PerCentAndWalks) {
  HeadlessRun run("", "1,80", 80);
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  const Box first = boxOf(run.frame(1), kGirlColour);
  ASSERT_FALSE(first.empty());
  // 31 x 31 at depth 160 (30 when her first step took her 3 units further),
  // less the transparent left column and top row; her feet on row 110 near
  // column 160 (a step along x moves her about one column).
  EXPECT_NEAR(first.right - first.left + 2, 31, 1);
  EXPECT_NEAR(first.bottom - first.top + 2, 31, 1);
  EXPECT_NEAR(first.bottom, 109, 1);
  EXPECT_NEAR((first.left - 1 + first.right + 1) / 2, 160, 2);
  const Box later = boxOf(run.frame(80), kGirlColour);
  ASSERT_FALSE(later.empty());
  EXPECT_TRUE(later.left != first.left || later.bottom != first.bottom) << "she has walked";
  EXPECT_EQ(compareGolden(run.framePath(1), "sprite-girl-start.png"), "");
  EXPECT_EQ(compareGolden(run.framePath(80), "sprite-girl-walked.png"), "");
}

TEST(SceneHeadless, FBurnsTheFireOnceAtColumn160Row121) {
  // F after flip 1: frames 2 to 5 show the fire, frame 6 ends the pass.
  HeadlessRun run("1 21 A1\n", "1,2,3,4,5,6,7", 7);
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  const int shown[] = {-1, -1, 1, 1, 2, 2, -1, -1};   // fire frame per screen frame, -1 none
  for (int f = 1; f <= 7; ++f) {
    const host::LoadedPng png = run.frame(f);
    for (std::uint8_t colour : kFireColours) {
      const Box box = boxOf(png, colour);
      if (shown[f] >= 0 && colour == kFireColours[shown[f]]) {
        // 62 x 62 with its foot on (160, 121).
        EXPECT_EQ(box.left, 160 - 31) << f;
        EXPECT_EQ(box.right, 160 + 30) << f;
        EXPECT_EQ(box.top, 121 - 62) << f;
        EXPECT_EQ(box.bottom, 120) << f;
      } else {
        EXPECT_TRUE(box.empty()) << "frame " << f << " colour " << int(colour);
      }
    }
  }
  EXPECT_EQ(compareGolden(run.framePath(2), "sprite-fire-burning.png"), "");
  EXPECT_EQ(compareGolden(run.framePath(6), "sprite-fire-out.png"), "");
}

TEST(SceneHeadless, FAgainWhileItBurnsMovesItWithoutRestarting) {
  // F after flip 1, a turn right after flip 2, F again after flip 3.
  HeadlessRun run("1 21 A1\n2 4D CD\n3 21 A1\n", "2,3,4,5,6", 6);
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  const Box placed = boxOf(run.frame(2), kFireColours[1]);
  const Box turned = boxOf(run.frame(3), kFireColours[1]);
  EXPECT_EQ(placed.left, 129);
  EXPECT_LT(turned.left, placed.left) << "turning right moves the fire left on the screen";
  // Placed again straight ahead; the animation goes on with its third frame.
  const Box moved = boxOf(run.frame(4), kFireColours[2]);
  EXPECT_TRUE(boxOf(run.frame(4), kFireColours[0]).empty());
  EXPECT_TRUE(boxOf(run.frame(4), kFireColours[1]).empty());
  EXPECT_NEAR(moved.left, 129, 1);
  EXPECT_NEAR(moved.bottom, 120, 1);
  EXPECT_FALSE(boxOf(run.frame(5), kFireColours[2]).empty());
  for (std::uint8_t colour : kFireColours) EXPECT_TRUE(boxOf(run.frame(6), colour).empty());
  EXPECT_EQ(compareGolden(run.framePath(3), "sprite-fire-turned.png"), "");
}

}   // namespace
