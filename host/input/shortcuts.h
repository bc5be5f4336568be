// The hosts' own key combinations. A combination here is taken by a host
// that has its action (input_layer.h) and never reaches the virtual
// keyboard: neither its key nor the press and release of its modifiers. To
// add one, add a line to kShortcuts and handle its action in the hosts;
// --help, the manual page and the README list them.
//
// Keys are USB HID keyboard usages (the numbers SDL's scancodes use), so
// this table needs no window library.
#pragma once

#include <iterator>
#include <string>

namespace host {

enum class HostAction { ToggleFullscreen, Screenshot, Recording, Pause, Mute, VolumeDown, VolumeUp };

// Modifiers a shortcut needs; Shift is neither needed nor in the way.
enum ShortcutMods : unsigned { kModNone = 0, kModCtrl = 1, kModAlt = 2 };

struct Shortcut {
  unsigned mods;
  int usbKey;
  HostAction action;
  const char* keys;   // as --help shows them
  const char* what;   // null: as the line before, of the same action
};

namespace usb {
constexpr int kP = 19, kReturn = 40, kMinus = 45, kEquals = 46, kF10 = 67, kF11 = 68, kF12 = 69, kPause = 72,
              kKeypadMinus = 86, kKeypadPlus = 87, kKeypadEnter = 88;
}

// None of them is a key the program reads: it takes no Ctrl or Alt
// combination, and Pause is none of its keys.
inline constexpr Shortcut kShortcuts[] = {
    {kModAlt, usb::kReturn, HostAction::ToggleFullscreen, "Alt+Enter", "fullscreen on and off"},
    {kModAlt, usb::kKeypadEnter, HostAction::ToggleFullscreen, "Alt+keypad Enter", nullptr},
    {kModCtrl, usb::kF12, HostAction::Screenshot, "Ctrl+F12", "save a screenshot"},
    {kModCtrl, usb::kF11, HostAction::Recording, "Ctrl+F11", "start and stop a video recording"},
    {kModNone, usb::kPause, HostAction::Pause, "Pause", "pause the whole machine; again to go on"},
    {kModAlt, usb::kP, HostAction::Pause, "Alt+P", nullptr},
    {kModCtrl, usb::kF10, HostAction::Mute, "Ctrl+F10", "sound off and on"},
    {kModCtrl, usb::kMinus, HostAction::VolumeDown, "Ctrl+Minus", "volume down"},
    {kModCtrl, usb::kKeypadMinus, HostAction::VolumeDown, "Ctrl+keypad -", nullptr},
    {kModCtrl, usb::kEquals, HostAction::VolumeUp, "Ctrl+Plus", "volume up (Ctrl and the =/+ key)"},
    {kModCtrl, usb::kKeypadPlus, HostAction::VolumeUp, "Ctrl+keypad +", nullptr},
};

// The shortcut of a key pressed with exactly these modifiers, or null.
inline const Shortcut* findShortcut(unsigned mods, int usbKey) {
  for (const Shortcut& s : kShortcuts)
    if (s.usbKey == usbKey && s.mods == mods) return &s;
  return nullptr;
}

// The lines --help prints about them, one per action.
inline std::string shortcutHelp() {
  std::string out = "Window keys (the program never sees them):\n";
  for (std::size_t i = 0; i < std::size(kShortcuts); ++i) {
    if (kShortcuts[i].what == nullptr) continue;
    std::string keys = kShortcuts[i].keys;
    for (std::size_t j = i + 1; j < std::size(kShortcuts) && kShortcuts[j].what == nullptr; ++j)
      keys += std::string(", ") + kShortcuts[j].keys;
    keys = "  " + keys;
    if (keys.size() < 34) keys.resize(34, ' ');
    else keys += "  ";
    out += keys + kShortcuts[i].what + "\n";
  }
  return out;
}

}   // namespace host
