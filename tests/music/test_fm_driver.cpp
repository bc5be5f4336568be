// The FM driver at the register level (a log of the writes on ports
// 0x388/0x389), and once in sound through the AdLib card.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "formats/wav_writer.h"
#include "music/fm_driver.h"
#include "music_test_util.h"
#include "platform/adlib_card.h"
#include "support/test_support.h"

namespace {

using music_test::RegisterLog;
using Pairs = std::vector<std::pair<int, int>>;

class FmDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FmDriver::init();
    log_.clear();
  }
  testing_support::MachineFixture fixture_;
  RegisterLog log_{fixture_.machine()};
};

// ---- the port protocol and detection ------------------------------------------

TEST_F(FmDriverTest, RegisterWriteWaitsSixReadsAfterTheNumberAndThirtyFiveAfterTheValue) {
  const int reads = log_.statusReads;
  const pc::Nanos t0 = fixture_.machine().now();
  FmDriver::writeRegister(0xA3, 0x5C);
  ASSERT_EQ(log_.pairs(), (Pairs{{0xA3, 0x5C}}));
  EXPECT_EQ(log_.readsBeforeData[0], 6);
  EXPECT_EQ(log_.statusReads - reads, 41);
  // Every access is a microsecond of machine time: 43 in all.
  EXPECT_EQ(fixture_.machine().now() - t0, 43000);
}

TEST_F(FmDriverTest, DetectionWithoutACardFailsAndStillInitialises) {
  fm_driver::resetState();
  log_.clear();   // the log answers 0xFF, as an empty bus does
  EXPECT_EQ(FmDriver::detectAndInit(), 0);
  const Pairs w = log_.pairs();
  ASSERT_GE(w.size(), 6u + 245u);
  EXPECT_EQ((Pairs(w.begin(), w.begin() + 6)),
            (Pairs{{4, 0x60}, {4, 0x80}, {2, 0xFF}, {4, 0x21}, {4, 0x60}, {4, 0x80}}));
  EXPECT_EQ(fm_driver::state.voiceCount, 9);
  EXPECT_EQ(fm_driver::state.bendRange, 1);
}

TEST_F(FmDriverTest, DetectionNeedsTimer1FlagsAfterTheWaitAndClearBefore) {
  // A card whose timer 1 flag comes up 80 us after it is started.
  pc::Nanos started = -1;
  bool running = false;
  log_.status = [&]() -> std::uint8_t {
    if (!running) return 0x00;
    return fixture_.machine().now() - started >= 80000 ? 0xC0 : 0x00;
  };
  std::size_t seen = 0;
  auto watch = [&] {
    for (; seen < log_.writes.size(); ++seen) {
      const auto& w = log_.writes[seen];
      if (w.reg == 4 && w.value == 0x21) running = true, started = w.time;
      if (w.reg == 4 && (w.value & 0x80)) running = false;
    }
  };
  log_.status = [&, inner = log_.status]() -> std::uint8_t {
    watch();
    return inner();
  };
  EXPECT_EQ(FmDriver::detectAndInit(), 1);
  // The 200 reads are machine time: more than the 80 us the timer needs.
  EXPECT_GE(fixture_.machine().now() - started, 200000);

  // Flags already up before the start, or never up: no card.
  log_.status = [] { return std::uint8_t{0xE0}; };
  EXPECT_EQ(FmDriver::detectAndInit(), 0);
  log_.status = [] { return std::uint8_t{0x00}; };
  EXPECT_EQ(FmDriver::detectAndInit(), 0);
}

TEST(FmDriverCard, TheAdlibCardAnswers) {
  testing_support::MachineFixture fixture;
  pc::AdlibCard card;
  fixture.machine().plugIn(card);
  EXPECT_EQ(FmDriver::detectAndInit(), 1);
  EXPECT_EQ(FmDriver::detectAndInit(), 1);   // again, as at shutdown
  fixture.machine().unplug(card);
}

// ---- initialisation -------------------------------------------------------------

TEST_F(FmDriverTest, InitClearsTheChipAndLoadsTheDefaultTimbres) {
  FmDriver::init();
  const Pairs w = log_.pairs();
  for (int r = 0x01; r <= 0xF5; ++r) ASSERT_EQ(w[r - 1], (std::pair<int, int>{r, 0})) << r;
  EXPECT_EQ(w[0xF5], (std::pair<int, int>{4, 6}));
  // Modulator slot 0 and carrier slot 3 of voice 0, as the registers end.
  EXPECT_EQ(log_.regs[0x40], 0x4F);   // KSL 1, TL 15, not scaled
  EXPECT_EQ(log_.regs[0x43], 0x00);   // TL 0 at volume 127
  EXPECT_EQ(log_.regs[0x20], 0x01);
  EXPECT_EQ(log_.regs[0x23], 0x11);   // KSR
  EXPECT_EQ(log_.regs[0x60], 0xF1);
  EXPECT_EQ(log_.regs[0x63], 0xF2);
  EXPECT_EQ(log_.regs[0x80], 0x53);
  EXPECT_EQ(log_.regs[0x83], 0x74);
  EXPECT_EQ(log_.regs[0xC0], 0x06);   // feedback 3, FM
  EXPECT_EQ(log_.regs[0xBD], 0x00);
  EXPECT_EQ(log_.regs[0x08], 0x00);
  EXPECT_EQ(log_.regs[0x01], 0x20);   // wave selection on, written last
  EXPECT_EQ(w.back(), (std::pair<int, int>{0x01, 0x20}));
  for (int v = 0; v < 9; ++v) EXPECT_EQ(fm_driver::state.voiceBend[v], 8192);
  for (int v = 0; v < 11; ++v) EXPECT_EQ(fm_driver::state.voiceVolume[v], 127);
  EXPECT_EQ(fm_driver::state.waveSelectEnable, 0x20);
}

TEST_F(FmDriverTest, WritingASlotGoesInItsOrder) {
  std::uint16_t values[28] = {};
  for (int i = 0; i < 13; ++i) values[i] = static_cast<std::uint16_t>(i + 1);
  for (int i = 0; i < 13; ++i) values[13 + i] = static_cast<std::uint16_t>(0x100 + i);   // low bytes are kept
  values[12] = 0;                                                                        // first slot additive
  values[26] = 6;                                                                        // wave select masked to 2
  values[27] = 1;
  FmDriver::setTimbre(4, values);   // slots 7 and 10
  // slot 7: KSL 1 MULT 2 FB 3 AR 4 SL 5 EG 6 DR 7 RR 8 TL 9 AM 10 VIB 11 KSR 12 FM 0
  const int t7 = (127 * (63 - 9) + 64) / 128;   // additive: scaled
  const Pairs first = {{0xBD, 0},
                       {0x08, 0},
                       {0x49, (63 - t7) | 64},
                       {0xC4, 3 * 2 + 1},
                       {0x69, 0x47},
                       {0x89, 0x58},
                       {0x29, 0x80 | 0x40 | 0x20 | 0x10 | 2},
                       {0xE9, 2}};
  // slot 10: values 0x100.. -> 0..12: KSL 0 MULT 1 FB 2 AR 3 SL 4 EG 5 DR 6 RR 7 TL 8 AM 9 VIB 10 KSR 11 FM 12
  const int t10 = (127 * (63 - 8) + 64) / 128;
  const Pairs second = {{0xBD, 0},    {0x08, 0},    {0x4C, 63 - t10},
                        {0x6C, 0x36}, {0x8C, 0x47}, {0x2C, 0x80 | 0x40 | 0x20 | 0x10 | 1},
                        {0xEC, 1}};
  Pairs expected = first;
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(log_.pairs(), expected);

  // Out of range in melodic mode: nothing.
  log_.clear();
  FmDriver::setTimbre(9, values);
  EXPECT_TRUE(log_.writes.empty());
}

TEST_F(FmDriverTest, WaveSelectDisabledWritesZeroWaves) {
  FmDriver::setWaveSelect(0);
  const Pairs w = log_.pairs();
  ASSERT_EQ(w.size(), 19u);
  for (int s = 0; s < 18; ++s) EXPECT_EQ(w[s], (std::pair<int, int>{0xE0 + fm_driver::kSlotOffset[s], 0}));
  EXPECT_EQ(w[18], (std::pair<int, int>{0x01, 0}));
  std::uint16_t values[28] = {};
  values[26] = 3;
  log_.clear();
  FmDriver::setTimbre(0, values);
  EXPECT_EQ(log_.regs[0xE0], 0);
  EXPECT_EQ(fm_driver::state.slotParams[0][fm_driver::kWaveSelect], 3);
}

// ---- pitch ----------------------------------------------------------------------

struct PitchCase {
  const char* name;
  unsigned range;
  unsigned bend;
  unsigned note;
  int block;
  int fnum;
};

class FmPitchTest : public FmDriverTest, public ::testing::WithParamInterface<PitchCase> {};

TEST_P(FmPitchTest, BlockAndFnumber) {
  const PitchCase c = GetParam();
  FmDriver::setBendRange(c.range);
  FmDriver::setPitchBend(2, c.bend);
  log_.clear();
  FmDriver::noteOn(2, c.note);
  ASSERT_EQ(log_.pairs().size(), 2u);
  EXPECT_EQ(log_.pairs()[0], (std::pair<int, int>{0xA2, c.fnum & 0xFF}));
  EXPECT_EQ(log_.pairs()[1], (std::pair<int, int>{0xB2, 0x20 | c.block << 2 | c.fnum >> 8}));
  EXPECT_EQ(fm_driver::state.voiceLastB0[2], 0x20 | c.block << 2 | c.fnum >> 8);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FmPitchTest,
    ::testing::Values(PitchCase{"middleC", 1, 8192, 60, 3, 690}, PitchCase{"highestNote", 1, 8192, 127, 7, 687},
                      PitchCase{"highestNoteBentUp", 12, 16383, 127, 7, 687}, PitchCase{"note12", 1, 8192, 12, 0, 345},
                      PitchCase{"note23", 1, 8192, 23, 0, 651},   // a marked entry: block 0 as it stands
                      PitchCase{"belowNote12", 1, 8192, 3, 0, 345},
                      PitchCase{"bendUp2", 2, 16383, 60, 3, 774},   // position 50: D
                      PitchCase{"bendDown2", 2, 0, 60, 3, 615},     // position 46: A#, a marked entry
                      PitchCase{"bendAboveRange", 2, 20000, 60, 3, 774},
                      PitchCase{"roundsUp", 1, 8192 + 8 * 32, 60, 3, 692},
                      PitchCase{"roundsDown", 1, 8192 + 7 * 32, 60, 3, 690}, PitchCase{"note24", 1, 8192, 24, 0, 690},
                      PitchCase{"note36", 1, 8192, 36, 1, 690}),
    [](const ::testing::TestParamInfo<PitchCase>& i) { return std::string(i.param.name); });

TEST_F(FmDriverTest, NotesTwelveToTwentyThreeUseBlockZero) {
  // Octave 0: C to F# are their octave-1 numbers halved at block 0; G to B,
  // whose entries the table holds halved already, are used as they stand.
  struct {
    unsigned note;
    int fnum;
  } const cases[] = {{12, 345}, {13, 365}, {14, 387}, {15, 410}, {16, 434}, {17, 460},
                     {18, 487}, {19, 517}, {20, 547}, {21, 580}, {22, 615}, {23, 651}};
  for (const auto& c : cases) {
    log_.clear();
    FmDriver::noteOn(0, c.note);
    EXPECT_EQ(log_.regs[0xA0], c.fnum & 0xFF) << c.note;
    EXPECT_EQ(log_.regs[0xB0], 0x20 | (c.fnum >> 8)) << c.note;
  }
}

TEST_F(FmDriverTest, FrequencyTableIsEqualTempered) {
  for (int i = 0; i < 192; ++i) {
    double f = 690.0 * std::pow(2.0, i / 192.0);
    if (i >= fm_driver::kFirstHalvedEntry) f /= 2;
    EXPECT_NEAR(fm_driver::kFrequencyTable[i], f, 1.0) << i;
  }
}

TEST_F(FmDriverTest, BendRangeIsClamped) {
  FmDriver::setBendRange(0);
  EXPECT_EQ(fm_driver::state.bendRange, 1);
  FmDriver::setBendRange(200);
  EXPECT_EQ(fm_driver::state.bendRange, 12);
  FmDriver::setBendRange(7);
  EXPECT_EQ(fm_driver::state.bendRange, 7);
}

TEST_F(FmDriverTest, PitchBendRewritesTheSoundingNote) {
  FmDriver::setBendRange(2);
  FmDriver::noteOn(1, 60);
  log_.clear();
  FmDriver::setPitchBend(1, 16383);
  EXPECT_EQ(log_.pairs(), (Pairs{{0xA1, 774 & 0xFF}, {0xB1, 0x20 | 3 << 2 | 774 >> 8}}));
  FmDriver::noteOff(1);
  log_.clear();
  FmDriver::setPitchBend(1, 8192);   // key stays off
  EXPECT_EQ(log_.pairs(), (Pairs{{0xA1, 690 & 0xFF}, {0xB1, 3 << 2 | 690 >> 8}}));
  EXPECT_EQ(fm_driver::state.voiceBend[1], 8192);
  log_.clear();
  FmDriver::setPitchBend(9, 0);   // no such melodic voice
  EXPECT_TRUE(log_.writes.empty());
}

TEST_F(FmDriverTest, NoteOffClearsOnlyTheKeyBit) {
  FmDriver::noteOn(5, 72);
  const int b0 = log_.regs[0xB5];
  log_.clear();
  FmDriver::noteOff(5);
  EXPECT_EQ(log_.pairs(), (Pairs{{0xB5, b0 & ~0x20}}));
  EXPECT_EQ(fm_driver::state.voiceKeyOn[5], 0);
  log_.clear();
  FmDriver::noteOn(9, 60);   // melodic mode has no voices 9 and 10
  FmDriver::noteOff(10);
  EXPECT_TRUE(log_.writes.empty());
}

// ---- volume ---------------------------------------------------------------------

TEST_F(FmDriverTest, VolumeScalesCarriersAndAdditiveModulators) {
  FmDriver::setVolume(0, 0);
  EXPECT_EQ(log_.pairs(), (Pairs{{0x40, 0x4F}, {0x43, 63}}));   // the FM modulator keeps its level
  std::uint16_t additive[28] = {};
  additive[0] = 2;   // KSL 2 on the modulator, FM flag 0
  FmDriver::setTimbre(0, additive);
  log_.clear();
  FmDriver::setVolume(0, 0);
  EXPECT_EQ(log_.pairs(), (Pairs{{0x40, 63 | 2 << 6}, {0x43, 63}}));
  log_.clear();
  FmDriver::setVolume(0, 127);
  EXPECT_EQ(log_.pairs(), (Pairs{{0x40, 0 | 2 << 6}, {0x43, 0}}));
  log_.clear();
  FmDriver::setVolume(0, 64);
  EXPECT_EQ(log_.regs[0x43], 63 - (64 * 63 + 64) / 128);
  FmDriver::setVolume(0, 1000);
  EXPECT_EQ(fm_driver::state.voiceVolume[0], 127);
  EXPECT_EQ(log_.regs[0x43], 0);
  log_.clear();
  FmDriver::setVolume(9, 50);   // no voice 9 in melodic mode
  EXPECT_TRUE(log_.writes.empty());
}

// ---- percussive mode ----------------------------------------------------------------

TEST_F(FmDriverTest, PercussiveModeTunesTheDrumsAndLoadsTheirTimbres) {
  FmDriver::setPercussive(1);
  const Pairs w = log_.pairs();
  // Voice 8 at note 24 (block 1, 690), then voice 7 at note 31 (517, a marked
  // entry, block 2), both with the key off.
  ASSERT_GE(w.size(), 4u);
  EXPECT_EQ((Pairs(w.begin(), w.begin() + 4)),
            (Pairs{{0xA8, 690 & 0xFF}, {0xB8, 1 << 2 | 690 >> 8}, {0xA7, 517 & 0xFF}, {0xB7, 2 << 2 | 517 >> 8}}));
  EXPECT_EQ(w.back(), (std::pair<int, int>{0xBD, 0x20}));
  EXPECT_EQ(fm_driver::state.voiceCount, 11);
  // Snare drum on slot 16 (offset 0x14): MULT 12, AR 15 DR 8, SL 11 RR 5.
  EXPECT_EQ(log_.regs[0x34], 0x0C);
  EXPECT_EQ(log_.regs[0x74], 0xF8);
  EXPECT_EQ(log_.regs[0x94], 0xB5);
  // Bass drum modulator on slot 12 (offset 0x10): AR 10 DR 8; FM, so 0xC6 = 0.
  EXPECT_EQ(log_.regs[0x70], 0xA8);
  EXPECT_EQ(log_.regs[0xC6], 0x00);
  // The hi-hat (slot 13, voice 10) is a one-operator drum: volume-scaled.
  EXPECT_EQ(log_.regs[0x51], 0x00);
}

TEST_F(FmDriverTest, DrumNotes) {
  FmDriver::setPercussive(1);
  log_.clear();
  FmDriver::noteOn(6, 48);   // bass drum: its frequency, key bit off, then its rhythm bit
  EXPECT_EQ(log_.pairs(), (Pairs{{0xA6, 690 & 0xFF}, {0xB6, 2 << 2 | 690 >> 8}, {0xBD, 0x30}}));
  log_.clear();
  FmDriver::noteOn(8, 36);   // the tom-tom already has note 24: only the rhythm register
  EXPECT_EQ(log_.pairs(), (Pairs{{0xBD, 0x34}}));
  log_.clear();
  FmDriver::noteOn(8, 38);   // a new note: tom-tom, then the snare a fifth above
  ASSERT_EQ(log_.pairs().size(), 5u);
  EXPECT_EQ(log_.pairs()[0].first, 0xA8);
  EXPECT_EQ(log_.pairs()[2].first, 0xA7);
  EXPECT_EQ(fm_driver::state.voiceNote[8], 26);
  EXPECT_EQ(fm_driver::state.voiceNote[7], 33);
  EXPECT_EQ(log_.pairs()[4], (std::pair<int, int>{0xBD, 0x34}));
  for (auto [voice, bit] : {std::pair{7, 0x08}, std::pair{9, 0x02}, std::pair{10, 0x01}}) {
    log_.clear();
    FmDriver::noteOn(voice, 70);   // these ignore the note
    EXPECT_EQ(log_.pairs(), (Pairs{{0xBD, 0x34 | bit}})) << voice;
    log_.clear();
    FmDriver::noteOff(voice);
    EXPECT_EQ(log_.pairs(), (Pairs{{0xBD, 0x34}})) << voice;
  }
  log_.clear();
  FmDriver::noteOff(6);
  EXPECT_EQ(log_.pairs(), (Pairs{{0xBD, 0x24}}));
}

TEST_F(FmDriverTest, DrumsOtherThanTheBassDrumDoNotBend) {
  FmDriver::setPercussive(1);
  log_.clear();
  FmDriver::setPitchBend(7, 0);
  FmDriver::setPitchBend(8, 16383);
  EXPECT_TRUE(log_.writes.empty());
  FmDriver::setPitchBend(6, 0);
  EXPECT_EQ(log_.pairs().size(), 2u);
  log_.clear();
  FmDriver::noteOn(6, 60);   // voices 0..5 stay melodic, voice 6 is the bass drum
  EXPECT_EQ(log_.pairs().back().first, 0xBD);
}

TEST_F(FmDriverTest, AMelodicNoteHeldOnADrumChannelIsKeyedOffBySwitching) {
  FmDriver::noteOn(6, 60);
  FmDriver::noteOn(8, 60);
  ASSERT_EQ(log_.regs[0xB6] & 0x20, 0x20);
  FmDriver::setPercussive(1);
  EXPECT_EQ(log_.regs[0xB6] & 0x20, 0);
  EXPECT_EQ(log_.regs[0xB7] & 0x20, 0);
  EXPECT_EQ(log_.regs[0xB8] & 0x20, 0);
  FmDriver::setPercussive(0);
  EXPECT_EQ(fm_driver::state.voiceCount, 9);
  EXPECT_EQ(log_.regs[0xBD], 0);
}

TEST_F(FmDriverTest, DepthsAndSlotParameters) {
  FmDriver::setDepths(1, 1, 1);
  EXPECT_EQ(log_.pairs(), (Pairs{{0xBD, 0xC0}, {0x08, 0x40}}));
  struct Case {
    unsigned param;
    int reg;   // the register written, -1 for none
  };
  const Case cases[] = {{0, 0x40},  {1, 0x20},  {2, 0xC0},  {3, 0x60},  {4, 0x80},  {5, 0x20},  {6, 0x60},
                        {7, 0x80},  {8, 0x40},  {9, 0x20},  {10, 0x20}, {11, 0x20}, {12, 0xC0}, {13, 0xE0},
                        {14, 0xBD}, {15, 0xBD}, {16, 0x08}, {17, 0xBD}, {18, -1},   {200, -1}};
  for (const Case& c : cases) {
    log_.clear();
    FmDriver::setSlotParam(6, c.param, 1);   // slot 6: offset 0x08, channel 3
    if (c.reg < 0) {
      EXPECT_TRUE(log_.writes.empty()) << c.param;
      continue;
    }
    ASSERT_EQ(log_.writes.size(), 1u) << c.param;
    const int offset = c.reg == 0xC0 ? 3 : (c.reg == 0xBD || c.reg == 0x08) ? 0 : 0x08;
    EXPECT_EQ(log_.writes[0].reg, c.reg + offset) << c.param;
  }
  EXPECT_EQ(fm_driver::state.slotParams[6][fm_driver::kWaveSelect], 1);
  log_.clear();
  FmDriver::setSlotParam(9, fm_driver::kFeedback, 5);   // a carrier: no 0xC0 of its own
  EXPECT_TRUE(log_.writes.empty());
  FmDriver::setSlotParam(18, 0, 1);   // no such slot
  EXPECT_TRUE(log_.writes.empty());
}

// ---- in sound ----------------------------------------------------------------------

struct Wav {
  std::uint32_t rate = 0;
  std::vector<std::int16_t> samples;
};

Wav readWav(const std::string& path) {
  const auto b = testing_support::readBytes(path);
  Wav w;
  if (b.size() < 44) return w;
  w.rate = b[24] | b[25] << 8 | b[26] << 16 | static_cast<std::uint32_t>(b[27]) << 24;
  for (std::size_t i = 44; i + 1 < b.size(); i += 2)
    w.samples.push_back(static_cast<std::int16_t>(b[i] | b[i + 1] << 8));
  return w;
}

// Rising zero crossings, interpolated between samples, over the span.
double measuredFrequency(const std::vector<std::int16_t>& s, std::size_t from, std::size_t to, double rate) {
  double first = -1, last = -1;
  int crossings = 0;
  for (std::size_t i = from + 1; i < to; ++i) {
    if (s[i - 1] < 0 && s[i] >= 0) {
      const double at = (i - 1) + static_cast<double>(-s[i - 1]) / (s[i] - s[i - 1]);
      if (first < 0) first = at;
      last = at;
      ++crossings;
    }
  }
  if (crossings < 2) return 0;
  return (crossings - 1) * rate / (last - first);
}

TEST(FmDriverSound, Note60SoundsAtMiddleC) {
  testing_support::MachineFixture fixture;
  testing_support::TempDir dir;
  pc::AdlibCard card;
  fixture.machine().plugIn(card);
  host::WavWriter wav;
  ASSERT_TRUE(wav.open(dir.file("c.wav")));
  card.setSink([&](const std::int16_t* s, std::size_t n) { wav.write(s, n); });
  ASSERT_EQ(FmDriver::detectAndInit(), 1);
  // A plain sine: the modulator silent, the carrier sustaining.
  std::uint16_t sine[28] = {0, 1, 0, 15, 0, 1, 0, 0, 63, 0, 0, 0, 1, 0, 1, 0, 15, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  FmDriver::setTimbre(0, sine);
  const std::int64_t from = pc::AdlibCard::samplesBefore(pc::now());
  FmDriver::noteOn(0, 60);
  fixture.machine().advance(1000000000);
  card.renderUntil(pc::now());
  ASSERT_TRUE(wav.close());
  fixture.machine().unplug(card);

  const Wav w = readWav(dir.file("c.wav"));
  ASSERT_EQ(w.rate, 49716u);
  ASSERT_GT(w.samples.size(), static_cast<std::size_t>(from + 40000));
  const double f = measuredFrequency(w.samples, static_cast<std::size_t>(from + 1000),
                                     static_cast<std::size_t>(from + 40000), w.rate);
  const double cents = 1200.0 * std::log2(f / 261.6);
  EXPECT_LT(std::abs(cents), 1.0) << f << " Hz";
}

}   // namespace
