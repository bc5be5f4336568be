#include <gtest/gtest.h>

#include "host/key_script.h"

TEST(KeyScript, ParsesLinesCommentsAndBlanks) {
  host::KeyScript s;
  ASSERT_EQ(host::parseKeyScript("# walk\n\n3 48 C8   # up\n10 01 81\n", s), "");
  ASSERT_EQ(s.lines.size(), 2u);
  EXPECT_EQ(s.lines[0].flip, 3u);
  EXPECT_EQ(s.lines[0].bytes, (std::vector<std::uint8_t>{0x48, 0xC8}));
  EXPECT_EQ(host::formatKeyScript(s), "3 48 C8\n10 01 81\n");
}

TEST(KeyScript, BadLinesNameTheirLine) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"x 48\n", "line 1: 'x' is not a flip number"},
      {"1 4\n", "line 1: '4' is not a byte of two hex digits"},
      {"1\n2 0x48\n", "line 1: flip 1 has no bytes"},
      {"1 48\n2 0x48\n", "line 2: '0x48' is not a byte of two hex digits"},
      {"1 GG\n", "line 1: 'GG' is not a byte of two hex digits"},
      {"-1 48\n", "line 1: '-1' is not a flip number"},
      {"99999999999999999999 48\n", "line 1: flip number '99999999999999999999' is too large"},
  };
  for (const auto& c : cases) {
    host::KeyScript s;
    EXPECT_EQ(host::parseKeyScript(c.text, s), c.error) << c.text;
  }
}
