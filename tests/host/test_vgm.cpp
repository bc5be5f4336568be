// VGM captures: where machine times land among the 44,100 Hz positions,
// the writer's file byte by byte, the reader against it, the program's own
// capture replayed by walk13-opl against the run's WAV, and the refusals of
// damaged or foreign files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "formats/vgm.h"
#include "platform/adlib_card.h"
#include "platform/ym3812.h"
#include "support/opl_writes.h"
#include "support/test_support.h"

namespace {

using host::VgmCapture;
using host::VgmPlace;
using host::VgmWriter;
using pc::Nanos;
using testing_support::kMs;
using testing_support::oplTool;
using testing_support::renderDirect;
using testing_support::TempDir;
using testing_support::TimedWrite;
using testing_support::wavSamples;

constexpr Nanos kSampleNs = 1000000000LL * 72 / 3579545;   // about 20,114 ns

std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// ---- positions -----------------------------------------------------------------------

TEST(VgmPlace, EveryTimeLandsOnItsOwnChipSampleWithoutDrift) {
  // Times from the first samples to ten hours on: the place's chip sample is
  // the one the time falls on, its position never more than one 44,100 Hz
  // sample after the time, and places keep the order of their times.
  std::mt19937_64 rng(7);
  std::vector<Nanos> times;
  for (Nanos t = 0; t < 200 * kSampleNs; t += 997) times.push_back(t);
  for (int i = 0; i < 200000; ++i) times.push_back(static_cast<Nanos>(rng() % (10 * 3600 * 1000 * kMs)));
  std::sort(times.begin(), times.end());
  int early = 0;
  VgmPlace last;
  for (const Nanos t : times) {
    const VgmPlace p = host::vgmPlace(t);
    ASSERT_EQ(host::vgmChipSample(p), pc::AdlibCard::samplesBefore(t)) << t;
    ASSERT_EQ(pc::AdlibCard::samplesBefore(host::vgmChipTime(p)), pc::AdlibCard::samplesBefore(t)) << t;
    const double exact = static_cast<double>(t) * 44100e-9;
    ASSERT_GE(static_cast<double>(p.position), exact - 1.0) << t;
    ASSERT_LE(static_cast<double>(p.position), exact + 1.2) << t;
    ASSERT_GE(p.position, last.position) << t;
    early += p.early;
    last = p;
  }
  // The samples no position reaches: 1 - 44,100 / 49,716 of them.
  const double share = static_cast<double>(early) / static_cast<double>(times.size());
  EXPECT_NEAR(share, 1.0 - 44100.0 / 49715.9, 0.01);
}

// ---- the file --------------------------------------------------------------------------

// A tone and a drum, with gaps that take every kind of wait, and writes
// at times no position reaches.
std::vector<TimedWrite> vgmTune() {
  const auto at = [](std::int64_t k) { return host::vgmTime(k); };
  std::vector<TimedWrite> w;
  for (const std::uint8_t off : {0x00, 0x03})
    for (const auto& [reg, value] : {std::pair{0x20, 0x21}, {0x40, 0x12}, {0x60, 0xF3}, {0x80, 0x45}})
      w.push_back({0, static_cast<std::uint8_t>(reg + off), static_cast<std::uint8_t>(value)});
  w.push_back({0, 0xC0, 0x0A});
  w.push_back({at(1), 0xA0, 0xB2});       // a wait of one position
  w.push_back({at(2), 0x06, 0x99});       // not a chip register
  w.push_back({at(2), 0xB0, 0x2E});       // key on
  w.push_back({at(18), 0xA0, 0xB3});      // 16 positions
  w.push_back({at(35), 0xA0, 0xB4});      // 17
  w.push_back({at(770), 0xBD, 0x28});     // 735
  w.push_back({at(1652), 0xBD, 0x20});    // 882
  w.push_back({at(71652), 0xBD, 0x30});   // 70,000: more than one wait can say
  Nanos t = at(71700);
  while (!host::vgmPlace(t).early) t += 5000;
  w.push_back({t, 0xB0, 0x0E});
  w.push_back({t + 25000, 0xB0, 0x2E});
  w.push_back({t + 61000, 0xA0, 0x80});
  return w;
}

TEST(VgmFile, WriterAndReaderKeepEverySampleOfTheSound) {
  TempDir dir;
  const auto writes = vgmTune();
  const Nanos end = writes.back().time + 300 * kMs;
  {
    VgmWriter w;
    ASSERT_TRUE(w.open(dir.file("a.vgm"), "Long Road Home")) << w.error();
    for (const TimedWrite& t : writes) w.write(t.time, t.reg, t.value);
    ASSERT_TRUE(w.close(end)) << w.error();
  }
  const auto b = testing_support::readBytes(dir.file("a.vgm"));
  ASSERT_GE(b.size(), 0x80u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "Vgm ");
  EXPECT_EQ(u32(b, 0x04), b.size() - 4);
  EXPECT_EQ(u32(b, 0x08), 0x151u);
  EXPECT_EQ(u32(b, 0x18), host::vgmPlace(end).position);
  EXPECT_EQ(u32(b, 0x1C), 0u);   // no loop
  EXPECT_EQ(u32(b, 0x34), 0x80u - 0x34);
  EXPECT_EQ(u32(b, 0x50), 3579545u);
  for (std::size_t at = 0x0C; at < 0x80; at += 4)
    if (at != 0x14 && at != 0x18 && at != 0x34 && at != 0x50) {
      EXPECT_EQ(u32(b, at), 0u) << std::hex << at;
    }
  const std::size_t gd3 = 0x14 + u32(b, 0x14);
  ASSERT_LT(gd3 + 12, b.size());
  EXPECT_EQ(std::string(b.begin() + static_cast<long>(gd3), b.begin() + static_cast<long>(gd3) + 4), "Gd3 ");
  EXPECT_EQ(b[gd3 - 1], 0x66);   // the data ends just before the tag
  // The waits the gaps took: one and 16 positions, 17, 735, 882, and a
  // long one in pieces of at most 65,535; the mark of a write that goes one
  // chip sample before its position.
  const std::string data(b.begin() + 0x80, b.begin() + static_cast<long>(gd3));
  for (const std::string w : {"\x70\x5A\xA0", "\x7F\x5A\xA0", "\x61\x11\x00\x5A\xA0", "\x62\x5A\xBD", "\x63\x5A\xBD",
                              "\x61\xFF\xFF\x61\x71\x11\x5A\xBD", "\x61\x00\x00\x5A"})
    EXPECT_NE(data.find(w), std::string::npos) << testing::PrintToString(w);

  VgmCapture c;
  ASSERT_EQ(host::readVgm(dir.file("a.vgm"), c), "");
  EXPECT_EQ(c.title, "Long Road Home");
  EXPECT_EQ(c.game, "walk13");
  std::vector<TimedWrite> kept;
  for (const TimedWrite& t : writes)
    if (pc::Ym3812::isRegister(t.reg)) kept.push_back(t);
  ASSERT_EQ(c.writes.size(), kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(host::vgmChipSample({c.writes[i].position, c.writes[i].early}),
              pc::AdlibCard::samplesBefore(kept[i].time))
        << i;
    EXPECT_EQ(c.writes[i].reg, kept[i].reg);
    EXPECT_EQ(c.writes[i].value, kept[i].value);
  }
  std::vector<std::int16_t> played;
  host::renderVgm(c, [&](const std::int16_t* s, std::size_t n) { played.insert(played.end(), s, s + n); });
  const auto direct = renderDirect(kept, end);
  ASSERT_EQ(played.size(), direct.size());
  EXPECT_TRUE(played == direct);
}

// A mark (a wait of 0) before a write that follows another at the same
// position would put it before that write: files of other origin are read
// in file order, the mark left aside there and on the end command alike.
// The file is a whole capture at every moment of its writing. Read after
// each write the writer makes (where a process killed then would leave it),
// it parses; it holds the writes of the final capture up to some point and
// ends no earlier than its last write, and each moment holds at least what
// the one before did.
TEST(VgmFile, EveryMomentOfTheWritingLeavesACaptureThatReads) {
  TempDir dir;
  const std::string path = dir.file("k.vgm");
  VgmWriter writer;
  std::vector<VgmCapture> moments;
  std::vector<std::string> refused;
  writer.afterEachWrite([&] {
    VgmCapture c;
    if (const std::string e = host::readVgm(path, c); !e.empty()) refused.push_back(e);
    else moments.push_back(std::move(c));
  });
  ASSERT_TRUE(writer.open(path, "cut"));
  // A write every 7 ms for 4.5 s: four updates in the run, then the close.
  for (Nanos t = 3 * kMs; t < 4500 * kMs; t += 7 * kMs)
    writer.write(t, static_cast<std::uint8_t>(0xA0 + t / kMs % 9), static_cast<std::uint8_t>(t / kMs));
  ASSERT_TRUE(writer.close(4600 * kMs)) << writer.error();
  writer.afterEachWrite({});
  VgmCapture whole;
  ASSERT_EQ(host::readVgm(path, whole), "");
  EXPECT_TRUE(refused.empty()) << refused.size() << " moments refused, the first: " << refused.front();
  // The opening write, four writes for each of the updates and the close.
  ASSERT_GE(moments.size(), 1u + 4 * 5);
  for (std::size_t m = 0; m < moments.size(); ++m) {
    const VgmCapture& c = moments[m];
    ASSERT_LE(c.writes.size(), whole.writes.size()) << m;
    EXPECT_TRUE(std::equal(c.writes.begin(), c.writes.end(), whole.writes.begin())) << "moment " << m;
    if (!c.writes.empty()) {
      EXPECT_GE(c.end().position, c.writes.back().position) << m;
    }
    if (m > 0) {
      EXPECT_GE(c.writes.size(), moments[m - 1].writes.size()) << m;
      EXPECT_GE(c.end().position, moments[m - 1].end().position) << m;
    }
  }
  EXPECT_EQ(moments.back().writes, whole.writes);
  EXPECT_EQ(moments.back().end(), whole.end());
  EXPECT_EQ(moments.back().title, "cut");
  // Some moment held each second's updates: the capture grew as it went.
  std::vector<std::size_t> sizes;
  for (const VgmCapture& c : moments) sizes.push_back(c.writes.size());
  EXPECT_GE(std::set<std::size_t>(sizes.begin(), sizes.end()).size(), 5u);
}

TEST(VgmFile, AMarkNeverMovesAWriteBeforeOneAlreadyRead) {
  VgmWriter w;
  TempDir dir;
  ASSERT_TRUE(w.open(dir.file("h.vgm"), ""));
  ASSERT_TRUE(w.close(0));
  auto b = testing_support::readBytes(dir.file("h.vgm"));
  b.resize(0x80);
  for (std::size_t at : {0x14, 0x18}) b[at] = b[at + 1] = b[at + 2] = b[at + 3] = 0;   // no tag, no total
  const std::uint8_t data[] = {0x71, 0x5A, 0xA0, 0x01, 0x61, 0x00, 0x00, 0x5A, 0xA0, 0x02, 0x61, 0x00, 0x00, 0x66};
  b.insert(b.end(), std::begin(data), std::end(data));
  const auto size = static_cast<std::uint32_t>(b.size() - 4);
  for (int i = 0; i < 4; ++i) b[0x04 + i] = static_cast<std::uint8_t>(size >> (8 * i));
  VgmCapture c;
  ASSERT_EQ(host::parseVgm(b.data(), b.size(), c), "");
  ASSERT_EQ(c.writes.size(), 2u);
  const std::int64_t first = host::vgmChipSample({c.writes[0].position, c.writes[0].early});
  EXPECT_EQ(host::vgmChipSample({c.writes[1].position, c.writes[1].early}), first);
  EXPECT_EQ(host::vgmChipSample(c.end()), first);
}

// ---- the program's capture, played back ------------------------------------------------

TEST(VgmCaptureOfARun, ReplaysToTheRunsSoundSampleForSample) {
  // The generated song (rhythm mode, nine voices) for ten seconds, and a run
  // with no card at all; then a song that names itself.
  TempDir out, named;
  std::string song = std::string("MThd") + std::string{0, 0, 0, 6, 0, 0, 0, 1, 0, 96} + "MTrk" +
                     std::string{0, 0, 0, 22} + std::string{0, '\xFF', 3, 14} + "Long Road Home" +
                     std::string{0, '\xFF', 0x2F, 0};
  named.write("d.mid", song);
  struct Case {
    std::vector<std::string> args;
    std::string title;
  };
  const Case cases[] = {
      {{"--data", testing_support::binaryPath("data"), "--frames", "700"}, "d.mid"},
      {{"--data", testing_support::binaryPath("data"), "--frames", "30", "--no-fm"}, "d.mid"},
      {{"--data", named.path().string(), "--frames", "20"}, "Long Road Home"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--headless", "--wav", out.file("run.wav"), "--vgm", out.file("run.vgm")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = testing_support::runLauncher(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto p = testing_support::runProgram(oplTool(), {out.file("run.vgm"), out.file("replay.wav")});
    ASSERT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(p.err, "");
    const auto run = wavSamples(out.file("run.wav"));
    const auto replay = wavSamples(out.file("replay.wav"));
    ASSERT_EQ(run.size(), replay.size()) << c.args.back();
    EXPECT_TRUE(run == replay) << c.args.back();
    VgmCapture v;
    ASSERT_EQ(host::readVgm(out.file("run.vgm"), v), "");
    EXPECT_EQ(v.title, c.title);
  }
  // A capture that cannot be written stops the launcher before the run.
  const auto r = testing_support::runLauncher({"--headless", "--frames", "2", "--vgm", out.file("no/such/x.vgm")});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("x.vgm"), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

// ---- damaged and foreign files --------------------------------------------------------

TEST(Walk13OplVgm, RefusesWhatItCannotPlayWithOneLineAndNoWav) {
  TempDir dir;
  {
    VgmWriter w;
    ASSERT_TRUE(w.open(dir.file("ok.vgm"), "t"));
    for (const TimedWrite& t : vgmTune()) w.write(t.time, t.reg, t.value);
    ASSERT_TRUE(w.close(4000 * kMs));
  }
  const auto good = testing_support::readBytes(dir.file("ok.vgm"));
  const std::size_t gd3 = 0x14 + u32(good, 0x14);
  auto with = [&](std::size_t at, std::uint32_t v) {
    auto b = good;
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    return b;
  };
  auto cut = [&](std::size_t size) {
    auto b = good;
    b.resize(size);
    return b;
  };
  auto command = [&](std::uint8_t c) {   // the first command replaced
    auto b = good;
    b[0x80] = c;
    return b;
  };
  // No end command: the data runs into the tag.
  auto noEnd = good;
  noEnd[gd3 - 1] = 0x70;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* says;
  };
  const Case cases[] = {
      {"short", cut(0x30), "truncated VGM header"},
      {"v150", with(0x08, 0x150), "VGM version 1.50 has no YM3812"},
      {"no-clock", with(0x50, 0), "its clock is 0"},
      {"dual", with(0x50, 0x40000000 | 3579545), "two YM3812 chips"},
      {"opl-clock", with(0x50, 4000000), "clocked at 4000000 Hz"},
      {"cut", cut(good.size() - 10), "truncated: the header says"},
      {"data-offset", with(0x34, 0x7FFFFFF0), "data offset points past the end"},
      {"old-header", with(0x34, 0x0C), "header ends before the YM3812's clock"},
      {"gd3", with(0x14, 4), "GD3 tag offset"},
      {"psg", command(0x50), "command 0x50 at offset 0x0080 is not a YM3812 command"},
      {"opl3", command(0x5E), "command 0x5E"},
      {"no-end", noEnd, "no end command"},
  };
  for (const Case& c : cases) {
    const std::string in = std::string(c.name) + ".vgm", wav = std::string(c.name) + ".wav";
    dir.write(in, c.bytes);
    const auto r = testing_support::runProgram(oplTool(), {dir.file(in), dir.file(wav)});
    EXPECT_EQ(r.status, 2) << c.name;
    EXPECT_NE(r.err.find(in + ": "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file(wav))) << c.name;
  }
  // A command cut off by the tag's start: the last write's value is gone.
  auto b = good;
  std::size_t last = gd3 - 1;
  while (b[last] != 0x5A) --last;
  b.erase(b.begin() + static_cast<long>(last) + 2, b.begin() + static_cast<long>(gd3));
  for (std::size_t at : {0x04, 0x14}) {
    const std::uint32_t v = u32(b, at) - static_cast<std::uint32_t>(gd3 - last - 2);
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  VgmCapture c;
  EXPECT_NE(host::parseVgm(b.data(), b.size(), c).find("is incomplete"), std::string::npos);
}

}   // namespace
