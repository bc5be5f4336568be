// The timer service on the virtual clock, through the real interval timer
// and interrupt controller: the clock passed on at its usual average rate,
// the countdown and its catch-up rule, and a tick routine that runs with
// interrupts enabled and is never entered twice.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/machine.h"
#include "platform/pc.h"
#include "support/test_support.h"
#include "timer/timer_service.h"

namespace {

constexpr pc::Nanos kSecond = 1000000000;

// What the test's tick routine does and saw.
struct TickLog {
  std::vector<pc::Nanos> calls;
  std::vector<std::uint64_t> callInterrupts;   // interrupts raised by then
  std::function<std::uint16_t()> body;         // the work and the wait it returns
  int depth = 0, maxDepth = 0;
  bool sawInterruptsDisabled = false;
  bool sawTimerInService = false;
} g_log;

std::uint16_t testTick() {
  pc::Machine& m = pc::Machine::current();
  ++g_log.depth;
  if (g_log.depth > g_log.maxDepth) g_log.maxDepth = g_log.depth;
  if (!pc::interruptsEnabled()) g_log.sawInterruptsDisabled = true;
  if (m.pic().inService(0)) g_log.sawTimerInService = true;
  g_log.calls.push_back(pc::now());
  g_log.callInterrupts.push_back(m.pit().interruptsRaised());
  const std::uint16_t n = g_log.body ? g_log.body() : 1;
  --g_log.depth;
  return n;
}

// The system clock's handler, counting its calls on top of the BIOS's own.
std::vector<std::uint64_t> g_clockAt;   // interrupt number of each call
pc::Isr g_bios = nullptr;
void countingClock() {
  g_clockAt.push_back(pc::Machine::current().pit().interruptsRaised());
  pc::callAsInterrupt(g_bios);
}

class TimerServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log = TickLog{};
    g_clockAt.clear();
    g_bios = machine().vector(8);
    machine().setVector(8, countingClock);
    timer_service::installHandler(&timer_service::interruptHandler<&testTick>);
  }
  pc::Machine& machine() { return fixture_.machine(); }
  std::uint64_t interrupts() { return machine().pit().interruptsRaised(); }
  // Runs the clock until `n` more interrupts have been taken.
  void runInterrupts(std::uint64_t n) {
    const std::uint64_t target = interrupts() + n;
    while (interrupts() < target) machine().advanceTo(machine().pit().nextInterrupt());
  }
  testing_support::MachineFixture fixture_;
};

TEST_F(TimerServiceTest, InstallSavesTheClockAndKeepsTheStandardRate) {
  EXPECT_EQ(timer_service::previousHandler, &countingClock);
  EXPECT_EQ(machine().vector(8), (&timer_service::interruptHandler<&testTick>));
  EXPECT_EQ(machine().pit().programmedDivisor(), 0);
  EXPECT_EQ(timer_service::chainEveryTick, 1);
}

TEST_F(TimerServiceTest, DivisorZeroPassesEveryInterruptOn) {
  TimerService::setCountdown(1000);
  const std::uint32_t bios = machine().bios().ticks();
  machine().advance(10 * kSecond);
  EXPECT_EQ(g_clockAt.size(), 182u);   // 18.2065 a second
  EXPECT_EQ(machine().bios().ticks() - bios, 182u);
  for (std::size_t i = 1; i < g_clockAt.size(); ++i) EXPECT_EQ(g_clockAt[i] - g_clockAt[i - 1], 1u);
}

TEST_F(TimerServiceTest, Divisor1193PassesTheClockOnWhenTheSumWraps) {
  TimerService::setRate(1193);
  TimerService::setCountdown(30000);
  const std::uint64_t first = interrupts();
  runInterrupts(10000);
  // The sum of 1193 wraps past 65,535 every 54 or 55 interrupts.
  ASSERT_EQ(g_clockAt.size(), 10000u * 1193u / 65536u);
  std::uint64_t sum = 0, previous = first;
  std::size_t k = 0;
  for (std::uint64_t i = first + 1; i <= first + 10000; ++i) {
    sum += 1193;
    if (sum >= 65536) {
      sum -= 65536;
      ASSERT_LT(k, g_clockAt.size());
      EXPECT_EQ(g_clockAt[k], i) << "clock call " << k;
      if (k > 0) {
        EXPECT_GE(i - previous, 54u);
        EXPECT_LE(i - previous, 55u);
      }
      previous = i;
      ++k;
    }
  }
}

class ClockRateTest : public TimerServiceTest, public ::testing::WithParamInterface<std::uint16_t> {};

TEST_P(ClockRateTest, ClockKeepsItsAverageRate) {
  TimerService::setRate(GetParam());
  g_log.body = [] { return std::uint16_t{7}; };
  TimerService::setCountdown(1);
  const std::uint32_t bios = machine().bios().ticks();
  machine().advance(100 * kSecond);
  // 1,193,182 / 65,536 = 18.2065 a second, whatever the divisor.
  const double perSecond = (machine().bios().ticks() - bios) / 100.0;
  EXPECT_NEAR(perSecond, 18.2065, 0.02);
}

INSTANTIATE_TEST_SUITE_P(Divisors, ClockRateTest, ::testing::Values(0, 1193, 5970, 6218, 40000, 65535));

TEST_F(TimerServiceTest, CountdownOneCallsOnTheNextInterrupt) {
  TimerService::setRate(1193);
  TimerService::setCountdown(1);
  const std::uint64_t before = interrupts();
  runInterrupts(1);
  ASSERT_EQ(g_log.calls.size(), 1u);
  EXPECT_EQ(g_log.callInterrupts[0], before + 1);
}

TEST_F(TimerServiceTest, TickWaitsTheCountItReturns) {
  TimerService::setRate(1193);
  std::vector<std::uint16_t> waits = {3, 1, 10, 2};
  std::size_t next = 0;
  g_log.body = [&] { return waits[next++ % waits.size()]; };
  TimerService::setCountdown(5);
  const std::uint64_t start = interrupts();
  runInterrupts(5 + 3 + 1 + 10 + 2 + 1);
  ASSERT_EQ(g_log.calls.size(), 5u);
  const std::uint64_t expected[] = {5, 8, 9, 19, 21};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(g_log.callInterrupts[i] - start, expected[i]);
  EXPECT_FALSE(g_log.sawInterruptsDisabled);
  EXPECT_FALSE(g_log.sawTimerInService);   // the end of interrupt came first
}

TEST_F(TimerServiceTest, LateTickIsCalledAgainAtOnceAndTheSurplusIsDropped) {
  TimerService::setRate(1193);   // about 1 ms an interrupt
  int call = 0;
  g_log.body = [&] {
    // The first call works for about 5.5 interrupts and asks for 2.
    if (call++ == 0) pc::delayMs(5);
    return std::uint16_t{2};
  };
  TimerService::setCountdown(1);
  runInterrupts(1);
  ASSERT_GE(g_log.calls.size(), 2u);
  // Called again with no interrupt in between...
  EXPECT_EQ(g_log.callInterrupts[1], g_log.callInterrupts[0] + 5);
  EXPECT_EQ(g_log.calls[1], g_log.calls[0] + 5 * kSecond / 1000);
  // ...and then 2 interrupts after that call: the 3 surplus are forgotten.
  const std::uint64_t secondCall = g_log.callInterrupts[1];
  runInterrupts(4);
  ASSERT_GE(g_log.calls.size(), 3u);
  EXPECT_EQ(g_log.callInterrupts[2], secondCall + 2);
  EXPECT_EQ(g_log.maxDepth, 1);
  // The clock kept its interrupts while the tick ran.
  EXPECT_EQ(timer_service::busy, 0);
}

TEST_F(TimerServiceTest, InterruptsDuringTheTickRunTheClockButNotTheTick) {
  TimerService::setRate(0);   // every interrupt reaches the clock
  g_log.body = [&] {
    if (g_log.calls.size() == 1) pc::delayMs(1000);   // about 18 interrupts
    return std::uint16_t{100};
  };
  TimerService::setCountdown(1);
  const std::uint32_t bios = machine().bios().ticks();
  runInterrupts(1);
  EXPECT_EQ(g_log.calls.size(), 1u);
  EXPECT_EQ(g_log.maxDepth, 1);
  EXPECT_EQ(machine().bios().ticks() - bios, 1u + 18u);
  // 18 arrived during the call: the next comes 100 - 18 interrupts later.
  EXPECT_EQ(timer_service::countdown, 100 - 18);
}

int g_keyboardCalls = 0;
void countingKeyboard() {
  ++g_keyboardCalls;
  pc::inb(0x60);
  pc::outb(0x20, 0x20);
}

TEST_F(TimerServiceTest, KeyboardInterruptsAreServedWhileTheTickRuns) {
  g_keyboardCalls = 0;
  machine().setVector(9, countingKeyboard);
  TimerService::setRate(1193);
  int during = -1;
  g_log.body = [&] {
    pc::Machine::current().keyboard().feed(0x1E);
    pc::delayMs(2);
    during = g_keyboardCalls;
    return std::uint16_t{50};
  };
  TimerService::setCountdown(1);
  runInterrupts(1);
  EXPECT_EQ(during, 1);
}

TEST_F(TimerServiceTest, CountdownAtZeroWrapsThroughAllValues) {
  TimerService::setRate(100);
  // No setCountdown: the first decrement gives -1.
  runInterrupts(65535);
  EXPECT_TRUE(g_log.calls.empty());
  runInterrupts(1);
  EXPECT_EQ(g_log.calls.size(), 1u);
}

TEST_F(TimerServiceTest, TickIsNotEnteredAgainWhenTheCountdownWrapsWhileItRuns) {
  TimerService::setRate(20);   // 16.8 us an interrupt
  g_log.body = [&] {
    // 65,536 interrupts pass during the first call; the counter meets 0
    // again while the routine still runs.
    if (g_log.calls.size() == 1) pc::delayMs(1200);
    return std::uint16_t{1};
  };
  TimerService::setCountdown(1);
  runInterrupts(1);
  EXPECT_EQ(g_log.maxDepth, 1);
  EXPECT_GE(g_log.calls.size(), 1u);
}

TEST_F(TimerServiceTest, RemoveRestoresTheClockAndInstallReadsTheVectorAfresh) {
  TimerService::setRate(1193);
  TimerService::setCountdown(1);
  runInterrupts(1);
  TimerService::remove();
  EXPECT_EQ(machine().vector(8), &countingClock);
  EXPECT_EQ(machine().pit().programmedDivisor(), 0);
  const std::size_t calls = g_log.calls.size();
  g_clockAt.clear();
  machine().advance(kSecond);
  EXPECT_EQ(g_log.calls.size(), calls);
  EXPECT_EQ(g_clockAt.size(), 18u);

  // Someone else hooks the clock in between: the new installation chains to it.
  machine().setVector(8, g_bios);
  timer_service::installHandler(&timer_service::interruptHandler<&testTick>);
  EXPECT_EQ(timer_service::previousHandler, g_bios);
  TimerService::setRate(1193);
  TimerService::setCountdown(3);
  const std::uint64_t before = interrupts();
  runInterrupts(3);
  ASSERT_EQ(g_log.calls.size(), calls + 1);
  EXPECT_EQ(g_log.callInterrupts.back(), before + 3);
}

TEST_F(TimerServiceTest, SetRateKeepsTheInterruptFlagItFound) {
  pc::disableInterrupts();
  TimerService::setRate(1193);
  EXPECT_FALSE(pc::interruptsEnabled());
  TimerService::setCountdown(4);
  EXPECT_FALSE(pc::interruptsEnabled());
  pc::enableInterrupts();
  TimerService::setRate(5970);
  EXPECT_TRUE(pc::interruptsEnabled());
  EXPECT_EQ(timer_service::divisor, 5970);
  EXPECT_EQ(timer_service::chainEveryTick, 0);
  EXPECT_EQ(machine().pit().programmedDivisor(), 5970);
  TimerService::setRate(0);
  EXPECT_EQ(timer_service::chainEveryTick, 1);
}

}   // namespace
