#include "input/keyboard_handler.h"

#include <cstring>

#include "platform/ports.h"

namespace keyboard_handler {

volatile std::uint8_t keyDown[128];
volatile std::uint8_t keyPressed[128];
volatile std::uint8_t keyQueue[3];
volatile std::uint8_t keyCount = 0;
volatile std::uint8_t lastMakeCode = 0;
volatile std::uint8_t lastRawByte = 0;
pc::Isr previousHandler = nullptr;

void resetState() {
  for (auto& k : keyDown) k = 0;
  for (auto& k : keyPressed) k = 0;
  for (auto& k : keyQueue) k = 0;
  keyCount = 0;
  lastMakeCode = 0;
  lastRawByte = 0;
  previousHandler = nullptr;
}

namespace {

enum class Variant { Plain, Chained, Queue };

// What every variant does first: read the byte and register it. A release
// or a prefix (anything above 0x80), and a make code of a key that is down
// already (a typematic repeat), clear the key's entry; any other byte
// registers a press. Returns true for a registered press.
bool registerByte(Variant variant) {
  pc::disableInterrupts();
  const std::uint8_t b = pc::inb(pc::kKeyboardData);
  lastRawByte = b;
  const std::uint8_t code = b & 0x7F;
  if (b > 0x80 || keyDown[code] == 1) {
    keyDown[code] = 0;
    return false;
  }
  keyDown[code] = 1;
  keyPressed[code] = 1;
  // The plain variant stores the code, which differs from the byte only
  // for 0x80, a press of code 0.
  lastMakeCode = variant == Variant::Plain ? code : b;
  if (variant == Variant::Queue && keyCount < 3) {
    keyQueue[keyCount] = b;
    keyCount = keyCount + 1;
  }
  return true;
}

}   // namespace

void plainHandler() {
  registerByte(Variant::Plain);
  pc::outb(pc::kPicCommand, pc::kEndOfInterrupt);
  pc::enableInterrupts();
}

void chainedHandler() {
  registerByte(Variant::Chained);
  pc::callAsInterrupt(previousHandler);   // acknowledges the controller and feeds the BIOS
  pc::enableInterrupts();
}

void queueHandler() {
  registerByte(Variant::Queue);
  pc::outb(pc::kPicCommand, pc::kEndOfInterrupt);
  pc::enableInterrupts();
}

}   // namespace keyboard_handler

KeyboardHandler::KeyboardHandler(int type) {
  pc::Isr variant = nullptr;
  switch (type) {
    case kPlainType: variant = keyboard_handler::plainHandler; break;
    case kChainedType: variant = keyboard_handler::chainedHandler; break;
    case kQueueType: variant = keyboard_handler::queueHandler; break;
    default: return;
  }
  keyboard_handler::previousHandler = pc::getVector(9);
  pc::setVector(9, variant);
}

KeyboardHandler::~KeyboardHandler() {
  // After an install of an unknown type nothing was saved; writing back a
  // null vector would leave the keyboard dead, so only a saved vector goes back.
  if (keyboard_handler::previousHandler != nullptr) pc::setVector(9, keyboard_handler::previousHandler);
}

std::uint8_t KeyboardHandler::takeKey() {
  // Read the count, read the entry, store the count with the handler held off.
  const pc::Flags flags = pc::saveFlags();
  pc::disableInterrupts();
  std::uint8_t code = 0;
  const std::uint8_t n = keyboard_handler::keyCount;
  if (n > 0) {
    keyboard_handler::keyCount = static_cast<std::uint8_t>(n - 1);
    code = keyboard_handler::keyQueue[n - 1];
  }
  pc::restoreFlags(flags);
  return code;
}

void KeyboardHandler::flushKeys() {
  while (takeKey() != 0) {}
}

std::uint8_t KeyboardHandler::waitKeyPress() {
  keyboard_handler::lastMakeCode = 0;
  while (keyboard_handler::lastMakeCode == 0) pc::halt();
  keyboard_handler::lastMakeCode = 0;
  return keyboard_handler::lastRawByte;
}

void KeyboardHandler::setFastRepeat() { pc::bios::setTypematic(0, 0); }

std::uint16_t KeyboardHandler::biosPeekKey() {
  std::uint16_t key = 0;
  pc::bios::checkKeyExtended(key);
  return key;
}

std::uint16_t KeyboardHandler::biosReadKey() { return pc::bios::readKeyExtended(); }

void KeyboardHandler::biosFlush() {
  std::uint16_t key = 0;
  while (pc::bios::checkKey(key)) pc::bios::readKey();
}

std::uint8_t KeyboardHandler::readPortUntilMake() {
  std::uint8_t b;
  do {
    b = pc::inb(pc::kKeyboardData);
  } while (b > 0x80);
  return b;
}

std::uint8_t KeyboardHandler::readPort() { return pc::inb(pc::kKeyboardData); }
