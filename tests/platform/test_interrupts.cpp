// The interrupt model of the virtual PC: delivery only with interrupts
// enabled, priority order, nesting, a request held while its line is in
// service, and the end of interrupt.
#include <gtest/gtest.h>

#include <string>

#include "platform/machine.h"
#include "support/test_support.h"

namespace {

std::string g_log;

void irq0() {
  g_log += "T";
  pc::outb(0x20, 0x20);
}
void irq1() {
  g_log += "K";
  pc::inb(0x60);
  pc::outb(0x20, 0x20);
}
// A handler that acknowledges early and enables interrupts, as the music
// timer does, so the next timer interrupt can nest inside it.
int g_depth = 0;
void nestingIrq0() {
  ++g_depth;
  g_log += "<" + std::to_string(g_depth);
  pc::outb(0x20, 0x20);
  if (g_depth == 1) {
    pc::enableInterrupts();
    pc::Machine::current().raiseIrq(0);
    pc::inb(0x61);   // the nested interrupt is taken here
  }
  g_log += ">";
  --g_depth;
}

}   // namespace

class Interrupts : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log.clear();
    g_depth = 0;
    fx.machine().setVector(8, irq0);
    fx.machine().setVector(9, irq1);
  }
  testing_support::MachineFixture fx;
};

TEST_F(Interrupts, DeliveredOnlyWhileEnabled) {
  auto& m = fx.machine();
  pc::disableInterrupts();
  m.raiseIrq(0);
  pc::inb(0x61);   // a port access with interrupts off does not dispatch
  EXPECT_EQ(g_log, "");
  EXPECT_TRUE(m.pic().requested(0));
  pc::enableInterrupts();   // enabling the flag is a delivery point
  EXPECT_EQ(g_log, "T");
  m.raiseIrq(0);
  EXPECT_EQ(g_log, "T");   // raising alone delivers nothing ...
  pc::inb(0x61);           // ... the next platform call does
  EXPECT_EQ(g_log, "TT");
}

TEST_F(Interrupts, HigherPriorityFirstAndRestoredFlags) {
  auto& m = fx.machine();
  pc::disableInterrupts();
  m.keyboard().feed(0x1E);
  m.raiseIrq(0);
  const pc::Flags f = pc::saveFlags();
  EXPECT_FALSE(f);
  pc::restoreFlags(true);
  EXPECT_EQ(g_log, "TK");   // IRQ0 outranks IRQ1
  EXPECT_TRUE(pc::interruptsEnabled());
}

TEST_F(Interrupts, InServiceLineHoldsOneFurtherRequestUntilEoi) {
  auto& m = fx.machine();
  m.setVector(8, [] { g_log += "t"; });   // no end of interrupt
  m.raiseIrq(0);
  pc::inb(0x61);
  EXPECT_EQ(g_log, "t");
  EXPECT_TRUE(m.pic().inService(0));
  m.raiseIrq(0);
  m.raiseIrq(0);   // merges with the one already pending
  pc::inb(0x61);
  EXPECT_EQ(g_log, "t");   // held while the line is in service
  m.setVector(8, irq0);
  pc::outb(0x20, 0x20);   // end of interrupt: the one held request comes
  EXPECT_EQ(g_log, "tT");
  pc::inb(0x61);
  EXPECT_EQ(g_log, "tT");
}

TEST_F(Interrupts, LowerPriorityWaitsForEoiOfHigher) {
  auto& m = fx.machine();
  static int calls;
  calls = 0;
  m.setVector(8, [] {
    if (++calls > 1) {
      irq0();
      return;
    }
    g_log += "t";
    pc::enableInterrupts();
    pc::Machine::current().raiseIrq(0);
    pc::Machine::current().keyboard().feed(0x1E);
    pc::inb(0x61);   // nothing nests: IRQ0 is still in service
    g_log += "e";
    pc::outb(0x20, 0x20);   // now the timer comes first, then the keyboard
    g_log += "/";
  });
  m.raiseIrq(0);
  pc::inb(0x61);
  EXPECT_EQ(g_log, "teTK/");
}

TEST_F(Interrupts, NestingThroughAnEarlyEoi) {
  auto& m = fx.machine();
  m.setVector(8, nestingIrq0);
  m.raiseIrq(0);
  pc::inb(0x61);
  EXPECT_EQ(g_log, "<1<2>>");
}

TEST_F(Interrupts, VectorsRoundTripAndCallAsInterruptKeepsFlags) {
  for (int n = 0; n < 256; ++n) {
    const pc::Isr old = pc::getVector(static_cast<std::uint8_t>(n));
    pc::setVector(static_cast<std::uint8_t>(n), irq0);
    EXPECT_EQ(pc::getVector(static_cast<std::uint8_t>(n)), irq0);
    pc::setVector(static_cast<std::uint8_t>(n), old);
    EXPECT_EQ(pc::getVector(static_cast<std::uint8_t>(n)), old);
  }
  pc::disableInterrupts();
  pc::callAsInterrupt([] {
    g_log += "h";
    pc::enableInterrupts();
  });
  EXPECT_EQ(g_log, "h");
  EXPECT_FALSE(pc::interruptsEnabled());   // iret brings back the caller's flags
}

TEST_F(Interrupts, HaltJumpsToTheNextTimerInterrupt) {
  auto& m = fx.machine();
  const pc::Nanos before = m.now();
  pc::halt();
  EXPECT_EQ(g_log, "T");
  // 54.9 ms, the standard rate, and the handler's one port access
  EXPECT_EQ(m.now(), m.pit().countToNanos(65536) + 1000);
  EXPECT_GT(m.now(), before);
}
