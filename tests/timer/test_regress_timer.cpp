// Timer cases that once stopped the program, each cut down to what matters.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/machine.h"
#include "platform/pc.h"
#include "support/test_support.h"
#include "timer/timer_service.h"

namespace {

std::vector<std::uint64_t> g_calls;   // interrupts raised by each call
bool g_stuck = false;

// Works 3 ms on every call and asks to be called again on the next
// interrupt, 1 ms later: it is late every time. A routine called for ever
// without the interrupted code running is let go after 500 calls.
std::uint16_t alwaysLateTick() {
  g_calls.push_back(pc::Machine::current().pit().interruptsRaised());
  if (g_calls.size() >= 500) {
    g_stuck = true;
    return 60000;
  }
  pc::delayMs(3);
  return 1;
}

class TimerRegression : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls.clear();
    g_stuck = false;
    timer_service::installHandler(&timer_service::interruptHandler<&alwaysLateTick>);
  }
  void TearDown() override { TimerService::remove(); }
  testing_support::MachineFixture fixture_;
};

// A tick routine that is late on every call (a song with events on every
// tick that take longer than a tick) must leave the interrupted program
// time to run: it is called again at once after a late call, but after a
// second late call in a row it waits for the next interrupt.
TEST_F(TimerRegression, AlwaysLateTickLeavesTheProgramRunning) {
  TimerService::setRate(1193);   // about 1 ms an interrupt
  TimerService::setCountdown(1);
  // The interrupted program: 100 ms of its own work.
  const pc::Nanos start = pc::now();
  pc::delayMs(100);
  TimerService::setRate(0);
  ASSERT_FALSE(g_stuck);
  // Each turn is two calls at once (about 3 interrupts each), then the
  // program until the next interrupt: roughly 100 / 7 turns.
  ASSERT_GE(g_calls.size(), 20u);
  EXPECT_LE(g_calls.size(), 40u);
  for (std::size_t i = 2; i < g_calls.size(); i += 2) EXPECT_GT(g_calls[i], g_calls[i - 1] + 3) << "call " << i;
  EXPECT_LT(pc::now() - start, 200 * pc::Nanos{1000000});
}

}   // namespace
