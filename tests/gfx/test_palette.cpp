#include "gfx/palette.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gfx/dac_sampler.h"
#include "gfx/pages.h"
#include "platform/pc.h"
#include "support/test_support.h"

namespace {

using testing_support::MachineFixture;
using testing_support::TempDir;

std::vector<std::uint8_t> uniformPalette(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::size_t bytes = 768) {
  std::vector<std::uint8_t> p(bytes);
  for (std::size_t i = 0; i < bytes; ++i) p[i] = i % 3 == 0 ? r : i % 3 == 1 ? g : b;
  return p;
}

// Entry n is (n % 64, (n + 21) % 64, (n + 42) % 64): every entry different
// from its neighbours.
std::vector<std::uint8_t> rampPalette() {
  std::vector<std::uint8_t> p(768);
  for (int n = 0; n < 256; ++n)
    for (int c = 0; c < 3; ++c) p[3 * n + c] = static_cast<std::uint8_t>((n + 21 * c) % 64);
  return p;
}

std::vector<std::uint8_t> dacBytes(pc::Machine& m) { return {m.vga().dac().begin(), m.vga().dac().end()}; }

class PaletteTest : public ::testing::Test {
 protected:
  PaletteTest() {
    fx.machine().dos().currentDirectory = dir.path().string();
    pc::bios::setVideoMode(0x13);
  }
  pc::Machine& machine() { return fx.machine(); }
  std::vector<std::uint8_t> working(const Palette& p) { return {p.working, p.working + 768}; }
  std::vector<std::uint8_t> data(const Palette& p) { return {p.data.get(), p.data.get() + 768}; }

  MachineFixture fx;
  TempDir dir;
};

TEST_F(PaletteTest, LoadingAFileProgramsTheDacAndTheWorkingPalette) {
  const auto red = uniformPalette(63, 0, 0);
  dir.write("red.pal", red);
  Palette palette;
  EXPECT_EQ(palette.load("red.pal", nullptr, 1), 1);
  EXPECT_EQ(dacBytes(machine()), red);
  EXPECT_EQ(data(palette), red);
  EXPECT_EQ(working(palette), red);

  // Without DAC programming only the buffers change; a longer file is read
  // up to its first 768 bytes.
  auto longer = rampPalette();
  longer.resize(900, 7);
  dir.write("long.pal", longer);
  std::uint8_t other[768] = {};
  EXPECT_EQ(palette.read("long.pal", other, 0), 1);
  EXPECT_EQ(std::vector<std::uint8_t>(other, other + 768), rampPalette());
  EXPECT_EQ(dacBytes(machine()), red);
}

TEST_F(PaletteTest, AFailedReadLeavesBufferAndDacAndLoadStillCopiesTheMainBuffer) {
  const auto defaults = dacBytes(machine());
  {
    // No file at all: the DAC keeps the mode's colours, the working palette
    // receives the (black) main buffer.
    Palette palette;
    std::memset(palette.working, 9, 768);
    EXPECT_EQ(palette.load("d.pal", nullptr, 1), 0);
    EXPECT_EQ(dacBytes(machine()), defaults);
    EXPECT_EQ(working(palette), std::vector<std::uint8_t>(768, 0));
  }
  {
    // A 767-byte file after a good one: the read fails, the buffer and the
    // DAC keep the good palette, and the working palette receives it.
    dir.write("good.pal", rampPalette());
    dir.write("short.pal", uniformPalette(63, 0, 0, 767));
    Palette palette("good.pal", nullptr, 1);
    std::memset(palette.working, 9, 768);
    EXPECT_EQ(palette.load("short.pal", nullptr, 1), 0);
    EXPECT_EQ(dacBytes(machine()), rampPalette());
    EXPECT_EQ(data(palette), rampPalette());
    EXPECT_EQ(working(palette), rampPalette());
  }
}

TEST_F(PaletteTest, SaveWritesTheBufferAsIsAndReadsBack) {
  Palette palette;
  std::memcpy(palette.data.get(), rampPalette().data(), 768);
  EXPECT_EQ(palette.save("out.pal"), 1);
  EXPECT_EQ(testing_support::readBytes(dir.file("out.pal")), rampPalette());
  EXPECT_EQ(palette.save((dir.path() / "missing" / "x.pal").string().c_str()), 0);
}

TEST(PaletteWithoutMemory, ReadAndSaveWithoutAMainBufferFail) {
  MachineFixture fx(pc::MachineConfig{.freeMemory = 500});
  TempDir dir;
  fx.machine().dos().currentDirectory = dir.path().string();
  dir.write("red.pal", uniformPalette(63, 0, 0));
  Palette palette("red.pal");
  EXPECT_EQ(palette.data, nullptr);
  EXPECT_EQ(palette.read("red.pal"), 0);
  EXPECT_EQ(palette.save("out.pal"), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.file("out.pal")));
  // A far-heap palette object that does not fit is null, not an exception.
  EXPECT_EQ(Palette::create(), nullptr);
}

TEST_F(PaletteTest, DacWritesWaitForTheRetraceAndAreCutAtEntry255) {
  const auto before = dacBytes(machine());
  Palette palette;
  const auto source = uniformPalette(1, 2, 3);
  palette.writeDac(source.data(), 250, 20);
  EXPECT_TRUE(pc::Vga::inRetrace(machine().now()));
  auto expected = before;
  for (int i = 750; i < 768; ++i) expected[i] = source[i];
  EXPECT_EQ(dacBytes(machine()), expected);   // entries 0..13 did not receive the rest

  // A start outside the palette writes nothing, BIOS or ports.
  palette.writeDac(source.data(), 256, 1);
  palette.setDacBlock(source.data(), -1, 5);
  Palette::setDacRange(300, 5, 9, 9, 9);
  Palette::setDacRange(-1, 5, 9, 9, 9);
  EXPECT_EQ(dacBytes(machine()), expected);

  Palette::setDacRange(254, 10, 7, 8, 9);
  expected[762] = expected[765] = 7;
  expected[763] = expected[766] = 8;
  expected[764] = expected[767] = 9;
  EXPECT_EQ(dacBytes(machine()), expected);
}

TEST_F(PaletteTest, BiosServicesReadAndWriteSingleRegistersAndBlocks) {
  Palette palette;
  Palette::setDacRegister(5, 10, 20, 30);
  const std::uint8_t rgb[3] = {40, 50, 60};
  Palette::setDacRegisterRgb(6, rgb);
  std::uint8_t r, g, b;
  Palette::getDacRegister(6, r, g, b);
  EXPECT_EQ((std::array<int, 3>{r, g, b}), (std::array<int, 3>{40, 50, 60}));
  std::uint8_t block[768] = {};
  palette.getDacBlock(block, 5, 2);
  EXPECT_EQ(std::vector<int>(block + 15, block + 21), (std::vector<int>{10, 20, 30, 40, 50, 60}));
  EXPECT_EQ(block[14], 0);

  Palette::toGrey();
  Palette::getDacRegister(5, r, g, b);
  EXPECT_TRUE(r == g && g == b) << int(r) << " " << int(g) << " " << int(b);
  Palette::blackOut();
  EXPECT_EQ(dacBytes(machine()), std::vector<std::uint8_t>(768, 0));
}

// ---- fades: one write per display frame, the sequence of one component

struct FadeCase {
  const char* name;
  int startValue;    // DAC component before the fade
  int sourceValue;   // the source (or target) palette's component
  std::function<void(Palette&, const std::uint8_t*)> run;
  std::vector<int> writes;
};

class FadeSequences : public PaletteTest, public ::testing::WithParamInterface<FadeCase> {};

TEST_P(FadeSequences, WriteOneStepPerFrame) {
  const FadeCase& c = GetParam();
  Palette palette;
  Palette::setDacRegister(0, static_cast<std::uint8_t>(c.startValue), 0, 0);
  auto source = uniformPalette(static_cast<std::uint8_t>(c.sourceValue), 0, 0);
  gfx_test::DacSampler sampler(machine(), 0);
  sampler.start();
  c.run(palette, source.data());
  sampler.finish();
  std::vector<int> expected{c.startValue};
  expected.insert(expected.end(), c.writes.begin(), c.writes.end());
  EXPECT_EQ(sampler.samples, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Palette, FadeSequences,
    ::testing::Values(
        FadeCase{"FadeInFourSteps",
                 0,
                 63,
                 [](Palette& p, const std::uint8_t* s) { p.fadeIn(s, 0, 1, 4); },
                 {15, 31, 47, 63}},
        FadeCase{"FadeOutFourSteps",
                 63,
                 63,
                 [](Palette& p, const std::uint8_t* s) { p.fadeOut(s, 0, 1, 4); },
                 {47, 31, 15, 0}},
        FadeCase{
            "FadeToFrom40To10", 40, 10, [](Palette& p, const std::uint8_t* s) { p.fadeTo(s, 0, 1, 3); }, {30, 20, 10}},
        FadeCase{
            "FadeToUpwards", 10, 40, [](Palette& p, const std::uint8_t* s) { p.fadeTo(s, 0, 3, 3); }, {20, 30, 40}},
        FadeCase{"ZeroStepsWriteNothing",
                 33,
                 63,
                 [](Palette& p, const std::uint8_t* s) {
                   p.fadeIn(s, 0, 1, 0);
                   p.fadeOut(s, 0, 1, 0);
                   p.fadeTo(s, 0, 1, 0);
                 },
                 {}},
        FadeCase{"StartOutsideThePaletteWritesNothing",
                 33,
                 63,
                 [](Palette& p, const std::uint8_t* s) {
                   p.fadeIn(s, 256, 1, 4);
                   p.fadeOut(s, -3, 10, 4);
                 },
                 {}},
        // Range A (entry 0) rises from low to high while range B falls.
        FadeCase{"CrossFadeRangeA",
                 5,
                 60,
                 [](Palette& p, const std::uint8_t* s) { p.crossFade(s, 0, 0, 1, 1, 255, 3, 0, 3); },
                 {0, 20, 40, 60}},
        FadeCase{"CrossFadeReversed",
                 5,
                 60,
                 [](Palette& p, const std::uint8_t* s) { p.crossFade(s, 1, 0, 1, 1, 255, 3, 0, 3); },
                 {60, 40, 20, 0}},
        FadeCase{"SetLevelsSwapped",
                 5,
                 60,
                 [](Palette& p, const std::uint8_t* s) { p.setLevels(s, 1, 0, 1, 1, 10, 1, 2, 4); },
                 {30}}),
    [](const ::testing::TestParamInfo<FadeCase>& test) { return std::string(test.param.name); });

TEST_F(PaletteTest, FadesCoverOnlyTheirRangeAndLevelsKeepTheRestFromTheSource) {
  Palette palette;
  const auto before = dacBytes(machine());
  const auto source = rampPalette();
  palette.fadeIn(source.data(), 250, 20, 2);
  auto expected = before;
  for (int i = 750; i < 768; ++i) expected[i] = source[i];
  EXPECT_EQ(dacBytes(machine()), expected);

  // Entries 0..9 at level 1/2, 10..19 at 2/2, the rest as the source.
  palette.setLevels(source.data(), 0, 0, 10, 10, 10, 1, 2, 2);
  expected = source;
  for (int i = 0; i < 30; ++i) expected[i] = static_cast<std::uint8_t>(source[i] / 2);
  EXPECT_EQ(dacBytes(machine()), expected);
}

TEST(FadeArithmetic, SignedComponentsSixteenBitProductsTruncatingDivision) {
  struct Case {
    int component, factor, divisor, expected;
  } cases[] = {
      {63, 1, 4, 15},      {63, 3, 4, 47}, {63, 520, 520, 63},   // the largest step count that cannot wrap
      {63, 521, 521, 194},   // 63 * 521 = 32823 wraps to -32713; / 521 = -62, stored as 194
      {0xFF, 1, 2, 0},       // -1 / 2 truncates to 0
      {0xFE, 3, 4, 0xFF},    // -6 / 4 = -1
  };
  for (const Case& c : cases)
    EXPECT_EQ(scaleComponent(static_cast<std::uint8_t>(c.component), static_cast<std::int16_t>(c.factor),
                             static_cast<std::int16_t>(c.divisor)),
              c.expected)
        << c.component << " * " << c.factor << " / " << c.divisor;
  // target - (target - current) * k / n, with the difference taken as signed 8 bits.
  EXPECT_EQ(blendComponent(10, 40, 2, 3), 30);
  EXPECT_EQ(blendComponent(40, 10, 2, 3), 20);
  EXPECT_EQ(blendComponent(0, 200, 1, 1), 200);   // 0 - 200 is +56 in 8 bits
}

// ---- entry operations

TEST_F(PaletteTest, EntryRangesAreCutAtEntry255AndIgnoreStartsOutsideThePalette) {
  Palette palette;
  const auto ramp = rampPalette();
  struct Case {
    const char* name;
    std::function<void(Palette&, std::uint8_t*)> op;
    std::function<void(std::vector<std::uint8_t>&)> expect;   // applied to the ramp
  } cases[] = {
      {"copy overlapping upwards", [](Palette& p, std::uint8_t* b) { p.copyRange(b, b, 10, 5, 12); },
       [&](auto& e) { std::memcpy(&e[36], &ramp[30], 15); }},
      {"copy overlapping downwards", [](Palette& p, std::uint8_t* b) { p.copyRange(b, b, 12, 5, 10); },
       [&](auto& e) { std::memcpy(&e[30], &ramp[36], 15); }},
      {"copy cut by its source end", [](Palette& p, std::uint8_t* b) { p.copyRange(b, b, 250, 20, 0); },
       [&](auto& e) { std::memcpy(&e[0], &ramp[750], 18); }},
      {"copy cut by its destination end", [](Palette& p, std::uint8_t* b) { p.copyRange(b, b, 0, 20, 253); },
       [&](auto& e) { std::memcpy(&e[759], &ramp[0], 9); }},
      {"copy of nothing", [](Palette& p, std::uint8_t* b) { p.copyRange(b, b, 0, 0, 5); }, [](auto&) {}},
      {"copy from outside", [](Palette& p, std::uint8_t* b) { p.copyRange(b, b, 256, 3, 0); }, [](auto&) {}},
      {"fill cut", [](Palette& p, std::uint8_t* b) { p.fillRange(b, 254, 5, 1, 2, 3); },
       [](auto& e) { std::memcpy(&e[762], "\1\2\3\1\2\3", 6); }},
      {"fill from outside", [](Palette& p, std::uint8_t* b) { p.fillRange(b, 300, 5, 1, 2, 3); }, [](auto&) {}},
      {"fill before the start", [](Palette& p, std::uint8_t* b) { p.fillRange(b, -2, 5, 1, 2, 3); }, [](auto&) {}},
      {"fill from one of its own entries",
       [](Palette& p, std::uint8_t* b) { p.fillRangeFrom(b, p.data.get() + 3 * 4, 3, 3); },
       [&](auto& e) {
         for (int n = 3; n < 6; ++n) std::memcpy(&e[3 * n], &ramp[12], 3);
       }},
      {"fill bytes cut", [](Palette& p, std::uint8_t* b) { p.fillBytes(b, 255, 9, 0x2A); },
       [](auto& e) { std::memset(&e[765], 0x2A, 3); }},
      {"copy entry", [](Palette& p, std::uint8_t* b) { p.copyEntry(b, 7, 200); },
       [&](auto& e) { std::memcpy(&e[600], &ramp[21], 3); }},
      {"copy entry from outside", [](Palette& p, std::uint8_t* b) { p.copyEntry(b, 256, 0); }, [](auto&) {}},
      {"swap within one buffer", [](Palette& p, std::uint8_t* b) { p.swapRange(b, b, 0, 2, 254); },
       [&](auto& e) {
         std::memcpy(&e[0], &ramp[762], 6);
         std::memcpy(&e[762], &ramp[0], 6);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::memcpy(palette.data.get(), ramp.data(), 768);
    c.op(palette, nullptr);   // null is the main buffer
    auto expected = ramp;
    c.expect(expected);
    EXPECT_EQ(data(palette), expected);
  }
}

TEST_F(PaletteTest, SwapBetweenTwoBuffersAndCopiesMoveThePageColoursAlong) {
  Palette palette;
  auto first = rampPalette();
  auto second = uniformPalette(1, 2, 3);
  palette.swapRange(first.data(), second.data(), 10, 2, 20);
  EXPECT_EQ(std::vector<int>(first.begin() + 30, first.begin() + 36), (std::vector<int>{1, 2, 3, 1, 2, 3}));
  const auto ramp = rampPalette();
  EXPECT_EQ(std::vector<std::uint8_t>(second.begin() + 60, second.begin() + 66),
            std::vector<std::uint8_t>(ramp.begin() + 30, ramp.begin() + 36));

  // Entries 10..14 moved to 40..44: the pixels follow them.
  std::vector<std::uint8_t> page(64000, 12);
  page[1] = 15;
  page[2] = 9;
  palette.copyRange(first.data(), first.data(), 10, 5, 40, page.data());
  EXPECT_EQ(page[0], 42);
  EXPECT_EQ(page[1], 15);
  EXPECT_EQ(page[2], 9);
}

TEST(PalettePages, MoveSwapAndRemapRenumberThePixels) {
  std::vector<std::uint8_t> page(64000);
  for (std::size_t i = 0; i < page.size(); ++i) page[i] = static_cast<std::uint8_t>(i);
  const auto original = page;

  Palette::moveColours(page.data(), 200, 10, 20);
  EXPECT_EQ(page[205], 25);
  EXPECT_EQ(page[210], 210);
  EXPECT_EQ(page[199], 199);
  Palette::moveColours(page.data(), 250, 6, 253);   // wraps past 255
  EXPECT_EQ(page[255], 2);

  page = original;
  Palette::swapColours(page.data(), 10, 3, 100);
  EXPECT_EQ(page[11], 101);
  EXPECT_EQ(page[102], 12);
  EXPECT_EQ(page[13], 13);

  MachineFixture fx;
  Palette palette;
  page = original;
  palette.remapPage(page.data());   // no table: nothing
  EXPECT_EQ(page, original);
  std::uint16_t table[256];
  for (int i = 0; i < 256; ++i) table[i] = static_cast<std::uint16_t>(0x100 | (255 - i));
  palette.remapTable = table;
  palette.remapPage(page.data());
  EXPECT_EQ(page[0], 255);
  EXPECT_EQ(page[300], 255 - 44);
}

}   // namespace
