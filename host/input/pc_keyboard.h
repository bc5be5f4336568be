// The PC keyboard as the hosts play it: each key of a host's keyboard and
// the set-1 make code it sends, with the 0xE0 prefix for the grey keys. A
// break code is the make code plus 0x80. One table serves every host: a key
// is looked up by its USB HID usage (the window host's scan codes are these
// numbers) or by its name in the browser's KeyboardEvent.code.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace host {

struct PcKey {
  bool extended = false;   // sent after an 0xE0 prefix
  std::uint8_t make = 0;   // 0: the PC keyboard has no such key
  // Print Screen and Pause send longer sequences of their own.
  enum class Sequence : std::uint8_t { single, printScreen, pause } sequence = Sequence::single;
};

PcKey pcKeyForUsage(unsigned usbUsage);
PcKey pcKeyForCode(std::string_view keyboardEventCode);

// The USB usage of a key by its KeyboardEvent.code (exactly as the browser
// spells it), or by its name as a user writes it ("W", "Up", "F1", "Esc",
// "Keypad5", "Space"; any case; the KeyboardEvent.code is taken there too).
// 0 for a key the table does not have.
unsigned usageForCode(std::string_view keyboardEventCode);
unsigned usageForName(std::string_view name);
// The name of the key with this usage as a user writes it; empty for a key
// the table does not have.
std::string_view keyName(unsigned usbUsage);
// Whether two keys send the same bytes.
inline bool operator==(PcKey a, PcKey b) {
  return a.extended == b.extended && a.make == b.make && a.sequence == b.sequence;
}

// The bytes the keyboard sends when the key goes down or up, appended to
// `out`: prefix and make or break code, and the longer sequences of Print
// Screen (E0 2A E0 37, up E0 B7 E0 AA) and Pause (E1 1D 45 E1 9D C5 when
// pressed, nothing when released). Returns false for a key the PC keyboard
// does not have.
bool pcKeyBytes(PcKey key, bool down, std::vector<std::uint8_t>& out);

}   // namespace host
