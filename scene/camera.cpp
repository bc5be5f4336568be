#include "scene/camera.h"

#include <climits>
#include <cmath>

namespace Camera {

float xv = 220.0f;
float yv = 35.0f;
float zv = 380.0f;
std::int16_t d = 50;
float angles[3] = {0.0f, 0.0f, 0.0f};
float screenCenterX = 160.0f;
float screenCenterY = 100.0f;
float nearLimit = -1.0f;
float sinR[3] = {0.0f, 0.0f, 0.0f};
float cosR[3] = {0.0f, 0.0f, 0.0f};

void resetState() {
  xv = 220.0f;
  yv = 35.0f;
  zv = 380.0f;
  d = 50;
  for (int i = 0; i < 3; ++i) angles[i] = sinR[i] = cosR[i] = 0.0f;
  screenCenterX = 160.0f;
  screenCenterY = 100.0f;
  nearLimit = -1.0f;
}

namespace {

// The library's double-precision sine and cosine, kept as 32-bit floats.
void refresh(int axis) {
  sinR[axis] = static_cast<float>(std::sin(static_cast<double>(angles[axis])));
  cosR[axis] = static_cast<float>(std::cos(static_cast<double>(angles[axis])));
}

}   // namespace

void refreshAll() {
  refresh(kPitch);
  refresh(kYaw);
  refresh(kRoll);
}

void refreshPitch() { refresh(kPitch); }

void refreshYaw() { refresh(kYaw); }

std::int32_t truncate32(double value) {
  // Out of range (or NaN): the integer-indefinite value.
  if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
  return static_cast<std::int32_t>(value);   // toward zero
}

std::int16_t truncate16(double value) {
  // The 16-bit field keeps the low 16 bits (a wrap, not a clamp).
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(truncate32(value)));
}

void translate(WorldPoint& p) {
  p.relX = static_cast<float>(static_cast<double>(p.x) - xv);
  p.relY = static_cast<float>(static_cast<double>(p.y) - yv);
  p.relZ = static_cast<float>(static_cast<double>(p.z) - zv);
}

// Each step stores its results as 32-bit floats before the next reads them.
void rotate(WorldPoint& p) {
  const double X = p.relX, Y = p.relY, Z = p.relZ;
  // 1. yaw, about the y axis; the minus on X puts world +x on the right.
  p.viewX = static_cast<float>(-X * cosR[kYaw] - Z * sinR[kYaw]);
  p.viewZ = static_cast<float>(Z * cosR[kYaw] - X * sinR[kYaw]);
  // 2. roll, about the line of sight.
  const double x1 = p.viewX;
  p.viewY = static_cast<float>(Y * cosR[kRoll] - x1 * sinR[kRoll]);
  p.viewX = static_cast<float>(Y * sinR[kRoll] + x1 * cosR[kRoll]);
  // 3. pitch, about the x axis.
  const double z1 = p.viewZ, y2 = p.viewY;
  p.viewZ = static_cast<float>(z1 * cosR[kPitch] - y2 * sinR[kPitch]);
  p.viewY = static_cast<float>(z1 * sinR[kPitch] + y2 * cosR[kPitch]);
}

void rotateYaw(WorldPoint& p) {
  const double X = p.relX, Z = p.relZ;
  p.viewX = static_cast<float>(-X * cosR[kYaw] - Z * sinR[kYaw]);
  p.viewZ = static_cast<float>(Z * cosR[kYaw] - X * sinR[kYaw]);
}

void rotateRoll(WorldPoint& p) {
  const double X = p.relX, Y = p.relY;
  p.viewY = static_cast<float>(Y * cosR[kRoll] - X * sinR[kRoll]);
  p.viewX = static_cast<float>(Y * sinR[kRoll] + X * cosR[kRoll]);
}

void rotatePitch(WorldPoint& p) {
  const double Y = p.relY, Z = p.relZ;
  p.viewZ = static_cast<float>(Z * cosR[kPitch] - Y * sinR[kPitch]);
  p.viewY = static_cast<float>(Z * sinR[kPitch] + Y * cosR[kPitch]);
}

// Multiply by d first, then divide by the depth, then add the centre.
void projectPerspective(WorldPoint& p) {
  const double dd = d;
  p.screenX = truncate16(static_cast<double>(p.viewX) * dd / p.viewZ + screenCenterX);
  p.screenY = truncate16(static_cast<double>(p.viewY) * dd / p.viewZ + screenCenterY);
}

void projectParallel(WorldPoint& p) {
  const double minusD = -static_cast<double>(d);
  p.screenX = truncate16(static_cast<double>(p.viewX) * minusD + screenCenterX);
  p.screenY = truncate16(static_cast<double>(p.viewY) * minusD + screenCenterY);
}

void project(WorldPoint& p) {
  translate(p);
  rotate(p);
  if (p.viewZ > nearLimit) p.viewZ = nearLimit;
  projectPerspective(p);
}

std::int16_t projectIfInFront(WorldPoint& p) {
  translate(p);
  rotate(p);
  if (p.viewZ > nearLimit) return 0;
  projectPerspective(p);
  return 1;
}

}   // namespace Camera

std::int16_t depthScale(const WorldPoint& point) {
  // The product -100 * d is formed in 32 bits, so that a projection distance
  // beyond +-327 keeps scaling instead of wrapping round to a tiny or
  // negative size; the result saturates at the 16-bit percentage's range.
  const std::int32_t product = -100 * static_cast<std::int32_t>(Camera::d);
  const std::int32_t scale = Camera::truncate32(static_cast<double>(product) / point.viewZ);
  if (scale > INT16_MAX) return INT16_MAX;
  if (scale < INT16_MIN) return INT16_MIN;
  return static_cast<std::int16_t>(scale);
}
