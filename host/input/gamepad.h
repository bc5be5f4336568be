// Game controllers as the program gets them: each button, and each stick
// or trigger once past its dead zone, holds down the key of a command, as
// a key of the keyboard would be held (so a held direction repeats as a
// held key does). Buttons are named by their place, as in SDL's game
// controller API and the browser's standard gamepad mapping: South is A on
// an Xbox pad, cross on a PlayStation pad, button 0 in a browser.
#pragma once

#include <cstdint>

#include "host/input/key_bindings.h"

namespace host {

enum class PadButton : std::uint8_t {
  South,
  East,
  West,
  North,
  Back,
  Guide,
  Start,
  LeftStick,   // pressing the stick in
  RightStick,
  LeftShoulder,
  RightShoulder,
  DpadUp,
  DpadDown,
  DpadLeft,
  DpadRight,
};
inline constexpr int kPadButtons = 15;

// Sticks from -1 (left, up) to 1 (right, down); triggers from 0 to 1.
enum class PadAxis : std::uint8_t { LeftX, LeftY, RightX, RightY, LeftTrigger, RightTrigger };
inline constexpr int kPadAxes = 6;

// A stick's direction or a trigger presses at half its travel and lets go
// below 0.4, so a stick resting near the middle presses nothing and one
// held at the edge of the dead zone does not chatter.
inline constexpr double kPadPress = 0.5, kPadLetGo = 0.4;

// Everything on a controller that can be held: the buttons, then the four
// directions of each stick, then the triggers.
enum class PadInput : std::uint8_t {
  // PadButton's values come first, in its order
  LeftUp = kPadButtons,
  LeftDown,
  LeftLeft,
  LeftRight,
  RightUp,
  RightDown,
  RightLeft,
  RightRight,
  LeftTrigger,
  RightTrigger,
};
inline constexpr int kPadInputs = kPadButtons + 10;

inline constexpr PadInput padInput(PadButton b) { return static_cast<PadInput>(b); }

// What a held control does: a command's key, the pause of the whole
// machine, or Esc once the control has been held for kDeliberateHold (so
// that a slip does not end the walk).
struct PadRow {
  PadInput input;
  enum class Does : std::uint8_t { command, pause, deliberateQuit } does;
  Action action;         // for a command
  const char* control;   // as the key lists name it
};

inline constexpr std::int64_t kDeliberateHoldNanos = 1'000'000'000;

// The default mapping, the one table that the README, the manual page and
// the page's key panel show.
inline constexpr PadRow kPadMapping[] = {
    {padInput(PadButton::DpadUp), PadRow::Does::command, Action::WalkForward, "d-pad up"},
    {PadInput::LeftUp, PadRow::Does::command, Action::WalkForward, "left stick up"},
    {padInput(PadButton::DpadDown), PadRow::Does::command, Action::WalkBack, "d-pad down"},
    {PadInput::LeftDown, PadRow::Does::command, Action::WalkBack, "left stick down"},
    {padInput(PadButton::DpadLeft), PadRow::Does::command, Action::TurnLeft, "d-pad left"},
    {PadInput::LeftLeft, PadRow::Does::command, Action::TurnLeft, "left stick left"},
    {padInput(PadButton::DpadRight), PadRow::Does::command, Action::TurnRight, "d-pad right"},
    {PadInput::LeftRight, PadRow::Does::command, Action::TurnRight, "left stick right"},
    {padInput(PadButton::LeftShoulder), PadRow::Does::command, Action::StepLeft, "left shoulder"},
    {padInput(PadButton::RightShoulder), PadRow::Does::command, Action::StepRight, "right shoulder"},
    {padInput(PadButton::South), PadRow::Does::command, Action::Fire, "A (bottom)"},
    {padInput(PadButton::East), PadRow::Does::command, Action::Help, "B (right)"},
    {padInput(PadButton::West), PadRow::Does::command, Action::Music, "X (left)"},
    {padInput(PadButton::North), PadRow::Does::command, Action::ResetView, "Y (top)"},
    {PadInput::RightUp, PadRow::Does::command, Action::LookUp, "right stick up"},
    {padInput(PadButton::RightStick), PadRow::Does::command, Action::LookLevel, "right stick pressed"},
    {PadInput::RightDown, PadRow::Does::command, Action::LookDown, "right stick down"},
    {PadInput::LeftTrigger, PadRow::Does::command, Action::CameraDown, "left trigger"},
    {PadInput::RightTrigger, PadRow::Does::command, Action::CameraUp, "right trigger"},
    {padInput(PadButton::Start), PadRow::Does::pause, Action::Quit, "Start"},
    {padInput(PadButton::Back), PadRow::Does::deliberateQuit, Action::Quit, "Back, held 1 s"},
};

}   // namespace host
