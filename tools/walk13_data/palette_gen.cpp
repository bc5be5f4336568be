// The palette "d.pal" from a short description of its ramps
// (assets/palette/palette.txt).
//
// The description is a list of lines, worked through in order:
//   haze COLOUR                     the colour of the horizon's haze
//   ramp R NAME S:COLOUR ...        ramp R (entries 16R..16R+15): colour stops
//                                   at shades S; shades between two stops are
//                                   mixed linearly, shades outside the stops
//                                   take the nearest stop
//   fade R FIRST P0 P1 ...          shade FIRST+i of ramp R becomes the colour
//                                   of shade FIRST mixed with the haze by Pi
//                                   per cent
//   set N COLOUR                    entry N alone
// A COLOUR is six hex digits RRGGBB of 8 bits each, or @N for the colour that
// entry N has at that point. Every entry must be given a colour. The 8-bit
// colours become the DAC's 6 bits at the end, rounded to nearest.
#include <algorithm>
#include <cctype>

#include "data_tool.h"

namespace walk13data {

namespace {

struct Rgb {
  int r = 0, g = 0, b = 0;
};

// (a * (n - k) + b * k) / n, rounded to nearest; all values non-negative.
int mixInt(int a, int b, int k, int n) { return (a * (n - k) + b * k + n / 2) / n; }

Rgb mix(const Rgb& a, const Rgb& b, int k, int n) {
  return {mixInt(a.r, b.r, k, n), mixInt(a.g, b.g, k, n), mixInt(a.b, b.b, k, n)};
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

class PaletteBuilder {
 public:
  explicit PaletteBuilder(const SourceText& source) : source_(source) {}

  PaletteBytes build() {
    for (const SourceLine& line : source_.lines) {
      if (line.words.empty()) continue;
      const std::string& keyword = line.words[0];
      if (keyword == "haze") {
        if (line.words.size() != 2) source_.fail(line, "haze takes one colour");
        haze_ = colour(line, line.words[1]);
        hazeSet_ = true;
      } else if (keyword == "ramp") {
        ramp(line);
      } else if (keyword == "fade") {
        fade(line);
      } else if (keyword == "set") {
        if (line.words.size() != 3) source_.fail(line, "set takes an entry and a colour");
        const int n = intWord(source_, line, 1, 0, 255);
        assign(n, colour(line, line.words[2]));
      } else {
        source_.fail(line, "unknown keyword \"" + keyword + "\" (haze, ramp, fade or set)");
      }
    }
    PaletteBytes bytes{};
    for (int n = 0; n < 256; ++n) {
      if (!given_[n]) source_.fail("entry " + std::to_string(n) + " is given no colour");
      bytes[3 * n] = to6(entries_[n].r);
      bytes[3 * n + 1] = to6(entries_[n].g);
      bytes[3 * n + 2] = to6(entries_[n].b);
    }
    return bytes;
  }

 private:
  static std::uint8_t to6(int v8) { return static_cast<std::uint8_t>((v8 * 63 + 127) / 255); }

  Rgb colour(const SourceLine& line, const std::string& word) {
    if (!word.empty() && word[0] == '@') {
      SourceLine reference = line;
      reference.words = {word.substr(1)};
      const int n = intWord(source_, reference, 0, 0, 255);
      if (!given_[n]) source_.fail(line, "@" + std::to_string(n) + " has no colour yet");
      return entries_[n];
    }
    if (word.size() != 6) source_.fail(line, "\"" + word + "\" is not a colour (RRGGBB or @N)");
    int v[6];
    for (int i = 0; i < 6; ++i) {
      v[i] = hexDigit(word[i]);
      if (v[i] < 0) source_.fail(line, "\"" + word + "\" is not a colour (RRGGBB or @N)");
    }
    return {v[0] * 16 + v[1], v[2] * 16 + v[3], v[4] * 16 + v[5]};
  }

  void assign(int n, const Rgb& c) {
    entries_[n] = c;
    given_[n] = true;
  }

  void ramp(const SourceLine& line) {
    if (line.words.size() < 4) source_.fail(line, "ramp takes a number, a name and at least one stop");
    const int r = intWord(source_, line, 1, 0, 15);
    std::vector<std::pair<int, Rgb>> stops;
    for (std::size_t i = 3; i < line.words.size(); ++i) {
      const std::string& word = line.words[i];
      const std::size_t colon = word.find(':');
      if (colon == std::string::npos) source_.fail(line, "a stop is SHADE:COLOUR, not \"" + word + "\"");
      SourceLine part = line;
      part.words = {word.substr(0, colon)};
      const int shade = intWord(source_, part, 0, 0, 15);
      if (!stops.empty() && shade <= stops.back().first) source_.fail(line, "the stops must rise in shade");
      stops.emplace_back(shade, colour(line, word.substr(colon + 1)));
    }
    for (int s = 0; s < 16; ++s) {
      Rgb c = stops.front().second;
      if (s >= stops.back().first) {
        c = stops.back().second;
      } else {
        for (std::size_t i = 0; i + 1 < stops.size(); ++i) {
          const int s0 = stops[i].first, s1 = stops[i + 1].first;
          if (s >= s0 && s <= s1) c = mix(stops[i].second, stops[i + 1].second, s - s0, s1 - s0);
        }
      }
      assign(16 * r + s, c);
    }
  }

  void fade(const SourceLine& line) {
    if (!hazeSet_) source_.fail(line, "fade needs the haze colour first");
    if (line.words.size() < 4) source_.fail(line, "fade takes a ramp, a first shade and per cents");
    const int r = intWord(source_, line, 1, 0, 15);
    const int first = intWord(source_, line, 2, 0, 15);
    const std::size_t count = line.words.size() - 3;
    if (first + static_cast<int>(count) > 16) source_.fail(line, "more per cents than shades in the ramp");
    if (!given_[16 * r + first]) source_.fail(line, "the ramp has no colour at its first faded shade");
    const Rgb base = entries_[16 * r + first];
    for (std::size_t i = 0; i < count; ++i) {
      const int percent = intWord(source_, line, 3 + i, 0, 100);
      assign(16 * r + first + static_cast<int>(i), mix(base, haze_, percent, 100));
    }
  }

  const SourceText& source_;
  std::array<Rgb, 256> entries_{};
  std::array<bool, 256> given_{};
  Rgb haze_;
  bool hazeSet_ = false;
};

}   // namespace

PaletteBytes makePalette(const SourceText& description) { return PaletteBuilder(description).build(); }

}   // namespace walk13data
