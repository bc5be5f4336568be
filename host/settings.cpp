/*
 * Turns the texts of settings into values and refuses whatever does not match in full: nothing is
 * trimmed, case matters, and a number out of range is not moved to the nearest limit. No function
 * keeps anything between calls, so they can be used in any order.
 */
#include "host/settings.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace host::settings {

std::optional<long> parseWhole(std::string_view text, WholeRange range) {
  // An optional minus sign and up to 18 digits: nothing else, no blanks.
  std::size_t at = !text.empty() && text[0] == '-' ? 1 : 0;
  // A lone minus sign leaves no digits and is refused like an empty text. Leading zeros count
  // towards the 18.
  if (text.size() == at || text.size() - at > 18) return std::nullopt;
  long value = 0;
  for (std::size_t i = at; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  if (at == 1) value = -value;
  if (value < range.low || value > range.high) return std::nullopt;
  return value;
}

std::optional<bool> parseOnOff(std::string_view t) {
  if (t == "on" || t == "yes" || t == "true" || t == "1") return true;
  if (t == "off" || t == "no" || t == "false" || t == "0") return false;
  return std::nullopt;
}

std::optional<std::string> parseMusic(std::string_view t) {
  if (t == "fm" || t == "mpu") return std::string(t);
  return std::nullopt;
}

std::optional<double> parseSpeed(std::string_view text) {
  if (text == "max") return 0.0;
  if (text.empty() || text.size() > 64) return std::nullopt;
  const std::string copy(text);
  // strtod would pass over leading blanks; a value has none.
  if (copy[0] == ' ' || copy[0] == '\t' || copy[0] == '\n' || copy[0] == '\r' || copy[0] == '\f' || copy[0] == '\v')
    return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const double d = std::strtod(copy.c_str(), &end);
  // The end check refuses "70x", where strtod stops early. NaN would pass both range comparisons,
  // so isfinite has to catch it.
  if (end != copy.c_str() + copy.size() || !std::isfinite(d) || d < kMinSpeed || d > kMaxSpeed) return std::nullopt;
  return d;
}

std::string describe(WholeRange range) {
  return "a whole number from " + std::to_string(range.low) + " to " + std::to_string(range.high);
}

}   // namespace host::settings
