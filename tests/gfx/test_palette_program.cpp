// The palette in the whole program: "d.pal" is loaded into the DAC once the
// graphics mode is set, and a missing file leaves the colours of mode 13h.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "formats/png_io.h"
#include "platform/vga.h"
#include "support/test_support.h"

namespace {

using testing_support::loadCapture;
using testing_support::runLauncher;
using testing_support::TempDir;

std::vector<host::LoadedPng> runAndCapture(const TempDir& data, const TempDir& captures) {
  const auto result = runLauncher({"--headless", "--data", data.path().string(), "--frames", "3", "--capture-at", "1,3",
                                   "--capture-dir", captures.path().string()});
  EXPECT_EQ(result.status, 0) << result.err;
  return {loadCapture(captures.file("frame-000001.png")), loadCapture(captures.file("frame-000003.png"))};
}

TEST(PaletteInTheProgram, AllRedPaletteFileGivesPureRedFrames) {
  TempDir data, captures;
  std::vector<std::uint8_t> red(768);
  for (std::size_t i = 0; i < red.size(); i += 3) red[i] = 63;
  data.write("d.pal", red);
  for (const auto& png : runAndCapture(data, captures)) {
    ASSERT_TRUE(png.indexed);
    ASSERT_EQ(png.indices.size(), 320u * 200u);
    // Whatever the frame holds, every index it uses shows pure red.
    for (std::uint8_t index : png.indices) {
      ASSERT_LT(index, png.palette.size());
      ASSERT_EQ(png.palette[index], (std::array<std::uint8_t, 3>{255, 0, 0})) << "index " << int(index);
    }
  }
}

TEST(PaletteInTheProgram, WithoutAReadableFileTheDefaultPaletteStays) {
  const auto& defaults = pc::Vga::defaultPalette();
  for (const bool shortFile : {false, true}) {
    SCOPED_TRACE(shortFile ? "a 767-byte d.pal" : "no d.pal");
    TempDir data, captures;
    if (shortFile) data.write("d.pal", std::vector<std::uint8_t>(767, 63));
    for (const auto& png : runAndCapture(data, captures)) {
      ASSERT_TRUE(png.indexed);
      ASSERT_GE(png.palette.size(), 16u);
      for (std::size_t n = 0; n < png.palette.size(); ++n)
        for (int c = 0; c < 3; ++c) ASSERT_EQ(png.palette[n][c], host::dacTo8(defaults[3 * n + c])) << "entry " << n;
    }
  }
}

}   // namespace
