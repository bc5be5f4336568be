// The interrupt-9 keyboard handler: the tables of keys down and pressed, the
// last press and raw byte, and the three-entry queue from which the frame
// loop takes one command per frame. Three variants share all state:
// plain (type 0), chained to the previous handler (1), queueing (2).
#pragma once

#include <cstdint>

#include "platform/pc.h"

namespace keyboard_handler {
extern volatile std::uint8_t keyDown[128];
extern volatile std::uint8_t keyPressed[128];
extern volatile std::uint8_t keyQueue[3];
extern volatile std::uint8_t keyCount;
extern volatile std::uint8_t lastMakeCode;
extern volatile std::uint8_t lastRawByte;
extern pc::Isr previousHandler;

// The interrupt routines of the three variants.
void plainHandler();
void chainedHandler();
void queueHandler();

// Back to the state of a freshly started program (tables cleared).
void resetState();
}   // namespace keyboard_handler

class KeyboardHandler {
 public:
  // The handler types.
  static constexpr int kPlainType = 0;
  static constexpr int kChainedType = 1;
  static constexpr int kQueueType = 2;

  // Installs the variant of `type` (0, 1 or 2), saving vector 9; any other
  // type installs nothing.
  explicit KeyboardHandler(int type);
  // Writes the saved vector 9 back.
  ~KeyboardHandler();
  KeyboardHandler(const KeyboardHandler&) = delete;
  KeyboardHandler& operator=(const KeyboardHandler&) = delete;

  // The newest queued code, removed, or 0 when the queue is empty.
  static std::uint8_t takeKey();
  static void flushKeys();
  // Waits for the next registered press; returns the raw byte of it.
  static std::uint8_t waitKeyPress();
  static void setFastRepeat();
  static std::uint16_t biosPeekKey();
  static std::uint16_t biosReadKey();
  static void biosFlush();
  static std::uint8_t readPortUntilMake();
  static std::uint8_t readPort();
};
