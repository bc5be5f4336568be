// The wandering girl: a billboard sprite standing on the ground that takes
// one random step along a world axis (or stays) every frame and is drawn
// scaled by her distance, her feet on the projected ground point.
#pragma once

#include <cstdint>

#include "scene/camera.h"
#include "sprite/sprite.h"

// World units from her feet to her head point.
inline constexpr float kGirlHeight = 35.0f;
// World units of one step.
inline constexpr float kGirlStep = 3.0f;
inline constexpr float kGirlStartX = 220.0f;
inline constexpr float kGirlStartZ = 220.0f;

class Girl {
 public:
  // An empty sprite, loaded from the file when one is named (the result is
  // not looked at: without an image she walks but draws nothing). She starts
  // at (220, 0, 220) and the random generator is seeded from the clock.
  explicit Girl(const char* spriteFile = nullptr);

  // One step of the random walk: choice 0..5 from a 15-bit random value;
  // 0 and 1 move -x / +x, 2 and 3 move -z / +z, 4 and 5 stay.
  void step();
  // A step, then the projection of her head and feet and the scaled draw.
  void draw();
  // "girl: xw=..., zw=... " on the text console.
  void printDebug() const;

  WorldPoint position;         // her feet; y is 0 but while the head is projected
  Sprite sprite;               // key colour 0: colour 0 is transparent
  std::int16_t lastMove = 0;   // the choice of her last step
};

namespace girl {
// Written by every Girl::draw, for the debug listing: her depth after the
// near clamp, and her projected height in rows (feet row minus head row).
extern float zze;
extern float yl;
// The frame globals back to their start (0), for a fresh program.
void resetState();
}   // namespace girl
