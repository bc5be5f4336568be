// The screen: pages, modes and the equipment byte, fills, copies, wipes,
// the fatal exits and the support routines.
#include <gtest/gtest.h>

#include <cstring>

#include "gfx/screen.h"
#include "platform/machine.h"
#include "support/test_support.h"

using testing_support::MachineFixture;

TEST(Screen, PagesComeFromTheFarHeapAndGoBackWithTheScreen) {
  MachineFixture fx;
  const std::uint32_t before = pc::farCoreLeft();
  {
    Screen screen;
    EXPECT_NE(workPage, vgaPage);
    EXPECT_NE(backgroundPage, vgaPage);
    EXPECT_EQ(before - pc::farCoreLeft(), 2 * pc::FarHeap::cost(64000));
    EXPECT_EQ(screen.savedMode, 3);
    EXPECT_EQ(screen.currentMode, 3);
    EXPECT_EQ(screen.textColumns, 80);
  }
  EXPECT_EQ(pc::farCoreLeft(), before);
  EXPECT_EQ(workPage, vgaPage);   // drawing goes to the screen again, not to a freed block
}

TEST(Screen, DestroyingRestoresTheStartModeOnlyWhenItWasChanged) {
  MachineFixture fx;
  { Screen screen; }
  EXPECT_EQ(pc::bios::getVideoMode().mode, 3);
  pc::vgaMemory()[0] = 9;
  { Screen untouched; }
  EXPECT_EQ(pc::vgaMemory()[0], 9);   // never changed: the display is left as it was
  {
    Screen screen;
    screen.setMode(0x13);
    EXPECT_EQ(pc::bios::getVideoMode().mode, 0x13);
    EXPECT_EQ(pc::biosDataByte(pc::kEquipmentByte) & 0x30, 0x20);
  }
  EXPECT_EQ(pc::bios::getVideoMode().mode, 3);
  EXPECT_EQ(pc::biosDataByte(pc::kEquipmentByte) & 0x30, 0x20);
}

TEST(Screen, EquipmentByteFollowsTheLowThreeBitsOfTheMode) {
  MachineFixture fx;
  for (int mode : {7, 0x0F, 3, 0x13, 0x17}) {
    setVideoMode(static_cast<std::uint8_t>(mode));
    EXPECT_EQ(pc::biosDataByte(pc::kEquipmentByte) & 0x30, (mode & 7) == 7 ? 0x30 : 0x20) << mode;
    EXPECT_EQ(pc::biosDataByte(pc::kEquipmentByte) & 0x0F, 0x01) << "other bits kept";
    EXPECT_EQ(getVideoMode(), mode);
  }
}

TEST(Screen, FillsDitherCopiesAndWipes) {
  MachineFixture fx;
  Screen screen;
  Screen::ditherWorkPage(1, 2);
  EXPECT_EQ(workPage[0], 2);
  EXPECT_EQ(workPage[321], 2);
  EXPECT_EQ(workPage[1], 1);
  EXPECT_EQ(workPage[320], 1);
  Screen::fillPage(backgroundPage, 7);
  Screen::restoreWorkPage();
  EXPECT_EQ(std::memcmp(workPage, backgroundPage, 64000), 0);
  for (int i = 0; i < 64000; ++i) workPage[i] = static_cast<std::uint8_t>(i * 7);
  Screen::wipeSweep(0);
  EXPECT_EQ(std::memcmp(workPage, vgaPage, 64000), 0);
  Screen::clearVgaPage();
  EXPECT_EQ(vgaPage[1234], 0);
  const pc::Nanos t = pc::now();
  Screen::wipeConverge(1);   // 160 steps, a millisecond after each
  EXPECT_EQ(std::memcmp(workPage, vgaPage, 64000), 0);
  EXPECT_EQ(pc::now() - t, 160 * 1000000);
  Screen::fillWorkPage(15);
  const std::uint64_t flips = fx.machine().flipCount();
  Screen::flip();
  EXPECT_EQ(vgaPage[63999], 15);
  EXPECT_EQ(fx.machine().flipCount(), flips + 1);
}

TEST(Screen, SweepGoesEvenColumnsRightThenOddColumnsLeft) {
  MachineFixture fx;
  Screen screen;
  std::memset(workPage, 5, 64000);
  Screen::clearVgaPage();
  // Watch the order in which columns arrive: time passes after each column.
  struct Watch : pc::HostHooks {
    std::vector<int> order;
    void beforeTimeJump(pc::Machine& m, pc::Nanos) override {
      for (int x = 0; x < 320; ++x)
        if (m.vga().memory()[x] == 5 && std::find(order.begin(), order.end(), x) == order.end()) order.push_back(x);
    }
  } watch;
  fx.machine().setHooks(&watch);
  Screen::wipeSweep(1);
  fx.machine().setHooks(nullptr);
  ASSERT_EQ(watch.order.size(), 320u);
  EXPECT_EQ(watch.order[0], 0);
  EXPECT_EQ(watch.order[159], 318);
  EXPECT_EQ(watch.order[160], 319);
  EXPECT_EQ(watch.order[319], 1);
}

TEST(Screen, FatalExitsGoBackToTextMode) {
  MachineFixture fx;
  pc::bios::setVideoMode(0x13);
  try {
    fatalExit("Out of cheese");
    FAIL();
  } catch (const pc::ProgramExit& e) {
    EXPECT_EQ(e.status, 1);
  }
  EXPECT_EQ(getVideoMode(), 3);
  EXPECT_EQ(fx.out, "Out of cheese\n");
  pc::bios::setVideoMode(0x13);
  errno = ENOMEM;
  try {
    allocationFailureExit("Memory Allocation Failed...");
    FAIL();
  } catch (const pc::ProgramExit& e) {
    EXPECT_EQ(e.status, 1);
  }
  EXPECT_EQ(getVideoMode(), 3);
  EXPECT_EQ(fx.err, "Memory Allocation Failed...: Cannot allocate memory\n");
}

TEST(SupportRoutines, PaletteListings) {
  MachineFixture fx;
  std::uint8_t palette[768] = {};
  palette[7 * 3] = 63;
  palette[7 * 3 + 2] = 32;
  palette[1] = 200;   // read as signed 8-bit
  printPaletteEntry(palette, 7);
  printPaletteEntry(palette, 256 + 7);   // the low 8 bits of the index
  EXPECT_EQ(fx.out, "    7 :    63    0   32\n    7 :    63    0   32\n");
  fx.out.clear();
  fx.machine().dos().consoleInput = [] { return 'q'; };
  EXPECT_EQ(printPalette(palette), 'q');
  EXPECT_EQ(std::count(fx.out.begin(), fx.out.end(), '\n'), 64);
  EXPECT_EQ(fx.out.substr(0, 32), "  0 -56   0   0:  0   0   0   1:");
}

TEST(SupportRoutines, FileNameHelpers) {
  MachineFixture fx;
  EXPECT_EQ(hasExtension("BACK2.SPR", "spr"), 1);
  EXPECT_EQ(hasExtension("back2.Spr", "SPR"), 1);
  EXPECT_EQ(hasExtension("back2", "spr"), 0);
  EXPECT_EQ(hasExtension("..back2.spr", "spr"), 1);   // leading dots are skipped
  EXPECT_EQ(hasExtension("back2.spr", "sp"), 0);
  EXPECT_EQ(hasExtension("a-very-long-file-name.spr", "spr"), 0);   // cut at 19 characters

  char name[32] = "fire0001.act";
  EXPECT_STREQ(changeExtension(name, "pcx"), "fire0001.pcx");
  char dots[8] = "...";
  EXPECT_STREQ(changeExtension(dots, "pcx"), "...");
  char empty[8] = "";
  EXPECT_STREQ(changeExtension(empty, "pcx"), "");

  char* copy = duplicateString("d.pal");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "d.pal");
  pc::farFree(copy);

  char* t = replaceTail("walk13/data/d.pal", "data", "art");
  EXPECT_STREQ(t, "walk13/art");
  pc::farFree(t);
  t = replaceTail("d.pal", "xyz", "art");
  EXPECT_STREQ(t, "d.pal");
  pc::farFree(t);
  const std::string longText(80, 'a');
  t = replaceTail(longText.c_str(), "b", "c");   // held to the block's 49 characters
  EXPECT_EQ(std::strlen(t), 49u);
  pc::farFree(t);
}
