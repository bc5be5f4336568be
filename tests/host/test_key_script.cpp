#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "host/key_script.h"

namespace {
const std::string kDigest = "0123456789ABCDEF0123456789abcdef0123456789ABCDEF0123456789abcdef";
const std::string kLowerDigest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
}   // namespace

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
    std::string text;
    std::string error;
  } cases[] = {
      {"x 48\n", "line 1: 'x' is not a flip number"},
      {"1 4\n", "line 1: '4' is not a byte of two hex digits"},
      {"1\n2 0x48\n", "line 1: flip 1 has no bytes"},
      {"1 48\n2 0x48\n", "line 2: '0x48' is not a byte of two hex digits"},
      {"1 GG\n", "line 1: 'GG' is not a byte of two hex digits"},
      {"-1 48\n", "line 1: '-1' is not a flip number"},
      {"99999999999999999999 48\n", "line 1: flip number '99999999999999999999' is too large"},
      // machine times: seconds, at most nine decimals, before the bytes
      {"1 @x 48\n", "line 1: '@x' is not a machine time (@SECONDS, up to nine decimals)"},
      {"1 @1.0000000001 48\n", "line 1: '@1.0000000001' is not a machine time (@SECONDS, up to nine decimals)"},
      {"1 @9000000001\n", "line 1: '@9000000001' is not a machine time (@SECONDS, up to nine decimals)"},
      {"1 @.5\n", "line 1: '@.5' is not a machine time (@SECONDS, up to nine decimals)"},
      {"1 @-1\n", "line 1: '@-1' is not a machine time (@SECONDS, up to nine decimals)"},
      {"1 48 @2\n", "line 1: '@2' is not a byte of two hex digits"},
      {"1 @1 @2 48\n", "line 1: '@2' is not a byte of two hex digits"},
      // the run's options: known ones, before the flip lines
      {"1 48\n--no-fm\n", "line 2: the run's options come before the first flip line"},
      {"--speed 35\n", "line 1: '--speed' is not an option a key script records"},
      {"--music adlib\n", "line 1: --music needs fm or mpu (not 'adlib')"},
      {"--music\n", "line 1: --music needs fm or mpu"},
      {"--no-fm yes\n", "line 1: --no-fm takes no value"},
      {"--memory 1.5\n", "line 1: --memory needs a number of bytes up to 4294967295"},
      {"--memory 4294967296\n", "line 1: --memory needs a number of bytes up to 4294967295"},
      {"--frame-ms 0.0001\n", "line 1: --frame-ms needs milliseconds from 0.001 to 1000000, with at most six decimals"},
      {"--frame-ms 1000001\n",
       "line 1: --frame-ms needs milliseconds from 0.001 to 1000000, with at most six decimals"},
      // the files the run read: a digest of 64 hex digits and a name
      {"--soundfont 0123 a.sf2\n", "line 1: --soundfont needs SHA256 NAME ('0123' is not 64 hex digits)"},
      {"--soundfont " + std::string(64, 'a') + "\n", "line 1: --soundfont needs SHA256 NAME"},
      {"--data-file missing\n", "line 1: --data-file needs SHA256|missing NAME"},
      {"--soundfont missing a.sf2\n", "line 1: --soundfont needs SHA256 NAME ('missing' is not 64 hex digits)"},
      {"--data-file missing ../d.pal\n", "line 1: --data-file needs a file name of the data folder (not '../d.pal')"},
      {"--data-file missing d pal\n", "line 1: --data-file needs a file name of the data folder (not 'd pal')"},
      {"--data-file missing ..\n", "line 1: --data-file needs a file name of the data folder (not '..')"},
      {"--data-file missing d.pal\n--data-file " + std::string(64, '0') + " d.pal\n",
       "line 2: --data-file 'd.pal' is given twice"},
  };
  for (const auto& c : cases) {
    host::KeyScript s;
    EXPECT_EQ(host::parseKeyScript(c.text, s), c.error) << c.text;
  }
}

// A recording's lines carry the machine time they went at, and a flip that
// showed off its period has a line with its time alone; the options of the
// recorded run come first. Read and written back, each stays as it was
// (times with nine decimals, the frame period with those it needs).
TEST(KeyScript, TimesAndTheRunsOptionsReadAndWriteBack) {
  struct Case {
    std::string text;
    std::string written;
    std::optional<std::int64_t> firstAt;
    bool recorded;
    std::int64_t framePeriod;
  } cases[] = {
      {"3 48 C8\n", "3 48 C8\n", std::nullopt, false, 14285714},
      {"3 @1.5 48\n4 @0.000000001\n", "3 @1.500000000 48\n4 @0.000000001\n", 1500000000, false, 14285714},
      {"7 @8999999999.999999999 01\n", "7 @8999999999.999999999 01\n", 8999999999999999999, false, 14285714},
      {"--music fm\n--frame-ms 14.285714\n1 @0.062708250\n", "--music fm\n--frame-ms 14.285714\n1 @0.062708250\n",
       62708250, true, 14285714},
      {"# a walk\n--frame-ms 20\n--no-fm\n--music mpu\n--memory 400000\n\n2 @3 3B\n",
       "--music mpu\n--no-fm\n--memory 400000\n--frame-ms 20\n2 @3.000000000 3B\n", 3000000000, true, 20000000},
      {"--frame-ms 0.001\n", "--music fm\n--frame-ms 0.001\n", std::nullopt, true, 1000},
      // files by their digest (written in lower case) and name, a SoundFont's name with its spaces
      {"--data-file missing help.doc\n--soundfont " + kDigest + " My  Font.sf2\n--data-file " + kDigest + " d.pal\n",
       "--music fm\n--frame-ms 14.285714\n--soundfont " + kLowerDigest +
           " My Font.sf2\n--data-file missing help.doc\n" + "--data-file " + kLowerDigest + " d.pal\n",
       std::nullopt, true, 14285714},
  };
  for (const Case& c : cases) {
    host::KeyScript s;
    ASSERT_EQ(host::parseKeyScript(c.text, s), "") << c.text;
    EXPECT_EQ(s.options.recorded, c.recorded) << c.text;
    EXPECT_EQ(s.options.framePeriod, c.framePeriod) << c.text;
    EXPECT_EQ(s.lines.empty() ? std::nullopt : s.lines[0].at, c.firstAt) << c.text;
    EXPECT_EQ(host::formatKeyScript(s), c.written) << c.text;
  }
}
