/*
 * Translates libretro key codes, RetroPad buttons and analog stick axes into the terms of the
 * host's input layer. A key goes through a code name in text, such as "KeyA" or "ArrowUp", which
 * usageForCode turns into the number returned. The button and axis lists are made by joining
 * constant id tables with the rows of kPadMapping, so what a control does and how it is described
 * come from the mapping, and only the ids are kept here. Each list is built on the first call and
 * then handed out by reference, so callers see the same unchanging vector for the rest of the run.
 */
#include "host/libretro/retro_input.h"

#include <libretro.h>

#include <string>
#include <string_view>
#include <utility>

#include "host/input/pc_keyboard.h"

namespace host::libretro {

namespace {

// Pairs one frontend key code with the code name that usageForCode is asked for. The names are
// views of string literals, so they stay valid for the whole run.
struct RetroKeyRow {
  unsigned retroKey;
  std::string_view code;
};

// The keys whose frontend codes are not letters or digits.
constexpr RetroKeyRow kRetroKeys[] = {
    {RETROK_ESCAPE, "Escape"},
    {RETROK_MINUS, "Minus"},
    {RETROK_EQUALS, "Equal"},
    {RETROK_BACKSPACE, "Backspace"},
    {RETROK_TAB, "Tab"},
    {RETROK_LEFTBRACKET, "BracketLeft"},
    {RETROK_RIGHTBRACKET, "BracketRight"},
    {RETROK_RETURN, "Enter"},
    {RETROK_LCTRL, "ControlLeft"},
    {RETROK_SEMICOLON, "Semicolon"},
    {RETROK_QUOTE, "Quote"},
    {RETROK_BACKQUOTE, "Backquote"},
    {RETROK_LSHIFT, "ShiftLeft"},
    {RETROK_BACKSLASH, "Backslash"},
    {RETROK_OEM_102, "IntlBackslash"},
    {RETROK_COMMA, "Comma"},
    {RETROK_PERIOD, "Period"},
    {RETROK_SLASH, "Slash"},
    {RETROK_RSHIFT, "ShiftRight"},
    {RETROK_KP_MULTIPLY, "NumpadMultiply"},
    {RETROK_LALT, "AltLeft"},
    {RETROK_SPACE, "Space"},
    {RETROK_CAPSLOCK, "CapsLock"},
    {RETROK_F1, "F1"},
    {RETROK_F2, "F2"},
    {RETROK_F3, "F3"},
    {RETROK_F4, "F4"},
    {RETROK_F5, "F5"},
    {RETROK_F6, "F6"},
    {RETROK_F7, "F7"},
    {RETROK_F8, "F8"},
    {RETROK_F9, "F9"},
    {RETROK_F10, "F10"},
    {RETROK_F11, "F11"},
    {RETROK_F12, "F12"},
    {RETROK_NUMLOCK, "NumLock"},
    {RETROK_SCROLLOCK, "ScrollLock"},
    {RETROK_KP7, "Numpad7"},
    {RETROK_KP8, "Numpad8"},
    {RETROK_KP9, "Numpad9"},
    {RETROK_KP_MINUS, "NumpadSubtract"},
    {RETROK_KP4, "Numpad4"},
    {RETROK_KP5, "Numpad5"},
    {RETROK_KP6, "Numpad6"},
    {RETROK_KP_PLUS, "NumpadAdd"},
    {RETROK_KP1, "Numpad1"},
    {RETROK_KP2, "Numpad2"},
    {RETROK_KP3, "Numpad3"},
    {RETROK_KP0, "Numpad0"},
    {RETROK_KP_PERIOD, "NumpadDecimal"},
    {RETROK_KP_ENTER, "NumpadEnter"},
    {RETROK_RCTRL, "ControlRight"},
    {RETROK_KP_DIVIDE, "NumpadDivide"},
    {RETROK_RALT, "AltRight"},
    {RETROK_HOME, "Home"},
    {RETROK_UP, "ArrowUp"},
    {RETROK_PAGEUP, "PageUp"},
    {RETROK_LEFT, "ArrowLeft"},
    {RETROK_RIGHT, "ArrowRight"},
    {RETROK_END, "End"},
    {RETROK_DOWN, "ArrowDown"},
    {RETROK_PAGEDOWN, "PageDown"},
    {RETROK_INSERT, "Insert"},
    {RETROK_DELETE, "Delete"},
    {RETROK_LSUPER, "MetaLeft"},
    {RETROK_RSUPER, "MetaRight"},
    {RETROK_MENU, "ContextMenu"},
    {RETROK_PRINT, "PrintScreen"},
    {RETROK_PAUSE, "Pause"},
};

}   // namespace

// Tries the two contiguous ranges first and builds the code name by arithmetic, then searches
// kRetroKeys row by row. A key added to the table needs a name that usageForCode knows.
unsigned usageForRetroKey(unsigned retroKey) {
  // The range check comes before the subtraction, which is unsigned and would wrap for a smaller
  // code. RETROK_c is 2 past RETROK_a, so 'A' + 2 gives "KeyC".
  if (retroKey >= RETROK_a && retroKey <= RETROK_z)
    return usageForCode(std::string("Key") + static_cast<char>('A' + (retroKey - RETROK_a)));
  // Only the digits of the main row are in this range. The keypad's have codes of their own and
  // find "Numpad0" to "Numpad9" in the table, so the two sets stay distinct.
  if (retroKey >= RETROK_0 && retroKey <= RETROK_9)
    return usageForCode(std::string("Digit") + static_cast<char>('0' + (retroKey - RETROK_0)));
  for (const RetroKeyRow& row : kRetroKeys)
    if (row.retroKey == retroKey) return usageForCode(row.code);
  return 0;
}

// The result's action pointers are not copies of the text: they point at a literal or at the
// description actionInfo gives, which has to last as long as the list.
const std::vector<RetroButton>& padButtons() {
  // The RetroPad's buttons by their place: B is the bottom one, A the right.
  static const std::pair<PadInput, unsigned> kIds[] = {
      {padInput(PadButton::DpadUp), RETRO_DEVICE_ID_JOYPAD_UP},
      {padInput(PadButton::DpadDown), RETRO_DEVICE_ID_JOYPAD_DOWN},
      {padInput(PadButton::DpadLeft), RETRO_DEVICE_ID_JOYPAD_LEFT},
      {padInput(PadButton::DpadRight), RETRO_DEVICE_ID_JOYPAD_RIGHT},
      {padInput(PadButton::LeftShoulder), RETRO_DEVICE_ID_JOYPAD_L},
      {padInput(PadButton::RightShoulder), RETRO_DEVICE_ID_JOYPAD_R},
      {padInput(PadButton::South), RETRO_DEVICE_ID_JOYPAD_B},
      {padInput(PadButton::East), RETRO_DEVICE_ID_JOYPAD_A},
      {padInput(PadButton::West), RETRO_DEVICE_ID_JOYPAD_Y},
      {padInput(PadButton::North), RETRO_DEVICE_ID_JOYPAD_X},
      {padInput(PadButton::LeftStick), RETRO_DEVICE_ID_JOYPAD_L3},
      {padInput(PadButton::RightStick), RETRO_DEVICE_ID_JOYPAD_R3},
      {PadInput::LeftTrigger, RETRO_DEVICE_ID_JOYPAD_L2},
      {PadInput::RightTrigger, RETRO_DEVICE_ID_JOYPAD_R2},
      {padInput(PadButton::Back), RETRO_DEVICE_ID_JOYPAD_SELECT},
  };
  static const std::vector<RetroButton> buttons = [] {
    std::vector<RetroButton> out;
    // The mapping is the outer loop so that its order becomes the order of the list; the order of
    // kIds has no effect. A row whose input has no id in kIds, such as a stick direction, adds
    // nothing.
    for (const PadRow& row : kPadMapping)
      for (const auto& [input, id] : kIds) {
        if (input != row.input) continue;
        // The quit row is no command, so its text is written here instead of being taken from
        // actionInfo. Rows of other kinds are left out.
        if (row.does == PadRow::Does::deliberateQuit) out.push_back({id, input, "End the walk (held 1 s)"});
        else if (row.does == PadRow::Does::command) out.push_back({id, input, actionInfo(row.action).what});
      }
    return out;
  }();
  return buttons;
}

// Joins the two directions of each stick axis into one entry, since the frontend describes an axis
// as a whole while the mapping has a row for each direction.
const std::vector<RetroAxis>& padAxes() {
  // One axis under its libretro index and id and under the input layer's name, with the inputs at
  // its negative and positive ends. Libretro counts left and up as negative, so those are the
  // minus sides.
  struct Axis {
    unsigned index, id;
    PadAxis axis;
    PadInput minus, plus;
  };
  static const Axis kAxes[] = {
      {RETRO_DEVICE_INDEX_ANALOG_LEFT, RETRO_DEVICE_ID_ANALOG_X, PadAxis::LeftX, PadInput::LeftLeft,
       PadInput::LeftRight},
      {RETRO_DEVICE_INDEX_ANALOG_LEFT, RETRO_DEVICE_ID_ANALOG_Y, PadAxis::LeftY, PadInput::LeftUp, PadInput::LeftDown},
      {RETRO_DEVICE_INDEX_ANALOG_RIGHT, RETRO_DEVICE_ID_ANALOG_X, PadAxis::RightX, PadInput::RightLeft,
       PadInput::RightRight},
      {RETRO_DEVICE_INDEX_ANALOG_RIGHT, RETRO_DEVICE_ID_ANALOG_Y, PadAxis::RightY, PadInput::RightUp,
       PadInput::RightDown},
  };
  static const std::vector<RetroAxis> axes = [] {
    // The description of the first command row for this input, or an empty string when there is
    // none. Empty is what the loop below takes as "does nothing".
    const auto what = [](PadInput input) -> std::string {
      for (const PadRow& row : kPadMapping)
        if (row.input == input && row.does == PadRow::Does::command) return actionInfo(row.action).what;
      return {};
    };
    std::vector<RetroAxis> out;
    for (const Axis& a : kAxes) {
      const std::string minus = what(a.minus), plus = what(a.plus);
      if (minus.empty() && plus.empty()) continue;   // an axis the mapping leaves alone
      // The minus side is named first. An axis with a command on one side only still gets an
      // entry: "walk forward" on minus and none on plus gives "walk forward / nothing".
      out.push_back(
          {a.index, a.id, a.axis, (minus.empty() ? "nothing" : minus) + " / " + (plus.empty() ? "nothing" : plus)});
    }
    return out;
  }();
  return axes;
}

}   // namespace host::libretro
