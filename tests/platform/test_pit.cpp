// The interval timer as the engine programs it: command 0x36 to port 0x43,
// then the divisor low byte first to port 0x40, and IRQ0 through the
// interrupt controller at 1,193,182 / divisor a second of machine time.
#include <gtest/gtest.h>

#include <vector>

#include "platform/machine.h"
#include "platform/pc.h"
#include "support/test_support.h"

namespace {

std::vector<pc::Nanos> g_times;
bool g_acknowledge = true;

void countingHandler() {
  g_times.push_back(pc::now());
  if (g_acknowledge) pc::outb(0x20, 0x20);
}

void program(std::uint16_t divisor) {
  pc::outb(0x43, 0x36);
  pc::outb(0x40, static_cast<std::uint8_t>(divisor & 0xFF));
  pc::outb(0x40, static_cast<std::uint8_t>(divisor >> 8));
}

class PitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_times.clear();
    g_acknowledge = true;
    fixture_.machine().setVector(8, countingHandler);
  }
  pc::Machine& machine() { return fixture_.machine(); }
  testing_support::MachineFixture fixture_;
};

constexpr pc::Nanos kSecond = 1000000000;

struct RateCase {
  std::uint16_t divisor;
  pc::Nanos span;
  std::size_t expected;
};

class PitRateTest : public PitTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(PitRateTest, InterruptsPerSecondFollowTheDivisor) {
  const RateCase c = GetParam();
  program(c.divisor);
  const pc::Nanos start = machine().now();
  g_times.clear();
  machine().advanceTo(start + c.span);
  EXPECT_EQ(g_times.size(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Divisors, PitRateTest,
                         ::testing::Values(RateCase{0, 10 * kSecond, 182},        // 65,536: 18.2065 a second
                                           RateCase{1193, kSecond, 1000},         // 1000.15 a second
                                           RateCase{6218, kSecond, 191},          // 191.9
                                           RateCase{100, kSecond / 10, 1193}));   // 11,931.8 a second

TEST_F(PitTest, InterruptTimesAreWholeCountsFromTheLastByte) {
  pc::outb(0x43, 0x36);
  pc::outb(0x40, 5970 & 0xFF);
  const std::int64_t loaded = pc::Pit::nanosToCount(machine().now());
  pc::outb(0x40, 5970 >> 8);
  machine().advance(kSecond / 10);
  ASSERT_GE(g_times.size(), 19u);
  for (std::size_t k = 0; k < g_times.size(); ++k) {
    const std::int64_t count = loaded + static_cast<std::int64_t>(k + 1) * 5970;
    EXPECT_EQ(g_times[k], pc::Pit::countToNanos(count)) << "interrupt " << k;
  }
}

TEST_F(PitTest, CountingWaitsForTheWholeDivisor) {
  program(1193);
  pc::outb(0x43, 0x36);
  pc::outb(0x40, 0x10);   // the low byte; the high byte is still to come
  g_times.clear();
  machine().advance(kSecond / 10);
  EXPECT_TRUE(g_times.empty());
  pc::outb(0x40, 0x20);
  EXPECT_EQ(machine().pit().programmedDivisor(), 0x2010);
  machine().advance(kSecond);
  EXPECT_EQ(g_times.size(), 145u);   // 1,193,182 / 0x2010 = 145.6
}

TEST_F(PitTest, ReachesTheHandlerOnlyThroughTheController) {
  program(1193);
  // Masked at the controller: nothing is delivered, one request waits.
  pc::outb(0x21, 0x01);
  g_times.clear();
  machine().advance(kSecond / 100);
  EXPECT_TRUE(g_times.empty());
  EXPECT_TRUE(machine().pic().requested(0));
  pc::outb(0x21, 0x00);
  EXPECT_EQ(g_times.size(), 1u);   // the waiting requests merged into one

  // Without an end of interrupt the line stays in service and no further
  // interrupt comes.
  g_acknowledge = false;
  g_times.clear();
  machine().advance(kSecond / 100);
  EXPECT_EQ(g_times.size(), 1u);
  g_acknowledge = true;
  pc::outb(0x20, 0x20);
  machine().advance(kSecond / 100);
  EXPECT_GE(g_times.size(), 10u);

  // With interrupts disabled the request is held until they are enabled.
  pc::disableInterrupts();
  g_times.clear();
  machine().advance(kSecond / 100);
  EXPECT_TRUE(g_times.empty());
  pc::enableInterrupts();
  EXPECT_EQ(g_times.size(), 1u);
}

}   // namespace
