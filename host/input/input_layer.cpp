#include "host/input/input_layer.h"

#include <algorithm>

namespace host {

namespace {

constexpr unsigned kLeftCtrl = 0xE0, kLeftAlt = 0xE2, kRightCtrl = 0xE4, kRightAlt = 0xE6;
constexpr unsigned kEscape = 0x29;

bool heldBackModifier(unsigned usage) {
  return usage == kLeftCtrl || usage == kRightCtrl || usage == kLeftAlt || usage == kRightAlt;
}

// Keys a browser keeps for itself: reload, fullscreen, its tools, focus.
bool systemKey(unsigned usage) {
  constexpr unsigned kF5 = 0x3E, kTab = 0x2B;
  return usage == kF5 || usage == usb::kF11 || usage == usb::kF12 || usage == kTab;
}

PcKey commandKey(Action action) { return pcKeyForUsage(actionInfo(action).usage); }

}   // namespace

InputLayer::InputLayer(InputOptions options) : options_(std::move(options)) {}

InputLayer::KeyId InputLayer::idOf(PcKey key) {
  return (static_cast<unsigned>(key.sequence) << 16) | (key.extended ? 0x100u : 0u) | key.make;
}

bool InputLayer::hostHas(HostAction action) const {
  return std::find(options_.actions.begin(), options_.actions.end(), action) != options_.actions.end();
}

PcKey InputLayer::keyFor(unsigned usage) const {
  if (const ActionInfo* bound = bindings_.boundTo(usage)) return pcKeyForUsage(bound->usage);
  return pcKeyForUsage(usage);
}

void InputLayer::hold(Source source, PcKey key) {
  if (key.make == 0 && key.sequence == PcKey::Sequence::single) return;   // no such key on the PC
  if (held_.count(source) != 0) return;
  held_[source] = key;
  if (++downCount_[idOf(key)] == 1) {
    pcKeyBytes(key, true, pending_);
    typematic_.pressed(key);
  }
}

void InputLayer::letGo(Source source) {
  const auto it = held_.find(source);
  if (it == held_.end()) return;
  const PcKey key = it->second;
  held_.erase(it);
  const auto count = downCount_.find(idOf(key));
  if (--count->second > 0) return;
  downCount_.erase(count);
  typematic_.released(key);
  pcKeyBytes(key, false, pending_);
}

void InputLayer::flushModifiers() {
  const std::vector<unsigned> order = std::move(heldBack_);
  heldBack_.clear();
  for (unsigned usage : order) hold(keySource(usage), keyFor(usage));
}

InputOutcome InputLayer::key(unsigned usage, bool down, bool repeat, unsigned mods) {
  const Source source = keySource(usage);
  if (heldBackModifier(usage)) {
    if (down) {
      // The layer repeats held keys itself; a modifier held back does not
      // repeat at all.
      if (repeat || held_.count(source) != 0 || std::find(heldBack_.begin(), heldBack_.end(), usage) != heldBack_.end())
        return {};
      heldBack_.push_back(usage);
      return {};
    }
    if (eaten_.erase(usage) != 0) return {};   // it was part of a shortcut
    if (std::find(heldBack_.begin(), heldBack_.end(), usage) != heldBack_.end())
      flushModifiers();   // pressed and released alone: it goes now, then its release
    letGo(source);
    return {};
  }
  if (!down) {
    if (takenKeys_.erase(usage) != 0) return {};
    if (systemKeys_.erase(usage) != 0) return {std::nullopt, true};
    if (held_.count(source) == 0 && heldBack_.empty()) return {};
    flushModifiers();
    letGo(source);
    return {};
  }
  const auto takeHeldBack = [&] {
    for (unsigned m : heldBack_) eaten_.insert(m);
    heldBack_.clear();
  };
  const Shortcut* s = findShortcut(mods & (kModCtrl | kModAlt), static_cast<int>(usage));
  if (s != nullptr && (mods & kModMeta) == 0 && hostHas(s->action)) {
    // Every modifier held back belongs to the shortcut: they are the ones
    // pressed, and the match is exact.
    takeHeldBack();
    takenKeys_.insert(usage);
    if (repeat) return {};
    return {s->action, false};
  }
  if (options_.systemKeys && ((mods & (kModCtrl | kModMeta)) != 0 || systemKey(usage))) {
    takeHeldBack();
    systemKeys_.insert(usage);
    return {std::nullopt, true};
  }
  if (repeat || held_.count(source) != 0) return {};
  flushModifiers();
  hold(source, keyFor(usage));
  return {};
}

InputOutcome InputLayer::padInputChanged(int pad, PadInput input, bool held) {
  std::set<PadInput>& holding = padHeld_[pad];
  if ((holding.count(input) != 0) == held) return {};
  if (held) holding.insert(input);
  else holding.erase(input);
  const Source source = padSource(pad, input);
  InputOutcome out;
  for (const PadRow& row : kPadMapping) {
    if (row.input != input) continue;
    switch (row.does) {
      case PadRow::Does::command:
        if (held) hold(source, commandKey(row.action));
        else letGo(source);
        break;
      case PadRow::Does::pause:
        if (held && hostHas(HostAction::Pause)) out.action = HostAction::Pause;
        break;
      case PadRow::Does::deliberateQuit:
        if (held) holdDeliberately(source, commandKey(Action::Quit));
        else {
          deliberate_.erase(source);
          letGo(source);
        }
        break;
    }
  }
  return out;
}

InputOutcome InputLayer::padButton(int pad, PadButton button, bool down) {
  return padInputChanged(pad, padInput(button), down);
}

InputOutcome InputLayer::padAxis(int pad, PadAxis axis, double value) {
  // The inputs on the negative and the positive side of the axis.
  PadInput minus{}, plus{};
  bool twoSided = true;
  switch (axis) {
    case PadAxis::LeftX: minus = PadInput::LeftLeft, plus = PadInput::LeftRight; break;
    case PadAxis::LeftY: minus = PadInput::LeftUp, plus = PadInput::LeftDown; break;
    case PadAxis::RightX: minus = PadInput::RightLeft, plus = PadInput::RightRight; break;
    case PadAxis::RightY: minus = PadInput::RightUp, plus = PadInput::RightDown; break;
    case PadAxis::LeftTrigger: plus = PadInput::LeftTrigger, twoSided = false; break;
    case PadAxis::RightTrigger: plus = PadInput::RightTrigger, twoSided = false; break;
  }
  const auto past = [&](PadInput input, double amount) {
    const bool holding = padHeld_[pad].count(input) != 0;
    return amount >= (holding ? kPadLetGo : kPadPress);
  };
  if (twoSided) padInputChanged(pad, minus, past(minus, -value));
  return padInputChanged(pad, plus, past(plus, value));
}

void InputLayer::padRemoved(int pad) {
  const auto it = padHeld_.find(pad);
  if (it == padHeld_.end()) return;
  const std::set<PadInput> holding = it->second;
  for (PadInput input : holding) padInputChanged(pad, input, false);
  padHeld_.erase(pad);
}

void InputLayer::holdDeliberately(Source source, PcKey key) { deliberate_[source] = Deliberate{key}; }

void InputLayer::control(unsigned usage, bool down) {
  const Source source = controlSource(usage);
  const PcKey key = pcKeyForUsage(usage);
  if (usage == kEscape) {
    if (down) holdDeliberately(source, key);
    else {
      deliberate_.erase(source);
      letGo(source);
    }
    return;
  }
  if (down) hold(source, key);
  else letGo(source);
}

void InputLayer::releaseAll() {
  heldBack_.clear();
  std::vector<Source> sources;
  for (const auto& [source, key] : held_) sources.push_back(source);
  for (Source source : sources) letGo(source);
  eaten_.clear();
  takenKeys_.clear();
  systemKeys_.clear();
  padHeld_.clear();
  deliberate_.clear();
  typematic_.stop();
}

void InputLayer::take(std::int64_t now, std::vector<std::uint8_t>& out) {
  for (auto& [source, d] : deliberate_) {
    if (d.since < 0) d.since = now;
    if (!d.pressed && now - d.since >= kDeliberateHoldNanos) {
      d.pressed = true;
      hold(source, d.key);
    }
  }
  out.insert(out.end(), pending_.begin(), pending_.end());
  pending_.clear();
  typematic_.due(now, out);
}

}   // namespace host
