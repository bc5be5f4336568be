// The frontend's keyboard and RetroPad as the input layer (host/input/)
// takes them: its key codes as the USB usages of the same keys, and the
// RetroPad's buttons and sticks as the controls of the one controller
// mapping of every host. Everything the layer then does (repeat, the
// user's own keys, dead zones, Select held for Esc) is the same as in the
// window and on the page.
#pragma once

#include <string>
#include <vector>

#include "host/input/gamepad.h"

namespace host::libretro {

// The USB usage of a frontend key code (RETROK_*); 0 for a key the PC
// keyboard lacks.
unsigned usageForRetroKey(unsigned retroKey);

// One RetroPad button (RETRO_DEVICE_ID_JOYPAD_*), the control of the
// mapping it is and what the frontend's menu calls it: the command's own
// description. L2 and R2 are the triggers.
struct RetroButton {
  unsigned id;
  PadInput input;
  const char* action;
};
// Every button that does something in the core, in the order of the
// mapping; Start's pause of the machine is the frontend's own, so it has
// none here.
const std::vector<RetroButton>& padButtons();

// The analog sticks' axes that do something: the device index
// (RETRO_DEVICE_INDEX_ANALOG_LEFT / RIGHT), the axis id (X, Y), the
// layer's axis and the actions of its two sides, as the menu names them.
struct RetroAxis {
  unsigned index, id;
  PadAxis axis;
  std::string description;   // "walk forward / walk back"
};
const std::vector<RetroAxis>& padAxes();

}   // namespace host::libretro
