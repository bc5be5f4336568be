#include "johab.h"

#include <cstdio>

namespace walk13data {

namespace {

// Johab field codes in Unicode order: the 19 modern initials, the 21
// vowels and the 28 finals (index 0: none).
constexpr int kVowelCode[21] = {3, 4, 5, 6, 7, 10, 11, 12, 13, 14, 15, 18, 19, 20, 21, 22, 23, 26, 27, 28, 29};
constexpr int kFinalCode[28] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                                15, 16, 17, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29};

// The 30 compatibility consonants U+3131..U+314E: the initial code when the
// letter can start a syllable (0 when not), and its final code (0 when it
// cannot end one). A lone letter is written as an initial when it has one,
// else as a final, with the fills in the other fields.
struct CompatConsonant {
  int initial;
  int final;
};
constexpr CompatConsonant kCompatConsonant[30] = {
    {2, 2},     // ㄱ
    {3, 3},     // ㄲ
    {0, 4},     // ㄳ
    {4, 5},     // ㄴ
    {0, 6},     // ㄵ
    {0, 7},     // ㄶ
    {5, 8},     // ㄷ
    {6, 0},     // ㄸ
    {7, 9},     // ㄹ
    {0, 10},    // ㄺ
    {0, 11},    // ㄻ
    {0, 12},    // ㄼ
    {0, 13},    // ㄽ
    {0, 14},    // ㄾ
    {0, 15},    // ㄿ
    {0, 16},    // ㅀ
    {8, 17},    // ㅁ
    {9, 19},    // ㅂ
    {10, 0},    // ㅃ
    {0, 20},    // ㅄ
    {11, 21},   // ㅅ
    {12, 22},   // ㅆ
    {13, 23},   // ㅇ
    {14, 24},   // ㅈ
    {15, 0},    // ㅉ
    {16, 25},   // ㅊ
    {17, 26},   // ㅋ
    {18, 27},   // ㅌ
    {19, 28},   // ㅍ
    {20, 29},   // ㅎ
};

JohabChar twoBytes(std::uint16_t code) {
  JohabChar c;
  c.bytes[0] = static_cast<std::uint8_t>(code >> 8);
  c.bytes[1] = static_cast<std::uint8_t>(code & 0xFF);
  c.length = 2;
  return c;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// One UTF-8 sequence at `pos`: its code point and length, or length 0 when
// the bytes are not well-formed (overlong forms, surrogates, values above
// U+10FFFF and cut sequences included).
struct Decoded {
  char32_t cp = 0;
  int length = 0;
};
Decoded decodeUtf8(std::string_view s, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  const std::uint8_t b0 = byte(pos);
  if (b0 < 0x80) return {b0, 1};
  int length = 0;
  char32_t cp = 0;
  char32_t minimum = 0;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, cp = b0 & 0x1F, minimum = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, cp = b0 & 0x0F, minimum = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, cp = b0 & 0x07, minimum = 0x10000;
  } else {
    return {};
  }
  if (pos + length > s.size()) return {};
  for (int i = 1; i < length; ++i) {
    const std::uint8_t b = byte(pos + i);
    if ((b & 0xC0) != 0x80) return {};
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
  return {cp, length};
}

}   // namespace

JohabFields syllableFields(char32_t syllable) {
  const int index = static_cast<int>(syllable - 0xAC00);
  JohabFields f;
  f.initial = index / 588 + 2;
  f.vowel = kVowelCode[(index % 588) / 28];
  f.final = kFinalCode[index % 28];
  return f;
}

std::uint16_t johabCode(const JohabFields& f) {
  return static_cast<std::uint16_t>(0x8000 | (f.initial << 10) | (f.vowel << 5) | f.final);
}

std::optional<JohabChar> johabOf(char32_t cp) {
  if (cp == 0x0A || (cp >= 0x20 && cp <= 0x7E)) {
    JohabChar c;
    c.bytes[0] = static_cast<std::uint8_t>(cp);
    c.length = 1;
    return c;
  }
  if (cp >= 0xAC00 && cp <= 0xD7A3) return twoBytes(johabCode(syllableFields(cp)));
  if (cp >= 0x3131 && cp <= 0x314E) {
    const CompatConsonant& c = kCompatConsonant[cp - 0x3131];
    if (c.initial != 0) return twoBytes(johabCode({c.initial, 2, 1}));
    return twoBytes(johabCode({1, 2, c.final}));
  }
  if (cp >= 0x314F && cp <= 0x3163) return twoBytes(johabCode({1, kVowelCode[cp - 0x314F], 1}));
  return std::nullopt;
}

std::string describeCodePoint(char32_t cp) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(cp));
  std::string s = buffer;
  if (cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp < 0xA0)) {
    s += " '";
    appendUtf8(s, cp);
    s += "'";
  }
  return s;
}

JohabResult utf8ToJohab(std::string_view text, std::string_view lineEnd) {
  JohabResult result;
  std::string out;
  out.reserve(text.size());
  int line = 1;
  int column = 1;
  const auto fail = [&](const std::string& why) {
    result.error = "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + why;
    return result;
  };
  std::size_t pos = 0;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;
  while (pos < text.size()) {
    const Decoded d = decodeUtf8(text, pos);
    if (d.length == 0) {
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "byte 0x%02X does not start a well-formed UTF-8 sequence",
                    static_cast<unsigned>(static_cast<std::uint8_t>(text[pos])));
      return fail(buffer);
    }
    char32_t cp = d.cp;
    std::size_t length = d.length;
    if (cp == 0x0D) {
      if (pos + 1 >= text.size() || text[pos + 1] != '\n') return fail("a carriage return without a line feed");
      cp = 0x0A;
      length = 2;
    }
    if (cp == 0x0A) {
      out += lineEnd;
      pos += length;
      ++line;
      column = 1;
      continue;
    }
    const std::optional<JohabChar> j = johabOf(cp);
    if (!j) {
      if (cp < 0x20 || cp == 0x7F) return fail(describeCodePoint(cp) + " is a control character");
      if (cp >= 0x1100 && cp <= 0x11FF)
        return fail(describeCodePoint(cp) +
                    " is a conjoining jamo: write the precomposed syllable or the compatibility letter");
      return fail(describeCodePoint(cp) +
                  " is not ASCII, a modern Hangul syllable or a Hangul letter: Johab as the help fonts "
                  "draw it cannot hold it");
    }
    out.append(reinterpret_cast<const char*>(j->bytes), j->length);
    pos += length;
    ++column;
  }
  result.bytes = std::move(out);
  return result;
}

}   // namespace walk13data
