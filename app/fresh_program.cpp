#include "app/fresh_program.h"

#include "gfx/pages.h"
#include "input/keyboard_handler.h"
#include "music/fm_driver.h"
#include "music/midi_player.h"
#include "music/midi_port.h"
#include "scene/camera.h"
#include "scene/girl.h"
#include "scene/terrain_map.h"
#include "text/text_statics.h"
#include "timer/timer_service.h"

void resetProgramState() {
  pages::resetState();
  Camera::resetState();
  terrain_map::resetState();
  girl::resetState();
  keyboard_handler::resetState();
  timer_service::resetState();
  fm_driver::resetState();
  midi_player::resetState();
  midi_port::resetState();
  text_statics::resetState();
}

FreshProgram::FreshProgram(pc::MachineConfig config) : machine_(std::make_unique<pc::Machine>(config)) {
  resetProgramState();
}

FreshProgram::~FreshProgram() {
  text_statics::resetState();
  vgaPage = workPage = backgroundPage = nullptr;
}
