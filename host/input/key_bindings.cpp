/*
 * Keeps the user's key choices as a flat list of key and command pairs in which a key stands at
 * most once, and turns that list into settings text and back. A pair is added only through bind(),
 * which resolves all names first and touches the list only when every one is good. parse() runs
 * bind() line by line on a spare object, which replaces this one at the end.
 */
#include "host/input/key_bindings.h"

#include <algorithm>

#include "host/input/pc_keyboard.h"

namespace host {

namespace {

// Carriage returns go too, so lines ending in CR LF read like plain ones.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}   // namespace

const ActionInfo* findAction(std::string_view name) {
  for (const ActionInfo& a : kActions)
    if (name == a.name) return &a;
  return nullptr;
}

std::string KeyBindings::bind(std::string_view action, std::string_view keys) {
  const ActionInfo* info = findAction(trim(action));
  if (info == nullptr) return "'" + std::string(trim(action)) + "' is not a command";
  std::vector<unsigned> usages;
  while (true) {
    const std::size_t comma = keys.find(',');
    const std::string_view name = trim(keys.substr(0, comma));
    if (name.empty()) return "a key name is missing for " + std::string(info->name);
    const unsigned usage = usageForName(name);
    if (usage == 0) return "'" + std::string(name) + "' is not a key";
    if (std::find(usages.begin(), usages.end(), usage) == usages.end()) usages.push_back(usage);
    if (comma == std::string_view::npos) break;
    keys.remove_prefix(comma + 1);
  }
  // Every name is resolved by now; the error returns above leave the old keys in place.
  unbind(info->action);
  for (unsigned usage : usages) {
    // Erasing comes before the own-key test, so giving a command its own key also takes that key
    // from another. With F bound to quit, "fire = F" drops that pair, stores nothing, and F gives
    // fire again.
    std::erase_if(keys_, [&](const auto& k) { return k.first == usage; });
    // The command's own key is no binding.
    if (usage != info->usage) keys_.emplace_back(usage, info->action);
  }
  return {};
}

void KeyBindings::unbind(Action action) {
  std::erase_if(keys_, [&](const auto& k) { return k.second == action; });
}

const ActionInfo* KeyBindings::boundTo(unsigned usage) const {
  for (const auto& [key, action] : keys_)
    if (key == usage) return &actionInfo(action);
  return nullptr;
}

std::vector<unsigned> KeyBindings::keysFor(Action action) const {
  std::vector<unsigned> out;
  for (const auto& [key, a] : keys_)
    if (a == action) out.push_back(key);
  const unsigned own = actionInfo(action).usage;
  // bind() never stores a command's own key for it, so the key cannot be listed twice here.
  if (boundTo(own) == nullptr) out.push_back(own);
  return out;
}

std::string KeyBindings::format() const {
  std::string out;
  for (const ActionInfo& a : kActions) {
    std::string keys;
    for (const auto& [key, action] : keys_)
      if (action == a.action) keys += (keys.empty() ? "" : ", ") + std::string(keyName(key));
    if (!keys.empty()) out += std::string(a.name) + " = " + keys + "\n";
  }
  return out;
}

std::string KeyBindings::parse(std::string_view text) {
  // If two lines name the same command, the later one counts, since bind() replaces the earlier
  // keys.
  KeyBindings read;
  int line = 0;
  while (!text.empty()) {
    ++line;
    const std::size_t end = text.find('\n');
    std::string_view l = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (const std::size_t hash = l.find('#'); hash != std::string_view::npos) l = l.substr(0, hash);
    l = trim(l);
    if (l.empty()) continue;
    const std::size_t eq = l.find('=');
    if (eq == std::string_view::npos) return "line " + std::to_string(line) + ": not 'command = key'";
    if (std::string error = read.bind(l.substr(0, eq), l.substr(eq + 1)); !error.empty())
      return "line " + std::to_string(line) + ": " + error;
  }
  *this = std::move(read);
  return {};
}

}   // namespace host
