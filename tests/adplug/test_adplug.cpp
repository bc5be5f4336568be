// AdPlug, an outside reader, with the program's own VGM captures: it loads
// them as VGM 1.51 of one OPL2 with the GD3 tag's title and game, and plays
// them for as long as they last.
//
// AdPlug's VGM player passes over every wait shorter than 40 samples (0.9
// ms; it plays those register writes at once), so with register writes
// closer together than that it plays a capture that much shorter. The
// length it plays is checked against the capture's length less those waits;
// a capture without them (a run with no card) must play its full length.
#include <adplug/adplug.h>
#include <adplug/silentopl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// The capture's length and the waits shorter than 40 samples, in samples.
struct Waits {
  std::uint64_t total = 0, short_ = 0;
};
Waits waitsOf(const std::vector<std::uint8_t>& b) {
  Waits w;
  std::size_t p = 0x34 + u32(b, 0x34);
  const std::size_t end = 0x14 + u32(b, 0x14);
  while (p < end && b[p] != 0x66) {
    std::uint64_t n = 0;
    if (b[p] == 0x5A) p += 3;
    else if (b[p] == 0x61) n = b[p + 1] | b[p + 2] << 8, p += 3;
    else if (b[p] == 0x62) n = 735, ++p;
    else if (b[p] == 0x63) n = 882, ++p;
    else if ((b[p] & 0xF0) == 0x70) n = (b[p] & 15u) + 1, ++p;
    else ADD_FAILURE() << "command " << int{b[p]} << " at " << p;
    w.total += n;
    if (n < 40) w.short_ += n;
  }
  return w;
}

TEST(AdPlugReadsTheProgramsVgm, AsOneOpl2WithItsTagAndItsLength) {
  testing_support::TempDir out;
  struct Case {
    std::vector<std::string> args;
    bool everyWaitLong;
  };
  const Case cases[] = {
      {{"--frames", "700"}, false},
      {{"--frames", "700", "--no-fm"}, true},
  };
  for (const Case& c : cases) {
    const std::string vgm = out.file("run.vgm");
    std::vector<std::string> args = {"--headless", "--data", testing_support::binaryPath("data"), "--vgm", vgm};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = testing_support::runLauncher(args);
    ASSERT_EQ(r.status, 0) << r.err;

    CSilentopl opl;
    const std::unique_ptr<CPlayer> player(CAdPlug::factory(vgm, &opl));
    ASSERT_NE(player, nullptr) << "AdPlug does not load " << vgm;
    EXPECT_EQ(player->gettype(), "Video Game Music 1.51 (OPL2)");
    EXPECT_EQ(player->gettitle(), "d.mid");
    EXPECT_NE(player->getdesc().find("walk13"), std::string::npos) << player->getdesc();

    const auto bytes = testing_support::readBytes(vgm);
    const Waits w = waitsOf(bytes);
    EXPECT_EQ(w.total, u32(bytes, 0x18));
    if (c.everyWaitLong) {
      EXPECT_EQ(w.short_, 0u);
    } else {
      EXPECT_GT(w.short_, 0u);
    }
    const double expectMs = static_cast<double>(w.total - w.short_) * 1000.0 / 44100.0;
    EXPECT_NEAR(static_cast<double>(player->songlength()), expectMs, 1.0) << c.args.back();
  }
}

}   // namespace
