// The background panorama "back2.spr", made by a small procedure whose
// parameters are in assets/panorama/panorama.txt.
//
// The picture is 320 pixels wide, the width of the screen (it is drawn at
// x = 0 whatever the view direction), and 203 rows tall: 320 x 203 pixels
// and the two step tables, 320 + 203 bytes, are the most that fit one block
// of 65,535 bytes. It is drawn with its top 60 rows above the screen when
// the pitch is 0, so its row 160 lies on screen row 100, the terrain's
// horizon. Above that row is sky, below it the far country.
//
// The procedure, in drawing order:
// 1. Sky: every row takes a position along the sky's colour path, given by
//    "sky ROW:POSITION ..." and mixed linearly between, dithered with a
//    4 x 4 ordered dither so the steps between entries do not band.
// 2. Clouds: "cloud X Y WIDTH HEIGHT PUFFS OPACITY SEED" heaps PUFFS soft
//    round puffs along WIDTH pixels either side of X, up to HEIGHT rows
//    above the flat bottom at row Y, larger and higher in the middle. Where
//    a cloud is dense the sky moves towards the last colours of its path
//    (the whites), by OPACITY per cent at the most, a little less in the
//    shade of the bottom rows.
// 3. Ridges, far to near: "ridge ROW AMPLITUDE SPAN OCTAVES SHARP LIGHT
//    SEED : COLOURS" draws a range whose crest wanders about ROW by up to
//    AMPLITUDE rows (value noise: hills SPAN pixels wide and OCTAVES finer
//    layers of half the size and height each; SHARP 1 folds the largest
//    into peaks), filled from the crest down to the horizon with the
//    colours from the first (at the crest) to the last (at its foot, where
//    the mist lies). The light comes from the left: slopes that face it are
//    lighter by LIGHT sixteenths of an entry per row they climb in four
//    pixels, slopes that turn away darker.
// 4. Far country, below the horizon: each row takes a position along the
//    land's colour path, "land COLOURS" from near to far and
//    "landstop ROW:POSITION ...". Each pixel is a point on the ground as
//    the start camera (35 units high, projection distance 50) sees it;
//    "fields SIZE CONTRAST NEAR SEED" lays a patchwork of fields SIZE units
//    square over the ground beyond NEAR units, each field a little darker
//    or lighter (up to CONTRAST entries), fading in between NEAR and 2 NEAR
//    so that the plain ground of the terrain runs on into it, and fading
//    out again in the last six rows before the horizon.
//
// Positions are in sixteenths of an entry; all the arithmetic is integer.
#include <algorithm>

#include "data_tool.h"

namespace walk13data {

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 203;
constexpr int kHorizon = 160;     // first row of the far country
constexpr int kEyeHeight = 35;    // the start camera's height
constexpr int kProjection = 50;   // the start projection distance

// A piecewise-linear map from rows to positions (sixteenths of an entry).
struct Stops {
  std::vector<std::pair<int, int>> points;   // (row, position x 16)
  int at(int row) const {
    if (row <= points.front().first) return points.front().second;
    if (row >= points.back().first) return points.back().second;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
      const auto [r0, p0] = points[i];
      const auto [r1, p1] = points[i + 1];
      if (row >= r0 && row <= r1) return p0 + (p1 - p0) * (row - r0) / (r1 - r0);
    }
    return points.back().second;
  }
};

struct Cloud {
  int x, y, width, height, puffs, opacity, seed;
};

struct Ridge {
  int row, amplitude, span, octaves, sharp, light, seed;
  std::vector<int> colours;
};

struct Fields {
  int size = 0, contrast = 0, nearDistance = 0, seed = 0;
};

struct Parameters {
  std::vector<int> skyColours;
  Stops sky;
  std::vector<Cloud> clouds;
  std::vector<Ridge> ridges;
  std::vector<int> landColours;
  Stops land;
  Fields fields;
};

// "A" or "A-B" (a run of entries) appended to the list.
void appendColours(const SourceText& source, const SourceLine& line, const std::string& word, std::vector<int>& out) {
  SourceLine part = line;
  const std::size_t dash = word.find('-');
  if (dash == std::string::npos) {
    part.words = {word};
    out.push_back(intWord(source, part, 0, 0, 255));
    return;
  }
  part.words = {word.substr(0, dash), word.substr(dash + 1)};
  const int a = intWord(source, part, 0, 0, 255);
  const int b = intWord(source, part, 1, 0, 255);
  if (a <= b)
    for (int n = a; n <= b; ++n) out.push_back(n);
  else
    for (int n = a; n >= b; --n) out.push_back(n);
}

Stops readStops(const SourceText& source, const SourceLine& line, int firstRow, int lastRow, std::size_t colours) {
  Stops stops;
  if (colours == 0) source.fail(line, "give the colours before their stops");
  for (std::size_t i = 1; i < line.words.size(); ++i) {
    const std::string& word = line.words[i];
    const std::size_t colon = word.find(':');
    if (colon == std::string::npos) source.fail(line, "a stop is ROW:POSITION, not \"" + word + "\"");
    SourceLine part = line;
    part.words = {word.substr(0, colon), word.substr(colon + 1)};
    const int row = intWord(source, part, 0, firstRow, lastRow);
    const int position = intWord(source, part, 1, 0, static_cast<int>(colours) - 1);
    if (!stops.points.empty() && row <= stops.points.back().first) source.fail(line, "the rows must rise");
    stops.points.emplace_back(row, position * 16);
  }
  if (stops.points.empty()) source.fail(line, "at least one stop is needed");
  return stops;
}

Parameters readParameters(const SourceText& source) {
  Parameters p;
  for (const SourceLine& line : source.lines) {
    if (line.words.empty()) continue;
    const std::string& keyword = line.words[0];
    const auto number = [&](std::size_t i, int low, int high) { return intWord(source, line, i, low, high); };
    if (keyword == "skycolours") {
      for (std::size_t i = 1; i < line.words.size(); ++i) appendColours(source, line, line.words[i], p.skyColours);
    } else if (keyword == "sky") {
      p.sky = readStops(source, line, 0, kHorizon - 1, p.skyColours.size());
    } else if (keyword == "cloud") {
      if (line.words.size() != 8) source.fail(line, "cloud takes X Y WIDTH HEIGHT PUFFS OPACITY SEED");
      p.clouds.push_back({number(1, 0, kWidth - 1), number(2, 0, kHorizon - 1), number(3, 1, 400), number(4, 1, 100),
                          number(5, 1, 200), number(6, 0, 100), number(7, 0, 1000000)});
    } else if (keyword == "ridge") {
      if (line.words.size() < 10 || line.words[8] != ":")
        source.fail(line, "ridge takes ROW AMPLITUDE SPAN OCTAVES SHARP LIGHT SEED : COLOURS");
      Ridge r{number(1, 0, kHorizon - 1),
              number(2, 0, kHorizon),
              number(3, 2, 1024),
              number(4, 1, 8),
              number(5, 0, 1),
              number(6, 0, 64),
              number(7, 0, 1000000),
              {}};
      for (std::size_t i = 9; i < line.words.size(); ++i) appendColours(source, line, line.words[i], r.colours);
      p.ridges.push_back(std::move(r));
    } else if (keyword == "land") {
      for (std::size_t i = 1; i < line.words.size(); ++i) appendColours(source, line, line.words[i], p.landColours);
    } else if (keyword == "landstop") {
      p.land = readStops(source, line, kHorizon, kHeight - 1, p.landColours.size());
    } else if (keyword == "fields") {
      if (line.words.size() != 5) source.fail(line, "fields takes SIZE CONTRAST NEAR SEED");
      p.fields = {number(1, 1, 10000), number(2, 0, 16), number(3, 1, 10000), number(4, 0, 1000000)};
    } else {
      source.fail(line, "unknown keyword \"" + keyword + "\"");
    }
  }
  if (p.skyColours.empty() || p.sky.points.empty()) source.fail("the sky needs \"skycolours\" and \"sky\" lines");
  if (p.landColours.empty() || p.land.points.empty()) source.fail("the land needs \"land\" and \"landstop\" lines");
  return p;
}

// The entry at a position along a colour path, dithered at (x, y).
std::uint8_t pathColour(const std::vector<int>& path, int position16, int x, int y) {
  const int last = static_cast<int>(path.size()) - 1;
  int n = (std::max(position16, 0) + bayer4(x, y)) >> 4;
  n = std::min(n, last);
  return static_cast<std::uint8_t>(path[static_cast<std::size_t>(n)]);
}

// 1-D value noise: random heights every `span` pixels, eased between with
// the smoothstep curve; the result is -1024..1024 times the amplitude share
// of each octave.
std::vector<int> ridgeProfile(const Ridge& ridge) {
  std::vector<int> height(kWidth, 0);
  int span = ridge.span;
  int weight = 1024;
  int total = 0;
  Random random(static_cast<std::uint32_t>(ridge.seed));
  for (int octave = 0; octave < ridge.octaves && span >= 2; ++octave) {
    const int points = kWidth / span + 2;
    std::vector<int> lattice(static_cast<std::size_t>(points));
    for (int& v : lattice) v = random.below(2049) - 1024;
    // Sharp ranges fold the largest hills into peaks: 1 - 2|n|.
    if (ridge.sharp != 0 && octave == 0)
      for (int& v : lattice) v = 1024 - 2 * std::abs(v);
    for (int x = 0; x < kWidth; ++x) {
      const int i = x / span;
      const int t = (x % span) * 1024 / span;               // 0..1023
      const int s = t * t / 1024 * (3072 - 2 * t) / 1024;   // smoothstep, 0..1023
      const int a = lattice[static_cast<std::size_t>(i)];
      const int b = lattice[static_cast<std::size_t>(i + 1)];
      height[static_cast<std::size_t>(x)] += (a + (b - a) * s / 1024) * weight / 1024;
    }
    total += weight;
    span /= 2;
    weight /= 2;
  }
  for (int& h : height) h = h * 1024 / std::max(total, 1);
  return height;
}

// A hash of a field's coordinates: the same field always gets the same shade.
int fieldShade(int fx, int fz, int seed, int contrast) {
  std::uint32_t h = static_cast<std::uint32_t>(fx) * 73856093u ^ static_cast<std::uint32_t>(fz) * 19349663u ^
                    static_cast<std::uint32_t>(seed) * 83492791u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return static_cast<int>(h % static_cast<std::uint32_t>(2 * contrast + 1)) - contrast;
}

// Division rounding toward minus infinity, for field indices either side
// of the line of sight.
int floorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}   // namespace

Image makePanorama(const SourceText& source) {
  const Parameters p = readParameters(source);
  Image image = Image::blank(kWidth, kHeight);

  // 1-2. Sky and clouds. A cloud is a density (0..1024) per pixel, the
  // brightest of its puffs there; the pixel moves from the sky's position
  // towards the end of the path (the whites) by the density, a little less
  // towards the cloud's flat bottom, which is in its own shade.
  const int whitest = (static_cast<int>(p.skyColours.size()) - 1) * 16;
  std::vector<int> position(static_cast<std::size_t>(kWidth * kHorizon));
  for (int y = 0; y < kHorizon; ++y)
    for (int x = 0; x < kWidth; ++x) position[static_cast<std::size_t>(y * kWidth + x)] = p.sky.at(y);
  for (const Cloud& cloud : p.clouds) {
    Random random(static_cast<std::uint32_t>(cloud.seed));
    std::vector<int> density(static_cast<std::size_t>(kWidth * kHorizon), 0);
    for (int n = 0; n < cloud.puffs; ++n) {
      // A puff somewhere along the cloud, larger and higher near its middle.
      const int px = cloud.x + random.below(2 * cloud.width + 1) - cloud.width;
      const int off = std::abs(px - cloud.x) * 1024 / std::max(cloud.width, 1);   // 0..1024
      const int size = std::max(2, cloud.height * (1024 - off * 3 / 4) / 1024);
      const int radius = size / 2 + random.below(size / 2 + 1) + 1;
      const int py = cloud.y - random.below(std::max(size / 2, 1)) - radius / 3;
      for (int y = std::max(0, py - radius); y <= std::min(cloud.y, py + radius); ++y)
        for (int x = std::max(0, px - radius * 3 / 2); x <= std::min(kWidth - 1, px + radius * 3 / 2); ++x) {
          const int ex = (x - px) * 1024 * 2 / (radius * 3);   // half as wide again as tall
          const int ey = (y - py) * 1024 / radius;
          const int r2 = (ex * ex + ey * ey) / 1024;   // 0..1024 inside the puff
          if (r2 >= 1024) continue;
          int& d = density[static_cast<std::size_t>(y * kWidth + x)];
          d = std::max(d, std::min(1024, (1024 - r2) * 2));
        }
    }
    for (int y = 0; y <= cloud.y && y < kHorizon; ++y) {
      const int shadow = std::max(0, 4 - (cloud.y - y)) * 16;   // the last rows above the bottom
      for (int x = 0; x < kWidth; ++x) {
        const int d = density[static_cast<std::size_t>(y * kWidth + x)];
        if (d == 0) continue;
        int& pos = position[static_cast<std::size_t>(y * kWidth + x)];
        const int target = std::max(pos, whitest - shadow);
        pos += (target - pos) * d / 1024 * cloud.opacity / 100;
      }
    }
  }
  for (int y = 0; y < kHorizon; ++y)
    for (int x = 0; x < kWidth; ++x)
      image.at(x, y) = pathColour(p.skyColours, position[static_cast<std::size_t>(y * kWidth + x)], x, y);

  // 3. Ridges, far to near.
  for (const Ridge& ridge : p.ridges) {
    const std::vector<int> profile = ridgeProfile(ridge);
    const int colours = static_cast<int>(ridge.colours.size());
    for (int x = 0; x < kWidth; ++x) {
      const int crest =
          std::clamp(ridge.row - profile[static_cast<std::size_t>(x)] * ridge.amplitude / 1024, 0, kHorizon - 1);
      const int depth = kHorizon - crest;
      // The light comes from the left: a slope that climbs to the right
      // faces it and is lighter, one that falls is darker.
      const int left = profile[static_cast<std::size_t>(std::max(x - 4, 0))];
      const int right = profile[static_cast<std::size_t>(std::min(x + 4, kWidth - 1))];
      const int slope = (right - left) * ridge.amplitude / 2048;   // rows climbed over 4 pixels
      const int lit = std::clamp(slope * ridge.light, -48, 48);
      for (int y = crest; y < kHorizon; ++y) {
        const int band = colours <= 1 ? 0 : (y - crest) * (colours - 1) * 16 / std::max(depth - 1, 1);
        image.at(x, y) = pathColour(ridge.colours, band + lit, x, y);
      }
    }
  }

  // 4. The far country: the ground point under each pixel, as the start
  // camera sees it, k rows below the horizon at depth 35 x 50 / k.
  for (int y = kHorizon; y < kHeight; ++y) {
    const int k = y - kHorizon + 1;
    const int depth = kEyeHeight * kProjection / k;
    const int landPosition = p.land.at(y);
    for (int x = 0; x < kWidth; ++x) {
      int shade = 0;
      if (p.fields.contrast > 0 && depth > p.fields.nearDistance) {
        const int across = (x - kWidth / 2) * depth / kProjection;
        const int s =
            fieldShade(floorDiv(across, p.fields.size), depth / p.fields.size, p.fields.seed, p.fields.contrast);
        // The fields fade in beyond NEAR, and out again in the last rows
        // before the horizon, where each row is a new line of fields.
        const int fadeIn = std::min(16, (depth - p.fields.nearDistance) * 16 / p.fields.nearDistance);
        const int fadeOut = std::min(16, k * 16 / 6);
        shade = s * std::min(fadeIn, fadeOut);
      }
      image.at(x, y) = pathColour(p.landColours, landPosition + shade, x, y);
    }
  }
  return image;
}

}   // namespace walk13data
