// The keyboard handler through the real path: bytes fed to the keyboard
// controller, interrupt 9, the handler, the take.
#include <gtest/gtest.h>

#include <vector>

#include "input/keyboard_handler.h"
#include "platform/machine.h"
#include "support/test_support.h"

class Keyboard : public ::testing::Test {
 protected:
  void feed(std::initializer_list<std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) fx.machine().pressByte(b);
  }
  std::vector<int> takeAll() {
    std::vector<int> codes;
    for (int i = 0; i < 5; ++i) codes.push_back(KeyboardHandler::takeKey());
    return codes;
  }
  testing_support::MachineFixture fx;
};

TEST_F(Keyboard, PressAndReleaseWithTheQueueVariant) {
  KeyboardHandler handler(KeyboardHandler::kQueueType);
  EXPECT_EQ(keyboard_handler::keyDown[0x48], 0);
  feed({0x48});
  EXPECT_EQ(keyboard_handler::keyDown[0x48], 1);
  feed({0xC8});
  EXPECT_EQ(keyboard_handler::keyDown[0x48], 0);
  EXPECT_EQ(keyboard_handler::keyPressed[0x48], 1);
  EXPECT_EQ(keyboard_handler::lastRawByte, 0xC8);
  EXPECT_EQ(takeAll(), (std::vector<int>{0x48, 0, 0, 0, 0}));
  EXPECT_FALSE(fx.machine().pic().inService(1));   // the handler acknowledged
}

TEST_F(Keyboard, NewestFirstAndAFourthPressIsLost) {
  KeyboardHandler handler(KeyboardHandler::kQueueType);
  feed({0x10, 0x90, 0x11, 0x91, 0x12, 0x92, 0x13, 0x93});
  EXPECT_EQ(takeAll(), (std::vector<int>{0x12, 0x11, 0x10, 0, 0}));
}

TEST_F(Keyboard, HeldKeyRegistersAtEverySecondRepeat) {
  KeyboardHandler handler(KeyboardHandler::kQueueType);
  std::vector<int> downAfter;
  for (int i = 0; i < 5; ++i) {
    feed({0x39});
    downAfter.push_back(keyboard_handler::keyDown[0x39]);
  }
  EXPECT_EQ(downAfter, (std::vector<int>{1, 0, 1, 0, 1}));
  feed({0xB9});
  EXPECT_EQ(keyboard_handler::keyDown[0x39], 0);
  EXPECT_EQ(takeAll(), (std::vector<int>{0x39, 0x39, 0x39, 0, 0}));   // presses at the 1st, 3rd and 5th
}

TEST_F(Keyboard, GreyCursorKeyQueuesTheKeypadCode) {
  KeyboardHandler handler(KeyboardHandler::kQueueType);
  feed({0xE0, 0x48, 0xE0, 0xC8, 0x48, 0xC8});
  EXPECT_EQ(takeAll(), (std::vector<int>{0x48, 0x48, 0, 0, 0}));
  EXPECT_EQ(keyboard_handler::keyDown[0x60], 0);   // the prefix counts as a release of 0x60
}

TEST_F(Keyboard, ByteEightyCountsAsAPressOfCodeZero) {
  {
    KeyboardHandler handler(KeyboardHandler::kQueueType);
    feed({0x80});
    EXPECT_EQ(keyboard_handler::lastMakeCode, 0x80);
    EXPECT_EQ(keyboard_handler::keyDown[0], 1);
  }
  keyboard_handler::resetState();
  KeyboardHandler plain(KeyboardHandler::kPlainType);
  feed({0x80});
  EXPECT_EQ(keyboard_handler::lastMakeCode, 0);   // the plain variant stores the code
  EXPECT_EQ(KeyboardHandler::takeKey(), 0);       // and queues nothing
}

TEST_F(Keyboard, WaitKeyPressReturnsOnAPressOnly) {
  KeyboardHandler handler(KeyboardHandler::kQueueType);
  feed({0x1E});   // A is down: its repeat will only clear keyDown
  // While the program waits, the host delivers a release, a repeat of the
  // held key, and then a real press.
  struct Script : pc::HostHooks {
    std::vector<std::uint8_t> bytes{0x9F, 0x1E, 0x20};
    std::size_t next = 0;
    void beforeIdle(pc::Machine& m) override {
      if (next < bytes.size()) m.keyboard().feed(bytes[next++]);
    }
  } script;
  fx.machine().setHooks(&script);
  EXPECT_EQ(KeyboardHandler::waitKeyPress(), 0x20);
  EXPECT_EQ(script.next, 3u);
  fx.machine().setHooks(nullptr);
  KeyboardHandler::flushKeys();
  EXPECT_EQ(KeyboardHandler::takeKey(), 0);
}

TEST_F(Keyboard, DestructorRestoresTheVectorExactlyAndTheBiosWorksAgain) {
  const pc::Isr bios = pc::getVector(9);
  {
    KeyboardHandler handler(KeyboardHandler::kQueueType);
    EXPECT_NE(pc::getVector(9), bios);
    feed({0x1E, 0x9E});
    std::uint16_t key;
    EXPECT_FALSE(pc::bios::checkKey(key));   // the BIOS sees no keys
  }
  EXPECT_EQ(pc::getVector(9), bios);
  feed({0x1E, 0x9E});
  EXPECT_EQ(pc::bios::readKey(), 0x1E61);
}

TEST_F(Keyboard, ChainedVariantLetsTheBiosSeeKeys) {
  KeyboardHandler handler(KeyboardHandler::kChainedType);
  feed({0x1F, 0x9F});
  EXPECT_EQ(keyboard_handler::keyPressed[0x1F], 1);
  EXPECT_EQ(KeyboardHandler::takeKey(), 0);   // not queued
  EXPECT_EQ(KeyboardHandler::biosPeekKey(), 0x1F73);
  EXPECT_EQ(KeyboardHandler::biosReadKey(), 0x1F73);
  feed({0x20, 0xA0});
  KeyboardHandler::biosFlush();
  std::uint16_t key;
  EXPECT_FALSE(pc::bios::checkKey(key));
  EXPECT_FALSE(fx.machine().pic().inService(1));
}

TEST_F(Keyboard, UnknownTypeInstallsNothing) {
  const pc::Isr bios = pc::getVector(9);
  {
    KeyboardHandler handler(7);
    EXPECT_EQ(pc::getVector(9), bios);
  }
  EXPECT_EQ(pc::getVector(9), bios);
}

TEST_F(Keyboard, PollingThePortAndTypematic) {
  pc::disableInterrupts();   // no handler runs: the program polls the controller
  fx.machine().keyboard().feed(0x9E);
  fx.machine().keyboard().feed(0x1E);
  pc::inb(0x61);
  EXPECT_EQ(KeyboardHandler::readPortUntilMake(), 0x1E);   // the release before it is passed over
  EXPECT_EQ(KeyboardHandler::readPort(), 0x1E);
  pc::enableInterrupts();
  KeyboardHandler::setFastRepeat();
  EXPECT_EQ(fx.machine().bios().typematicDelay, 0);
  EXPECT_EQ(fx.machine().bios().typematicRate, 0);
}
