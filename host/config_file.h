// The window's remembered settings: $XDG_CONFIG_HOME/walk13/walk13.conf
// (~/.config/walk13/walk13.conf when XDG_CONFIG_HOME is not set), a small
// commented "key = value" file that the window host writes when it closes
// and that a user may edit. Command-line options override it for one run
// without changing it.
#pragma once

#include <optional>
#include <string>

#include "host/input/key_bindings.h"

namespace host {

struct WindowConfig {
  int scale = 3;                      // window size in steps of 320 x 240, when width/height are not given
  std::optional<int> width, height;   // the window's inner size in pixels
  std::optional<int> x, y;            // its position on the desktop
  bool fullscreen = false;
  double speed = 70;          // flips per second; 0: as fast as it goes
  bool sound = true;          // false: start muted
  int volume = 100;           // per cent
  std::string music = "fm";   // the music card: fm, or mpu (the MIDI interface)
  std::string soundFont;      // the synthesizer's SoundFont; empty: the default one
  KeyBindings keys;           // the [keys] section: the user's own keys, "walk_forward = W"
  bool operator==(const WindowConfig&) const = default;
};

// Where the file is; empty when neither XDG_CONFIG_HOME nor HOME says.
std::string configPath();

// Reads the file. A missing file gives the defaults and no message; a file
// that cannot be read or holds anything wrong gives the defaults and one
// line saying what and where (for a warning). Never throws.
std::string readConfig(const std::string& path, WindowConfig& out);
// The same from the text of a file (`name` for the message).
std::string parseConfig(const std::string& name, const std::string& text, WindowConfig& out);

// The file's text, with a comment on each setting.
std::string formatConfig(const WindowConfig& config);
// Writes the file through a temporary one beside it, making the folder;
// returns an empty string or why it could not.
std::string writeConfig(const std::string& path, const WindowConfig& config);

}   // namespace host
