#include "app/main_program.h"

#include <cstdint>

#include "gfx/screen.h"
#include "input/keyboard_handler.h"
#include "platform/pc.h"

namespace {

// Scan codes of the command table (PC keyboard set 1, make codes).
enum Key : std::uint8_t {
  kEsc = 1,
};

// Applies one key code taken from the queue; returns true when it asks the
// loop to end.
bool applyKey(std::uint8_t code) {
  switch (code) {
    case kEsc:
      return true;
    default:
      return false;   // not a command, or the queue was empty
  }
}

}  // namespace

int mainProgram() {
  // 1. The screen: the current mode is recorded, the two pages allocated.
  Screen screen(255);

  // 2. 340,000 bytes must be free beyond the two pages.
  if (pc::farCoreLeft() / 1000 < 340) {
    pc::puts("512K or more Free Memory Required\n");
    return kNotEnoughMemoryStatus;
  }

  // 3-4. The music: no card answers yet.
  pc::puts("Adlib board not found!\n");

  // 10-11. The display.
  bool quit = false;
  screen.setMode(0x13);

  // 13. The queueing keyboard handler.
  {
    KeyboardHandler keys(2);

    while (!quit) {
      Screen::fillWorkPage(15);
      Screen::flip();
      quit = applyKey(KeyboardHandler::takeKey());
    }
    // Shutdown 2: the keyboard handler goes, vector 9 is restored.
  }
  // Shutdown 9: the Screen restores the mode it found.
  return 0;
}

int runSystem() {
  resetPages();
  int status = 0;
  try {
    status = mainProgram();
  } catch (const pc::ProgramExit& e) {
    status = e.status;
  }
  return status;
}
