// DRO captures that once kept walk13-opl busy for days, cut down to what
// matters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace {

// A capture with no register writes whose header says it lasts 2^32 - 1 ms
// (49 days): more sound than a WAV file can hold. It is refused at once with
// one line and status 2, and nothing is written.
TEST(Walk13OplRegression, CaptureLongerThanAWavCanHoldIsRefusedAtOnce) {
  testing_support::TempDir dir;
  std::string dro = "DBRAWOPL";
  dro += std::string{2, 0, 0, 0};               // version 2.0
  dro += std::string(4, '\0');                  // no register pairs
  dro += std::string(4, '\xFF');                // 4,294,967,295 ms
  dro += std::string{0, 0, 0, 0x7E, 0x7F, 0};   // OPL2, interleaved, plain, delay codes, empty codemap
  dir.write("long.dro", dro);
  const auto r = testing_support::runProgram(testing_support::binaryPath("walk13-opl"),
                                             {dir.file("long.dro"), dir.file("long.wav")});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("long.dro: the capture lasts 4294967295 ms, longer than a WAV file can hold"), std::string::npos)
      << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
  EXPECT_FALSE(std::filesystem::exists(dir.file("long.wav")));
}

}   // namespace
