#include "app/main_program.h"

#include <cstdint>

#include "gfx/screen.h"
#include "input/keyboard_handler.h"
#include "platform/pc.h"
// [includes]

namespace {

// Scan codes of the command table (PC keyboard set 1, make codes).
enum Key : std::uint8_t {
  kEsc = 1,
  // [key codes]
};

// The scene objects the commands act on, besides the camera globals.
struct Scene {
  // [scene references]
};

// Applies one key code taken from the queue; returns true when it asks the
// loop to end. Codes that are not commands, and 0 (queue empty), do nothing.
bool applyKey(std::uint8_t code, Scene& scene) {
  (void)scene;
  switch (code) {
    case kEsc:
      return true;
    // [key commands]
    default:
      return false;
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

  // 3-4. The music: the song, the FM card, the timer.
  // [music start-up]
  pc::puts("Adlib board not found!\n");

  {
    // 5-9. The scene objects, each from its file. They are automatic
    // objects of this block, so they go in the reverse order of their
    // making: keyboard handler, palette, fire, girl, panorama, terrain.
    // [scene start-up]

    // 10-11. The display.
    bool quit = false;
    screen.setMode(0x13);

    // 12. The palette.
    // [palette start-up]

    // 13. The queueing keyboard handler.
    KeyboardHandler keys(2);
    Scene scene{
        // [scene wiring]
    };

    while (!quit) {
      Screen::fillWorkPage(15);
      // [frame drawing]
      Screen::flip();
      quit = applyKey(KeyboardHandler::takeKey(), scene);
    }

    // Shutdown 1: the music timer goes first.
    // [shutdown: music timer]
    // Shutdown 2-7 follow as the block ends.
  }
  // Shutdown 8: the song is unloaded and the chip silenced.
  // [shutdown: music unload]
  // Last: the Screen restores the mode it found.
  return 0;
}

int runSystem() {
  resetPages();
  // [static start-up]
  int status = 0;
  try {
    status = mainProgram();
  } catch (const pc::ProgramExit& e) {
    status = e.status;
  }
  // [static shutdown]
  return status;
}
