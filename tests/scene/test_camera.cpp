// The camera: its cache, the transform of world points and the size rule of
// scaled sprites.

#include <gtest/gtest.h>

#include <cmath>

#include "scene/camera.h"

namespace {

// Quarter turns built from this are cast to float, so their cosine comes out near 1e-8 rather than
// 0. Tests that use them allow for that residue.
constexpr double kPi = 3.141592653589793;

class CameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The camera is static state shared by the tests, so a changed angle or d would leak into the
    // next one. The reset comes first because refreshAll computes the cached sines and cosines
    // from the angles as they stand at that moment.
    Camera::resetState();
    Camera::refreshAll();
  }
  void TearDown() override { Camera::resetState(); }

  // Sets the world position alone; translate, or project as a whole, has to run before the
  // relative, view and screen fields mean anything.
  static WorldPoint at(float x, float y, float z) {
    WorldPoint p;
    p.x = x;
    p.y = y;
    p.z = z;
    return p;
  }
  // A point with the given view fields, ready for the projection alone.
  static WorldPoint inView(float viewX, float viewY, float viewZ) {
    WorldPoint p;
    p.viewX = viewX;
    p.viewY = viewY;
    p.viewZ = viewZ;
    return p;
  }
};

// The start camera stands at (220, 35, 380) with d = 50 and looks along -z, so depths ahead are
// negative. At level angles viewX is -relX; dividing by the negative depth turns the sign back:
// -10 * 50 / -50 + 160 = 170.
TEST_F(CameraTest, StartCameraProjectsTheWorkedExample) {
  WorldPoint p = at(230.0f, 35.0f, 330.0f);
  Camera::project(p);
  EXPECT_FLOAT_EQ(p.relX, 10.0f);
  EXPECT_FLOAT_EQ(p.relZ, -50.0f);
  EXPECT_FLOAT_EQ(p.viewX, -10.0f);
  EXPECT_FLOAT_EQ(p.viewY, 0.0f);
  EXPECT_FLOAT_EQ(p.viewZ, -50.0f);
  EXPECT_EQ(p.screenX, 170);
  EXPECT_EQ(p.screenY, 100);
}

// Both points lie 100 units ahead and 10 off the axis, which gives 5 pixels: column 165 for the
// first, row 95 for the second, as rows count downward.
TEST_F(CameraTest, AxesPutPlusXRightAndPlusYUp) {
  WorldPoint right = at(230.0f, 35.0f, 280.0f), up = at(220.0f, 45.0f, 280.0f);
  Camera::project(right);
  Camera::project(up);
  EXPECT_GT(right.screenX, 160);
  EXPECT_EQ(right.screenY, 100);
  EXPECT_EQ(up.screenX, 160);
  EXPECT_LT(up.screenY, 100);
}

// With viewX and viewY zero the quotient is zero at any depth, so the distance must drop out. The
// list starts at 1, the nearest depth that is not clamped.
TEST_F(CameraTest, PointsOnTheLineOfSightLandOnTheCentre) {
  for (float distance : {1.0f, 3.5f, 50.0f, 1000.0f, 123456.0f}) {
    WorldPoint p = at(220.0f, 35.0f, 380.0f - distance);
    Camera::project(p);
    EXPECT_EQ(p.screenX, 160) << distance;
    EXPECT_EQ(p.screenY, 100) << distance;
  }
}

TEST_F(CameraTest, YawAQuarterTurnLooksAlongPlusX) {
  Camera::ry = static_cast<float>(kPi / 2);
  Camera::refreshYaw();
  WorldPoint p = at(270.0f, 35.0f, 380.0f);
  Camera::project(p);
  EXPECT_FLOAT_EQ(p.viewZ, -50.0f);
  EXPECT_NEAR(p.viewX, 0.0f, 1e-5);
  // viewX is a tiny residue instead of zero, and a sum just below 160 truncates to 159, so either
  // column is right.
  EXPECT_TRUE(p.screenX == 159 || p.screenX == 160) << p.screenX;
  EXPECT_EQ(p.screenY, 100);
  // A point further along -z is now on the left.
  WorldPoint left = at(270.0f, 35.0f, 370.0f);
  Camera::project(left);
  EXPECT_LT(left.screenX, 159);
}

// The point is 50 units straight above the camera. Its depth becomes relZ * cos rx - relY * sin
// rx, about 0 - 50, and the row may fall to 99 through the same rounding as in the yaw test.
TEST_F(CameraTest, PitchUpBringsAPointOverheadAhead) {
  Camera::rx = static_cast<float>(kPi / 2);
  Camera::refreshPitch();
  WorldPoint p = at(220.0f, 85.0f, 380.0f);
  Camera::project(p);
  EXPECT_NEAR(p.viewZ, -50.0f, 1e-4);
  EXPECT_EQ(p.screenX, 160);
  EXPECT_TRUE(p.screenY == 99 || p.screenY == 100) << p.screenY;
}

TEST_F(CameraTest, BehindTheCameraTheDepthIsClampedToMinusOne) {
  // relX = -5 gives viewX = 5; the point lies 10 units behind.
  WorldPoint p = at(215.0f, 35.0f, 390.0f);
  Camera::project(p);
  EXPECT_FLOAT_EQ(p.viewX, 5.0f);
  EXPECT_FLOAT_EQ(p.viewZ, -1.0f);   // kept clamped
  // The clamped depth enters the division: 5 * 50 / -1 + 160 = -90. Columns left of the screen are
  // kept as negative numbers.
  EXPECT_EQ(p.screenX, -90);
  EXPECT_EQ(p.screenY, 100);
  // Less than one unit ahead is clamped the same way.
  WorldPoint near = at(215.0f, 35.0f, 379.5f);
  Camera::project(near);
  EXPECT_FLOAT_EQ(near.viewZ, -1.0f);
  EXPECT_EQ(near.screenX, -90);
}

struct TruncationCase {
  float viewX, viewZ;
  std::int16_t column;
};

// Truncation comes after the centre is added, so -0.9 becomes column 0 where rounding down would
// give -1. Narrowing to 16 bits then wraps: 40000 - 65536 = -25536.
TEST_F(CameraTest, ColumnsTruncateTowardZeroAndKeepTheLow16Bits) {
  const TruncationCase cases[] = {
      {0.1f, -50.0f, 159},           // 159.9
      {160.9f, -50.0f, 0},           // -0.9
      {161.5f, -50.0f, -1},          // -1.5
      {-39840.0f, -50.0f, -25536},   // 40000 keeps its low 16 bits
      {65536.0f, -50.0f, 160},       // -65376: a whole 65,536 below the centre
  };
  for (const auto& c : cases) {
    WorldPoint p = inView(c.viewX, 0.0f, c.viewZ);
    Camera::projectPerspective(p);
    EXPECT_EQ(p.screenX, c.column) << c.viewX;
  }
}

// The depth of -300 plays no part here; a perspective division would put the column at 159. The
// factor -d is what perspective gives at depth -1.
TEST_F(CameraTest, ParallelProjectionScalesByMinusD) {
  WorldPoint p = inView(2.0f, -1.0f, -300.0f);
  Camera::projectParallel(p);
  EXPECT_EQ(p.screenX, 60);    // 2 * -50 + 160
  EXPECT_EQ(p.screenY, 150);   // -1 * -50 + 100
}

TEST_F(CameraTest, ProjectIfInFrontStopsAtTheNearLimit) {
  WorldPoint atLimit = at(221.0f, 35.0f, 379.0f);   // depth exactly -1
  EXPECT_EQ(Camera::projectIfInFront(atLimit), 1);
  EXPECT_FLOAT_EQ(atLimit.viewZ, -1.0f);
  EXPECT_EQ(atLimit.screenX, 210);   // viewX -1: -1 * 50 / -1 + 160
  EXPECT_EQ(atLimit.screenY, 100);

  WorldPoint tooNear = at(221.0f, 35.0f, 379.5f);   // depth -0.5
  // Marker values show that a rejected point keeps its old screen position, although its view
  // fields have been updated. Callers must check the result before using screenX and screenY.
  tooNear.screenX = 1234;
  tooNear.screenY = -77;
  EXPECT_EQ(Camera::projectIfInFront(tooNear), 0);
  EXPECT_FLOAT_EQ(tooNear.viewZ, -0.5f);   // not clamped
  EXPECT_EQ(tooNear.screenX, 1234);
  EXPECT_EQ(tooNear.screenY, -77);
}

// Two of the points lie ahead and two behind, so the clamped and unclamped paths are both covered.
// The zero product leaves just the centre offsets.
TEST_F(CameraTest, ZeroDistancePutsEveryPointOnTheCentre) {
  Camera::d = 0;
  for (const WorldPoint& start :
       {at(0.0f, 0.0f, 0.0f), at(230.0f, 35.0f, 330.0f), at(900.0f, -40.0f, 1200.0f), at(215.0f, 35.0f, 390.0f)}) {
    // project writes into its argument and the list elements are const, so each one is copied
    // first.
    WorldPoint p = start;
    Camera::project(p);
    EXPECT_EQ(p.screenX, 160);
    EXPECT_EQ(p.screenY, 100);
  }
}

TEST_F(CameraTest, ProjectionsUseTheCacheUntilItIsRefreshed) {
  WorldPoint before = at(230.0f, 35.0f, 330.0f);
  Camera::project(before);

  // The rotations read sinR and cosR, not the angles, so setting an angle has no effect until its
  // refresh runs.
  Camera::ry = 1.0f;   // no refresh yet: the picture does not change
  Camera::rx = 0.5f;
  WorldPoint same = at(230.0f, 35.0f, 330.0f);
  Camera::project(same);
  EXPECT_EQ(same.screenX, before.screenX);
  EXPECT_EQ(same.screenY, before.screenY);

  Camera::refreshYaw();   // the yaw pair alone
  EXPECT_FLOAT_EQ(Camera::sinR[Camera::kYaw], std::sin(1.0f));
  EXPECT_FLOAT_EQ(Camera::cosR[Camera::kYaw], std::cos(1.0f));
  EXPECT_EQ(Camera::sinR[Camera::kPitch], 0.0f);
  EXPECT_EQ(Camera::cosR[Camera::kPitch], 1.0f);

  Camera::refreshPitch();
  EXPECT_FLOAT_EQ(Camera::sinR[Camera::kPitch], std::sin(0.5f));
  Camera::rz = 2.0f;
  Camera::refreshPitch();
  Camera::refreshYaw();
  EXPECT_EQ(Camera::sinR[Camera::kRoll], 0.0f);   // only refreshAll reaches the roll
  Camera::refreshAll();
  EXPECT_FLOAT_EQ(Camera::sinR[Camera::kRoll], std::sin(2.0f));
  EXPECT_FLOAT_EQ(Camera::cosR[Camera::kRoll], std::cos(2.0f));
}

// Each single-axis step reads the relative fields filled by translate, not the view fields of an
// earlier step, so calling them in turn does not compose a rotation. The value 42 marks the field
// a step must leave alone.
TEST_F(CameraTest, SingleAxisRotationsWriteTwoFieldsAndLeaveTheThird) {
  Camera::rx = 0.3f;
  Camera::ry = 0.7f;
  Camera::rz = 1.1f;
  Camera::refreshAll();
  WorldPoint p = at(250.0f, 10.0f, 300.0f);
  Camera::translate(p);

  WorldPoint yaw = p;
  yaw.viewY = 42.0f;
  Camera::rotateYaw(yaw);
  EXPECT_EQ(yaw.viewY, 42.0f);

  WorldPoint roll = p;
  roll.viewZ = 42.0f;
  Camera::rotateRoll(roll);
  EXPECT_EQ(roll.viewZ, 42.0f);
  // From the relative fields: viewX = Y sin rz + X cos rz.
  EXPECT_NEAR(roll.viewX, p.relY * std::sin(1.1) + p.relX * std::cos(1.1), 1e-3);

  WorldPoint pitch = p;
  pitch.viewX = 42.0f;
  Camera::rotatePitch(pitch);
  EXPECT_EQ(pitch.viewX, 42.0f);
  EXPECT_NEAR(pitch.viewZ, p.relZ * std::cos(0.3) - p.relY * std::sin(0.3), 1e-3);
}

// The relative position is (-120, 25, 120), about 171.5 long. rotate is called without project
// because the depth clamp could change that length.
TEST_F(CameraTest, ComposedRotationKeepsDistancesAndMatchesYawAlone) {
  // A rotation keeps the length of the relative position.
  Camera::rx = -0.4f;
  Camera::ry = 2.5f;
  Camera::rz = 0.9f;
  Camera::refreshAll();
  WorldPoint p = at(100.0f, 60.0f, 500.0f);
  Camera::translate(p);
  Camera::rotate(p);
  const double rel = std::hypot(p.relX, p.relY, p.relZ);
  EXPECT_NEAR(std::hypot(p.viewX, p.viewY, p.viewZ), rel, 1e-3);

  // With pitch and roll level the composition is the yaw step.
  Camera::rx = Camera::rz = 0.0f;
  Camera::refreshAll();
  WorldPoint full = at(100.0f, 60.0f, 500.0f), yaw = full;
  Camera::translate(full);
  Camera::rotate(full);
  Camera::translate(yaw);
  Camera::rotateYaw(yaw);
  // Exact comparison works because level angles cache a sine of exactly 0 and a cosine of exactly
  // 1, so the extra terms add no rounding error.
  EXPECT_EQ(full.viewX, yaw.viewX);
  EXPECT_EQ(full.viewZ, yaw.viewZ);
  EXPECT_EQ(full.viewY, full.relY);
}

struct ScaleCase {
  std::int16_t d;
  float viewZ;
  std::int16_t percent;
};

// The percentage is -100 * d / viewZ with the fraction cut off: 5000 / 300 = 16.67 gives 16. It is
// 100 where the depth equals -d. At depth -1, d = 327 still fits 16 bits with 32700, while d = 400
// would need 40000 and stops at 32767.
TEST_F(CameraTest, DepthScaleFallsAsOneOverDepth) {
  const ScaleCase cases[] = {
      {50, -50.0f, 100},
      {50, -100.0f, 50},
      {50, -1.0f, 5000},
      {50, -160.0f, 31},   // 31.25
      {50, -300.0f, 16},   // 16.67
      {327, -1.0f, 32700},
      {-50, -50.0f, -100},
      {0, -7.0f, 0},
      // Past +-327 the product does not wrap: the size keeps its meaning
      // and saturates at the 16-bit range.
      {400, -400.0f, 100},
      {400, -1.0f, 32767},
      {1000, -2000.0f, 50},
      {-400, -1.0f, -32768},
  };
  for (const auto& c : cases) {
    // d is read directly and is not part of the cached sines and cosines, so no refresh is needed
    // after changing it.
    Camera::d = c.d;
    WorldPoint p = inView(0.0f, 0.0f, c.viewZ);
    EXPECT_EQ(depthScale(p), c.percent) << "d " << c.d << " depth " << c.viewZ;
  }
}

// depthScale relies on the clamp that project left in viewZ: 100 * 50 / 1 = 5000. With the
// unclamped depth of +20 the same formula would give -250, so a sprite's point has to be projected
// before it is scaled.
TEST_F(CameraTest, DepthScaleOfAClampedPointBehindTheCamera) {
  WorldPoint p = at(220.0f, 0.0f, 400.0f);   // behind
  Camera::project(p);
  EXPECT_EQ(depthScale(p), 5000);
}

}   // namespace
