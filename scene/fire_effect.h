// The fire: an animation standing on a ground point, drawn scaled by its
// distance with its foot on the projected point. The main program places it
// with the F key and switches it on through bit 0 of the Actor's flags; the
// player switches it off after one pass through the frames.
#pragma once

#include "scene/camera.h"
#include "sprite/actor.h"

class FireEffect : public Actor {
 public:
  // The animation from the file, when one is named.
  explicit FireEffect(const char* fileName = nullptr) : Actor(fileName) {}

  // Moves the fire; the animation keeps its frame and timer.
  void place(float x, float y, float z);
  // Projects the fire's point and draws the animation there at the
  // percentage its depth gives.
  void draw();
  using Actor::draw;

  WorldPoint position;   // the ground point the flame stands on
};
