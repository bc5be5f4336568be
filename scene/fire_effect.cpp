#include "scene/fire_effect.h"

void FireEffect::place(float x, float y, float z) {
  position.x = x;
  position.y = y;
  position.z = z;
}

void FireEffect::draw() {
  Camera::project(position);
  // Near or behind the camera the percentage outgrows the blits' 16-bit size
  // products; the scaled draw then shows nothing, while the frames still step.
  Actor::draw(position.screenX, position.screenY, depthScale(position));
}
