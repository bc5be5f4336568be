// The camera keys through the real path: scan codes fed to the keyboard
// controller between frames, taken by the frame loop of the whole program,
// the camera read back after the next frame was drawn.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "app/main_program.h"
#include "input/keyboard_handler.h"
#include "platform/machine.h"
#include "scene/camera.h"
#include "scene/terrain_map.h"
#include "support/test_support.h"

namespace {

using testing_support::MachineFixture;
using testing_support::TempDir;

constexpr double kPi = 3.141592653589793;
constexpr double kStep = kPi / 32;

struct CameraState {
  float xv, yv, zv, rx, ry, rz;
  std::int16_t d;
  float sinR[3], cosR[3];
  std::int16_t sector;
};

CameraState snapshot() {
  CameraState s{Camera::xv, Camera::yv, Camera::zv, Camera::rx, Camera::ry,
                Camera::rz, Camera::d,  {},         {},         terrain_map::c};
  for (int i = 0; i < 3; ++i) {
    s.sinR[i] = Camera::sinR[i];
    s.cosR[i] = Camera::cosR[i];
  }
  return s;
}

// Feeds each press (make code, then its release) after its flip and records
// the camera after every flip; Esc follows the last flip asked for.
class KeyFeeder : public pc::HostHooks {
 public:
  std::map<std::uint64_t, std::vector<std::uint8_t>> presses;   // flip -> make codes
  std::uint64_t lastFlip = 1;
  std::vector<CameraState> seen;                  // seen[n - 1]: after flip n
  std::vector<std::vector<std::uint8_t>> pages;   // the visible page after each flip

  void afterFlip(pc::Machine& machine) override {
    seen.push_back(snapshot());
    pages.emplace_back(machine.vga().memory(), machine.vga().memory() + 64000);
    const std::uint64_t flip = seen.size();
    if (auto it = presses.find(flip); it != presses.end())
      for (std::uint8_t code : it->second) {
        machine.pressByte(code);
        machine.pressByte(static_cast<std::uint8_t>(code | 0x80));
      }
    if (flip >= lastFlip) escape(machine);
  }
  void beforeIdle(pc::Machine& machine) override { escape(machine); }

 private:
  static void escape(pc::Machine& machine) {
    machine.pressByte(0x01);
    machine.pressByte(0x81);
  }
};

class CameraKeys : public ::testing::Test {
 protected:
  void SetUp() override { data_.write("d.dmp", std::vector<std::uint8_t>(1600, 0)); }

  // Runs the program with one key per flip from flip 1 on, and one quiet
  // flip after the last; returns the feeder with what it saw.
  KeyFeeder run(const std::vector<std::uint8_t>& keys, int quietFlips = 1) {
    KeyFeeder feeder;
    for (std::size_t i = 0; i < keys.size(); ++i) feeder.presses[i + 1] = {keys[i]};
    feeder.lastFlip = keys.size() + quietFlips;
    MachineFixture fixture;   // a fresh program: the camera and the keyboard tables as at start
    fixture.machine().dos().currentDirectory = data_.path().string();
    fixture.machine().setHooks(&feeder);
    status_ = runSystem();
    fixture.machine().setHooks(nullptr);
    return feeder;
  }
  // The camera after the frame that followed the last key.
  CameraState after(const std::vector<std::uint8_t>& keys) {
    const KeyFeeder feeder = run(keys);
    EXPECT_EQ(status_, 0);
    return feeder.seen.at(keys.size());
  }

  TempDir data_;
  int status_ = -1;
};

std::vector<std::uint8_t> repeat(std::uint8_t code, int times) { return std::vector<std::uint8_t>(times, code); }

struct KeyCase {
  const char* name;
  std::uint8_t code;
  float xv, yv, zv, rx, ry, rz;
  std::int16_t d;
};

TEST_F(CameraKeys, EachKeyFromTheStartCamera) {
  const float turn = static_cast<float>(kStep);
  const KeyCase cases[] = {
      {"cursor up", 0x48, 220, 35, 375, 0, 0, 0, 50},
      {"keypad 5", 0x4C, 220, 35, 378, 0, 0, 0, 50},
      {"cursor down", 0x50, 220, 35, 385, 0, 0, 0, 50},
      {"End", 0x4F, 215, 35, 380, 0, 0, 0, 50},
      {"PgDn", 0x51, 225, 35, 380, 0, 0, 0, 50},
      {"I", 0x17, 220, 35, 390, 0, 0, 0, 50},
      {"M", 0x32, 220, 35, 370, 0, 0, 0, 50},
      {"J", 0x24, 230, 35, 380, 0, 0, 0, 50},
      {"K", 0x25, 210, 35, 380, 0, 0, 0, 50},
      {"minus", 0x0C, 220, 30, 380, 0, 0, 0, 50},
      {"equals", 0x0D, 220, 40, 380, 0, 0, 0, 50},
      {"comma", 0x33, 220, 35, 380, 0, 0, 0, 45},
      {"period", 0x34, 220, 35, 380, 0, 0, 0, 55},
      {"1", 0x02, 220, 35, 380, -turn, 0, 0, 50},
      {"3", 0x04, 220, 35, 380, turn, 0, 0, 50},
      {"cursor right", 0x4D, 220, 35, 380, 0, turn, 0, 50},
      {"PgUp", 0x49, 220, 35, 380, 0, 0, turn, 50},
      {"Home", 0x47, 220, 35, 380, 0, 0, static_cast<float>(2 * kPi - kStep), 50},
      {"not a command (Q)", 0x10, 220, 35, 380, 0, 0, 0, 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CameraState s = after({c.code});
    EXPECT_FLOAT_EQ(s.xv, c.xv);
    EXPECT_FLOAT_EQ(s.yv, c.yv);
    EXPECT_FLOAT_EQ(s.zv, c.zv);
    EXPECT_FLOAT_EQ(s.rx, c.rx);
    EXPECT_FLOAT_EQ(s.ry, c.ry);
    EXPECT_FLOAT_EQ(s.rz, c.rz);
    EXPECT_EQ(s.d, c.d);
    // Pitch and yaw keys refresh their pair; nothing refreshes the roll.
    EXPECT_FLOAT_EQ(s.sinR[Camera::kPitch], std::sin(c.rx));
    EXPECT_FLOAT_EQ(s.sinR[Camera::kYaw], std::sin(c.ry));
    EXPECT_EQ(s.sinR[Camera::kRoll], 0.0f);
  }
}

TEST_F(CameraKeys, TurningLeftFromZeroFoldsToJustBelowAFullTurn) {
  const KeyFeeder f = run({0x4B}, 2);
  const CameraState& s = f.seen.at(1);
  EXPECT_LT(s.ry, static_cast<float>(2 * kPi));
  EXPECT_FLOAT_EQ(s.ry, static_cast<float>(2 * kPi - kStep));
  EXPECT_EQ(s.sector, 7);
  EXPECT_FLOAT_EQ(s.sinR[Camera::kYaw], static_cast<float>(std::sin(-kStep)));
  // The fold is written back and kept: the frames after it see the same ry.
  EXPECT_EQ(f.seen.at(2).ry, s.ry);
}

TEST_F(CameraKeys, WalkingAndStrafingFollowTheView) {
  // Sixteen turns to the right face +x: forward is +x, strafe right +z.
  auto keys = repeat(0x4D, 16);
  keys.push_back(0x48);
  CameraState s = after(keys);
  EXPECT_NEAR(s.ry, kPi / 2, 1e-5);
  EXPECT_NEAR(s.xv, 225.0f, 1e-4);
  EXPECT_NEAR(s.zv, 380.0f, 1e-4);
  keys.back() = 0x51;
  s = after(keys);
  EXPECT_NEAR(s.xv, 220.0f, 1e-4);
  EXPECT_NEAR(s.zv, 385.0f, 1e-4);
  keys.back() = 0x4F;
  s = after(keys);
  EXPECT_NEAR(s.zv, 375.0f, 1e-4);
  keys.back() = 0x50;
  s = after(keys);
  EXPECT_NEAR(s.xv, 215.0f, 1e-4);
}

TEST_F(CameraKeys, ResetKeepsThePositionAndRestoresTheRest) {
  const std::vector<std::uint8_t> keys = {0x48, 0x48, 0x4D, 0x48, 0x04, 0x04, 0x34, 0x0D, 0x47, 0x51, 0x06};
  const KeyFeeder f = run(keys);
  const CameraState& before = f.seen.at(keys.size() - 1);   // after the frame before the reset was taken
  const CameraState& s = f.seen.at(keys.size());
  EXPECT_NE(before.zv, 380.0f);
  EXPECT_NE(before.xv, 220.0f);
  EXPECT_EQ(s.xv, before.xv);
  EXPECT_EQ(s.zv, before.zv);
  EXPECT_EQ(s.yv, 35.0f);
  EXPECT_EQ(s.d, 50);
  EXPECT_EQ(s.rx, 0.0f);
  EXPECT_EQ(s.ry, 0.0f);
  EXPECT_EQ(s.rz, 0.0f);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(s.sinR[i], 0.0f);
    EXPECT_EQ(s.cosR[i], 1.0f);
  }
  // 2 levels the pitch alone.
  const CameraState level = after({0x04, 0x4D, 0x03});
  EXPECT_EQ(level.rx, 0.0f);
  EXPECT_EQ(level.sinR[Camera::kPitch], 0.0f);
  EXPECT_FLOAT_EQ(level.ry, static_cast<float>(kStep));
}

TEST_F(CameraKeys, TenCommasMakeDZeroAndTheProgramGoesOn) {
  auto keys = repeat(0x33, 10);
  const KeyFeeder f = run(keys, 4);
  EXPECT_EQ(status_, 0);
  ASSERT_EQ(f.seen.size(), keys.size() + 4);
  EXPECT_EQ(f.seen.at(9).d, 5);
  EXPECT_EQ(f.seen.at(10).d, 0);
  EXPECT_EQ(f.seen.back().d, 0);
  // With d = 0 every point projects onto the centre: the terrain shrinks to
  // that one pixel and the frames go on being drawn.
  for (std::size_t flip = 11; flip <= f.pages.size(); ++flip) {
    const auto& page = f.pages[flip - 1];
    for (int i = 0; i < 64000; ++i)
      if (i != 100 * 320 + 160) {
        ASSERT_EQ(page[i], 15) << "flip " << flip << " pixel " << i;
      }
  }
  keys.push_back(0x33);
  EXPECT_EQ(after(keys).d, -5);   // and on below zero
}

TEST_F(CameraKeys, HomeWrapsBelowZeroAndPgUpWrapsPastAFullTurn) {
  const KeyFeeder home = run({0x47, 0x47});
  EXPECT_FLOAT_EQ(home.seen.at(1).rz, static_cast<float>(2 * kPi - kStep));
  EXPECT_FLOAT_EQ(home.seen.at(2).rz, static_cast<float>(2 * kPi - 2 * kStep));

  const KeyFeeder up = run(repeat(0x49, 66));
  int wrapped = -1;
  for (int press = 1; press <= 66; ++press) {
    const float rz = up.seen.at(press).rz;
    EXPECT_LE(rz, static_cast<float>(2 * kPi)) << press;
    if (rz == 0.0f && wrapped < 0) {
      wrapped = press;
    } else if (wrapped < 0) {
      EXPECT_NEAR(rz, press * kStep, 1e-4) << press;
    }
  }
  // Press 64 lands on 2 pi itself, give or take the rounding of the sum;
  // the press that takes it past 2 pi sets it to 0.
  EXPECT_TRUE(wrapped == 64 || wrapped == 65) << wrapped;
  EXPECT_FLOAT_EQ(up.seen.at(wrapped + 1).rz, static_cast<float>(kStep));
}

TEST_F(CameraKeys, RollKeysLeaveThePictureLevel) {
  // The roll's sine and cosine are refreshed with the other pairs only, so
  // Home and PgUp change rz but not what is drawn.
  const KeyFeeder f = run({0x47, 0x47, 0x49});
  ASSERT_GE(f.pages.size(), 4u);
  EXPECT_NE(f.seen.at(3).rz, 0.0f);
  EXPECT_EQ(f.pages[3], f.pages[0]);
  EXPECT_EQ(f.pages[1], f.pages[0]);
}

}   // namespace
