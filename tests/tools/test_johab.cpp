// The data tool's UTF-8 to Johab conversion, checked against the system's
// iconv for every character it writes, and its refusals.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/test_support.h"
#include "text/font.h"
// The converter is a part of the data tool, built into it; its one source
// file is compiled into this test as well.
#include "tools/walk13_data/johab.cpp"

namespace {

using testing_support::TempDir;
using walk13data::utf8ToJohab;

std::string utf8(char32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

// iconv -f UTF-8 -t JOHAB over a file; the status and the output.
std::pair<int, std::string> systemIconv(const std::string& text) {
  TempDir dir;
  dir.write("in.txt", text);
  const std::string command =
      "iconv -f UTF-8 -t JOHAB '" + dir.file("in.txt") + "' > '" + dir.file("out.bin") + "' 2>/dev/null";
  const int status = std::system(command.c_str());
  return {status, testing_support::readFile(dir.file("out.bin"))};
}

// Printable ASCII, the line end, all 11,172 modern syllables and the 51
// compatibility letters come out as glibc writes them. The one exception is
// 0x5C, which glibc's Johab reads as the won sign: the narrow face draws a
// backslash there, as ASCII has it, so the converter keeps the backslash.
TEST(Johab, MatchesTheSystemIconvForEveryCharacterItWrites) {
  std::string text;
  for (char32_t c = 0x20; c < 0x7F; ++c)
    if (c != '\\') text += utf8(c);
  text += "\n";
  for (char32_t c = 0xAC00; c <= 0xD7A3; ++c) text += utf8(c);
  text += "\n";
  for (char32_t c = 0x3131; c <= 0x3163; ++c) text += utf8(c);
  text += "\n";
  const auto [status, expected] = systemIconv(text);
  ASSERT_EQ(status, 0) << "iconv with JOHAB is needed for this test";
  const walk13data::JohabResult mine = utf8ToJohab(text);
  ASSERT_TRUE(mine.ok()) << mine.error;
  EXPECT_EQ(mine.bytes.size(), 94u + 1 + 2 * 11172 + 1 + 2 * 51 + 1);
  EXPECT_EQ(mine.bytes, expected);
}

// Each syllable's two bytes name its jamo as the engine's fonts read them.
TEST(Johab, SyllableFieldsAreWhatTheFontsDecode) {
  for (char32_t c = 0xAC00; c <= 0xD7A3; ++c) {
    const auto j = walk13data::johabOf(c);
    ASSERT_TRUE(j && j->length == 2);
    const JohabCode code = splitJohab(j->bytes[0], j->bytes[1]);
    const int index = static_cast<int>(c - 0xAC00);
    ASSERT_EQ(initialGlyphNumber(code.initial), index / 588);
    ASSERT_EQ(medialGlyphNumber(code.vowel), (index % 588) / 28);
    ASSERT_EQ(finalGlyphNumber(code.final), index % 28 - 1);   // -1: no final
  }
  EXPECT_EQ(utf8ToJohab(utf8(0xD55C)).bytes, "\xD0\x65");   // 한
  EXPECT_EQ(utf8ToJohab("\\").bytes, "\\");
}

TEST(Johab, WritesTheLineEndItIsGiven) {
  EXPECT_EQ(utf8ToJohab("a\nb\n", "\r\n").bytes, "a\r\nb\r\n");
  EXPECT_EQ(utf8ToJohab("a\r\nb", "\r\n").bytes, "a\r\nb");
  EXPECT_EQ(utf8ToJohab("a\r\nb").bytes, "a\nb");
  EXPECT_EQ(utf8ToJohab("\xEF\xBB\xBFok").bytes, "ok");   // a byte-order mark is dropped
}

struct Refusal {
  const char* text;
  const char* where;            // "line L, column C"
  const char* why;              // part of the reason
  const char* name = nullptr;   // the case's name where the reason does not tell it apart
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << (c.name != nullptr ? c.name : c.why); }

class JohabRefuses : public ::testing::TestWithParam<Refusal> {};

TEST_P(JohabRefuses, WhatItCannotWriteWithThePlace) {
  const Refusal& c = GetParam();
  const walk13data::JohabResult r = utf8ToJohab(c.text);
  EXPECT_FALSE(r.ok());
  EXPECT_TRUE(r.bytes.empty());
  EXPECT_NE(r.error.find(c.where), std::string::npos) << r.error;
  EXPECT_NE(r.error.find(c.why), std::string::npos) << r.error;
}

INSTANTIATE_TEST_SUITE_P(Cases, JohabRefuses,
                         ::testing::Values(Refusal{"caf\xC3\xA9", "line 1, column 4", "U+00E9"},   // é: not in Johab
                                           Refusal{"ok\n\xF0\x9F\x98\x80", "line 2, column 1", "U+1F600"},   // an emoji
                                           Refusal{"\xE2\x82\xA9", "line 1, column 1", "U+20A9"},   // the won sign
                                           Refusal{"\xE6\xBC\xA2", "line 1, column 1", "U+6F22"},   // a Hanja
                                           Refusal{"\xE1\x84\x80", "line 1, column 1", "conjoining jamo"},   // ᄀ
                                           Refusal{"a\tb", "line 1, column 2", "control character"},
                                           Refusal{"a\rb", "line 1, column 2", "carriage return"},
                                           Refusal{"\xC0\xAF", "line 1, column 1", "UTF-8", "overlong UTF-8"},
                                           Refusal{"\xED\xA0\x80", "line 1, column 1", "UTF-8", "UTF-8 surrogate"},
                                           Refusal{"x\xE2\x82", "line 1, column 2", "UTF-8", "UTF-8 cut short"},
                                           Refusal{"\x80", "line 1, column 1", "UTF-8",
                                                   "UTF-8 continuation byte alone"}));

}   // namespace
