// UTF-8 to the two-byte Johab (combination) Korean code of the help text.
//
// Johab writes a Hangul syllable as one 16-bit value, first byte high:
// 1 iiiii vvvvv fffff, the initial consonant, the vowel and the final
// consonant each named by a 5-bit code (1 is the "fill" of an absent
// initial or final, 2 the fill of an absent vowel). One-byte codes are
// ASCII. The converter here writes what the help fonts can draw: printable
// ASCII, the line end, the 11,172 modern syllables U+AC00..U+D7A3 and the 51
// compatibility letters U+3131..U+3163 (a lone letter is its jamo with the
// fills in the other two fields). Anything else is refused with the place
// and the reason, never replaced or dropped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace walk13data {

// The Johab code of one Unicode character, or nothing when the help fonts
// cannot show it: one byte (0x20..0x7E, 0x0A) or two (first byte >= 0x84).
struct JohabChar {
  std::uint8_t bytes[2] = {0, 0};
  int length = 0;   // 1 or 2
};
std::optional<JohabChar> johabOf(char32_t codePoint);

// The 5-bit field codes of a modern syllable U+AC00..U+D7A3 (initial 2..20,
// vowel 3..29 with the gaps 8-9, 16-17, 24-25, final 1..29 without 18).
struct JohabFields {
  int initial = 1;
  int vowel = 2;
  int final = 1;
};
JohabFields syllableFields(char32_t syllable);
std::uint16_t johabCode(const JohabFields& fields);

struct JohabResult {
  std::string bytes;   // the converted text; empty on error
  std::string error;   // empty on success, else "line L, column C: why"
  bool ok() const { return error.empty(); }
};

// Converts UTF-8 text. Line ends are written as `lineEnd` (a lone LF in the
// source, or CR LF; a CR of the source must be followed by LF). Invalid
// UTF-8, control characters other than the line end, and characters outside
// the set above are errors. A byte-order mark at the very start is skipped.
JohabResult utf8ToJohab(std::string_view utf8, std::string_view lineEnd = "\n");

// The Unicode name of a character for messages: "U+2192 '→'".
std::string describeCodePoint(char32_t codePoint);

}   // namespace walk13data
