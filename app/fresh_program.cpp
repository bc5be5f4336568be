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
  resetPages();
  Camera::resetState();
  TerrainMap::resetState();
  girl::resetState();
  keyboard::resetState();
  timer::resetState();
  fm::resetState();
  midi::resetState();
  midi_port::resetState();
  text::resetState();
}

FreshProgram::FreshProgram(pc::MachineConfig config) : machine_(std::make_unique<pc::Machine>(config)) {
  resetProgramState();
}

FreshProgram::~FreshProgram() {
  text::resetState();
  vgaPage = workPage = backgroundPage = nullptr;
}
