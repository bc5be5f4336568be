// The devices of the virtual PC as the engine reaches them: the bus, the
// far heap, the BIOS video and DAC services, the retrace, the clock.
#include <gtest/gtest.h>

#include "platform/machine.h"
#include "support/test_support.h"

using testing_support::MachineFixture;

TEST(Bus, UnknownPortsReadFFAndIgnoreWrites) {
  MachineFixture fx;
  pc::outb(0x2F8, 0x12);
  EXPECT_EQ(pc::inb(0x2F8), 0xFF);
  EXPECT_EQ(pc::inb(0x388), 0xFF);   // no FM card: the detection sees no answer
}

TEST(Bus, EachPortAccessTakesOneMicrosecond) {
  MachineFixture fx;
  const pc::Nanos t0 = pc::now();
  for (int i = 0; i < 200; ++i) pc::inb(0x388);
  EXPECT_EQ(pc::now() - t0, 200 * 1000);
}

TEST(FarHeap, BudgetBlockLimitAndFreeQuery) {
  MachineFixture fx(pc::MachineConfig{.freeMemory = 150000});
  EXPECT_EQ(pc::farCoreLeft(), 150000u);
  EXPECT_EQ(pc::farMalloc(65536), nullptr);   // larger than a block can be
  void* a = pc::farMalloc(64000);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(pc::farCoreLeft(), 150000u - pc::FarHeap::cost(64000));
  void* b = pc::farMalloc(64000);
  void* c = pc::farMalloc(64000);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(c, nullptr);   // the budget is short
  pc::farFree(a);
  pc::farFree(b);
  EXPECT_EQ(pc::farCoreLeft(), 150000u);
  pc::farFree(nullptr);
}

TEST(BiosVideo, ModeSetClearsAndLoadsTheDefaultPalette) {
  MachineFixture fx;
  EXPECT_EQ(pc::bios::getVideoMode().mode, 3);
  EXPECT_EQ(pc::bios::getVideoMode().columns, 80);
  pc::vgaMemory()[100] = 7;
  pc::bios::setDacRegister(15, 1, 2, 3);
  pc::bios::setVideoMode(0x13);
  EXPECT_EQ(pc::bios::getVideoMode().mode, 0x13);
  EXPECT_EQ(pc::vgaMemory()[100], 0);
  std::uint8_t r, g, b;
  pc::bios::getDacRegister(15, r, g, b);   // white again
  EXPECT_EQ(r, 63);
  EXPECT_EQ(g, 63);
  EXPECT_EQ(b, 63);
  pc::bios::getDacRegister(1, r, g, b);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(g, 0);
  EXPECT_EQ(b, 42);               // blue
  pc::bios::setVideoMode(0x93);   // bit 7 is not part of the mode
  EXPECT_EQ(pc::bios::getVideoMode().mode, 0x13);
}

TEST(Dac, PortsAdvanceAfterEveryThirdByteAndBiosBlocksWrap) {
  MachineFixture fx;
  pc::outb(0x3C8, 254);
  for (std::uint8_t v : {1, 2, 3, 4, 5, 6, 7, 8, 9}) pc::outb(0x3C9, v);
  const auto& dac = fx.machine().vga().dac();
  EXPECT_EQ(dac[254 * 3], 1);
  EXPECT_EQ(dac[255 * 3 + 2], 6);
  EXPECT_EQ(dac[0], 7);   // the index wraps past 255
  pc::outb(0x3C7, 255);
  EXPECT_EQ(pc::inb(0x3C9), 4);
  EXPECT_EQ(pc::inb(0x3C9), 5);
  EXPECT_EQ(pc::inb(0x3C9), 6);
  EXPECT_EQ(pc::inb(0x3C9), 7);

  std::uint8_t block[6] = {10, 11, 12, 13, 14, 15};
  pc::bios::setDacBlock(255, 2, block);
  std::uint8_t back[6] = {};
  pc::bios::getDacBlock(255, 2, back);
  EXPECT_EQ(std::vector<int>(back, back + 6), std::vector<int>(block, block + 6));
  EXPECT_EQ(dac[0], 13);
  pc::bios::setDacRegister(2, 63, 63, 63);
  pc::bios::greyScaleSum(2, 1);
  EXPECT_EQ(dac[6], 63);
  pc::bios::setDacRegister(2, 63, 0, 0);
  pc::bios::greyScaleSum(2, 1);
  EXPECT_EQ(dac[6], 19);   // 30 per cent of full red
  std::uint8_t regs[17], regsBack[17];
  for (int i = 0; i < 17; ++i) regs[i] = static_cast<std::uint8_t>(i * 3);
  pc::bios::setAllPaletteRegisters(regs);
  pc::bios::getAllPaletteRegisters(regsBack);
  EXPECT_EQ(std::vector<int>(regs, regs + 17), std::vector<int>(regsBack, regsBack + 17));
}

TEST(Vga, RetraceBitAt70Hz) {
  MachineFixture fx;
  // Poll until the retrace starts, then until it ends, twice: the starts
  // lie one refresh apart.
  auto waitFor = [](bool inRetrace) {
    while (((pc::inb(0x3DA) & 8) != 0) != inRetrace) {}
    return pc::now();
  };
  waitFor(false);
  const pc::Nanos first = waitFor(true);
  waitFor(false);
  const pc::Nanos second = waitFor(true);
  EXPECT_NEAR(static_cast<double>(second - first), 1e9 / 70, 2000.0);
}

TEST(Clock, BiosTicksAt18Point2HzAndTimeOfDay) {
  MachineFixture fx;
  fx.machine().advanceTo(10'000'000'000);         // ten seconds
  EXPECT_EQ(fx.machine().bios().ticks(), 182u);   // 10 * 1,193,182 / 65,536
  EXPECT_EQ(pc::timeOfDaySeconds(), 10u);
  const pc::Nanos t = pc::now();
  pc::delayMs(25);
  EXPECT_EQ(pc::now() - t, 25'000'000);
}

TEST(Random, ReproducibleFifteenBitSequence) {
  int first[5];
  {
    MachineFixture fx;
    for (int& v : first) v = pc::rand();
  }
  MachineFixture fx;
  for (int v : first) {
    EXPECT_EQ(pc::rand(), v);
    EXPECT_LE(v, pc::kRandMax);
  }
  pc::srand(1);
  EXPECT_EQ(pc::rand(), first[0]);
}

TEST(BiosKeyboard, TheBiosHandlerFillsTheKeystrokeBuffer) {
  MachineFixture fx;
  auto& m = fx.machine();
  std::uint16_t key = 0;
  EXPECT_FALSE(pc::bios::checkKey(key));
  m.pressByte(0x1E);   // A down
  m.pressByte(0x9E);
  m.pressByte(0x2A);   // shift down
  m.pressByte(0x1E);
  m.pressByte(0xAA);
  EXPECT_TRUE(pc::bios::checkKey(key));
  EXPECT_EQ(key, 0x1E61);
  EXPECT_EQ(pc::bios::readKey(), 0x1E61);
  EXPECT_EQ(pc::bios::readKeyExtended(), 0x1E41);
  EXPECT_FALSE(pc::bios::checkKeyExtended(key));
  EXPECT_FALSE(fx.machine().pic().inService(1));   // it acknowledged the controller
}

// A grey key (one after the 0xE0 prefix) carries 0xE0 as its character in
// the extended services and 0 in the first ones, as its white twin on the
// keypad does; a grey key with a character keeps it in both.
TEST(BiosKeyboard, GreyKeysAreMarkedOnlyInTheExtendedServices) {
  MachineFixture fx;
  auto& m = fx.machine();
  const std::uint8_t bytes[] = {0xE0, 0x48, 0xE0, 0xC8,    // grey cursor up
                                0x48, 0xC8,                // keypad 8
                                0xE0, 0x1C, 0xE0, 0x9C,    // keypad Enter
                                0xE0, 0x4B, 0xE0, 0xCB};   // grey cursor left
  for (std::uint8_t b : bytes) m.pressByte(b);
  std::uint16_t key = 0;
  ASSERT_TRUE(pc::bios::checkKeyExtended(key));
  EXPECT_EQ(key, 0x48E0);
  ASSERT_TRUE(pc::bios::checkKey(key));
  EXPECT_EQ(key, 0x4800);
  EXPECT_EQ(pc::bios::readKeyExtended(), 0x48E0);
  EXPECT_EQ(pc::bios::readKeyExtended(), 0x4800);
  EXPECT_EQ(pc::bios::readKeyExtended(), 0x1C0D);
  EXPECT_EQ(pc::bios::readKey(), 0x4B00);
  EXPECT_FALSE(pc::bios::checkKeyExtended(key));
}

TEST(Console, PerrorFormAndPuts) {
  MachineFixture fx;
  pc::puts("Hello");
  errno = ENOMEM;
  pc::perror("Memory Allocation Failed...");
  EXPECT_EQ(fx.out, "Hello\n");
  EXPECT_EQ(fx.err, "Memory Allocation Failed...: Cannot allocate memory\n");
}
