// The fire "fire0001.act", a cellular flame whose parameters are in
// assets/fire/fire.txt.
//
// A grid of heat values (0..1023) the size of a frame. Every step:
// 1. The fuel bed, the bottom "bed" rows between columns "bedspan", is set
//    to a random heat between BED_LOW and BED_HIGH, scaled by the shape of
//    the bed (full in the middle, "bedends" per cent at its ends); the
//    envelope of the burn at this frame narrows the bed and lowers its heat
//    (nothing burns at 0).
// 2. Every other cell takes the mean of the three cells below it and the
//    one below those (shifted one column aside on "wind" per cent of the
//    steps, so the flame sways), less its cooling: the cool map at the
//    cell's place, plus a random amount up to "flicker", made stronger
//    towards the top of the frame ("coolrise" per cent more at the top
//    row). The cool map is value noise with pockets "pockets" cells across
//    (and a second layer of half their size), squared so that most of it
//    cools little and a few pockets a lot; it is read "time" rows further
//    down at every step, so its pockets rise with the heat and split the
//    flame into tongues that lick upwards and break off.
// The picture of a frame is the heat, softened by a small blur, through
// the colour path: heat below THRESHOLD is colour 0, transparent; from
// there to HOT the colours from dark red to white, the hottest last. The
// logs ("logs" rows, '.' leaving the flame as it is) are drawn over the
// foot of every frame.
//
// The burn: "frames" frames of "steps" automaton steps each, after
// "warmup" steps before the first. "envelope FRAME:PERCENT ..." gives the
// strength of the fuel bed over the frames (linear between the stops): it
// flares up, burns and dies down to embers on the logs, since the fire is
// shown once and then goes out.
#include <algorithm>
#include <map>

#include "data_tool.h"

namespace walk13data {

namespace {

constexpr int kMaxHeat = 1023;

struct FireParameters {
  int width = 0, height = 0;
  int frames = 0, steps = 1, warmup = 0, seed = 1;
  int bedRows = 2, bedFirst = 0, bedLast = 0, bedLow = 700, bedHigh = kMaxHeat, bedEnds = 40;
  int cooling = 40, coolRise = 100, pockets = 5, flicker = 0, wind = 0;
  int threshold = 100;
  int hot = kMaxHeat;
  std::vector<int> colours;
  std::vector<std::pair<int, int>> envelope;   // (frame, per cent)
  std::map<char, int> logLegend;
  std::vector<std::string> logRows;
};

FireParameters readFireParameters(const SourceText& source) {
  FireParameters p;
  bool inLogs = false;
  bool sawSize = false;
  for (const SourceLine& line : source.lines) {
    if (inLogs) {
      std::string raw = line.raw;
      while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t')) raw.pop_back();
      if (raw.empty()) {
        inLogs = false;
        continue;
      }
      if (!p.logRows.empty() && raw.size() != p.logRows.front().size())
        source.fail(line, "every row of the logs must be as wide as the first");
      for (char c : raw)
        if (c != '.' && p.logLegend.count(c) == 0) source.fail(line, std::string("'") + c + "' is not in the legend");
      p.logRows.push_back(raw);
      continue;
    }
    if (line.words.empty()) continue;
    const std::string& keyword = line.words[0];
    const auto number = [&](std::size_t i, int low, int high) { return intWord(source, line, i, low, high); };
    const auto expect = [&](std::size_t n, const char* form) {
      if (line.words.size() != n) source.fail(line, std::string(keyword) + " takes " + form);
    };
    if (keyword == "size") {
      expect(3, "WIDTH HEIGHT");
      p.width = number(1, 4, 320);
      p.height = number(2, 4, 200);
      sawSize = true;
    } else if (keyword == "frames") {
      expect(2, "a count");
      p.frames = number(1, 1, 1000);
    } else if (keyword == "steps") {
      expect(2, "a count");
      p.steps = number(1, 1, 16);
    } else if (keyword == "warmup") {
      expect(2, "a count");
      p.warmup = number(1, 0, 1000);
    } else if (keyword == "seed") {
      expect(2, "a number");
      p.seed = number(1, 0, 1000000);
    } else if (keyword == "bed") {
      expect(4, "ROWS LOW HIGH");
      p.bedRows = number(1, 1, 8);
      p.bedLow = number(2, 0, kMaxHeat);
      p.bedHigh = number(3, p.bedLow, kMaxHeat);
    } else if (keyword == "bedspan") {
      expect(3, "FIRST LAST");
      p.bedFirst = number(1, 0, 319);
      p.bedLast = number(2, p.bedFirst, 319);
    } else if (keyword == "bedends") {
      expect(2, "a per cent");
      p.bedEnds = number(1, 0, 100);
    } else if (keyword == "cooling") {
      expect(3, "COOLING COOLRISE");
      p.cooling = number(1, 0, kMaxHeat);
      p.coolRise = number(2, 0, 1000);
    } else if (keyword == "pockets") {
      expect(2, "a size in cells");
      p.pockets = number(1, 1, 64);
    } else if (keyword == "flicker") {
      expect(2, "a heat");
      p.flicker = number(1, 0, kMaxHeat);
    } else if (keyword == "wind") {
      expect(2, "a per cent");
      p.wind = number(1, 0, 100);
    } else if (keyword == "threshold") {
      expect(2, "a heat");
      p.threshold = number(1, 1, kMaxHeat);
    } else if (keyword == "hot") {
      expect(2, "a heat");
      p.hot = number(1, 1, kMaxHeat);
    } else if (keyword == "colours") {
      for (std::size_t i = 1; i < line.words.size(); ++i) p.colours.push_back(number(i, 1, 255));
    } else if (keyword == "envelope") {
      for (std::size_t i = 1; i < line.words.size(); ++i) {
        const std::string& word = line.words[i];
        const std::size_t colon = word.find(':');
        if (colon == std::string::npos) source.fail(line, "an envelope stop is FRAME:PERCENT");
        SourceLine part = line;
        part.words = {word.substr(0, colon), word.substr(colon + 1)};
        const int frame = intWord(source, part, 0, 0, 1000);
        if (!p.envelope.empty() && frame <= p.envelope.back().first) source.fail(line, "the frames must rise");
        p.envelope.emplace_back(frame, intWord(source, part, 1, 0, 100));
      }
    } else if (keyword == "legend") {
      if (line.words.size() != 3 || line.words[1].size() != 1 || line.words[1][0] == '.')
        source.fail(line, "legend takes one character (not '.') and a palette entry");
      p.logLegend[line.words[1][0]] = number(2, 0, 255);
    } else if (keyword == "logs" && line.words.size() == 1) {
      inLogs = true;
    } else {
      source.fail(line, "unknown keyword \"" + keyword + "\"");
    }
  }
  if (!sawSize || p.frames == 0) source.fail("the fire needs \"size\" and \"frames\"");
  if (p.colours.empty()) source.fail("the fire needs its \"colours\"");
  if (p.envelope.empty()) source.fail("the fire needs an \"envelope\"");
  if (p.bedLast >= p.width) source.fail("the fuel bed reaches past the frame");
  if (!p.logRows.empty() &&
      (static_cast<int>(p.logRows.front().size()) > p.width || static_cast<int>(p.logRows.size()) > p.height))
    source.fail("the logs do not fit in the frame");
  return p;
}

int envelopeAt(const FireParameters& p, int frame) {
  const auto& e = p.envelope;
  if (frame <= e.front().first) return e.front().second;
  if (frame >= e.back().first) return e.back().second;
  for (std::size_t i = 0; i + 1 < e.size(); ++i)
    if (frame >= e[i].first && frame <= e[i + 1].first)
      return e[i].second + (e[i + 1].second - e[i].second) * (frame - e[i].first) / (e[i + 1].first - e[i].first);
  return e.back().second;
}

class Flame {
 public:
  explicit Flame(const FireParameters& p)
      : p_(p), random_(static_cast<std::uint32_t>(p.seed)), heat_(static_cast<std::size_t>(p.width * p.height), 0) {
    makeCoolMap();
  }

  void step(int strength) {
    const int w = p_.width, h = p_.height;
    // 1. The fuel bed.
    // A weaker fire burns on less of the bed, not only less hotly: the bed
    // narrows towards its middle (to 30 per cent of its width at strength
    // 0) and its heat falls to 40 per cent, so that a dying fire is a
    // small bright flame low on the logs rather than a tall dim one.
    const int centre2 = p_.bedFirst + p_.bedLast;   // twice the middle column
    const int half2 = std::max((p_.bedLast - p_.bedFirst) * (30 + 70 * strength / 100) / 100, 1);
    for (int y = h - p_.bedRows; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        int v = 0;
        const int off = std::abs(2 * x - centre2);   // 0 in the middle, half2 at the ends
        if (strength > 0 && x >= p_.bedFirst && x <= p_.bedLast && off <= half2) {
          const int shape = 100 - (100 - p_.bedEnds) * off / half2;
          v = p_.bedLow + random_.below(p_.bedHigh - p_.bedLow + 1);
          v = v * shape / 100 * (40 + 60 * strength / 100) / 100;
        }
        cell(x, y) = v;
      }
    }
    // 2. Rising and cooling, from the top down, so that each cell reads the
    // cells below it as they were before this step. The cooling comes from
    // the cool map at (x, y + t): its pockets rise with the heat.
    // A dying fire cools faster, up to twice at strength 0, so that its
    // last heat does not rise from the bed as a thin dim column.
    const int dying = 200 - strength;
    const int gust = p_.wind > 0 && random_.below(100) < p_.wind ? (random_.below(2) == 0 ? -1 : 1) : 0;
    for (int y = 0; y < h - p_.bedRows; ++y) {
      for (int x = 0; x < w; ++x) {
        const int xs = x - gust;
        const int sum = get(xs - 1, y + 1) + get(xs, y + 1) + get(xs + 1, y + 1) + get(xs, y + 2);
        const int rise = 100 + p_.coolRise * (h - 1 - y) / (h - 1);
        const int cool = (coolAt(x, y + time_) + random_.below(p_.flicker + 1)) * rise / 100 * dying / 100;
        cell(x, y) = std::max(0, sum / 4 - cool);
      }
    }
    ++time_;
  }

  Image picture() const {
    Image image = Image::blank(p_.width, p_.height);
    const int n = static_cast<int>(p_.colours.size());
    for (int y = 0; y < p_.height; ++y)
      for (int x = 0; x < p_.width; ++x) {
        // The heat seen through a small blur, which keeps single cells
        // from sparkling.
        const int v = (4 * get(x, y) + get(x - 1, y) + get(x + 1, y) + get(x, y - 1) + get(x, y + 1)) / 8;
        if (v < p_.threshold) continue;
        const int i = std::min(n - 1, (v - p_.threshold) * n / std::max(p_.hot - p_.threshold, 1));
        image.at(x, y) = static_cast<std::uint8_t>(p_.colours[static_cast<std::size_t>(i)]);
      }
    // The logs over the foot of the frame, centred.
    const int lw = p_.logRows.empty() ? 0 : static_cast<int>(p_.logRows.front().size());
    const int left = (p_.width - lw) / 2;
    const int top = p_.height - static_cast<int>(p_.logRows.size());
    for (std::size_t r = 0; r < p_.logRows.size(); ++r)
      for (int c = 0; c < lw; ++c) {
        const char ch = p_.logRows[r][static_cast<std::size_t>(c)];
        if (ch != '.') image.at(left + c, top + static_cast<int>(r)) = static_cast<std::uint8_t>(p_.logLegend.at(ch));
      }
    return image;
  }

 private:
  int& cell(int x, int y) { return heat_[static_cast<std::size_t>(y * p_.width + x)]; }
  int get(int x, int y) const {
    if (x < 0 || x >= p_.width || y < 0 || y >= p_.height) return 0;
    return heat_[static_cast<std::size_t>(y * p_.width + x)];
  }

  // The cool map: value noise over a lattice of `pockets` cells (up to
  // twice the mean cooling) and a second one half that size (up to the mean),
  // repeating every kCoolPeriod rows.
  static constexpr int kCoolPeriod = 256;
  void makeCoolMap() {
    cool_.assign(static_cast<std::size_t>(p_.width * kCoolPeriod), 0);
    addNoise(std::max(p_.pockets, 1), 2 * p_.cooling);
    addNoise(std::max(p_.pockets / 2, 1), p_.cooling);
  }
  void addNoise(int s, int range) {
    const int cols = p_.width / s + 2, rows = kCoolPeriod / s + 2;
    std::vector<int> lattice(static_cast<std::size_t>(cols * rows));
    // Squared, so that most of the map cools a little and a few pockets a
    // lot: those split the flame.
    for (int& v : lattice) {
      const int r = random_.below(range + 1);
      v = r * r / std::max(range, 1);
    }
    for (int y = 0; y < kCoolPeriod; ++y)
      for (int x = 0; x < p_.width; ++x) {
        const int i = x / s, j = y / s;
        const int tx = (x % s) * 256 / s, ty = (y % s) * 256 / s;
        const auto l = [&](int a, int b) { return lattice[static_cast<std::size_t>(b * cols + a)]; };
        const int top = l(i, j) + (l(i + 1, j) - l(i, j)) * tx / 256;
        const int bottom = l(i, j + 1) + (l(i + 1, j + 1) - l(i, j + 1)) * tx / 256;
        cool_[static_cast<std::size_t>(y * p_.width + x)] += top + (bottom - top) * ty / 256;
      }
  }
  int coolAt(int x, int y) const { return cool_[static_cast<std::size_t>((y % kCoolPeriod) * p_.width + x)]; }

  const FireParameters& p_;
  Random random_;
  std::vector<int> heat_;
  std::vector<int> cool_;
  int time_ = 0;
};

// A frame less its empty edges: the program holds every frame in memory at
// once, and a long burn of full frames would take more than the program may
// count on. The frames are drawn by their bottom centre, so only what keeps
// that point in place is cut: the empty rows above the flame (one clear row
// is kept) and as many empty columns from the left as from the right.
Image trimmed(const Image& frame) {
  const auto rowEmpty = [&](int y) {
    for (int x = 0; x < frame.width; ++x)
      if (frame.at(x, y) != 0) return false;
    return true;
  };
  const auto columnEmpty = [&](int x) {
    for (int y = 0; y < frame.height; ++y)
      if (frame.at(x, y) != 0) return false;
    return true;
  };
  int top = 0;
  while (top < frame.height - 1 && rowEmpty(top)) ++top;
  top = std::max(0, top - 1);
  int side = 0;
  while (2 * (side + 1) < frame.width && columnEmpty(side) && columnEmpty(frame.width - 1 - side)) ++side;
  Image cut = Image::blank(frame.width - 2 * side, frame.height - top);
  for (int y = 0; y < cut.height; ++y)
    for (int x = 0; x < cut.width; ++x) cut.at(x, y) = frame.at(x + side, y + top);
  return cut;
}

}   // namespace

Animation makeFire(const SourceText& source) {
  const FireParameters p = readFireParameters(source);
  Flame flame(p);
  for (int i = 0; i < p.warmup; ++i) flame.step(envelopeAt(p, 0));
  Animation frames;
  for (int f = 0; f < p.frames; ++f) {
    for (int i = 0; i < p.steps; ++i) flame.step(envelopeAt(p, f));
    frames.push_back(trimmed(flame.picture()));
  }
  return frames;
}

}   // namespace walk13data
