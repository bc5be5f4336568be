// The whole program with the generated scene, headless: the start view, a
// walk down the street and a turn, the fire dropped ahead and burning out,
// and the town wall at a corner of the map. Golden captures pin the
// pictures; the checks beside them say what a person sees in them.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/session_host.h"
#include "platform/far_heap.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::loadCapture;
using testing_support::TempDir;

const char* const kSceneFiles[] = {"d.pal", "d.dmp", "back2.spr", "dgirl.spr", "fire0001.act"};

// A data folder with the five files of the scene as the build made them,
// without the fonts, the help text and the song, so the pictures are the
// scene's alone.
void copyScene(const TempDir& data) {
  for (const char* name : kSceneFiles)
    fs::copy_file(testing_support::binaryPath(std::string("data/") + name), data.file(name));
}

std::string press(int flip, int code) {
  char line[32];
  std::snprintf(line, sizeof line, "%d %02X %02X\n", flip, code, code | 0x80);
  return line;
}

constexpr int kUp = 0x48, kLeft = 0x4B, kRight = 0x4D, kFire = 0x21, kSlideLeft = 0x25, kSlideNorth = 0x32;

struct Shot {
  int flip;
  const char* golden;
};

// A run of the program on the scene with a key script; the captures of the
// shots are compared with their goldens and handed back.
std::vector<host::LoadedPng> runShots(const std::string& keys, int frames, const std::vector<Shot>& shots) {
  TempDir data, captures;
  copyScene(data);
  data.write("keys.txt", keys);
  std::string at;
  for (const Shot& s : shots) at += (at.empty() ? "" : ",") + std::to_string(s.flip);
  const auto r = testing_support::runLauncher({"--headless", "--no-fm", "--data", data.path().string(), "--keys",
                                               data.file("keys.txt"), "--frames", std::to_string(frames),
                                               "--capture-at", at, "--capture-dir", captures.path().string()});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<host::LoadedPng> pictures;
  for (const Shot& s : shots) {
    const std::string capture = captures.file(host::captureFileName(static_cast<std::uint64_t>(s.flip)));
    EXPECT_EQ(testing_support::compareGolden(capture, s.golden), "") << s.golden;
    pictures.push_back(loadCapture(capture));
    EXPECT_EQ(pictures.back().indices.size(), 64000u) << s.golden;
    if (pictures.back().indices.size() != 64000u) pictures.back().indices.assign(64000, 0);
  }
  return pictures;
}

// Pixels of the colours first..last inside a box of the screen.
int count(const host::LoadedPng& png, int first, int last, int x0 = 0, int y0 = 0, int x1 = 319, int y1 = 199) {
  int n = 0;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const int p = png.indices[static_cast<std::size_t>(y * 320 + x)];
      n += p >= first && p <= last;
    }
  return n;
}

constexpr int kGround = 233, kTiles = 201, kBlocks = 153;

// Relative luminance of a palette colour (sRGB), and the contrast ratio of
// two, 1 to 21.
double luminance(const std::array<std::uint8_t, 3>& c) {
  double sum = 0;
  const double weight[3] = {0.2126, 0.7152, 0.0722};
  for (int i = 0; i < 3; ++i) {
    const double v = c[static_cast<std::size_t>(i)] / 255.0;
    sum += weight[i] * (v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
  }
  return sum;
}
double contrast(const std::array<std::uint8_t, 3>& a, const std::array<std::uint8_t, 3>& b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(DataRun, TheStartViewAWalkAndATurnShowTheTown) {
  std::string keys;
  for (int f = 1; f <= 16; ++f) keys += press(f, kUp);       // 80 units down the street
  for (int f = 20; f <= 27; ++f) keys += press(f, kRight);   // an eighth of a turn to the right
  const auto shots = runShots(keys, 30, {{1, "data-start.png"}, {17, "data-walk.png"}, {29, "data-turn.png"}});
  const auto& start = shots[0];
  // Sky at the top, far country at the horizon, and the street, the grass
  // and the houses of several heights below.
  EXPECT_EQ(count(start, 160, 191, 0, 0, 319, 20) + count(start, 29, 31, 0, 0, 319, 20), 320 * 21);
  EXPECT_GT(count(start, 240, 255, 0, 95, 319, 110), 1000);
  EXPECT_GT(count(start, kGround, kGround + 6), 6000);
  EXPECT_GT(count(start, kTiles, kTiles + 6), 8000);
  EXPECT_GT(count(start, kBlocks, kBlocks + 6), 9000);
  // Houses on both sides, and the highest roof (the tower at the head of
  // the street) above the horizon.
  EXPECT_GT(count(start, kBlocks, kBlocks + 6, 0, 100, 100, 150), 2000);
  EXPECT_GT(count(start, kBlocks, kBlocks + 6, 220, 100, 319, 150), 2000);
  EXPECT_GT(count(start, kBlocks, kBlocks + 6, 0, 70, 319, 99), 100);
  // The girl at the end of the street, 160 units ahead: about 11 rows from
  // the horizon to her feet, in her red dress.
  EXPECT_GT(count(start, 96, 111, 150, 99, 170, 112), 10);
  EXPECT_EQ(count(start, 96, 111, 0, 0, 140, 199) + count(start, 96, 111, 180, 0, 319, 199), 0);

  // Down the street she is twice as near and twice as tall.
  const auto& walk = shots[1];
  EXPECT_GT(count(walk, 96, 111, 140, 90, 180, 125), 4 * count(start, 96, 111, 150, 99, 170, 112) / 2);
  EXPECT_GT(count(walk, kBlocks, kBlocks + 6, 0, 0, 100, 199), 10000);   // between the houses
  EXPECT_GT(count(walk, kBlocks, kBlocks + 6, 220, 0, 319, 199), 10000);

  // Turned to the right: the street in front, the green opening ahead,
  // where the ground runs on in colour 15 beyond the drawn cells, and the
  // girl on it to the left.
  const auto& turn = shots[2];
  EXPECT_GT(count(turn, kGround, kGround + 6) + count(turn, 15, 15), 7000);
  EXPECT_GT(count(turn, 15, 15), 1000);
  EXPECT_GT(count(turn, kTiles, kTiles + 6), 8000);
  EXPECT_GT(count(turn, 96, 111, 0, 60, 159, 140), 60);
}

// The help page is drawn over whatever scene is on the screen, in ink 64
// with a shadow in 76 one pixel down and to the right. Over the start view,
// a walk down the street and a turn, and a look up and down, nine in ten of
// the scene's pixels beside a letter (the shadow not counted) stand at 3:1
// or more against the ink, and the shadow does too.
TEST(DataRun, TheHelpPageReadsOverEveryScene) {
  constexpr int kF1 = 0x3B, kLookUp = 0x04, kLookDown = 0x02, kLetter = 64, kShadow = 76;
  std::string walk;
  for (int f = 1; f <= 16; ++f) walk += press(f, kUp);
  std::string turn = walk;
  for (int f = 18; f <= 25; ++f) turn += press(f, kRight);
  const struct {
    const char* scene;
    std::string keys;
    int f1;
  } cases[] = {
      {"the start view", "", 2},
      {"down the street", walk, 18},
      {"turned to the right", turn, 27},
      {"looking up", press(1, kLookUp), 3},
      {"looking down", press(1, kLookDown), 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scene);
    TempDir run, captures;
    run.write("keys.txt", c.keys + press(c.f1, kF1));
    const auto r =
        testing_support::runLauncher({"--headless", "--no-fm", "--data", testing_support::binaryPath("data"), "--keys",
                                      run.file("keys.txt"), "--frames", std::to_string(c.f1 + 3), "--capture-at",
                                      std::to_string(c.f1 + 1), "--capture-dir", captures.path().string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const host::LoadedPng page =
        loadCapture(captures.file(host::captureFileName(static_cast<std::uint64_t>(c.f1 + 1))));
    ASSERT_EQ(page.indices.size(), 64000u);
    ASSERT_EQ(page.palette.size(), 256u);
    const auto& ink = page.palette[kLetter];
    int beside = 0, readable = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        const int p = page.indices[static_cast<std::size_t>(y * 320 + x)];
        if (p == kLetter || p == kShadow) continue;
        bool next = false;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx, ny = y + dy;
            next = next || (nx >= 0 && nx < 320 && ny >= 0 && ny < 200 &&
                            page.indices[static_cast<std::size_t>(ny * 320 + nx)] == kLetter);
          }
        if (!next) continue;
        ++beside;
        readable += contrast(ink, page.palette[static_cast<std::size_t>(p)]) >= 3.0;
      }
    EXPECT_GT(count(page, kLetter, kLetter), 5000) << "the page is drawn";
    ASSERT_GT(beside, 5000);
    EXPECT_GE(readable, beside * 9 / 10) << readable << " of " << beside << " pixels beside the letters";
    EXPECT_GE(contrast(ink, page.palette[kShadow]), 7.0);
  }
}

TEST(DataRun, TheFireCatchesBurnsOnItsLogsDiesToEmbersAndGoesOut) {
  // F drops the fire 80 units ahead, at (220, 0, 300): drawn at 62 per
  // cent, its foot at column 160, row 121. It shows on flips 2 to 299 and
  // is out on flip 300, 4.3 seconds at 70 flips a second.
  const auto shots = runShots(press(1, kFire), 300,
                              {{6, "data-fire-lit.png"},
                               {100, "data-fire-burning.png"},
                               {296, "data-fire-embers.png"},
                               {300, "data-fire-out.png"}});
  auto flame = [](const host::LoadedPng& png) { return count(png, 112, 127); };
  auto aboveTheLogs = [](const host::LoadedPng& png) { return count(png, 112, 127, 0, 0, 319, 116); };
  EXPECT_GT(flame(shots[0]), 20);
  EXPECT_GT(flame(shots[1]), 150);
  EXPECT_GT(flame(shots[1]), flame(shots[0]));
  EXPECT_EQ(flame(shots[1]), count(shots[1], 112, 127, 135, 80, 185, 121));   // over its foot point
  EXPECT_GT(count(shots[1], 112, 127, 135, 80, 185, 105), 40);                // standing tall
  EXPECT_GT(count(shots[2], 80, 95, 135, 115, 185, 121), 40);                 // the logs ...
  EXPECT_GT(flame(shots[2]), 0);                                              // ... glowing
  EXPECT_LT(aboveTheLogs(shots[2]), 10);
  EXPECT_EQ(flame(shots[3]), 0);   // one burn, and it is out
}

// The program starts with no less than 340,000 bytes free beyond its two
// frame pages (and the fonts, made before it starts); in that much the
// whole scene, the long burn of the fire and the song must fit.
TEST(DataRun, InTheLeastMemoryTheProgramAcceptsTheWholeSceneFitsAndTheFireBurns) {
  TempDir captures;
  const std::uint32_t least =
      2 * pc::FarHeap::cost(64000) + pc::FarHeap::cost(768) + 2 * pc::FarHeap::cost(5808) + 340000;
  TempDir keys;
  keys.write("keys.txt", press(1, kFire));
  const auto r = testing_support::runLauncher({"--headless", "--memory", std::to_string(least), "--keys",
                                               keys.file("keys.txt"), "--frames", "296", "--capture-at", "1,100,296",
                                               "--capture-dir", captures.path().string()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const host::LoadedPng shown = loadCapture(captures.file("frame-000100.png"));
  ASSERT_EQ(shown.indices.size(), 64000u);
  EXPECT_GT(count(shown, 112, 127, 135, 80, 185, 116), 150);   // the fire
  // The burn is loaded whole: the frames read before the heap ran out
  // would play and stop early, with no embers at the end.
  EXPECT_GT(count(loadCapture(captures.file("frame-000296.png")), 112, 127, 135, 100, 185, 121), 0);
  EXPECT_GT(count(shown, 160, 191, 0, 0, 319, 20), 5000);   // the panorama
  EXPECT_GT(count(shown, kBlocks, kBlocks + 6), 5000);      // the town
  // and the girl, at the start, before the fire stands in front of her
  EXPECT_GT(count(loadCapture(captures.file("frame-000001.png")), 96, 111), 10);
}

TEST(DataRun, AtTheCornerOfTheMapTheWallAndTowerStandAgainstTheOpenPlain) {
  // Slid 120 units to the west and 280 to the north, into cell (2, 2), and
  // turned an eighth to the left: the corner tower ahead, the town wall to
  // both sides, and the plain running on beyond the map's edge.
  std::string keys;
  int f = 1;
  for (int i = 0; i < 12; ++i) keys += press(f++, kSlideLeft);
  for (int i = 0; i < 28; ++i) keys += press(f++, kSlideNorth);
  for (int i = 0; i < 8; ++i) keys += press(f++, kLeft);
  const auto shots = runShots(keys, f + 1, {{f + 1, "data-edge.png"}});
  const auto& edge = shots[0];
  EXPECT_GT(count(edge, kBlocks, kBlocks + 6, 100, 20, 220, 99), 2000);    // the tower above the horizon
  EXPECT_GT(count(edge, kBlocks, kBlocks + 6, 0, 100, 319, 140), 8000);    // the wall across the view
  EXPECT_GT(count(edge, kGround, kGround + 6, 0, 150, 319, 199), 10000);   // the green in front
  EXPECT_GT(count(edge, 160, 191, 0, 0, 319, 80), 15000);                  // and the sky
}

TEST(DataRun, WithNoOptionsTheLauncherShowsTheGeneratedScene) {
  TempDir captures;
  const auto r = testing_support::runLauncher(
      {"--headless", "--no-fm", "--frames", "1", "--capture-at", "1", "--capture-dir", captures.path().string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const host::LoadedPng shown = loadCapture(captures.file("frame-000001.png"));
  const host::LoadedPng golden = loadCapture(testing_support::sourcePath("tests/golden/data-start.png"));
  ASSERT_EQ(shown.indices.size(), 64000u);
  ASSERT_EQ(golden.indices.size(), 64000u);
  // The same picture as the start view, but for the "F1: HELP" hint in the
  // top right corner, which the full data folder has the fonts for.
  int differing = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      if (!(x >= 255 && y <= 15)) differing += shown.indices[y * 320 + x] != golden.indices[y * 320 + x];
  EXPECT_EQ(differing, 0);
  EXPECT_GT(count(shown, 216, 216, 255, 0, 319, 15), 20);
}

}   // namespace
