// The AdLib card on the virtual PC's bus: exact sample positions, register
// writes landing on their sample, the detection sequence through the ports,
// the write observer and the two ways out for the samples.
#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>
#include <vector>

#include "platform/adlib_card.h"
#include "platform/pc.h"
#include "support/test_support.h"

namespace {

using pc::AdlibCard;
using pc::Nanos;

constexpr Nanos kUs = 1000;
constexpr Nanos kMs = 1000000;

TEST(AdlibCardClock, SamplePositionsAreExact) {
  struct Case {
    Nanos t;
    std::int64_t samples;
  };
  const Case cases[] = {
      {0, 0},
      {1, 1},       // sample 0 lies at time 0
      {20114, 1},   // sample 1 at 20,114.0 ns (and a bit)
      {20115, 2},
      {72'000'000'000LL, 3579545},   // 72 s: exactly 3,579,545 samples before
      {72'000'000'001LL, 3579546},
      {3600'000'000'000LL, 178977250},   // an hour, no drift
      {-5, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(AdlibCard::samplesBefore(c.t), c.samples) << c.t;
  for (std::int64_t k : {1LL, 2LL, 49715LL, 49716LL, 1000003LL, 178977249LL}) {
    const Nanos at = AdlibCard::sampleTime(k);
    EXPECT_EQ(AdlibCard::samplesBefore(at - 1), k) << k;
    EXPECT_EQ(AdlibCard::samplesBefore(at + 1), k + 1) << k;
  }
}

// Every sample the card hands out, appended to `into`.
void collect(AdlibCard& card, std::vector<std::int16_t>& into) {
  card.setSink([&into](const std::int16_t* s, std::size_t n) { into.insert(into.end(), s, s + n); });
}

// A plain sine on channel 0 that keys on at once at full level.
void setUpSine(AdlibCard& card, Nanos t) {
  const std::pair<std::uint8_t, std::uint8_t> writes[] = {
      {0x20, 0x01}, {0x40, 0x3F}, {0x60, 0x00}, {0x80, 0x0F},   // modulator: never sounds
      {0x23, 0x21}, {0x43, 0x00}, {0x63, 0xF0}, {0x83, 0x0F},   // carrier
      {0xC0, 0x00}, {0xA0, 0xB2},
  };
  for (auto [r, v] : writes) card.writeRegister(t, r, v);
}

TEST(AdlibCardClock, AWriteTakesEffectAtItsSample) {
  AdlibCard card;
  std::vector<std::int16_t> s;
  collect(card, s);
  setUpSine(card, 0);
  card.writeRegister(1 * kMs, 0xB0, 0x2E);   // key on, block 3, F-number 690
  card.renderUntil(2 * kMs);
  ASSERT_EQ(s.size(), static_cast<std::size_t>(AdlibCard::samplesBefore(2 * kMs)));
  const std::size_t first = static_cast<std::size_t>(AdlibCard::samplesBefore(1 * kMs));
  EXPECT_EQ(first, 50u);   // 1 ms = 49.7 samples
  for (std::size_t i = 0; i < first; ++i) ASSERT_EQ(s[i], 0) << i;
  EXPECT_NE(s[first], 0);
  EXPECT_EQ(card.samplesRendered(), AdlibCard::samplesBefore(2 * kMs));
}

TEST(AdlibCardClock, SplittingTheRenderChangesNothing) {
  AdlibCard whole, pieces;
  std::vector<std::int16_t> wholeSamples, pieceSamples;
  collect(whole, wholeSamples);
  collect(pieces, pieceSamples);
  for (AdlibCard* card : {&whole, &pieces}) {
    setUpSine(*card, 0);
    card->writeRegister(3 * kMs, 0xB0, 0x2E);
  }
  whole.renderUntil(50 * kMs);
  for (Nanos t = 0; t <= 50 * kMs; t += 777 * kUs + 13) pieces.renderUntil(t);
  pieces.renderUntil(50 * kMs);
  pieces.renderUntil(10 * kMs);   // the past: nothing happens
  EXPECT_EQ(wholeSamples, pieceSamples);
}

TEST(AdlibCardTimer, StatusFollowsMachineTimeExactly) {
  AdlibCard card;
  card.writeRegister(0, 0x04, 0x60);
  card.writeRegister(0, 0x04, 0x80);
  EXPECT_EQ(card.readStatus(10 * kUs) & 0xE0, 0x00);
  const Nanos start = 1234567;   // between two samples
  card.writeRegister(start - 100, 0x02, 0xFF);
  card.writeRegister(start, 0x04, 0x21);
  // One 80 us step of timer 1 counts from the first sample at or after the
  // start (up to 20 us later), and is over after 4 x 20.1 = 80.5 us.
  EXPECT_EQ(card.readStatus(start + 80 * kUs), 0x00);
  EXPECT_EQ(card.readStatus(start + 101 * kUs), 0xC0);
}

TEST(AdlibCardPorts, DriverDetectionSequenceThroughThePorts) {
  testing_support::MachineFixture fx;
  AdlibCard card;
  fx.machine().plugIn(card);
  // The driver's register write: number, six status reads, value, 35 reads.
  auto writeReg = [](std::uint8_t reg, std::uint8_t value) {
    pc::outb(0x388, reg);
    for (int i = 0; i < 6; ++i) pc::inb(0x388);
    pc::outb(0x389, value);
    for (int i = 0; i < 35; ++i) pc::inb(0x388);
  };
  writeReg(0x04, 0x60);
  writeReg(0x04, 0x80);
  const std::uint8_t s1 = pc::inb(0x388);
  writeReg(0x02, 0xFF);
  writeReg(0x04, 0x21);
  for (int i = 0; i < 200; ++i) pc::inb(0x388);
  const std::uint8_t s2 = pc::inb(0x388);
  writeReg(0x04, 0x60);
  writeReg(0x04, 0x80);
  EXPECT_EQ(s1, 0x00);
  EXPECT_EQ(s2, 0xC0);
  EXPECT_EQ(pc::inb(0x388), 0x00);
  EXPECT_EQ(pc::inb(0x389), 0xFF);   // nothing to read on the data port
  fx.machine().unplug(card);
}

TEST(AdlibCardPorts, ObserverSeesEveryRegisterWriteWithItsTime) {
  testing_support::MachineFixture fx;
  AdlibCard card;
  fx.machine().plugIn(card);
  std::vector<std::tuple<Nanos, std::uint8_t, std::uint8_t>> log;
  card.onRegisterWrite = [&](Nanos t, std::uint8_t r, std::uint8_t v) { log.emplace_back(t, r, v); };
  pc::outb(0x388, 0xA0);
  const Nanos t1 = pc::now();
  pc::outb(0x389, 0x44);
  pc::outb(0x389, 0x45);   // the address stays latched
  pc::delayMs(3);
  pc::outb(0x388, 0xB0);
  const Nanos t2 = pc::now();
  pc::outb(0x389, 0x31);
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], std::make_tuple(t1, std::uint8_t{0xA0}, std::uint8_t{0x44}));
  EXPECT_EQ(std::get<1>(log[1]), 0xA0);
  EXPECT_EQ(std::get<2>(log[1]), 0x45);
  EXPECT_EQ(log[2], std::make_tuple(t2, std::uint8_t{0xB0}, std::uint8_t{0x31}));
  EXPECT_EQ(card.chip().registerValue(0xA0), 0x45);
  // Rendering caught up with the machine at each write.
  EXPECT_EQ(card.samplesRendered(), AdlibCard::samplesBefore(t2));
  fx.machine().unplug(card);
}

// The sink is the one way out: it gets every sample in order however many
// chunks a render takes, and a card without one keeps nothing, its time
// running all the same.
TEST(AdlibCardOutput, TheSinkTakesEverySampleAndWithoutOneNoneIsKept) {
  AdlibCard withSink, without;
  std::vector<std::int16_t> got;
  collect(withSink, got);
  for (AdlibCard* card : {&withSink, &without}) {
    setUpSine(*card, 0);
    card->writeRegister(kMs, 0xB0, 0x2E);
    card->renderUntil(200 * kMs);   // several of the sink's chunks at once
  }
  EXPECT_EQ(got.size(), static_cast<std::size_t>(AdlibCard::samplesBefore(200 * kMs)));
  EXPECT_EQ(without.samplesRendered(), withSink.samplesRendered());
  EXPECT_EQ(without.readStatus(200 * kMs), withSink.readStatus(200 * kMs));
  // A sink set later hears from then on, as a heard card's sound goes on.
  std::vector<std::int16_t> later;
  collect(without, later);
  without.renderUntil(210 * kMs);
  EXPECT_EQ(later.size(),
            static_cast<std::size_t>(AdlibCard::samplesBefore(210 * kMs) - AdlibCard::samplesBefore(200 * kMs)));
}

// A card nobody hears makes no samples, but its timers, its status and its
// count of samples are exactly a heard card's: the same driver-like traffic
// (timers started, flags cleared, the status polled every microsecond and
// at odd times) reads the same status at every read.
TEST(AdlibCardOutput, ACardNobodyHearsKeepsTheHeardCardsTimeAndStatus) {
  AdlibCard heard, unheard;
  std::vector<std::int16_t> heardSamples;
  collect(heard, heardSamples);
  unheard.setHeard(false);
  std::size_t sinkCalls = 0;
  unheard.setSink([&](const std::int16_t*, std::size_t) { ++sinkCalls; });
  int flagsSeen = 0;
  Nanos t = 0;
  for (int round = 0; round < 40; ++round) {
    for (AdlibCard* card : {&heard, &unheard}) {
      setUpSine(*card, t);
      card->writeRegister(t, 0xB0, static_cast<std::uint8_t>(round % 2 ? 0x2E : 0x0E));
      card->writeRegister(t, 0x02, static_cast<std::uint8_t>(0xFF - round));
      card->writeRegister(t, 0x03, static_cast<std::uint8_t>(0xF0 + round % 16));
      card->writeRegister(t, 0x04, 0x80);
      card->writeRegister(t, 0x04, static_cast<std::uint8_t>(round % 3 == 0 ? 0x03 : round % 3 == 1 ? 0x21 : 0x42));
    }
    for (int i = 0; i < 500; ++i) {
      t += kUs + (i % 7 == 0 ? 13 * kUs + 77 : 0);
      const std::uint8_t s = heard.readStatus(t);
      ASSERT_EQ(unheard.readStatus(t), s) << "round " << round << ", read " << i;
      flagsSeen += s != 0;
    }
    ASSERT_EQ(unheard.samplesRendered(), heard.samplesRendered());
  }
  EXPECT_GT(flagsSeen, 1000);   // the timers did flag, many times
  EXPECT_EQ(sinkCalls, 0u);
  EXPECT_FALSE(heardSamples.empty());

  // Heard again, it makes the samples from then on.
  unheard.setHeard(true);
  const std::int64_t before = unheard.samplesRendered();
  unheard.renderUntil(t + 10 * kMs);
  EXPECT_GT(sinkCalls, 0u);
  EXPECT_EQ(unheard.samplesRendered() - before, AdlibCard::samplesBefore(t + 10 * kMs) - before);
}

// A run of status reads (the driver's delay loops) costs exactly what as
// many single reads cost: the same machine time, the same values, the
// timer interrupts taken at the same reads, the same samples. Each case
// runs once read by read and once as one repeated read, on fresh machines.
namespace repeated {
std::vector<Nanos> g_ticks;
void tick() {
  g_ticks.push_back(pc::now());
  pc::outb(0x20, 0x20);
}
}   // namespace repeated

TEST(AdlibCardPorts, RepeatedStatusReadsAreExactlySingleReads) {
  struct Case {
    const char* name;
    bool heard;
    std::uint8_t timerControl;   // register 4 after the presets
    std::uint16_t pitDivisor;    // 0: the BIOS rate
    unsigned reads;
  };
  const Case cases[] = {
      {"timers stopped, heard", true, 0x00, 0, 35},
      {"timers stopped, unheard", false, 0x00, 0, 2000},
      {"timer 1 flags within the run, unheard", false, 0x01, 0, 400},
      {"timer 2 flags within the run, heard", true, 0x02, 0, 1400},
      {"both masked, unheard", false, 0x63, 0, 3000},
      {"flags already up, unheard", false, 0x03, 0, 5000},
      {"PIT interrupts within the run, unheard", false, 0x00, 1193, 7000},
      {"PIT interrupts and timer 1, heard", true, 0x01, 597, 3000},
  };
  struct Result {
    Nanos end;
    std::uint8_t last;
    std::vector<Nanos> ticks;
    std::vector<std::int16_t> samples;
    std::int64_t rendered;
  };
  auto run = [](const Case& c, unsigned reads, bool repeatedReads) {
    testing_support::MachineFixture fx;
    AdlibCard card;
    std::vector<std::int16_t> samples;
    collect(card, samples);
    card.setHeard(c.heard);
    fx.machine().plugIn(card);
    repeated::g_ticks.clear();
    fx.machine().setVector(8, repeated::tick);
    if (c.pitDivisor != 0) {
      pc::outb(0x43, 0x36);
      pc::outb(0x40, static_cast<std::uint8_t>(c.pitDivisor & 0xFF));
      pc::outb(0x40, static_cast<std::uint8_t>(c.pitDivisor >> 8));
    }
    setUpSine(card, pc::now());
    card.writeRegister(pc::now(), 0xB0, 0x2E);
    card.writeRegister(pc::now(), 0x02, 0xFE);   // 8 samples: 161 us
    card.writeRegister(pc::now(), 0x03, 0xFC);   // 64 samples: 1.29 ms
    card.writeRegister(pc::now(), 0x04, 0x80);
    if (std::string(c.name).find("already") != std::string::npos) {
      card.writeRegister(pc::now(), 0x04, 0x03);
      pc::delayMs(2);   // both flags up before the reads
    }
    card.writeRegister(pc::now(), 0x04, c.timerControl);
    std::uint8_t last = 0;
    if (repeatedReads) {
      last = pc::inbRepeated(pc::kAdlibAddress, reads);
    } else {
      for (unsigned i = 0; i < reads; ++i) last = pc::inb(pc::kAdlibAddress);
    }
    const Nanos end = pc::now();
    card.renderUntil(end);
    Result r{end, last, repeated::g_ticks, samples, card.samplesRendered()};
    fx.machine().unplug(card);
    return r;
  };
  for (const Case& c : cases) {
    // Runs that end on every read around a timer's flag rising.
    std::vector<unsigned> lengths = {c.reads};
    if (c.timerControl == 0x01 || c.timerControl == 0x02)
      for (unsigned n = c.timerControl == 0x01 ? 150 : 1270; lengths.size() < 40; ++n) lengths.push_back(n);
    bool flagged = false;
    for (unsigned reads : lengths) {
      const Result one = run(c, reads, false), many = run(c, reads, true);
      EXPECT_EQ(many.end, one.end) << c.name << ", " << reads;
      EXPECT_EQ(many.last, one.last) << c.name << ", " << reads;
      EXPECT_EQ(many.ticks, one.ticks) << c.name << ", " << reads;
      EXPECT_EQ(many.rendered, one.rendered) << c.name << ", " << reads;
      EXPECT_EQ(many.samples, one.samples) << c.name << ", " << reads;
      if (c.pitDivisor != 0 && reads == c.reads) {
        EXPECT_GT(one.ticks.size(), 2u) << c.name;
      }
      if (c.heard) {
        EXPECT_FALSE(one.samples.empty()) << c.name;
      }
      flagged = flagged || one.last != 0;
    }
    if (c.timerControl == 0x01 || c.timerControl == 0x02) {
      EXPECT_TRUE(flagged) << c.name;
    }
  }
}

}   // namespace
