// The program's own song on the AdLib card: its register writes, as the
// player and the FM driver make them on the virtual clock, replayed each at
// its sample on a chip with the portable sample loop and on one with the
// vector loop. Every sample must agree.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "music/fm_driver.h"
#include "music/midi_player.h"
#include "music_test_util.h"
#include "platform/adlib_card.h"
#include "platform/ym3812.h"
#include "support/test_support.h"

namespace {

constexpr pc::Nanos kOneSecond = 1000000000;

struct TimedWrite {
  std::int64_t sample;   // samples made before it
  std::uint8_t reg, value;
};

class SongOnTheChip : public music_test::SongTest {
 protected:
  // The writes of the song's first `length` of machine time (its timbres,
  // the rhythm section, every voice), and the samples up to its end.
  std::vector<TimedWrite> capture(pc::Nanos length, std::int64_t& samples) {
    std::vector<TimedWrite> writes;
    pc::AdlibCard card;
    card.setHeard(false);   // only the writes are wanted here
    machine().plugIn(card);
    card.onRegisterWrite = [&writes](pc::Nanos t, std::uint8_t reg, std::uint8_t value) {
      writes.push_back({pc::AdlibCard::samplesBefore(t), reg, value});
    };
    EXPECT_EQ(FmDriver::detectAndInit(), 1);
    MidiPlayer::selectOutput(1);
    MidiPlayer::installTimer();
    EXPECT_EQ(MidiPlayer::load(song_, "d.mid"), 1);
    MidiPlayer::play(song_, -1);
    machine().advance(length);
    samples = pc::AdlibCard::samplesBefore(machine().now());
    card.onRegisterWrite = nullptr;
    MidiPlayer::removeTimer();
    machine().unplug(card);
    return writes;
  }
};

TEST_F(SongOnTheChip, EverySampleLoopMakesTheSameSong) {
  if (pc::Ym3812::fastestKernel() == pc::Ym3812::Kernel::Portable) GTEST_SKIP() << "no vector loop on this processor";
  const std::string data = testing_support::binaryPath("data");
  if (!std::filesystem::exists(data + "/d.mid")) GTEST_SKIP() << "no generated data";
  machine().dos().currentDirectory = data;
  std::int64_t total = 0;
  const std::vector<TimedWrite> writes = capture(40 * kOneSecond, total);
  ASSERT_GT(writes.size(), 1000u);

  // The portable loop and each vector loop the processor has.
  std::vector<pc::Ym3812> chips(1);
  chips[0].setKernel(pc::Ym3812::Kernel::Portable);
  for (pc::Ym3812::Kernel k : {pc::Ym3812::Kernel::Simd128, pc::Ym3812::Kernel::Avx2, pc::Ym3812::Kernel::Avx512})
    if (pc::Ym3812::kernelAvailable(k)) chips.emplace_back().setKernel(k);
  std::vector<std::int16_t> a, b;
  std::int64_t made = 0, nonZero = 0;
  bool rhythm = false;
  auto renderTo = [&](std::int64_t until) {
    const std::size_t n = static_cast<std::size_t>(until - made);
    a.resize(n);
    b.resize(n);
    chips[0].generate(a.data(), n);
    for (std::size_t c = 1; c < chips.size(); ++c) {
      chips[c].generate(b.data(), n);
      for (std::size_t i = 0; i < n; ++i)
        ASSERT_EQ(a[i], b[i]) << "loop " << static_cast<int>(chips[c].kernel()) << ", sample "
                              << made + static_cast<std::int64_t>(i);
    }
    for (std::size_t i = 0; i < n; ++i) nonZero += a[i] != 0;
    made = until;
  };
  for (const TimedWrite& w : writes) {
    renderTo(w.sample);
    if (HasFatalFailure()) return;
    for (pc::Ym3812& chip : chips) chip.write(w.reg, w.value);
    rhythm = rhythm || (w.reg == 0xBD && (w.value & 0x20));
  }
  renderTo(total);
  // The song was heard, and with its drums.
  EXPECT_GT(nonZero, total / 2);
  EXPECT_TRUE(rhythm);
}

}   // namespace
