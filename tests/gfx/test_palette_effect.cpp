/*
 * Steps hand-built PaletteEffect records through Palette::stepEffects on an emulated VGA and
 * checks what each call leaves in the working palette, the record and the DAC. The fixture sets
 * mode 13h, and the helpers read the DAC either as single bytes or as three-byte entries. A record
 * takes part only after it has been appended and the list anchored, so the tests do both before
 * they step. The table-driven fades follow one component call by call, while the cycles compare
 * whole colours. The rest covers clamping at entry 255, list surgery while records run, and
 * records allocated on the far heap.
 */
#include "gfx/palette_effect.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/palette.h"
#include "platform/pc.h"
#include "support/test_support.h"

namespace {

using testing_support::MachineFixture;
using Rgb = std::array<int, 3>;

constexpr int kNoWrite = -1;

class PaletteEffectTest : public ::testing::Test {
 protected:
  // Members are built before the constructor body runs, so the machine held by fx already exists
  // when the BIOS call sets the mode.
  PaletteEffectTest() { pc::bios::setVideoMode(0x13); }
  pc::Machine& machine() { return fx.machine(); }
  // The index counts bytes, not colours: three bytes make one entry, so index 3 is the first
  // component of entry 1 and index 6 that of entry 2.
  int dac(int index) { return machine().vga().dac()[static_cast<std::size_t>(index)]; }
  Rgb dacEntry(int n) { return {dac(3 * n), dac(3 * n + 1), dac(3 * n + 2)}; }
  static Rgb entry(const std::uint8_t* p, int n) { return {p[3 * n], p[3 * n + 1], p[3 * n + 2]}; }
  static void setEntry(std::uint8_t* p, int n, Rgb c) {
    for (int i = 0; i < 3; ++i) p[3 * n + i] = static_cast<std::uint8_t>(c[i]);
  }
  // One stepEffects call: the DAC byte `index` it left, or kNoWrite when it
  // touched no port (a DAC write always waits for the retrace first).
  int step(Palette& palette, int index) {
    // The emulated clock serves as the write detector. Waiting for the retrace moves it on, so an
    // unchanged time means the call wrote nothing, even where the DAC byte happens to hold the
    // expected value already.
    const pc::Nanos before = machine().now();
    palette.stepEffects();
    return machine().now() == before ? kNoWrite : dac(index);
  }
  // A one-record list.
  static void startList(Palette& palette, PaletteEffect& record) {
    // Both calls are needed: the first append leaves effectHead null, and stepEffects would then
    // walk an empty list.
    palette.appendEffect(&record);
    palette.anchorEffects(&record);
  }

  MachineFixture fx;
};

// ---- the fades, one component of entry 0 per call

struct EffectFadeCase {
  const char* name;
  std::uint8_t mode;
  std::uint8_t flags;
  std::uint16_t steps;
  std::uint16_t delay;
  int mainValue;      // D
  int secondValue;    // S
  int workingValue;   // W before the first call
  // Holds the expected result of step() for each call; its length also sets how many calls the
  // test makes.
  std::vector<int> perCall;
  int modeAfter;
  bool runningAfter;
};

class EffectFades : public PaletteEffectTest, public ::testing::WithParamInterface<EffectFadeCase> {};

TEST_P(EffectFades, StepOnePaletteWritePerCall) {
  const EffectFadeCase& c = GetParam();
  Palette palette;
  // All 768 bytes of each buffer get one value, so a single component is enough to follow the
  // whole fade.
  std::memset(palette.data.get(), c.mainValue, 768);
  std::memset(palette.working, c.workingValue, 768);
  std::vector<std::uint8_t> second(768, static_cast<std::uint8_t>(c.secondValue));
  // The arguments are first entry, entry count, delay, steps, mode, flags and second palette. The
  // record works on the caller's buffer, so second has to live as long as the record is stepped.
  PaletteEffect record(0, 1, c.delay, c.steps, c.mode, c.flags, second.data());
  startList(palette, record);
  std::vector<int> seen;
  for (std::size_t i = 0; i < c.perCall.size(); ++i) seen.push_back(step(palette, 0));
  EXPECT_EQ(seen, c.perCall);
  EXPECT_EQ(record.mode, c.modeAfter);
  EXPECT_EQ((record.flags & PaletteEffect::kRunning) != 0, c.runningAfter);
  EXPECT_EQ(dac(3), machine().vga().defaultPalette()[3]) << "entry 1 is outside the record";
}

constexpr std::uint8_t kRun = PaletteEffect::kRunning;
// At the end of a run, kRepeat keeps the record going and kSwitchPair swaps its mode for the
// partner, here 1 for 2 and back. With kRepeat alone the same mode starts over.
constexpr std::uint8_t kPulse = PaletteEffect::kRunning | PaletteEffect::kRepeat | PaletteEffect::kSwitchPair;

// Fade values are truncated fractions of the full run: with 63 in 4 steps, step 1 gives 63 * 1 / 4
// = 15 and step 3 gives 47. Mode 3 moves from D to S, so 40 to 10 in 3 steps gives 30, 20, 10, and
// mode 4 goes the other way. The last step is followed by a separate turnaround call that writes
// nothing, which is why kNoWrite stands between two runs. With zero steps the first call is
// already that turnaround.
INSTANTIATE_TEST_SUITE_P(
    PaletteEffect, EffectFades,
    ::testing::Values(
        EffectFadeCase{
            "FadeInStopsAfterItsRun", 1, kRun, 4, 0, 63, 0, 0, {15, 31, 47, 63, kNoWrite, kNoWrite}, 1, false},
        EffectFadeCase{"PulseSwitchesToThePairedMode",
                       1,
                       kPulse,
                       4,
                       0,
                       63,
                       0,
                       0,
                       {15, 31, 47, 63, kNoWrite, 47, 31, 15, 0, kNoWrite, 15},
                       1,
                       true},
        EffectFadeCase{"RepeatWithoutSwitchKeepsTheMode",
                       2,
                       kRun | PaletteEffect::kRepeat,
                       4,
                       0,
                       63,
                       0,
                       0,
                       {47, 31, 15, 0, kNoWrite, 47},
                       2,
                       true},
        EffectFadeCase{"FadeToTheSecondPalette", 3, kRun, 3, 0, 40, 10, 0, {30, 20, 10, kNoWrite}, 3, false},
        EffectFadeCase{"FadeBackToTheMainBuffer", 4, kRun, 3, 0, 40, 10, 0, {20, 30, 40, kNoWrite}, 4, false},
        EffectFadeCase{"AStoppedRecordIsNeverChanged", 1, 0, 4, 0, 63, 0, 9, {kNoWrite, kNoWrite, kNoWrite}, 1, false},
        EffectFadeCase{
            "AnUnknownModeWritesTheWorkingPaletteUnchanged", 9, kRun, 2, 0, 63, 0, 17, {17, 17, kNoWrite}, 9, false},
        EffectFadeCase{"NoStepsOnlyTurnsAround", 1, kRun, 0, 0, 63, 0, 0, {kNoWrite, kNoWrite}, 1, false},
        // delay 2: two calls pass between steps, and before the first.
        EffectFadeCase{"DelaySpacesTheSteps",
                       1,
                       kRun,
                       2,
                       2,
                       62,
                       0,
                       0,
                       {kNoWrite, kNoWrite, 31, kNoWrite, kNoWrite, 62, kNoWrite, kNoWrite, kNoWrite},
                       1,
                       false}),
    [](const ::testing::TestParamInfo<EffectFadeCase>& test) { return std::string(test.param.name); });

// ---- the cycles

TEST_F(PaletteEffectTest, CyclesRotateTheWorkingRangeOrTheColourList) {
  // Mode 5 moves each colour one entry down and wraps the first to the end; mode 6 moves them up.
  // Modes 7 and 8 turn the list in S in the same two directions and copy its head to entry 10,
  // leaving entries 11 and 12 alone.
  const Rgb u{1, 2, 3}, v{4, 5, 6}, w{7, 8, 9};
  struct Case {
    std::uint8_t mode;
    std::vector<std::vector<Rgb>> workingAfter;   // entries 10..12 after each call
    std::vector<std::vector<Rgb>> secondAfter;    // entries 0..2 of S after each call
  } cases[] = {
      {5, {{v, w, u}, {w, u, v}}, {{u, v, w}, {u, v, w}}},
      {6, {{w, u, v}, {v, w, u}}, {{u, v, w}, {u, v, w}}},
      // S holds the colour list p, q, r = u, v, w; W's entry 10 shows its head.
      {7, {{v, v, w}, {w, v, w}}, {{v, w, u}, {w, u, v}}},
      {8, {{w, v, w}, {v, v, w}}, {{w, u, v}, {v, w, u}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode));
    Palette palette;
    std::vector<std::uint8_t> second(768, 0);
    setEntry(palette.working, 10, u);
    setEntry(palette.working, 11, v);
    setEntry(palette.working, 12, w);
    setEntry(second.data(), 0, u);
    setEntry(second.data(), 1, v);
    setEntry(second.data(), 2, w);
    const std::vector<std::uint8_t> before(palette.working, palette.working + 768);
    // Eight steps are more than the two calls made here, so no turnaround falls inside the test.
    PaletteEffect record(10, 3, 0, 8, c.mode, kRun, second.data());
    startList(palette, record);
    for (std::size_t call = 0; call < c.workingAfter.size(); ++call) {
      palette.stepEffects();
      std::vector<Rgb> working{entry(palette.working, 10), entry(palette.working, 11), entry(palette.working, 12)};
      std::vector<Rgb> list{entry(second.data(), 0), entry(second.data(), 1), entry(second.data(), 2)};
      EXPECT_EQ(working, c.workingAfter[call]) << "call " << call;
      EXPECT_EQ(list, c.secondAfter[call]) << "call " << call;
      // The DAC must follow the working palette in the same call; both ends of the range are
      // compared.
      EXPECT_EQ(dacEntry(10), working[0]);
      EXPECT_EQ(dacEntry(12), working[2]);
    }
    // Entries 10 to 12 occupy bytes 30 to 38, so bytes 0 to 29 and those from 39 on must be as
    // they were.
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + 30, palette.working));
    EXPECT_TRUE(std::equal(before.begin() + 39, before.end(), palette.working + 39));
  }
}

// The constructor cuts the count at the end of the palette: 250 + 20 leaves 256 - 250 = 6 entries,
// and a start of 300 leaves none. Without the cut, a cycle would run past the 768 bytes of the
// working palette.
TEST_F(PaletteEffectTest, ARecordPastEntry255WorksOnEntries250To255Only) {
  PaletteEffect cut(250, 20, 0, 4, 5, kRun);
  EXPECT_EQ(cut.count, 6);
  PaletteEffect outside(300, 4, 0, 4, 5, kRun);
  EXPECT_EQ(outside.count, 0);

  Palette palette;
  // The modulo keeps the components within the DAC's 6 bits. Entries 250 to 255 get 58 to 63,
  // which are all different, so a rotation shows.
  for (int n = 0; n < 256; ++n) setEntry(palette.working, n, {n % 64, 0, 0});
  const auto dacBefore = machine().vga().dac();
  startList(palette, cut);
  palette.stepEffects();
  // Mode 5 pulls each colour one entry down: entry 250 now holds 251 - 192 = 59, and entry 255
  // gets the 58 that stood at 250.
  for (int n = 250; n < 255; ++n) EXPECT_EQ(entry(palette.working, n)[0], n + 1 - 192);
  EXPECT_EQ(entry(palette.working, 255)[0], 250 - 192);
  for (int n = 0; n < 250; ++n) EXPECT_EQ(entry(palette.working, n)[0], n % 64);
  for (int n = 250; n < 256; ++n) EXPECT_EQ(dacEntry(n), entry(palette.working, n));
  // The 750 bytes are the 250 entries below the record, three bytes each.
  for (int i = 0; i < 750; ++i) EXPECT_EQ(machine().vga().dac()[i], dacBefore[i]) << i;

  // A record that names no entry changes nothing.
  palette.appendEffect(&outside);
  const std::vector<std::uint8_t> working(palette.working, palette.working + 768);
  // Clearing the flags stops the first record; otherwise its next rotation would hide whether the
  // empty one changed something.
  cut.flags = 0;
  palette.stepEffects();
  EXPECT_TRUE(std::equal(working.begin(), working.end(), palette.working));
}

// ---- the list

TEST_F(PaletteEffectTest, AppendAnchorRemoveAndToggleKeepTheListWalkable) {
  Palette palette;
  // With 60 and two steps, a fade-in gives 30 after the first call and 60 after the second, so
  // each DAC value tells how far its record has come.
  std::memset(palette.data.get(), 60, 768);
  // Three fade-ins on entries 0, 1 and 2.
  PaletteEffect a(0, 1, 0, 2, 1, kRun), b(1, 1, 0, 2, 1, kRun), c(2, 1, 0, 2, 1, kRun);
  palette.appendEffect(&a);
  EXPECT_EQ(palette.effectHead, nullptr);   // the first append does not anchor
  palette.anchorEffects(&a);
  palette.appendEffect(&b);
  palette.appendEffect(&c);
  EXPECT_EQ(palette.effectCount, 3);
  EXPECT_EQ(palette.effectHead, &a);
  EXPECT_EQ(a.next, &b);
  EXPECT_EQ(b.prev, &a);
  EXPECT_EQ(b.next, &c);
  EXPECT_EQ(c.prev, &b);
  EXPECT_EQ(c.next, nullptr);

  // Every running record steps once per call: three retrace waits.
  palette.stepEffects();
  EXPECT_EQ((std::vector<int>{dac(0), dac(3), dac(6)}), (std::vector<int>{30, 30, 30}));

  // B leaves the list: its neighbours join, its own links stay, it stops.
  palette.removeEffect(&b);
  EXPECT_EQ(a.next, &c);
  EXPECT_EQ(c.prev, &a);
  EXPECT_EQ(b.prev, &a);
  EXPECT_EQ(b.next, &c);
  EXPECT_EQ(b.flags, 0);
  // Removal does not lower effectCount, so it must not be used as the number of linked records.
  EXPECT_EQ(palette.effectCount, 3);
  palette.stepEffects();
  // Entries 0 and 2 finish their fade, while entry 1 keeps the 30 that B wrote before it was
  // stopped.
  EXPECT_EQ((std::vector<int>{dac(0), dac(3), dac(6)}), (std::vector<int>{60, 30, 60}));

  // Removing the head leaves effectHead on it; stepping passes over it to C.
  palette.removeEffect(&a);
  // The walk still starts at A and reaches C through A's kept next link, so a removed head has to
  // stay in memory until the list is anchored elsewhere.
  EXPECT_EQ(palette.effectHead, &a);
  EXPECT_EQ(c.prev, nullptr);
  palette.stepEffects();   // C's turnaround stops it
  EXPECT_EQ(c.flags & kRun, 0);
  EXPECT_EQ(dac(0), 60);
  EXPECT_EQ(step(palette, 6), kNoWrite);
  palette.toggleEffect(&c);   // started again: a new run
  // The value 30 shows that toggling began again at step 1; a continued run would not give the
  // first step's value.
  EXPECT_EQ(step(palette, 6), 30);
  palette.toggleEffect(&c);   // stopped in the middle of it
  EXPECT_EQ(step(palette, 6), kNoWrite);
  palette.anchorEffects(&c);
  EXPECT_EQ(palette.effectHead, &c);

  // A second append before the list was anchored starts a list of its own
  // instead of walking from a null head.
  Palette unanchored;
  PaletteEffect x(0, 1, 0, 2, 1, kRun), y(1, 1, 0, 2, 1, kRun);
  unanchored.appendEffect(&x);
  unanchored.appendEffect(&y);
  // Without an anchored head there is no tail to find, so y is not joined to x, though both
  // appends are counted.
  EXPECT_EQ(y.prev, nullptr);
  EXPECT_EQ(unanchored.effectCount, 2);
  EXPECT_EQ(unanchored.effectHead, nullptr);
  unanchored.stepEffects();   // an empty walk

  PaletteEffect p(0, 1, 0, 1, 1, 0), q(0, 1, 0, 1, 1, 0);
  PaletteEffect::link(&p, &q);
  EXPECT_EQ(p.next, &q);
  EXPECT_EQ(q.prev, &p);
}

TEST(PaletteEffectRecords, OwnRecordsComeFromTheFarHeapOrNotAtAll) {
  {
    MachineFixture fx;
    const std::uint32_t before = pc::farCoreLeft();
    {
      auto record = PaletteEffect::create(3, 300, 0, 5, 1, kRun);
      ASSERT_NE(record, nullptr);
      // Starting at entry 3, the 300 requested entries are cut to 256 - 3 = 253.
      EXPECT_EQ(record->count, 253);
      EXPECT_EQ(record->stepCounter, 5);
      EXPECT_LT(pc::farCoreLeft(), before);
    }
    // Leaving the inner scope destroys the record, which must give back exactly what it took from
    // the far heap.
    EXPECT_EQ(pc::farCoreLeft(), before);
  }
  // With this little free memory the allocation fails, and create reports that as null, which
  // callers have to check.
  MachineFixture tight(pc::MachineConfig{.freeMemory = 16});
  EXPECT_EQ(PaletteEffect::create(0, 1, 0, 1, 1, 0), nullptr);
}

}   // namespace
