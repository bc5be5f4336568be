// DRO 2.0 captures: writer and reader round trips, the header bytes, the
// reader's refusals of damaged or foreign files, the capture of an AdLib
// card's writes, and the walk13-opl tool against direct rendering.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "formats/dro.h"
#include "platform/adlib_card.h"
#include "platform/ym3812.h"
#include "support/opl_writes.h"
#include "support/test_support.h"

namespace {

using host::DroCapture;
using host::DroWrite;
using host::DroWriter;
using pc::Nanos;
using testing_support::kMs;
using testing_support::oplTool;
using testing_support::renderDirect;
using testing_support::TempDir;
using testing_support::TimedWrite;

// A short tune on two channels with a drum, in whole milliseconds.
std::vector<TimedWrite> droTune() {
  std::vector<TimedWrite> w;
  auto at = [&](Nanos ms, std::uint8_t r, std::uint8_t v) { w.push_back({ms * kMs, r, v}); };
  at(0, 0x01, 0x20);
  for (std::uint8_t off : {0x00, 0x01}) {
    at(0, static_cast<std::uint8_t>(0x20 + off), 0x21);
    at(0, static_cast<std::uint8_t>(0x40 + off), 0x12);
    at(0, static_cast<std::uint8_t>(0x60 + off), 0xF3);
    at(0, static_cast<std::uint8_t>(0x80 + off), 0x45);
    at(0, static_cast<std::uint8_t>(0x23 + off), 0x21);
    at(0, static_cast<std::uint8_t>(0x43 + off), 0x00);
    at(0, static_cast<std::uint8_t>(0x63 + off), 0xF2);
    at(0, static_cast<std::uint8_t>(0x83 + off), 0x36);
  }
  at(0, 0xC0, 0x0A);
  at(0, 0xC1, 0x01);
  at(5, 0xA0, 0xB2);
  at(5, 0xB0, 0x2E);
  at(130, 0xA1, 0x41);
  at(130, 0xB1, 0x32);
  at(250, 0xB0, 0x0E);
  at(251, 0xBD, 0x28);   // rhythm mode, snare
  at(400, 0xBD, 0x20);
  at(401, 0xB1, 0x12);
  return w;
}

void writeCapture(const std::string& path, const std::vector<TimedWrite>& writes, Nanos end) {
  DroWriter w;
  ASSERT_TRUE(w.open(path)) << w.error();
  for (const TimedWrite& t : writes) w.write(t.time, t.reg, t.value);
  ASSERT_TRUE(w.close(end)) << w.error();
}

std::vector<std::uint8_t> validFile(const TempDir& dir) {
  writeCapture(dir.file("ok.dro"), droTune(), 600 * kMs);
  return testing_support::readBytes(dir.file("ok.dro"));
}

// ---- writer and reader --------------------------------------------------------

TEST(DroFile, RoundTripKeepsEveryWriteAndItsMillisecond) {
  TempDir dir;
  const std::vector<TimedWrite> writes = {
      {0, 0x20, 0x01},
      {999999, 0x40, 0x02},                    // still millisecond 0
      {1 * kMs, 0x60, 0x03},                   // a 1 ms delay
      {256 * kMs + 5, 0x80, 0x04},             // 255 ms: the longest short delay
      {512 * kMs, 0x06, 0x99},                 // not a chip register: not recorded
      {512 * kMs, 0xA0, 0x05},                 // 256 ms: one long delay
      {812 * kMs, 0xB0, 0x06},                 // 300 ms: long and short
      {812 * kMs + 70000 * kMs, 0xBD, 0x07},   // 70 s: more than one long delay can say
      {812 * kMs + 70000 * kMs, 0xF5, 0x08},
  };
  const Nanos end = 812 * kMs + 70500 * kMs;
  writeCapture(dir.file("a.dro"), writes, end);

  DroCapture c;
  ASSERT_EQ(host::readDro(dir.file("a.dro"), c), "");
  const std::vector<DroWrite> expected = {
      {0, 0x20, 0x01},   {0, 0x40, 0x02},   {1, 0x60, 0x03},     {256, 0x80, 0x04},
      {512, 0xA0, 0x05}, {812, 0xB0, 0x06}, {70812, 0xBD, 0x07}, {70812, 0xF5, 0x08},
  };
  EXPECT_EQ(c.writes, expected);
  EXPECT_EQ(c.lengthMs, 71312u);
  EXPECT_EQ(c.delaysMs, 71312u);
  EXPECT_EQ(c.endMs(), 71312u);
}

TEST(DroFile, HeaderIsTheDocumentedVersionTwoLayout) {
  TempDir dir;
  const auto bytes = validFile(dir);
  ASSERT_GE(bytes.size(), 26u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "DBRAWOPL");
  const std::vector<std::uint8_t> version(bytes.begin() + 8, bytes.begin() + 12);
  EXPECT_EQ(version, (std::vector<std::uint8_t>{2, 0, 0, 0}));
  auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24);
  };
  const std::size_t mapSize = bytes[25];
  EXPECT_EQ(bytes[20], 0);   // OPL2
  EXPECT_EQ(bytes[21], 0);   // interleaved
  EXPECT_EQ(bytes[22], 0);   // not compressed
  EXPECT_EQ(mapSize, 123u);
  EXPECT_LT(mapSize, bytes[23]);   // delay codes outside the codemap's indices
  EXPECT_LT(mapSize, bytes[24]);
  EXPECT_EQ(u32(16), 600u);                              // length in ms
  EXPECT_EQ(26 + mapSize + 2 * u32(12), bytes.size());   // pair count fills the file
  for (std::size_t i = 0; i < mapSize; ++i) EXPECT_TRUE(pc::Ym3812::isRegister(bytes[26 + i]));
}

TEST(DroFile, CapturesTheCardsRegisterWrites) {
  TempDir dir;
  pc::AdlibCard card;
  DroWriter writer;
  ASSERT_TRUE(writer.open(dir.file("cap.dro"), 2 * kMs));   // the capture starts at 2 ms
  card.onRegisterWrite = [&](Nanos t, std::uint8_t r, std::uint8_t v) { writer.write(t, r, v); };
  const auto writes = droTune();
  for (const TimedWrite& w : writes) card.writeRegister(w.time + 2 * kMs, w.reg, w.value);
  card.renderUntil(602 * kMs);
  ASSERT_TRUE(writer.close(602 * kMs));

  DroCapture c;
  ASSERT_EQ(host::readDro(dir.file("cap.dro"), c), "");
  ASSERT_EQ(c.writes.size(), writes.size());
  for (std::size_t i = 0; i < writes.size(); ++i) {
    EXPECT_EQ(c.writes[i].timeMs, writes[i].time / kMs) << i;
    EXPECT_EQ(c.writes[i].reg, writes[i].reg) << i;
    EXPECT_EQ(c.writes[i].value, writes[i].value) << i;
  }
  EXPECT_EQ(c.endMs(), 600u);
  // Played back, the capture sounds as the card did (its writes fell on whole
  // milliseconds, 2 ms later).
  std::vector<std::int16_t> played;
  host::renderDro(c, [&](const std::int16_t* s, std::size_t n) { played.insert(played.end(), s, s + n); });
  EXPECT_EQ(played, renderDirect(writes, 600 * kMs));
}

// ---- the reader's refusals --------------------------------------------------------

struct BadFile {
  const char* name;
  void (*damage)(std::vector<std::uint8_t>&);
  const char* errorHas;
};

class DroReaderRejects : public ::testing::TestWithParam<BadFile> {};

TEST_P(DroReaderRejects, WithAReasonAndNoCrash) {
  TempDir dir;
  auto bytes = validFile(dir);
  GetParam().damage(bytes);
  dir.write("bad.dro", bytes);
  DroCapture c;
  c.writes.push_back({});
  const std::string err = host::readDro(dir.file("bad.dro"), c);
  EXPECT_NE(err.find(GetParam().errorHas), std::string::npos) << GetParam().name << ": " << err;
  EXPECT_TRUE(c.writes.empty()) << GetParam().name;
  // The same through the in-memory parser, on an exactly sized copy.
  std::vector<std::uint8_t> exact(bytes);
  EXPECT_NE(host::parseDro(exact.data(), exact.size(), c), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DroReaderRejects,
    ::testing::Values(BadFile{"empty", [](auto& b) { b.clear(); }, "not a DRO file"},
                      BadFile{"magic", [](auto& b) { b[7] = 'X'; }, "not a DRO file"},
                      BadFile{"signature only", [](auto& b) { b.resize(12); }, "truncated DRO header"},
                      BadFile{"header cut", [](auto& b) { b.resize(20); }, "truncated DRO header"},
                      BadFile{"version 0.1",
                              [](auto& b) {
                                b[8] = 0;
                                b[10] = 1;
                              },
                              "version 0.1"},
                      BadFile{"version 2.1", [](auto& b) { b[10] = 1; }, "unsupported DRO version 2.1"},
                      BadFile{"OPL3", [](auto& b) { b[20] = 2; }, "not an OPL2 capture"},
                      BadFile{"dual OPL2", [](auto& b) { b[20] = 1; }, "not an OPL2 capture"},
                      BadFile{"format", [](auto& b) { b[21] = 1; }, "data format"},
                      BadFile{"compressed", [](auto& b) { b[22] = 1; }, "compressed"},
                      BadFile{"same delay codes", [](auto& b) { b[24] = b[23]; }, "delay codes"},
                      BadFile{"codemap too long", [](auto& b) { b[25] = 200; }, "codemap"},
                      BadFile{"codemap cut", [](auto& b) { b.resize(60); }, "truncated DRO codemap"},
                      BadFile{"data cut", [](auto& b) { b.pop_back(); }, "truncated"},
                      BadFile{"pair count huge", [](auto& b) { b[12] = b[13] = b[14] = b[15] = 0xFF; }, "truncated"},
                      BadFile{"second chip", [](auto& b) { b[26 + b[25] + 2 * 3] = 0x81; }, "second chip"},
                      BadFile{"outside codemap",
                              [](auto& b) {
                                b[25] = 2;
                                b[26 + 2] = 0x05;
                              },
                              "outside the codemap"}));

TEST(DroReader, MissingFileAndDamagedCopiesNeverCrash) {
  TempDir dir;
  DroCapture c;
  EXPECT_NE(host::readDro(dir.file("nothing.dro"), c).find("No such file"), std::string::npos);
  EXPECT_NE(host::readDro(dir.path().string(), c), "");   // a directory

  const auto good = validFile(dir);
  // Every truncation, and random byte changes: an answer every time,
  // success only with writes whose registers the codemap names.
  for (std::size_t n = 0; n < good.size(); ++n) {
    std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_NE(host::parseDro(cut.data(), cut.size(), c), "") << n;
  }
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; ++round) {
    std::vector<std::uint8_t> b(good);
    const int changes = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < changes; ++k) b[rng() % b.size()] = static_cast<std::uint8_t>(rng());
    if (host::parseDro(b.data(), b.size(), c).empty()) {
      for (const DroWrite& w : c.writes) {
        bool named = false;
        for (std::size_t i = 0; i < b[25]; ++i) named |= b[26 + i] == w.reg;
        ASSERT_TRUE(named) << round;
      }
    }
  }
}

// ---- the walk13-opl tool ------------------------------------------------------------

struct Wav {
  std::uint16_t format = 0, channels = 0, bits = 0;
  std::uint32_t rate = 0;
  std::vector<std::int16_t> samples;
  bool ok = false;
};

Wav parseWav(const std::vector<std::uint8_t>& b) {
  Wav w;
  auto u16 = [&](std::size_t at) { return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8); };
  auto u32 = [&](std::size_t at) { return static_cast<std::uint32_t>(u16(at) | u16(at + 2) << 16); };
  if (b.size() < 44 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVEfmt ", 8) != 0 ||
      std::memcmp(b.data() + 36, "data", 4) != 0 || u32(4) != b.size() - 8 || u32(40) != b.size() - 44)
    return w;
  w.format = u16(20);
  w.channels = u16(22);
  w.rate = u32(24);
  w.bits = u16(34);
  for (std::size_t i = 44; i + 1 < b.size(); i += 2) w.samples.push_back(static_cast<std::int16_t>(u16(i)));
  w.ok = true;
  return w;
}

TEST(Walk13Opl, RendersTheCaptureAsTheChipPlaysItDirectly) {
  TempDir dir;
  const auto writes = droTune();
  writeCapture(dir.file("in.dro"), writes, 600 * kMs);
  const auto r = testing_support::runProgram(oplTool(), {dir.file("in.dro"), dir.file("out.wav")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const Wav w = parseWav(testing_support::readBytes(dir.file("out.wav")));
  ASSERT_TRUE(w.ok);
  EXPECT_EQ(w.format, 1);
  EXPECT_EQ(w.channels, 1);
  EXPECT_EQ(w.bits, 16);
  EXPECT_EQ(w.rate, 49716u);
  const auto direct = renderDirect(writes, 600 * kMs);
  ASSERT_EQ(w.samples.size(), direct.size());
  EXPECT_EQ(w.samples, direct);
  int peak = 0;
  for (auto s : direct) peak = std::max(peak, std::abs(static_cast<int>(s)));
  EXPECT_GT(peak, 1000);   // it did sound
  // nothing else left in the folder
  int files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 2);
}

TEST(Walk13Opl, FailsWithOneLineLeavingNoOutput) {
  TempDir dir;
  dir.write("junk.dro", std::string("this is not a capture"));
  auto bytes = validFile(dir);
  bytes[20] = 2;
  dir.write("opl3.dro", bytes);
  ASSERT_EQ(::mkfifo(dir.file("fifo.dro").c_str(), 0600), 0);
  std::filesystem::create_directory(dir.file("folder.dro"));
  std::filesystem::create_symlink("ok.dro", dir.file("to-ok.dro"));
  // 4 GiB and a few bytes, sparse: taken for its full length, not a short file.
  dir.write("huge.dro", std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 26));
  std::filesystem::resize_file(dir.file("huge.dro"), (std::uint64_t{1} << 32) + 30);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string errorHas;
    std::string output;
  };
  // Bad input is 2, and nothing is made; an output that cannot be made is 1.
  const Case cases[] = {
      {{dir.file("junk.dro"), dir.file("a.wav")}, 2, "junk.dro: not a DRO or VGM file", "a.wav"},
      {{dir.file("opl3.dro"), dir.file("b.wav")}, 2, "not an OPL2 capture", "b.wav"},
      {{dir.file("missing.dro"), dir.file("c.wav")}, 2, "missing.dro: No such file", "c.wav"},
      {{dir.file("fifo.dro"), dir.file("e.wav")}, 2, "fifo.dro: is a FIFO, not a regular file", "e.wav"},
      {{dir.file("folder.dro"), dir.file("f.wav")}, 2, "folder.dro: Is a directory", "f.wav"},
      {{dir.file("huge.dro"), dir.file("h.wav")}, 2, "huge.dro: too long for a capture (4294967326 bytes", "h.wav"},
      {{dir.file("ok.dro"), dir.file("no/such/dir/d.wav")}, 2, "no/such/dir/d.wav: No such file", "no/such/dir/d.wav"},
      {{dir.file("ok.dro"), dir.file("fifo.dro")},
       2,
       "fifo.dro: a FIFO that no process reads (start its reader first)",
       ""},
      {{dir.file("ok.dro")}, 2, "usage: walk13-opl IN.dro|IN.vgm OUT.wav", ""},
      {{"--loud", dir.file("ok.dro"), dir.file("g.wav")}, 2, "unknown option --loud", "g.wav"},
      // An output that is the input, by its name, through a link, or as a link to it.
      {{dir.file("ok.dro"), dir.file("ok.dro")}, 2, "ok.dro: is the input file; give the WAV another name", ""},
      {{dir.file("ok.dro"), dir.file("folder.dro/../ok.dro")}, 2, "ok.dro: is the input file", ""},
      {{dir.file("to-ok.dro"), dir.file("ok.dro")}, 2, "ok.dro: is the input file", ""},
  };
  const std::string input = testing_support::readFile(dir.file("ok.dro"));
  for (const Case& c : cases) {
    const auto r = testing_support::runProgram(oplTool(), c.args);
    EXPECT_EQ(r.status, c.status) << c.errorHas;
    EXPECT_NE(r.err.find(c.errorHas), std::string::npos) << r.err;
    if (c.errorHas.find("usage") == std::string::npos && c.errorHas.find("option") == std::string::npos) {
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    if (!c.output.empty()) {
      EXPECT_FALSE(std::filesystem::exists(dir.file(c.output))) << c.output;
    }
  }
  int files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 7);   // the inputs only: no partial outputs
  EXPECT_EQ(testing_support::readFile(dir.file("ok.dro")), input);
}

// The WAV header goes out first with its final sizes, so a pipe, standard
// output, a link to an open pipe (as /dev/stdout is) or a FIFO gets the
// same bytes as a file; a file reached through a link is replaced at the
// link's target and the link stays. A full device fails with status 1.
TEST(Walk13Opl, WritesTheSameWavIntoPipesDevicesAndLinks) {
  TempDir dir;
  validFile(dir);
  const std::string in = dir.file("ok.dro");
  auto run = [&](std::vector<std::string> args) { return testing_support::runProgram(oplTool(), args); };
  ASSERT_EQ(run({in, dir.file("file.wav")}).status, 0);
  const std::string wav = testing_support::readFile(dir.file("file.wav"));
  ASSERT_TRUE(parseWav({wav.begin(), wav.end()}).ok);

  const auto toStdout = run({in, "-"});
  EXPECT_EQ(toStdout.status, 0) << toStdout.err;
  EXPECT_EQ(toStdout.out, wav);
  ASSERT_EQ(::symlink("/proc/self/fd/1", dir.file("stdout").c_str()), 0);
  const std::string pipe = "'" + oplTool() + "' '" + in + "' '" + dir.file("stdout") + "' | cat > '" +
                           dir.file("piped.wav") + "'; '" + oplTool() + "' '" + in + "' - | cat > '" +
                           dir.file("dash.wav") + "'";
  EXPECT_EQ(testing_support::runProgram("/bin/sh", {"-c", pipe}).status, 0);
  EXPECT_EQ(testing_support::readFile(dir.file("piped.wav")), wav);
  EXPECT_EQ(testing_support::readFile(dir.file("dash.wav")), wav);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("stdout")));

  // A FIFO is written once its reader is there (one without is refused).
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  int status = -1;
  const std::string fromFifo = testing_support::readFifoWhile(dir.file("fifo"), [&] {
    status = run({in, dir.file("fifo")}).status;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(fromFifo, wav);
  EXPECT_TRUE(std::filesystem::is_fifo(dir.file("fifo")));

  ASSERT_EQ(::symlink("file.wav", dir.file("link.wav").c_str()), 0);
  std::filesystem::remove(dir.file("file.wav"));
  EXPECT_EQ(run({in, dir.file("link.wav")}).status, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.wav")));
  EXPECT_EQ(testing_support::readFile(dir.file("file.wav")), wav);

  if (::geteuid() == 0) {
    ASSERT_EQ(::mknod(dir.file("full").c_str(), S_IFCHR | 0666, ::makedev(1, 7)), 0);
    const auto full = run({in, dir.file("full")});
    EXPECT_EQ(full.status, 2);
    EXPECT_EQ(full.err, "walk13-opl: " + dir.file("full") + ": No space left on device\n");
    EXPECT_TRUE(std::filesystem::is_character_file(dir.file("full")));
  }
}

TEST(Walk13Opl, HelpAndVersionGoToStandardOutput) {
  for (const char* option : {"--help", "--version"}) {
    const auto r = testing_support::runProgram(oplTool(), {option});
    EXPECT_EQ(r.status, 0) << option;
    EXPECT_EQ(r.err, "") << option;
    EXPECT_NE(r.out.find(option == std::string("--help") ? "usage: walk13-opl" : "walk13-opl "), std::string::npos);
  }
}

}   // namespace
