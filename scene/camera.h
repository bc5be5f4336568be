// The one camera of the scene: its position, its three angles, the
// projection distance and screen centre, and the cached sines and cosines
// of the angles; the transform of a world position into a screen position
// through a WorldPoint.
//
// World axes: x and z span the ground, y is the height above it (ground at
// y = 0). With all angles 0 the camera looks along -z; world +x is drawn to
// the right and +y upwards. A growing ry turns the view to the right
// (forward is (sin ry, 0, -cos ry)), a growing rx tilts it up, rz rolls it
// about the line of sight. Angles are radians; this module keeps none of
// them in a range.
//
// Every value is stored as a 32-bit float after each step; a formula may
// be worked out in double precision in between. Conversions to integers
// truncate toward zero.
#pragma once

#include <cstdint>

// A world position with every stage of its transform. Always a member of
// the object that owns it (the terrain map's scratch point, the girl, the
// fire); the camera operations read and write only the fields of the point
// they are handed.
struct WorldPoint {
  float x = 0.0f, y = 0.0f, z = 0.0f;               // world position, set by the owner
  float relX = 0.0f, relY = 0.0f, relZ = 0.0f;      // world position minus camera position
  float viewX = 0.0f, viewY = 0.0f, viewZ = 0.0f;   // in the camera's frame; viewZ < 0 ahead
  std::int16_t screenX = 0, screenY = 0;            // projected column and row
};

namespace Camera {

// Indices of the angle array and of the sine and cosine cache.
enum Axis : int { kPitch = 0, kYaw = 1, kRoll = 2 };

// ---- the camera globals (values at program start in the comments)
extern float xv;                     // 220.0
extern float yv;                     // 35.0
extern float zv;                     // 380.0
extern std::int16_t d;               // 50: screen pixels per unit of lateral offset at depth 1
extern float angles[3];              // rx, ry, rz: 0.0 each
inline float& rx = angles[kPitch];   // pitch
inline float& ry = angles[kYaw];     // yaw
inline float& rz = angles[kRoll];    // roll
extern float screenCenterX;          // 160.0
extern float screenCenterY;          // 100.0
extern float nearLimit;              // -1.0: the greatest depth a point is projected with
// sin and cos of each angle as of its last refresh; 0 until the first.
extern float sinR[3];
extern float cosR[3];

// Puts every camera global back to its start value and zeroes the cache
// (the state of a freshly started program).
void resetState();

// ---- the cache: whoever changes an angle refreshes its pair before the
// next frame; projections only ever use the cached values.
void refreshAll();     // rx, ry and rz
void refreshPitch();   // rx alone
void refreshYaw();     // ry alone

// ---- the transform steps
// relX/Y/Z = world position - camera position.
void translate(WorldPoint& point);
// Yaw, roll, then pitch, from the relative fields into the view fields.
void rotate(WorldPoint& point);
// Rotations about one axis each, from the relative fields; each writes two
// view fields and leaves the third alone.
void rotateYaw(WorldPoint& point);     // viewX, viewZ
void rotateRoll(WorldPoint& point);    // viewY, viewX
void rotatePitch(WorldPoint& point);   // viewZ, viewY
// View fields to screen fields by the perspective division. The caller sees
// to it that viewZ <= nearLimit, so the depth is never 0.
void projectPerspective(WorldPoint& point);
// View fields to screen fields without a division: view offset times -d.
void projectParallel(WorldPoint& point);
// Translate, rotate, clamp the depth at nearLimit (the point keeps the
// clamped depth), project in perspective. Nothing is culled: a point behind
// the camera lands far off the screen and drawing clips it.
void project(WorldPoint& point);
// Translate and rotate; if the point lies behind the near limit returns 0
// and leaves the screen fields alone, else projects it and returns 1.
std::int16_t projectIfInFront(WorldPoint& point);

// Float to integer as the projection does it: truncation toward zero to 32
// bits (a value beyond that range, or not a number, gives INT32_MIN, as the
// coprocessor's integer store does), of which a 16-bit field keeps the low
// 16 bits.
std::int32_t truncate32(double value);
std::int16_t truncate16(double value);

}   // namespace Camera

// The percentage size at which a sprite is drawn at a projected point:
// T(-100 * d / viewZ), with viewZ as Camera::project left it (clamped).
// 100 at depth -d, falling as 1 / depth.
std::int16_t depthScale(const WorldPoint& point);
