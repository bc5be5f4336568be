#include "host/libretro/retro_input.h"

#include <libretro.h>

#include <string>
#include <string_view>

namespace host::libretro {

namespace {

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

PcKey pcKeyForRetroKey(unsigned retroKey) {
  if (retroKey >= RETROK_a && retroKey <= RETROK_z)
    return pcKeyForCode(std::string("Key") + static_cast<char>('A' + (retroKey - RETROK_a)));
  if (retroKey >= RETROK_0 && retroKey <= RETROK_9)
    return pcKeyForCode(std::string("Digit") + static_cast<char>('0' + (retroKey - RETROK_0)));
  for (const RetroKeyRow& row : kRetroKeys)
    if (row.retroKey == retroKey) return pcKeyForCode(row.code);
  return {};
}

const std::vector<PadButton>& padButtons() {
  static const std::vector<PadButton> buttons{
      {RETRO_DEVICE_ID_JOYPAD_UP, "ArrowUp", "Walk forward"},
      {RETRO_DEVICE_ID_JOYPAD_DOWN, "ArrowDown", "Walk back"},
      {RETRO_DEVICE_ID_JOYPAD_LEFT, "ArrowLeft", "Turn left"},
      {RETRO_DEVICE_ID_JOYPAD_RIGHT, "ArrowRight", "Turn right"},
      {RETRO_DEVICE_ID_JOYPAD_L, "End", "Step left"},
      {RETRO_DEVICE_ID_JOYPAD_R, "PageDown", "Step right"},
      {RETRO_DEVICE_ID_JOYPAD_B, "Numpad5", "Walk forward slowly"},
      {RETRO_DEVICE_ID_JOYPAD_A, "KeyF", "Drop the fire"},
      {RETRO_DEVICE_ID_JOYPAD_X, "Digit3", "Look up"},
      {RETRO_DEVICE_ID_JOYPAD_Y, "Digit1", "Look down"},
      {RETRO_DEVICE_ID_JOYPAD_L2, "Minus", "Lower the camera"},
      {RETRO_DEVICE_ID_JOYPAD_R2, "Equal", "Raise the camera"},
      {RETRO_DEVICE_ID_JOYPAD_L3, "Digit2", "Look level"},
      {RETRO_DEVICE_ID_JOYPAD_R3, "Digit5", "Reset the view"},
      {RETRO_DEVICE_ID_JOYPAD_SELECT, "F1", "Help page"},
      {RETRO_DEVICE_ID_JOYPAD_START, "KeyP", "Pause the music"},
  };
  return buttons;
}

void PadKeys::frame(const std::vector<bool>& held, std::vector<std::uint8_t>& out) {
  const auto& buttons = padButtons();
  for (std::size_t i = 0; i < buttons.size() && i < frames_.size(); ++i) {
    const PcKey key = pcKeyForCode(buttons[i].code);
    const bool down = i < held.size() && held[i];
    if (!down) {
      if (frames_[i] > 0) pcKeyBytes(key, false, out);
      frames_[i] = 0;
      continue;
    }
    const int n = frames_[i]++;
    if (n == 0 || (n >= kRepeatDelay && (n - kRepeatDelay) % kRepeatEvery == 0)) pcKeyBytes(key, true, out);
  }
}

}   // namespace host::libretro
