// The window host's parts that need no display: the picture's rectangle and
// its sharp enlargement, the settings file, and the table of the window's
// own keys.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "host/config_file.h"
#include "host/input/shortcuts.h"
#include "host/options.h"
#include "host/sharp_scaler.h"
#include "support/test_support.h"

using host::SharpScaler;

namespace {

// The rectangle is the largest 4:3 one that fits, centred, with fractions dropped: in 1000x700 the
// height decides, 700 * 4 / 3 gives 933, and (1000 - 933) / 2 leaves 33 on the left. An empty
// window must give an empty rectangle.
TEST(PictureRect, LargestCentredFourByThree) {
  struct Case {
    int outW, outH;
    host::PictureRect rect;
  } cases[] = {
      {960, 720, {0, 0, 960, 720}}, {1280, 1024, {0, 32, 1280, 960}}, {1920, 1080, {240, 0, 1440, 1080}},
      {320, 240, {0, 0, 320, 240}}, {1000, 700, {33, 0, 933, 700}},   {0, 0, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(host::pictureRect(c.outW, c.outH), c.rect) << c.outW << "x" << c.outH;
}

// Every output line is one source line or a mix of two neighbours; the
// lines go in order, at most one mixed line lies between two source lines,
// every source line shows unmixed from twice its size on, and a whole
// multiple mixes nothing.
TEST(SharpScaler, AtMostOneMixedLineBetweenSourceLinesAndNoneAtWholeMultiples) {
  // These are the two source sizes of a 320x200 page. 37 shares no factor with either, so after
  // the first step, 1:1, the ratios tried are fractional.
  for (const int source : {200, 320})
    for (int output = source; output <= source * 9; output += 37) {
      SCOPED_TRACE(std::to_string(source) + " -> " + std::to_string(output));
      const auto taps = SharpScaler::taps(source, output);
      ASSERT_EQ(taps.size(), static_cast<std::size_t>(output));
      std::set<int> shown, mixed;
      int last = -1;
      for (const auto& t : taps) {
        // The source line may repeat but never step back, or the picture would fold over itself.
        ASSERT_GE(t.a, last);
        if (t.weight == 0) {
          shown.insert(t.a);
        } else {
          // b matters only for a mixed line. The weight counts in 256ths, and the set refuses a
          // second mixed line that starts from the same source line.
          ASSERT_EQ(t.b, t.a + 1);
          ASSERT_LT(t.weight, 256);
          ASSERT_TRUE(mixed.insert(t.a).second) << "two mixed lines between " << t.a << " and " << t.b;
        }
        last = t.a;
      }
      // The enlargement has to reach the last source line, not stop short of the picture's edge.
      EXPECT_EQ(last, source - 1);
      // A set counts a repeated line once, so its size is the number of source lines seen unmixed.
      // Below twice the size some may appear only in mixtures.
      if (output >= 2 * source) {
        EXPECT_EQ(shown.size(), static_cast<std::size_t>(source));
      }
      if (output % source == 0) {
        EXPECT_TRUE(mixed.empty());
      }
    }
}

TEST(SharpScaler, WholeMultipleRepeatsPixelsAndAMixedRowLiesBetweenItsNeighbours) {
  std::vector<std::uint32_t> page(320 * 200);
  // The unsigned product wraps and scatters the values, so neighbouring pixels differ and a wrong
  // row or column shows up. The top byte stays 0xFF.
  for (int i = 0; i < 320 * 200; ++i) page[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 2654435761u >> 8);
  // 3 x across, 720 / 200 = 3.6 down.
  SharpScaler scaler;
  scaler.resize(960, 720);
  std::vector<std::uint32_t> out(960 * 720 + 5);
  scaler.scale(page.data(), out.data() + 5, 960);   // rows may start anywhere in the window's pixels
  const auto rows = SharpScaler::taps(200, 720);
  for (int y = 0; y < 720; ++y)
    for (int x = 0; x < 960; ++x) {
      const std::uint32_t got = out[5 + y * 960 + x];
      // Across, each source pixel fills three output pixels, so x / 3 finds it: 3, 4 and 5 all
      // come from column 1. Down, the taps name the rows.
      const std::uint32_t a = page[rows[y].a * 320 + x / 3], b = page[rows[y].b * 320 + x / 3];
      if (rows[y].weight == 0) {
        ASSERT_EQ(got, a) << x << "," << y;
      } else {
        // Each colour byte is checked by itself. A mixture may fall one below the darker neighbour
        // through rounding, but may not exceed the brighter one.
        for (int shift : {0, 8, 16}) {
          const int ga = (a >> shift) & 255, gb = (b >> shift) & 255, g = (got >> shift) & 255;
          ASSERT_GE(g, std::min(ga, gb) - 1);
          ASSERT_LE(g, std::max(ga, gb));
        }
      }
    }
}

// Every loop the processor has makes the portable loop's picture, pixel for
// pixel, at every picture width from the page's own to three times it, then
// every seventh to over five times it
// (with its 4:3 height, and some other heights), into rows that start
// anywhere and lie further apart than the picture is wide; nothing outside
// the picture is written. The page's pixels are random, alpha included.
TEST(SharpScaler, EveryLoopMakesThePortablePictureAtEverySize) {
  std::vector<std::uint32_t> page(320 * 200);
  std::uint32_t seed = 12345;
  for (std::uint32_t& p : page) p = seed = seed * 1664525u + 1013904223u;
  std::vector<std::pair<int, int>> sizes;
  for (int w = 320; w <= 1700; w += w < 1000 ? 1 : 7) sizes.push_back({w, w * 3 / 4});
  for (int w : {1920, 2560, 3840}) sizes.push_back({w, w * 3 / 4});
  for (int h = 200; h <= 1200; h += 7) sizes.push_back({400 + h % 300, h});
  constexpr std::uint32_t kGuard = 0x5A5A5A5Au;
  int compared = 0;
  // The portable picture of each size is made once and set against every
  // loop the processor has.
  SharpScaler portable;
  portable.setKernel(SharpScaler::Kernel::Portable);
  std::vector<SharpScaler> loops;
  for (SharpScaler::Kernel k : {SharpScaler::Kernel::Sse2, SharpScaler::Kernel::Avx2}) {
    if (!SharpScaler::kernelAvailable(k)) continue;
    loops.emplace_back().setKernel(k);
    ASSERT_EQ(loops.back().kernel(), k);
  }
  std::vector<std::uint32_t> a, b;
  for (const auto& [w, h] : sizes) {
    const int pitch = w + 3;
    const std::size_t at = 1;
    a.assign(static_cast<std::size_t>(pitch) * h + 2, kGuard);
    portable.resize(w, h);
    portable.scale(page.data(), a.data() + at, pitch);
    ASSERT_EQ(a[0], kGuard);
    for (int y = 0; y < h; ++y)
      for (int x = w; x < pitch; ++x)
        ASSERT_EQ(a[at + static_cast<std::size_t>(y) * pitch + x], kGuard) << w << "x" << h;
    for (SharpScaler& vector : loops) {
      b.assign(a.size(), kGuard);
      vector.resize(w, h);
      vector.scale(page.data(), b.data() + at, pitch);
      if (a != b) {
        std::size_t i = 0;
        while (a[i] == b[i]) ++i;
        FAIL() << "loop " << static_cast<int>(vector.kernel()) << " at " << w << "x" << h << ": pixel "
               << (i - at) % pitch << "," << (i - at) / pitch << " is " << std::hex << b[i] << ", not " << a[i];
      }
      ++compared;
    }
  }
  // x86 processors all have SSE2.
#if defined(__x86_64__)
  EXPECT_GT(compared, 0);
#endif
}

// Sets a variable for the length of a scope, or unsets it for a null value, and puts the former
// state back on leaving. The name is kept as a pointer, so it must outlive the object.
struct EnvVar {
  EnvVar(const char* name, const char* value) : name_(name) {
    // The old text is copied because setenv may invalidate what getenv returned. had_ tells a
    // variable that was empty from one that was not set.
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    if (value != nullptr) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~EnvVar() {
    if (had_) ::setenv(name_, old_.c_str(), 1);
    else ::unsetenv(name_);
  }
  const char* name_;
  std::string old_;
  bool had_ = false;
};

TEST(SettingsFile, PathFollowsXdgConfigHomeElseHome) {
  struct Case {
    const char* xdg;
    const char* home;
    std::string path;
  } cases[] = {
      {"/tmp/x", "/home/u", "/tmp/x/walk13/walk13.conf"},
      {nullptr, "/home/u", "/home/u/.config/walk13/walk13.conf"},
      {"relative/dir", "/home/u", "/home/u/.config/walk13/walk13.conf"},   // a relative one is ignored
      {nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    // Both variables are set afresh for each case and restored at the end of the pass, so no case
    // sees the one before.
    EnvVar xdg("XDG_CONFIG_HOME", c.xdg), home("HOME", c.home);
    EXPECT_EQ(host::configPath(), c.path);
  }
}

TEST(SettingsFile, WrittenFileReadsBackAndAUserEditIsTaken) {
  testing_support::TempDir dir;
  host::WindowConfig c;
  c.scale = 4;
  c.width = 1000;
  c.height = 700;
  c.x = -20;
  c.y = 30;
  c.fullscreen = true;
  c.speed = 35.5;
  c.sound = false;
  c.volume = 40;
  c.music = "mpu";
  c.soundFont = "/usr/share/sounds/sf2/my font.sf2";
  ASSERT_EQ(c.keys.parse("walk_forward = W, Keypad8\nfire = Space"), "");
  const std::string path = dir.file("sub/walk13.conf");
  ASSERT_EQ(host::writeConfig(path, c), "");
  host::WindowConfig back;
  ASSERT_EQ(host::readConfig(path, back), "");
  EXPECT_EQ(back, c);
  // Comments, blanks, spacing, and max for the speed, as a user writes them.
  ASSERT_EQ(host::parseConfig("f", "# mine\n\n  scale=2\nspeed = max ; as fast as it goes\nsound = no\n", back), "");
  EXPECT_EQ(back.scale, 2);
  EXPECT_EQ(back.speed, 0);
  EXPECT_FALSE(back.sound);
  EXPECT_FALSE(back.width.has_value());
  // Keys of one's own come in a [keys] section after the rest.
  ASSERT_EQ(host::parseConfig("f", "scale = 2\n[keys]\nhelp = H   # mine\nfire=space\n", back), "");
  EXPECT_EQ(back.scale, 2);
  EXPECT_EQ(back.keys.format(), "fire = Space\nhelp = H\n");
  // No file: the defaults, silently.
  EXPECT_EQ(host::readConfig(dir.file("none.conf"), back), "");
  EXPECT_EQ(back, host::WindowConfig{});
}

// Settings as a user writes them: comments after a value with '#' or ';',
// lines of any length, blanks anywhere around the parts.
TEST(SettingsFile, ValuesAreReadAsWritten) {
  struct Case {
    std::string text;
    std::function<bool(const host::WindowConfig&)> holds;
  } cases[] = {
      {"scale = 3   # N times 320 x 240\n", [](const auto& c) { return c.scale == 3; }},
      {"speed = max ; as fast as it goes\n", [](const auto& c) { return c.speed == 0; }},
      {"sound = off\t# start muted\n", [](const auto& c) { return !c.sound; }},
      {"speed = 0.01\n", [](const auto& c) { return c.speed == 0.01; }},
      {"speed = 100000\n", [](const auto& c) { return c.speed == 100000; }},
      {"x = -65536\ny = 65536\n", [](const auto& c) { return c.x == -65536 && c.y == 65536; }},
      // A long comment is one line: nothing in its tail is a setting.
      {"# " + std::string(197, 'a') + "volume = 7\n", [](const auto& c) { return c.volume == 100; }},
      {"; " + std::string(100000 - 3, 'b') + "\n", [](const auto& c) { return c == host::WindowConfig{}; }},
      {"\xEF\xBB\xBFscale = 5\r\nvolume = 50\r\n", [](const auto& c) { return c.scale == 5 && c.volume == 50; }},
      {"volume = 20\nvolume = 30", [](const auto& c) { return c.volume == 30; }},   // the last one counts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    host::WindowConfig got;
    EXPECT_EQ(host::parseConfig("f", c.text, got), "");
    EXPECT_TRUE(c.holds(got));
  }
  // The README's own example of the file.
  const std::string readme = testing_support::readFile(testing_support::sourcePath("README.md"));
  const std::size_t start = readme.find("\n    scale = 3");
  ASSERT_NE(start, std::string::npos);
  std::string example;
  for (std::size_t at = start + 1; readme.compare(at, 4, "    ") == 0;) {
    const std::size_t end = readme.find('\n', at);
    example += readme.substr(at + 4, end - at - 4) + "\n";
    at = end + 1;
  }
  host::WindowConfig fromReadme;
  EXPECT_EQ(host::parseConfig("README", example, fromReadme), "") << example;
  EXPECT_EQ(fromReadme.scale, 3);
  EXPECT_EQ(fromReadme.volume, 100);
}

// The file is saved the careful way: through a link, which stays a link,
// and a failure names the user's file and the system's reason.
TEST(SettingsFile, SavedThroughALinkAndAFailureSaysWhy) {
  testing_support::TempDir dir;
  host::WindowConfig c;
  c.volume = 60;
  std::filesystem::create_directories(dir.path() / "real");
  std::filesystem::create_symlink("real/mine.conf", dir.path() / "walk13.conf");
  ASSERT_EQ(host::writeConfig(dir.file("walk13.conf"), c), "");
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "walk13.conf"));
  host::WindowConfig back;
  ASSERT_EQ(host::readConfig(dir.file("real/mine.conf"), back), "");
  EXPECT_EQ(back.volume, 60);
  // Nothing is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() / "real"), {}), 1);

  dir.write("file", "");
  const std::string error = host::writeConfig(dir.file("file/walk13.conf"), c);
  EXPECT_EQ(error, dir.file("file/walk13.conf") + ": Not a directory");
}

TEST(SettingsFile, ADamagedFileGivesTheDefaultsAndOneLineSayingWhere) {
  testing_support::TempDir dir;
  struct Case {
    std::string text;
    std::string says;
  } cases[] = {
      {"scale = 3\nvolume = loud\n", "line 2: 'loud' is not a value for volume"},
      {"scale = 0\n", "line 1: '0' is not a value for scale"},
      {"scale = 99999999999999999999\n", "line 1:"},
      {"width = 1e9\n", "line 1:"},
      {"speed = -4\n", "line 1: '-4' is not a value for speed"},
      {"music = opl3\n", "line 1: 'opl3' is not a value for music"},
      {"colour = blue\n", "line 1: unknown setting 'colour'"},
      {"[window]\nscale = 2\n", "line 1: unknown section [window]"},
      // Line numbers are the file's own, however long a line.
      {"# " + std::string(300, 'a') + "\nscale = 0\n", "line 2: '0' is not a value for scale"},
      {std::string(5000, ' ') + "\n\nvolume = 101\n", "line 3: '101' is not a value for volume"},
      {"x = 1#2\n", "line 1: '1#2' is not a value for x"},   // a comment starts after a blank
      // Speeds the command line refuses are refused here too.
      {"speed = 0.001\n", "line 1: '0.001' is not a value for speed"},
      {"speed = 1e-9\n", "line 1: '1e-9' is not a value for speed"},
      {"speed = 1e-10\n", "line 1: '1e-10' is not a value for speed"},
      {"speed = 100001\n", "line 1: '100001' is not a value for speed"},
      {"speed = nan\n", "line 1: 'nan' is not a value for speed"},
      {"speed = inf\n", "line 1: 'inf' is not a value for speed"},
      {"[keys]\njump = W\n", "line 2: 'jump' is not a command"},
      {"[keys]\nfire = Wubble\n", "line 2: 'Wubble' is not a key"},
      {"scale 3\n", "line 1: not a 'key = value' line"},
      {std::string("scale = 3\0\x01\x02", 13), "not a text file"},
      {std::string(70000, '#'), "too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 30));
    dir.write("walk13.conf", c.text);
    host::WindowConfig got;
    got.scale = 7;
    const std::string warning = host::readConfig(dir.file("walk13.conf"), got);
    EXPECT_NE(warning.find(c.says), std::string::npos) << warning;
    EXPECT_EQ(warning.find('\n'), std::string::npos);
    EXPECT_EQ(got, host::WindowConfig{});
  }
  // A folder where the file should be is no settings file either.
  std::filesystem::create_directories(dir.path() / "folder.conf");
  host::WindowConfig got;
  EXPECT_NE(host::readConfig(dir.file("folder.conf"), got), "");
}

TEST(WindowKeys, NoShortcutIsAKeyOfTheProgramAndHelpListsThemAll) {
  std::set<std::pair<unsigned, int>> seen;
  for (const auto& s : host::kShortcuts) {
    EXPECT_TRUE(seen.insert({s.mods, s.usbKey}).second) << s.keys << " twice";
    // Only Pause goes without Ctrl or Alt: the program reads no Pause key.
    if (s.mods == host::kModNone) {
      EXPECT_EQ(s.usbKey, host::usb::kPause) << s.keys;
    }
    // The address is compared, so the loop must take the entries by reference. A second entry with
    // the same keys would also fail here, since the search could return only one of them.
    EXPECT_EQ(host::findShortcut(s.mods, s.usbKey), &s);
  }
  // Return must find nothing either alone or with Ctrl and Alt together.
  EXPECT_EQ(host::findShortcut(host::kModNone, host::usb::kReturn), nullptr);
  EXPECT_EQ(host::findShortcut(host::kModCtrl | host::kModAlt, host::usb::kReturn), nullptr);
  const std::string help = host::usageText();
  for (const auto& s : host::kShortcuts) EXPECT_NE(help.find(s.keys), std::string::npos) << s.keys;
  EXPECT_NE(help.find("walk13.conf"), std::string::npos);
  EXPECT_NE(help.find("--no-config"), std::string::npos);
}

}   // namespace
