// The desktop icon: walk13-data icons writes the icon-theme layout, every
// size a nearest-neighbour enlargement of the 32-pixel picture, the same
// bytes on every run, as the build installs it.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "formats/png_io.h"
#include "support/test_support.h"

namespace {

using testing_support::TempDir;

std::string iconPath(const std::filesystem::path& root, int size) {
  const std::string side = std::to_string(size);
  return (root / "hicolor" / (side + "x" + side) / "apps" / "walk13.png").string();
}

TEST(DesktopIcon, EverySizeIsThe32PixelPictureEnlargedPixelForPixel) {
  TempDir out;
  const auto run =
      testing_support::runProgram(testing_support::binaryPath("walk13-data"),
                                  {"icons", "--assets", testing_support::sourcePath("assets"), out.path().string()});
  ASSERT_EQ(run.status, 0) << run.err;
  host::LoadedPng base;
  ASSERT_EQ(host::readPng(iconPath(out.path(), 32), base), "");
  ASSERT_TRUE(base.indexed);
  ASSERT_EQ(base.width, 32);
  ASSERT_EQ(base.height, 32);
  // The girl stands in front of the panorama: more than a handful of colours.
  std::set<std::uint8_t> colours(base.indices.begin(), base.indices.end());
  EXPECT_GT(colours.size(), 8u);
  for (int size : {48, 64, 128, 192, 512}) {
    SCOPED_TRACE(size);
    host::LoadedPng icon;
    ASSERT_EQ(host::readPng(iconPath(out.path(), size), icon), "");
    ASSERT_EQ(icon.width, size);
    ASSERT_EQ(icon.height, size);
    EXPECT_EQ(icon.palette, base.palette);
    int wrong = 0;
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x)
        wrong += icon.indices[y * size + x] != base.indices[(y * 32 / size) * 32 + x * 32 / size];
    EXPECT_EQ(wrong, 0);
  }
  // The build drew the same icons for installing.
  const std::string built = testing_support::binaryPath("icons");
  if (std::filesystem::exists(built)) {
    for (int size : {32, 48, 64, 128, 192, 512})
      EXPECT_EQ(testing_support::readBytes(iconPath(out.path(), size)),
                testing_support::readBytes(iconPath(built, size)));
  }
}

}   // namespace
