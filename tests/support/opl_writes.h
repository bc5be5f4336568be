// Register writes of the OPL2 chip at machine times, for the tests of the
// captures (DRO, VGM) and of their playback: the writes, the chip played
// directly as the sound they must give, and the program that plays them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pc.h"

namespace testing_support {

constexpr pc::Nanos kMs = 1000000;

struct TimedWrite {
  pc::Nanos time;
  std::uint8_t reg, value;
};

// The chip played directly up to `end`: each write lands on the first
// sample at or after its time (the card's samples are due at their times,
// so that is the sample the time falls on).
std::vector<std::int16_t> renderDirect(const std::vector<TimedWrite>& writes, pc::Nanos end);

// The build's walk13-opl, which plays a capture into a WAV file.
const std::string& oplTool();

}   // namespace testing_support
