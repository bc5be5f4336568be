// The one input layer of every host: what the user does with the host's
// keyboard, game controllers and on-screen controls, turned into the bytes
// the PC keyboard sends to the program. A host only reads its own events
// and hands them here, raw; everything it then does with them is decided
// here, the same for the window, the web page and any other host:
//
//   - the host's own shortcuts (input/shortcuts.h) are taken out: a Ctrl or
//     Alt press is held back until the next key shows whether it starts
//     one; with a shortcut key neither the modifier's press nor its release
//     reaches the program, with any other key (or released alone) the
//     modifier goes to the program first, as it came;
//   - on a host that shares the keyboard with a system of its own (the
//     browser), Ctrl and Meta combinations, F5, F11, F12 and Tab are left
//     to that system and none of their bytes reach the program;
//   - the user's own keys (key_bindings.h) send their command's key;
//   - a key held down repeats as the PC keyboard repeats it (typematic.h),
//     on machine time; the host's own key repeat is ignored;
//   - game controllers and on-screen controls hold down the keys of
//     commands (gamepad.h), through the same repeat;
//   - one PC key held from several places (a d-pad and a stick) goes down
//     when the first of them presses it and up when the last lets go.
//
// A host calls take() wherever it feeds bytes to the keyboard controller
// (after each flip, and while the program halts): what it gets is exactly
// what the program receives, and so what a key recording holds.
//
// Use from a host:
//
//   InputLayer input({.actions = {HostAction::Pause, ...}});
//   // on a key event of the host's keyboard (USB HID usage, modifiers held):
//   if (auto out = input.key(usage, down, repeat, mods); out.action) doHostAction(*out.action);
//   // on a controller's button or axis, a control of the screen:
//   input.padButton(pad, PadButton::South, true);
//   input.padAxis(pad, PadAxis::LeftX, -0.8);
//   input.control(usageForCode("ArrowUp"), true);
//   // where bytes go to the keyboard controller, at machine time `now`:
//   input.take(now, bytes);
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/input/gamepad.h"
#include "host/input/key_bindings.h"
#include "host/input/pc_keyboard.h"
#include "host/input/shortcuts.h"
#include "host/input/typematic.h"

namespace host {

// Modifiers of a key event besides ShortcutMods: the system key (Windows,
// Command), which only a host that shares the keyboard cares about.
inline constexpr unsigned kModMeta = 4;

struct InputOptions {
  // The host's own actions; a shortcut of another action is a key like any.
  std::vector<HostAction> actions;
  // The keyboard is shared with a system of its own (the browser).
  bool systemKeys = false;
};

// What an event asks of the host.
struct InputOutcome {
  std::optional<HostAction> action;   // a host action to carry out now
  bool leftToSystem = false;          // for the host's system (the browser's default), not the program
};

class InputLayer {
 public:
  explicit InputLayer(InputOptions options = {});

  void setBindings(KeyBindings bindings) { bindings_ = std::move(bindings); }
  const KeyBindings& bindings() const { return bindings_; }
  // The typematic delay and rate codes (the machine's BIOS keeps them).
  void setTypematic(std::uint8_t delayCode, std::uint8_t rateCode) { typematic_.setCodes(delayCode, rateCode); }

  // A key of the host's keyboard, by USB HID usage (SDL's scan codes; the
  // browser's KeyboardEvent.code through usageForCode), with the modifiers
  // the host reports at that event (kModCtrl, kModAlt, kModMeta; Shift is
  // of no account). `repeat`: the host's own repeat of a held key.
  InputOutcome key(unsigned usage, bool down, bool repeat, unsigned mods);

  // A button or an axis of controller `pad` (any number the host keeps for
  // it). Values as PadAxis says; an axis is looked at afresh on each call.
  InputOutcome padButton(int pad, PadButton button, bool down);
  InputOutcome padAxis(int pad, PadAxis axis, double value);
  // The controller is gone: whatever it held is let go.
  void padRemoved(int pad);

  // An on-screen control that stands for a key of the keyboard (by USB
  // usage) is held or let go. Esc from a control goes down only once it has
  // been held for kDeliberateHoldNanos.
  void control(unsigned usage, bool down);

  // Everything is let go (the host lost the focus): every key held for the
  // program goes up, held-back modifiers are dropped, nothing repeats.
  void releaseAll();

  // Appends the bytes for the program at machine time `now` (nanoseconds):
  // what came since the last take, then the repeats and deliberate presses
  // due by `now`.
  void take(std::int64_t now, std::vector<std::uint8_t>& out);
  // Whether take() has bytes waiting that came from the user (repeats that
  // fall due later do not count).
  bool hasPending() const { return !pending_.empty(); }

 private:
  using KeyId = unsigned;   // a PC key, told apart by the bytes it sends
  static KeyId idOf(PcKey key);
  // Whatever holds a PC key down: a host key, a controller's input, a
  // control of the screen.
  using Source = std::uint64_t;
  static Source keySource(unsigned usage) { return usage; }
  static Source padSource(int pad, PadInput input) {
    return (std::uint64_t{1} << 32) | (static_cast<std::uint64_t>(static_cast<std::uint32_t>(pad)) << 8) |
           static_cast<std::uint8_t>(input);
  }
  static Source controlSource(unsigned usage) { return (std::uint64_t{2} << 32) | usage; }

  void hold(Source source, PcKey key);
  void letGo(Source source);
  void holdDeliberately(Source source, PcKey key);
  PcKey keyFor(unsigned usage) const;
  void flushModifiers();
  bool hostHas(HostAction action) const;
  InputOutcome padInputChanged(int pad, PadInput input, bool held);

  InputOptions options_;
  KeyBindings bindings_;
  Typematic typematic_;
  std::vector<std::uint8_t> pending_;
  std::map<Source, PcKey> held_;   // every source holding a key, and the key
  std::map<KeyId, int> downCount_;
  // The key filter: Ctrl and Alt presses held back, in their order; the
  // modifiers and keys a shortcut (or the system) took, whose releases are
  // dropped too.
  std::vector<unsigned> heldBack_;
  std::set<unsigned> eaten_;
  std::set<unsigned> takenKeys_;
  std::set<unsigned> systemKeys_;
  // Controllers: what each one holds.
  std::map<int, std::set<PadInput>> padHeld_;
  // Controls that press once they have been held long enough: when each
  // started (-1: at the next take) and whether it has pressed yet.
  struct Deliberate {
    PcKey key;
    std::int64_t since = -1;
    bool pressed = false;
  };
  std::map<Source, Deliberate> deliberate_;
};

}   // namespace host
