// Reading and writing the window's settings file around a run.
#include "host/sdl/window_settings.h"

#include <cstdio>
#include <filesystem>

namespace host {

// Every early return hands back save as false, which makes saveConfig do nothing for this run. A
// warning has the same effect, so a file that could not be read properly is never overwritten.
ConfigUse loadConfig(const LaunchOptions& options) {
  ConfigUse use;
  if (options.noConfig) return use;
  use.path = configPath();
  if (use.path.empty()) return use;
  const std::string warning = readConfig(use.path, use.config);
  if (!warning.empty()) {
    use.notice = "settings file " + warning + "; using the defaults and leaving the file as it is";
    std::fprintf(stderr, "walk13: %s\n", use.notice.c_str());
  }
  use.save = warning.empty();
  return use;
}

void saveConfig(ConfigUse& use, const LaunchOptions& options, const Window& window, const WindowChoices& choices) {
  if (!use.save) return;
  WindowConfig c = use.config;
  int x = 0, y = 0, w = 0, h = 0;
  if (window.normalGeometry(x, y, w, h)) {
    c.x = x;
    c.y = y;
    // A window still at the command line's scale keeps the size the file had. Otherwise 960 x 720
    // is stored as scale 3, and 1000 x 700 as a width and height.
    if (options.scale == 0 || w != 320 * options.scale || h != 240 * options.scale) {
      if (w % 320 == 0 && h == w / 320 * 240) {
        c.scale = w / 320;
        c.width.reset();
        c.height.reset();
      } else {
        c.width = w;
        c.height = h;
      }
    }
  }
  if (choices.fullscreenChanged) c.fullscreen = choices.fullscreenAtEnd;
  c.volume = choices.volume;
  if (choices.soundChanged) c.sound = !choices.muted;
  // Unchanged settings are not written again, unless there is no file at the path yet.
  if (c == use.config && std::filesystem::exists(use.path)) return;
  if (const std::string error = writeConfig(use.path, c); !error.empty())
    std::fprintf(stderr, "walk13: settings not saved: %s\n", error.c_str());
}

}   // namespace host
