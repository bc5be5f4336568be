/*
 * Translates between the ways a key is identified (USB usage, browser code, written name) and the
 * bytes a PC keyboard sends for it. The lookups are linear searches of one constant table, so a
 * key is added or changed in a single row. A host goes from usage or code to a PcKey and hands
 * that to pcKeyBytes(), while the settings go from name to usage and back. Nothing here keeps
 * state between calls, so press and release have to be reported by the caller.
 */
#include "host/input/pc_keyboard.h"

namespace host {

namespace {

// One key under all its identities. The searches return the first row that matches, so usages,
// codes and names must each stay unique in the table.
struct KeyRow {
  // Never 0 in a row, because usageForCode() and usageForName() return 0 for "not found".
  unsigned usage;          // USB HID usage on the keyboard page
  std::string_view code;   // KeyboardEvent.code
  // Must hold no comma, '=' or '#' and no blanks at the ends: KeyBindings::format() writes these
  // names, and its parse() splits the text at those characters. That is why the keys are spelled
  // "Comma" and "Equals".
  std::string_view name;   // as the settings file and the key lists write it
  // Print Screen and Pause carry a sequence tag as well. Without it Pause would compare equal to
  // NumLock, as both have make code 0x45 and no prefix.
  PcKey key;
};

// In the order of the PC's make codes, the grey keys after the others.
constexpr KeyRow kKeys[] = {
    {0x04, "KeyA", "A", {false, 0x1E}},
    {0x05, "KeyB", "B", {false, 0x30}},
    {0x06, "KeyC", "C", {false, 0x2E}},
    {0x07, "KeyD", "D", {false, 0x20}},
    {0x08, "KeyE", "E", {false, 0x12}},
    {0x09, "KeyF", "F", {false, 0x21}},
    {0x0A, "KeyG", "G", {false, 0x22}},
    {0x0B, "KeyH", "H", {false, 0x23}},
    {0x0C, "KeyI", "I", {false, 0x17}},
    {0x0D, "KeyJ", "J", {false, 0x24}},
    {0x0E, "KeyK", "K", {false, 0x25}},
    {0x0F, "KeyL", "L", {false, 0x26}},
    {0x10, "KeyM", "M", {false, 0x32}},
    {0x11, "KeyN", "N", {false, 0x31}},
    {0x12, "KeyO", "O", {false, 0x18}},
    {0x13, "KeyP", "P", {false, 0x19}},
    {0x14, "KeyQ", "Q", {false, 0x10}},
    {0x15, "KeyR", "R", {false, 0x13}},
    {0x16, "KeyS", "S", {false, 0x1F}},
    {0x17, "KeyT", "T", {false, 0x14}},
    {0x18, "KeyU", "U", {false, 0x16}},
    {0x19, "KeyV", "V", {false, 0x2F}},
    {0x1A, "KeyW", "W", {false, 0x11}},
    {0x1B, "KeyX", "X", {false, 0x2D}},
    {0x1C, "KeyY", "Y", {false, 0x15}},
    {0x1D, "KeyZ", "Z", {false, 0x2C}},
    {0x1E, "Digit1", "1", {false, 0x02}},
    {0x1F, "Digit2", "2", {false, 0x03}},
    {0x20, "Digit3", "3", {false, 0x04}},
    {0x21, "Digit4", "4", {false, 0x05}},
    {0x22, "Digit5", "5", {false, 0x06}},
    {0x23, "Digit6", "6", {false, 0x07}},
    {0x24, "Digit7", "7", {false, 0x08}},
    {0x25, "Digit8", "8", {false, 0x09}},
    {0x26, "Digit9", "9", {false, 0x0A}},
    {0x27, "Digit0", "0", {false, 0x0B}},
    {0x29, "Escape", "Esc", {false, 0x01}},
    {0x2D, "Minus", "Minus", {false, 0x0C}},
    {0x2E, "Equal", "Equals", {false, 0x0D}},
    {0x2A, "Backspace", "Backspace", {false, 0x0E}},
    {0x2B, "Tab", "Tab", {false, 0x0F}},
    {0x2F, "BracketLeft", "LeftBracket", {false, 0x1A}},
    {0x30, "BracketRight", "RightBracket", {false, 0x1B}},
    {0x28, "Enter", "Enter", {false, 0x1C}},
    {0xE0, "ControlLeft", "LeftCtrl", {false, 0x1D}},
    {0x33, "Semicolon", "Semicolon", {false, 0x27}},
    {0x34, "Quote", "Quote", {false, 0x28}},
    {0x35, "Backquote", "Backquote", {false, 0x29}},
    {0xE1, "ShiftLeft", "LeftShift", {false, 0x2A}},
    {0x31, "Backslash", "Backslash", {false, 0x2B}},
    {0x64, "IntlBackslash", "IntlBackslash", {false, 0x56}},
    {0x36, "Comma", "Comma", {false, 0x33}},
    {0x37, "Period", "Period", {false, 0x34}},
    {0x38, "Slash", "Slash", {false, 0x35}},
    {0xE5, "ShiftRight", "RightShift", {false, 0x36}},
    {0x55, "NumpadMultiply", "Keypad*", {false, 0x37}},
    {0xE2, "AltLeft", "LeftAlt", {false, 0x38}},
    {0x2C, "Space", "Space", {false, 0x39}},
    {0x39, "CapsLock", "CapsLock", {false, 0x3A}},
    {0x3A, "F1", "F1", {false, 0x3B}},
    {0x3B, "F2", "F2", {false, 0x3C}},
    {0x3C, "F3", "F3", {false, 0x3D}},
    {0x3D, "F4", "F4", {false, 0x3E}},
    {0x3E, "F5", "F5", {false, 0x3F}},
    {0x3F, "F6", "F6", {false, 0x40}},
    {0x40, "F7", "F7", {false, 0x41}},
    {0x41, "F8", "F8", {false, 0x42}},
    {0x42, "F9", "F9", {false, 0x43}},
    {0x43, "F10", "F10", {false, 0x44}},
    {0x53, "NumLock", "NumLock", {false, 0x45}},
    {0x47, "ScrollLock", "ScrollLock", {false, 0x46}},
    {0x5F, "Numpad7", "Keypad7", {false, 0x47}},
    {0x60, "Numpad8", "Keypad8", {false, 0x48}},
    {0x61, "Numpad9", "Keypad9", {false, 0x49}},
    {0x56, "NumpadSubtract", "Keypad-", {false, 0x4A}},
    {0x5C, "Numpad4", "Keypad4", {false, 0x4B}},
    {0x5D, "Numpad5", "Keypad5", {false, 0x4C}},
    {0x5E, "Numpad6", "Keypad6", {false, 0x4D}},
    {0x57, "NumpadAdd", "Keypad+", {false, 0x4E}},
    {0x59, "Numpad1", "Keypad1", {false, 0x4F}},
    {0x5A, "Numpad2", "Keypad2", {false, 0x50}},
    {0x5B, "Numpad3", "Keypad3", {false, 0x51}},
    {0x62, "Numpad0", "Keypad0", {false, 0x52}},
    {0x63, "NumpadDecimal", "Keypad.", {false, 0x53}},
    {0x44, "F11", "F11", {false, 0x57}},
    {0x45, "F12", "F12", {false, 0x58}},
    {0x58, "NumpadEnter", "KeypadEnter", {true, 0x1C}},
    {0xE4, "ControlRight", "RightCtrl", {true, 0x1D}},
    {0x54, "NumpadDivide", "Keypad/", {true, 0x35}},
    {0xE6, "AltRight", "RightAlt", {true, 0x38}},
    {0x4A, "Home", "Home", {true, 0x47}},
    {0x52, "ArrowUp", "Up", {true, 0x48}},
    {0x4B, "PageUp", "PageUp", {true, 0x49}},
    {0x50, "ArrowLeft", "Left", {true, 0x4B}},
    {0x4F, "ArrowRight", "Right", {true, 0x4D}},
    {0x4D, "End", "End", {true, 0x4F}},
    {0x51, "ArrowDown", "Down", {true, 0x50}},
    {0x4E, "PageDown", "PageDown", {true, 0x51}},
    {0x49, "Insert", "Insert", {true, 0x52}},
    {0x4C, "Delete", "Delete", {true, 0x53}},
    {0xE3, "MetaLeft", "LeftMeta", {true, 0x5B}},
    {0xE7, "MetaRight", "RightMeta", {true, 0x5C}},
    {0x65, "ContextMenu", "Menu", {true, 0x5D}},
    {0x46, "PrintScreen", "PrintScreen", {true, 0x37, PcKey::Sequence::printScreen}},
    {0x48, "Pause", "Pause", {false, 0x45, PcKey::Sequence::pause}},
};

}   // namespace

PcKey pcKeyForUsage(unsigned usbUsage) {
  for (const KeyRow& row : kKeys)
    if (row.usage == usbUsage) return row.key;
  // The default PcKey has make code 0, for which pcKeyBytes() adds nothing and returns false, so
  // an unknown key can be passed on without a test.
  return {};
}

// The match is exact, case included: "KeyA" is found and "keya" is not. Only usageForName() is
// lenient.
PcKey pcKeyForCode(std::string_view keyboardEventCode) {
  for (const KeyRow& row : kKeys)
    if (row.code == keyboardEventCode) return row.key;
  return {};
}

unsigned usageForCode(std::string_view keyboardEventCode) {
  for (const KeyRow& row : kKeys)
    if (row.code == keyboardEventCode) return row.usage;
  return 0;
}

namespace {
// Compares without regard to the case of A to Z. It does not ask the locale, so a settings file
// reads the same on every machine.
bool sameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Only capitals are moved: 'E' is 69, and 69 - 65 + 97 = 101 is 'e'. Digits and signs such as
    // the '+' of "Keypad+" stay as they are and must match exactly.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}
}   // namespace

// Both spellings lead to the same row: "up", "UP" and "arrowup" all give 0x52. Blanks are not
// skipped, so the caller trims the name first, as KeyBindings::bind() does.
unsigned usageForName(std::string_view name) {
  for (const KeyRow& row : kKeys)
    if (sameLetters(row.name, name) || sameLetters(row.code, name)) return row.usage;
  return 0;
}

// The view points at a string literal in the table, so it stays valid for the whole run.
std::string_view keyName(unsigned usbUsage) {
  for (const KeyRow& row : kKeys)
    if (row.usage == usbUsage) return row.name;
  return {};
}

// Only appends to `out`, so bytes of several keys can be gathered in one vector. The sequence is
// looked at first: for Print Screen and Pause the make code and prefix in the table play no part
// in what is sent.
bool pcKeyBytes(PcKey key, bool down, std::vector<std::uint8_t>& out) {
  switch (key.sequence) {
    case PcKey::Sequence::printScreen:
      if (down) out.insert(out.end(), {0xE0, 0x2A, 0xE0, 0x37});
      else out.insert(out.end(), {0xE0, 0xB7, 0xE0, 0xAA});
      return true;
    case PcKey::Sequence::pause:
      // Pause sends its whole sequence when pressed and nothing when let go.
      if (down) out.insert(out.end(), {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5});
      return true;
    case PcKey::Sequence::single: break;
  }
  // Tested before the prefix goes out, so a key the PC lacks leaves `out` untouched.
  if (key.make == 0) return false;
  if (key.extended) out.push_back(0xE0);
  // Setting bit 7 equals adding 0x80, since every make code in the table is below 0x80. Letting go
  // of Up (prefix, 0x48) therefore sends E0 C8.
  out.push_back(static_cast<std::uint8_t>(down ? key.make : key.make | 0x80));
  return true;
}

}   // namespace host
