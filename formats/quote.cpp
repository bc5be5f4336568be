/*
 * Quotes user text for error lines, escaping it byte by byte.
 */
#include "formats/quote.h"

namespace host {

std::string quoteInput(const std::string& text) {
  constexpr std::size_t kShown = 40;
  static const char* digits = "0123456789ABCDEF";
  std::string out = "'";
  for (std::size_t i = 0; i < text.size() && i < kShown; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The backslash is escaped too, as \x5C, so typed text cannot look like an escaped byte.
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  out += '\'';
  if (text.size() > kShown) out += "...";
  return out;
}

}   // namespace host
