// The window's settings file as one run uses it: read at the start unless
// --no-config, written at the end with the window and the sound as the
// user left them.
#pragma once

#include <string>

#include "host/config_file.h"
#include "host/options.h"
#include "host/sdl/window.h"

namespace host {

// The settings file of this run: read unless --no-config; one warning line
// when it is damaged, and then it is left as it is at the end.
struct ConfigUse {
  std::string path;
  WindowConfig config;
  bool save = false;
  std::string notice;   // what was wrong with the file, as said
};

ConfigUse loadConfig(const LaunchOptions& options);

// What the user set with the window's shortcuts during the run.
struct WindowChoices {
  int volume = 100;
  bool muted = false;
  bool soundChanged = false;        // muted or the volume changed
  bool fullscreenChanged = false;   // fullscreen was toggled
  bool fullscreenAtEnd = false;
};

// What this run leaves in the settings file: the window as it was at the
// end, and the sound; what the command line set for this run only stays as
// the file had it.
void saveConfig(ConfigUse& use, const LaunchOptions& options, const Window& window, const WindowChoices& choices);

}   // namespace host
