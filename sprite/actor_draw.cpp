// Playback: every Actor::draw is one tick. The frame timer steps to another
// frame when counter reaches period, then the current frame is drawn with
// the blit of the draw mode.
#include "sprite/actor.h"

void Actor::draw(std::int16_t x, std::int16_t y, std::int16_t s) {
  if (frameCount == 0 || current == nullptr) return;
  if (counter == period) {
    counter = 0;
    bool passEnded = false;
    if (flags & kFlagForward) {
      if (current->next != nullptr) {
        current = current->next;
      } else {
        rewind();
        passEnded = true;
      }
    } else {
      if (current->prev != nullptr) {
        current = current->prev;
      } else {
        toLast();
        passEnded = true;
      }
    }
    // The call that ends a pass flips bit 0 and shows nothing; with mode
    // bit 7 set the bit stays and the draw goes on (to draw nothing).
    if (passEnded && !(mode & 0x80)) {
      flags ^= kFlagPassToggle;
      return;
    }
  } else {
    ++counter;   // 16-bit wrap, as the timer's own arithmetic
  }

  ActorFrame& frame = *current;
  switch (mode) {
    case kModeOpaque: frame.blitOpaque(x, y); break;
    case kModeKeyed: frame.blitKeyed(x, y); break;
    case kModeKeyedCentred: frame.blitKeyedCentred(x, y); break;
    case kModeTint: frame.tintBox(x, y, frame.width, frame.height); break;
    case kModeTintScaled: frame.tintBoxScaled(x, y, s); break;
    case kModeBrighten: frame.blitBrighten(x, y); break;
    case kModeBrightenFoot: frame.blitBrightenFoot(x, y, s); break;
    case kModeGlow: frame.blitGlow(x, y, frame.width, frame.height); break;
    case kModeGlowFoot: frame.blitGlowFoot(x, y, s); break;
    case kModeRamp: frame.blitRamp(x, y); break;
    case kModeScaledTopLeft: frame.blitScaledTopLeft(x, y, s); break;
    case kModeScaledCentred: frame.blitScaledCentred(x, y, s); break;
    case kModeScaledFoot: frame.blitScaledFoot(x, y, s); break;
    default: break;   // 13..255 draw nothing
  }
}
