// An animation: a doubly linked list of frames, each a full Sprite, with the
// playback settings that step through them and pick the blit that draws
// them. The animation file (magic "OWL ACT ") stores only the frames: a
// 16-bit frame count and that many sprite bodies, first frame first.
#pragma once

#include <cstdint>

#include "platform/file.h"
#include "sprite/sprite.h"

inline constexpr char kActorMagic[8] = {'O', 'W', 'L', ' ', 'A', 'C', 'T', ' '};

// One frame: a sprite and its links. Frames live in far-heap blocks owned by
// their Actor.
struct ActorFrame : Sprite {
  ActorFrame* prev = nullptr;   // null for the first frame
  ActorFrame* next = nullptr;   // null for the last frame

  // A new, empty frame from the far heap (null when the heap is short), and
  // its release together with its pixel block.
  static ActorFrame* create();
  static void destroy(ActorFrame* frame);
};

// Makes b the successor of a and the end of the list; returns b.
ActorFrame* linkAfter(ActorFrame* a, ActorFrame* b);

// Draw modes: which blit shows the current frame. 13..255 draw nothing;
// bit 7 also keeps the end of a pass from flipping flags bit 0.
enum ActorMode : std::uint8_t {
  kModeOpaque = 0,           // blitOpaque at the top-left, not clipped
  kModeKeyed = 1,            // blitKeyed at the top-left
  kModeKeyedCentred = 2,     // blitKeyedCentred
  kModeTint = 3,             // tintBox of the frame's size
  kModeTintScaled = 4,       // tintBoxScaled, foot
  kModeBrighten = 5,         // blitBrighten
  kModeBrightenFoot = 6,     // blitBrightenFoot
  kModeGlow = 7,             // blitGlow at the natural size
  kModeGlowFoot = 8,         // blitGlowFoot
  kModeRamp = 9,             // blitRamp
  kModeScaledTopLeft = 10,   // blitScaledTopLeft
  kModeScaledCentred = 11,   // blitScaledCentred
  kModeScaledFoot = 12,      // blitScaledFoot
};

inline constexpr std::uint8_t kFlagPassToggle = 0x01;   // flipped at the end of every pass
inline constexpr std::uint8_t kFlagForward = 0x02;      // set: play along next

class Actor {
 public:
  Actor() = default;
  // Empty, then loads the file (the result is not looked at: a damaged file
  // plays the frames that came through).
  explicit Actor(const char* fileName);
  ~Actor() { clear(); }
  Actor(const Actor&) = delete;
  Actor& operator=(const Actor&) = delete;

  // ---- the file; 1 on success, 0 on failure
  // Replaces all frames. A wrong or missing magic is reported on standard
  // error as "NOT ACT FILE..." (with ": <system error>" when reading it
  // failed) and keeps the old frames.
  std::int16_t load(const char* fileName);
  std::int16_t save(const char* fileName);
  std::int16_t readFrames(pc::FileStream& stream);
  std::int16_t writeFrames(pc::FileStream& stream);

  // ---- the frame list
  void clear();
  // Links the frame in after the last frame and makes it current.
  void append(ActorFrame* frame);
  void rewind();
  void toLast();
  void setKeyColour(std::uint8_t colour);
  void setCurrent(ActorFrame* frame) { current = frame; }

  // ---- playback: every draw is one tick of the frame timer
  void draw(std::int16_t x, std::int16_t y, std::int16_t s);
  // period and counter both p: the next draw steps at once.
  void setPeriod(std::int16_t p) {
    period = p;
    counter = p;
  }

  std::int16_t frameCount = 0;
  ActorFrame* current = nullptr;
  std::int16_t period = 10;   // draws per frame step, less one
  std::int16_t counter = 0;   // draws since the last step
  std::uint8_t mode = kModeKeyed;
  std::uint8_t flags = kFlagForward;
};
