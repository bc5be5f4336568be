// The data files the build generates, as the engine reads them: the
// palette's ramps where the colour effects and the terrain expect them, a
// map worth walking through, a panorama whose horizon meets the terrain's,
// a girl as tall as her head point, and a fire that burns a few seconds.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "gfx/pages.h"
#include "gfx/palette.h"
#include "platform/pc.h"
#include "scene/camera.h"
#include "scene/girl.h"
#include "scene/terrain_map.h"
#include "sprite/actor.h"
#include "sprite/sprite.h"
#include "support/test_support.h"

namespace {

std::string dataFile(const std::string& name) { return testing_support::binaryPath("data/" + name); }

struct Rgb {
  int r, g, b;
  int luma() const { return 30 * r + 59 * g + 11 * b; }   // 0..6300
  int distance2(const Rgb& o) const { return (r - o.r) * (r - o.r) + (g - o.g) * (g - o.g) + (b - o.b) * (b - o.b); }
  bool operator==(const Rgb&) const = default;
};

// Everything loaded once with the engine's own readers.
class DataFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    Palette palette;
    ASSERT_EQ(palette.read(dataFile("d.pal").c_str(), pal_.data(), 0), 1);
    ASSERT_EQ(map_.load(dataFile("d.dmp").c_str()), 1);
    ASSERT_EQ(panorama_.load(dataFile("back2.spr").c_str()), 1);
    ASSERT_EQ(girl_.load(dataFile("dgirl.spr").c_str()), 1);
    ASSERT_EQ(fire_.load(dataFile("fire0001.act").c_str()), 1);
    ASSERT_NE(panorama_.pixels, nullptr);
    ASSERT_NE(girl_.pixels, nullptr);
  }

  Rgb colour(int n) const { return {pal_[3 * n], pal_[3 * n + 1], pal_[3 * n + 2]}; }
  std::uint8_t pano(int x, int y) const { return panorama_.pixels[y * panorama_.width + x]; }
  // The entry most of a panorama row is made of.
  int commonest(int y) const {
    std::map<int, int> count;
    for (int x = 0; x < panorama_.width; ++x) ++count[pano(x, y)];
    return std::max_element(count.begin(), count.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
  }
  std::vector<const ActorFrame*> frames() {
    std::vector<const ActorFrame*> list;
    fire_.rewind();
    for (const ActorFrame* f = fire_.current; f != nullptr; f = f->next) list.push_back(f);
    return list;
  }

  testing_support::MachineFixture machine_;
  std::array<std::uint8_t, 768> pal_{};
  TerrainMap map_;
  Sprite panorama_, girl_;
  Actor fire_;
};

// ---- the palette ---------------------------------------------------------------------

TEST_F(DataFiles, EveryRampRunsFromDarkToItsTopAtShade15) {
  EXPECT_EQ(colour(0), (Rgb{0, 0, 0}));
  for (int r = 0; r < 16; ++r) {
    SCOPED_TRACE("ramp " + std::to_string(r));
    for (int s = 1; s < 16; ++s) EXPECT_LE(colour(16 * r + s - 1).luma(), colour(16 * r + s).luma()) << s;
    EXPECT_LT(colour(16 * r).luma() + 600, colour(16 * r + 15).luma());
  }
  // The glow floor, entry 144, is the dark foot of its ramp: a glowing
  // sprite fades into shadow, not into a colour of its own.
  EXPECT_LT(colour(144).luma(), 400);
}

TEST_F(DataFiles, TheTerrainBandsFadeTowardsTheHazeOfTheHorizon) {
  const Rgb haze = colour(255);   // the haze at the horizon, the far country's last shade
  for (int band : {233, 201, 153}) {
    SCOPED_TRACE("band " + std::to_string(band));
    for (int shade = 1; shade <= 6; ++shade)
      EXPECT_LT(colour(band + shade).distance2(haze), colour(band + shade - 1).distance2(haze)) << shade;
  }
  // The three bands stay apart at every distance.
  for (int shade = 0; shade <= 6; ++shade) {
    EXPECT_GT(colour(233 + shade).distance2(colour(201 + shade)), 60) << shade;
    EXPECT_GT(colour(233 + shade).distance2(colour(153 + shade)), 60) << shade;
    EXPECT_GT(colour(201 + shade).distance2(colour(153 + shade)), 60) << shade;
  }
}

TEST_F(DataFiles, TheTextColoursReadWhereTheyAreDrawn) {
  // The help text in a dark ink over its light shadow (how it reads over
  // the scene is the run's test).
  EXPECT_GT(colour(76).luma() - colour(64).luma(), 3500);
  // The hint at columns 260..307, rows 3..10, over whatever sky lies there
  // from ten pitch steps up to six down.
  for (int k = -6; k <= 9; ++k) {
    const int top = static_cast<int>(k * 0.09817477042468103 * 62.0 - 60.0);
    for (int y = 3 - top; y <= 10 - top; ++y)
      for (int x = 260; x <= 307; ++x)
        ASSERT_GT(colour(216).distance2(colour(pano(x, y))), 600) << k << " " << x << "," << y;
  }
}

TEST_F(DataFiles, TheClearColourContinuesTheGroundBelowThePanorama) {
  // Colour 15 shows where the terrain's window ends, beside and beyond the
  // drawn cells, and below the panorama: the same colour as the panorama's
  // last row, and at least as hazy as the farthest ground drawn, so that
  // the ground does not turn darker again beyond the drawn cells.
  const Rgb haze = colour(255);
  EXPECT_EQ(colour(15), colour(commonest(202)));
  EXPECT_LE(colour(15).distance2(haze), colour(239).distance2(haze));
  EXPECT_LT(colour(15).distance2(haze), colour(233).distance2(haze));
  // and still ground, not haze: greener than the horizon
  EXPECT_GT(colour(15).distance2(haze), 600);
}

// ---- the map -------------------------------------------------------------------------

TEST_F(DataFiles, TheMapHasEveryKindOfCellAndAnOpenStart) {
  std::map<int, int> count;
  for (int z = 0; z < 40; ++z)
    for (int x = 0; x < 40; ++x) ++count[std::min<int>(map_.cell(x, z), 9)];
  for (int v = 2; v <= 8; ++v) EXPECT_GT(count[v], 0) << "height " << v;
  EXPECT_GT(count[0], 200);   // open ground
  EXPECT_GT(count[1], 100);   // streets
  EXPECT_GE(count[9], 1);     // a few holes
  EXPECT_LE(count[9], 12);
  EXPECT_EQ(map_.cell(5, 5), 0);   // where the girl starts
  EXPECT_LE(map_.cell(5, 9), 1);   // where the camera starts
  // The start window, x 3..8 and z 6..9: ground, tiles, blocks of three heights or more.
  std::set<int> heights;
  bool ground = false, tiles = false;
  for (int z = 6; z <= 9; ++z)
    for (int x = 3; x <= 8; ++x) {
      const int v = map_.cell(x, z);
      ground = ground || v == 0;
      tiles = tiles || v == 1;
      if (v >= 2 && v <= 8) heights.insert(v);
    }
  EXPECT_TRUE(ground);
  EXPECT_TRUE(tiles);
  EXPECT_GE(heights.size(), 3u);
}

// ---- the panorama ---------------------------------------------------------------------

TEST_F(DataFiles, ThePanoramaIsAsTallAsOneBlockAllowsWithItsHorizonAtRow160) {
  EXPECT_EQ(panorama_.width, 320);
  EXPECT_EQ(panorama_.height, 203);
  EXPECT_LE(320u * 203 + 320 + 203, kMaxSpriteBlock);
  EXPECT_GT(320u * 204 + 320 + 204, kMaxSpriteBlock);
  auto isLand = [](int p) { return p == 15 || (p >= 233 && p <= 255); };
  auto isSky = [](int p) { return (p >= 160 && p <= 191) || (p >= 29 && p <= 31); };
  for (int y = 0; y < 203; ++y)
    for (int x = 0; x < 320; ++x) {
      const int p = pano(x, y);
      if (y < 90) {
        ASSERT_TRUE(isSky(p)) << x << "," << y;   // sky and clouds above the ridges
      } else if (y >= 160) {
        ASSERT_TRUE(isLand(p)) << x << "," << y;
        if (y < 166) {
          ASSERT_GE(p, 240) << x << "," << y;   // the far country right below it
        }
      }
    }
  // Just above the horizon stand the ridges: no near ground there.
  int near = 0;
  for (int x = 0; x < 320; ++x) near += pano(x, 159) == 15 || (pano(x, 159) >= 233 && pano(x, 159) <= 239);
  EXPECT_EQ(near, 0);
}

// The level view shows panorama rows 60 and down from the top of the
// screen: no cloud may be cut there, or a flat bar of it sits on the top
// rows of every level view. A cloud pixel is sky four or more entries
// lighter than its row's plain sky.
TEST_F(DataFiles, NoCloudIsCutByTheTopOfTheLevelView) {
  int cloud = 0;
  std::string first;
  for (int y = 56; y <= 63; ++y) {
    const int plain = commonest(y);
    for (int x = 0; x < 320; ++x) {
      const int p = pano(x, y);
      if ((p >= plain + 4 && p <= 191) || (p >= 29 && p <= 31)) {
        if (cloud++ == 0) first = std::to_string(x) + "," + std::to_string(y);
      }
    }
  }
  EXPECT_EQ(cloud, 0) << "cloud at rows 56 to 63, first at " << first;
}

// ---- the girl --------------------------------------------------------------------------

TEST_F(DataFiles, TheGirlIsThirtyFivePixelsTallWithNothingAroundHer) {
  EXPECT_EQ(girl_.height, 35);
  const int w = girl_.width, h = girl_.height;
  auto at = [&](int x, int y) { return girl_.pixels[y * w + x]; };
  for (int y = 0; y < h; ++y) EXPECT_EQ(at(0, y) | at(w - 1, y), 0) << y;
  bool head = false, feet = false;
  for (int x = 0; x < w; ++x) head = head || at(x, 0) != 0, feet = feet || at(x, h - 1) != 0;
  EXPECT_TRUE(head);
  EXPECT_TRUE(feet);
}

TEST_F(DataFiles, AtEveryDistanceTheGirlsHeadIsWhereHerHeadPointProjects) {
  Camera::resetState();
  Camera::refreshAll();
  setClipWindow(0, 0, 319, 199);
  Girl girl(dataFile("dgirl.spr").c_str());
  for (int depth : {30, 40, 50, 65, 80, 100, 130, 160, 200, 250, 320}) {
    SCOPED_TRACE(depth);
    std::fill(workPage, workPage + kPageBytes, 15);
    girl.position.x = 220.0f;
    girl.position.z = 380.0f - static_cast<float>(depth);
    girl.draw();
    const int feet = girl.position.screenY;
    const int head = feet - static_cast<int>(girl::yl);
    int top = -1;
    for (int y = 0; y < kPageHeight && top < 0; ++y)
      for (int x = 0; x < kPageWidth; ++x)
        if (workPage[y * kPageWidth + x] != 15) {
          top = y;
          break;
        }
    ASSERT_GE(top, 0);
    EXPECT_LE(std::abs(top - head), std::max(1, static_cast<int>(girl::yl) / 10)) << "drawn from row " << top;
  }
}

// A walk toward her, a quarter unit at a time from 200 units away to 20:
// from 20 rows tall up, however the shrinking drops her columns and rows,
// both eyes (the one entry of the picture that is nowhere else in her)
// keep at least a pixel each, and the collar and the hem or socks stay.
// WALK13_DATA_FIGURES=1 prints the fewest eye pixels seen at each height.
TEST_F(DataFiles, WalkingTowardTheGirlHerEyesStayFromTwentyRowsUp) {
  constexpr std::uint8_t kEye = 17;
  int eyeInPicture = 0;
  for (int i = 0; i < girl_.width * girl_.height; ++i) eyeInPicture += girl_.pixels[i] == kEye;
  ASSERT_EQ(eyeInPicture, 8) << "two eyes of 2 x 2";
  Camera::resetState();
  Camera::refreshAll();
  setClipWindow(0, 0, 319, 199);
  Girl girl(dataFile("dgirl.spr").c_str());
  struct Seen {
    int leftEye = 1 << 30, rightEye = 1 << 30;
    bool collar = true, hem = true;
  };
  std::map<int, Seen> byHeight;
  for (int step = 0; step <= 720; ++step) {
    std::fill(workPage, workPage + kPageBytes, 15);
    girl.position.x = 220.0f;
    girl.position.z = 380.0f - (200.0f - 0.25f * static_cast<float>(step));
    girl.draw();   // her own step moves her a little as well
    int left = kPageWidth, right = -1, top = kPageHeight, bottom = -1;
    for (int y = 0; y < kPageHeight; ++y)
      for (int x = 0; x < kPageWidth; ++x)
        if (workPage[y * kPageWidth + x] != 15)
          left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
    if (right < 0 || top == 0 || bottom == kPageHeight - 1) continue;
    const int height = bottom - top + 1, middleX = (left + right + 1) / 2, middleY = (top + bottom) / 2;
    int leftEye = 0, rightEye = 0, collar = 0, hem = 0;
    for (int y = top; y <= bottom; ++y)
      for (int x = left; x <= right; ++x) {
        const std::uint8_t p = workPage[y * kPageWidth + x];
        if (p == kEye) ++(x < middleX ? leftEye : rightEye);
        if (p == 25 || p == 29) ++(y < middleY ? collar : hem);
      }
    Seen& seen = byHeight[height];
    seen.leftEye = std::min(seen.leftEye, leftEye);
    seen.rightEye = std::min(seen.rightEye, rightEye);
    seen.collar = seen.collar && collar > 0;
    seen.hem = seen.hem && hem > 0;
  }
  for (int height = 20; height <= 50; ++height) EXPECT_EQ(byHeight.count(height), 1u) << "the walk passes " << height;
  for (const auto& [height, seen] : byHeight) {
    if (std::getenv("WALK13_DATA_FIGURES")) std::printf("%d rows: eyes %d %d\n", height, seen.leftEye, seen.rightEye);
    if (height < 20) continue;
    SCOPED_TRACE("drawn " + std::to_string(height) + " rows tall");
    EXPECT_GE(seen.leftEye, 1);
    EXPECT_GE(seen.rightEye, 1);
    EXPECT_TRUE(seen.collar);
    EXPECT_TRUE(seen.hem);
  }
}

// ---- the fire ---------------------------------------------------------------------------

TEST_F(DataFiles, OneBurnOfTheFireLastsThreeToSixSecondsOnItsLogsAndDiesToEmbers) {
  const auto list = frames();
  ASSERT_FALSE(list.empty());
  // Shown once, then every other frame twice, at 70 frames a second.
  const int shown = 1 + 2 * (static_cast<int>(list.size()) - 1);
  EXPECT_GE(shown, 3 * 70);
  EXPECT_LE(shown, 6 * 70);
  const int w = list.front()->width;
  const auto flameColour = [](std::uint8_t p) { return p >= 112 && p <= 127; };
  std::vector<int> flames;
  for (const ActorFrame* f : list) {
    SCOPED_TRACE("frame " + std::to_string(flames.size() + 1));
    ASSERT_NE(f->pixels, nullptr);
    ASSERT_EQ(f->width, w) << "the frames stand on their bottom rows and share one width";
    const int h = f->height;
    auto at = [&](int x, int y) { return f->pixels[y * w + x]; };
    // Trimmed to the logs at the sides and a clear row above: the flame
    // itself never reaches the frame's edge, where it would be cut off.
    for (int y = 0; y < h; ++y) EXPECT_FALSE(flameColour(at(0, y)) || flameColour(at(w - 1, y))) << y;
    for (int x = 0; x < w; ++x) EXPECT_EQ(at(x, 0), 0);
    // The flame is one body standing on the logs: what is not joined to
    // the bottom rows through drawn pixels is a spark or a tongue breaking
    // off, never a fireball of its own.
    std::vector<char> joined(static_cast<std::size_t>(w * h), 0);
    std::vector<int> todo;
    for (int x = 0; x < w; ++x)
      if (at(x, h - 1) != 0) joined[static_cast<std::size_t>((h - 1) * w + x)] = 1, todo.push_back((h - 1) * w + x);
    while (!todo.empty()) {
      const int i = todo.back();
      todo.pop_back();
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int x = i % w + dx, y = i / w + dy;
          if (x < 0 || x >= w || y < 0 || y >= h || at(x, y) == 0 || joined[static_cast<std::size_t>(y * w + x)])
            continue;
          joined[static_cast<std::size_t>(y * w + x)] = 1;
          todo.push_back(y * w + x);
        }
    }
    int flame = 0, loose = 0;
    for (int i = 0; i < w * h; ++i)
      if (flameColour(f->pixels[i])) ++flame, loose += joined[static_cast<std::size_t>(i)] == 0;
    EXPECT_LE(loose, 8 + flame / 10) << "pixels floating above the logs";
    flames.push_back(flame);
  }
  // The program holds the whole burn in memory: it must leave room for
  // the panorama and the song in what the program asks for.
  const std::uint32_t before = pc::farCoreLeft();
  std::uint32_t taken = 0;
  {
    Actor again(dataFile("fire0001.act").c_str());
    taken = before - pc::farCoreLeft();
  }
  EXPECT_LE(taken, 240000u);
  if (std::getenv("WALK13_DATA_FIGURES")) std::printf("the fire takes %u bytes\n", taken);
  // Burning for most of the pass, then down to the embers on the logs.
  int burning = 0;
  for (int n : flames) burning += n >= 400;
  EXPECT_GE(burning, static_cast<int>(list.size()) / 2);
  EXPECT_LT(flames.back(), flames[flames.size() / 2] / 10);
  EXPECT_GT(flames.back(), 0) << "embers";
}

}   // namespace
