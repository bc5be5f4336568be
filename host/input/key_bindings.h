// The program's commands by name, each with the key of the PC keyboard
// that gives it, and the user's own keys for them. A key the user binds to
// a command sends that command's PC key instead of its own; every other key
// sends its own, so the program's keys work as they always did unless the
// user gives one of them to another command.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace host {

enum class Action : std::uint8_t {
  WalkForward,
  WalkBack,
  TurnLeft,
  TurnRight,
  StepLeft,
  StepRight,
  WalkSlowly,
  LookDown,
  LookLevel,
  LookUp,
  CameraDown,
  CameraUp,
  MovePlusZ,
  MoveMinusZ,
  MovePlusX,
  MoveMinusX,
  ZoomOut,
  ZoomIn,
  RollLeft,
  RollRight,
  ResetView,
  Fire,
  Music,
  Help,
  Quit,
};

struct ActionInfo {
  Action action;
  const char* name;   // as the settings file writes it: walk_forward
  unsigned usage;     // the program's own key for it, as a USB HID usage
  const char* what;   // as the key lists say it
};

// In the order of Action.
inline constexpr ActionInfo kActions[] = {
    {Action::WalkForward, "walk_forward", 0x52, "walk forward"},
    {Action::WalkBack, "walk_back", 0x51, "walk back"},
    {Action::TurnLeft, "turn_left", 0x50, "turn left"},
    {Action::TurnRight, "turn_right", 0x4F, "turn right"},
    {Action::StepLeft, "step_left", 0x4D, "step left"},
    {Action::StepRight, "step_right", 0x4E, "step right"},
    {Action::WalkSlowly, "walk_slowly", 0x5D, "walk forward slowly"},
    {Action::LookDown, "look_down", 0x1E, "look down"},
    {Action::LookLevel, "look_level", 0x1F, "look level"},
    {Action::LookUp, "look_up", 0x20, "look up"},
    {Action::CameraDown, "camera_down", 0x2D, "lower the camera"},
    {Action::CameraUp, "camera_up", 0x2E, "raise the camera"},
    {Action::MovePlusZ, "move_plus_z", 0x0C, "move along +z"},
    {Action::MoveMinusZ, "move_minus_z", 0x10, "move along -z"},
    {Action::MovePlusX, "move_plus_x", 0x0D, "move along +x"},
    {Action::MoveMinusX, "move_minus_x", 0x0E, "move along -x"},
    {Action::ZoomOut, "zoom_out", 0x36, "zoom out"},
    {Action::ZoomIn, "zoom_in", 0x37, "zoom in"},
    {Action::RollLeft, "roll_left", 0x4A, "roll left"},
    {Action::RollRight, "roll_right", 0x4B, "roll right"},
    {Action::ResetView, "reset_view", 0x22, "reset the view"},
    {Action::Fire, "fire", 0x09, "drop the fire"},
    {Action::Music, "music", 0x13, "pause and resume the music"},
    {Action::Help, "help", 0x3A, "help page (any key returns)"},
    {Action::Quit, "quit", 0x29, "end the walk"},
};

inline const ActionInfo& actionInfo(Action a) { return kActions[static_cast<std::size_t>(a)]; }
// The command of this name, or null.
const ActionInfo* findAction(std::string_view name);

class KeyBindings {
 public:
  // Gives a command the keys named in `keys`, one name or several with
  // commas between ("W" or "W, Keypad8"; names as usageForName takes them),
  // in place of the keys it was given before. A key that was another
  // command's goes over to this one. Returns an empty string, or the
  // reason nothing was changed.
  std::string bind(std::string_view action, std::string_view keys);
  // Takes every key the user gave a command back; the command keeps its own.
  void unbind(Action action);

  // The command a host key is bound to, or null when it sends its own.
  const ActionInfo* boundTo(unsigned usage) const;
  // The keys that give a command now: the ones bound to it, then its own
  // key unless that is bound to another command.
  std::vector<unsigned> keysFor(Action action) const;
  bool empty() const { return keys_.empty(); }

  // "name = KEY, KEY" lines, one per command that has keys of the user's,
  // in the order of kActions: the settings file's [keys] section.
  std::string format() const;
  // Reads such lines ('#' starts a comment; blank lines are passed over).
  // Returns an empty string, or "line N: reason" for the first line at
  // fault, and then leaves the bindings as they were.
  std::string parse(std::string_view text);

  bool operator==(const KeyBindings&) const = default;

 private:
  std::vector<std::pair<unsigned, Action>> keys_;   // host key, command; in the order bound
};

}   // namespace host
