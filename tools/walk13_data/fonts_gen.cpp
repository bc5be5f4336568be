#include "fonts_gen.h"

#include "formats/png_io.h"
#include "johab.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

namespace walk13data {

// Vowel codes 3..29 of the layout table: ㅏ ㅐ ㅑ ㅒ ㅓ (3..7) ㅔ ㅕ ㅖ ㅗ ㅘ ㅙ
// (10..15) ㅚ ㅛ ㅜ ㅝ ㅞ ㅟ (18..23) ㅠ ㅡ ㅢ ㅣ (26..29). Initials take set 0
// beside a vertical vowel, 1 above a horizontal one, 2 with a compound one;
// finals take set 0 under ㅏ ㅑ ㅘ, 1 under a plain right stem, 2 under the
// double stems and 3 under a horizontal vowel.
const std::array<std::uint8_t, 30> kInitialSetByVowel = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2,
                                                         2, 0, 0, 2, 1, 1, 2, 2, 2, 0, 0, 1, 1, 2, 0};
// Both tables are indexed by the raw vowel code, so the codes between the vowel groups (0..2, 8,
// 9, 16, 17, 24, 25) hold a filler 0. For example ㅗ is code 13 and takes final set 3.
const std::array<std::uint8_t, 30> kFinalSetByVowel = {0, 0, 0, 0, 2, 0, 2, 1, 0, 0, 2, 1, 2, 3, 0,
                                                       2, 0, 0, 1, 3, 3, 1, 2, 1, 0, 0, 3, 3, 1, 1};

namespace {

std::vector<std::string> splitWords(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  std::string w;
  while (in >> w) {
    // A '#' starts a comment only at the beginning of a word; inside a word it is ordinary text.
    if (w[0] == '#') break;
    words.push_back(w);
  }
  return words;
}

std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string current;
  for (char c : text) {
    if (c == '\n') {
      if (!current.empty() && current.back() == '\r') current.pop_back();
      lines.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  // A last line without a newline still counts, while a text that ends in a newline gains no extra
  // empty line.
  if (!current.empty()) lines.push_back(current);
  return lines;
}

// Accepts an optional minus and decimal digits, nothing else, and leaves `out` alone on failure.
bool parseInt(const std::string& s, int& out) {
  if (s.empty()) return false;
  std::size_t i = 0;
  bool negative = false;
  if (s[0] == '-') negative = true, i = 1;
  if (i >= s.size()) return false;
  int v = 0;
  for (; i < s.size(); ++i) {
    // The limit is tested before the multiplication, so v peaks at 100000 * 10 + 9 = 1000009 and
    // cannot overflow an int.
    if (s[i] < '0' || s[i] > '9' || v > 100000) return false;
    v = v * 10 + (s[i] - '0');
  }
  out = negative ? -v : v;
  return true;
}

// A unit-box coordinate 0..1 with up to three decimals, in thousandths.
bool parseUnit(const std::string& s, int& out) {
  int whole = 0, frac = 0, digits = 0;
  std::size_t i = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
    if ((whole = whole * 10 + (s[i] - '0')) > 1) return false;   // never past 0..1, so never overflows
  // Remembers whether a digit stood before the point: ".5" and "1." are accepted, a lone "." is
  // not.
  const bool hadWhole = i > 0;
  if (i < s.size() && s[i] == '.') {
    for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
      if (++digits > 3) return false;
      frac = frac * 10 + (s[i] - '0');
    }
  }
  if (i != s.size() || (!hadWhole && digits == 0) || whole > 1) return false;
  // Pads the fraction to three digits, so "0.5" goes from 5 to 500 and "0.25" from 25 to 250.
  for (int d = digits; d < 3; ++d) frac *= 10;
  out = whole * 1000 + frac;
  // The whole part may be 1 with a fraction behind it, so "1.001" gets this far as 1001 and is
  // refused here.
  return out <= 1000;
}

// ---------------------------------------------------------------- the art

}   // namespace

// Returns an empty string on success and otherwise a message with the line or glyph at fault.
// After an error `out` may hold part of the glyphs, so callers must look at the result first.
std::string buildNarrowFont(std::string_view art, std::vector<std::uint8_t>& out) {
  out.assign(kNarrowFontBytes, 0);
  std::array<bool, kNarrowGlyphs> seen{};
  const std::vector<std::string> lines = splitLines(art);
  const auto where = [](std::size_t index) { return "line " + std::to_string(index + 1) + ": "; };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    // Blank lines and comments are skipped between glyphs only. Inside a glyph the rows must
    // follow one another directly, because '#' there means ink.
    if (line.empty() || line[0] == '#') continue;
    if (line.rfind("glyph ", 0) != 0) return where(i) + "expected \"glyph CODE\"";
    std::istringstream in(line.substr(6));
    std::string codeText;
    in >> codeText;
    int code = 0;
    if (!parseInt(codeText, code) || code < 32 || code > 127) return where(i) + "the code must be 32 to 127";
    // The range test above has to come first, since the code minus 32 is used as an index.
    if (seen[code - 32]) return where(i) + "glyph " + std::to_string(code) + " is drawn twice";
    seen[code - 32] = true;
    for (int row = 0; row < kNarrowHeight; ++row) {
      const std::size_t index = i + 1 + row;
      if (index >= lines.size()) return where(i) + "the glyph needs 8 rows";
      const std::string& r = lines[index];
      // The exact length matters: the loop below reads kNarrowWidth characters without another
      // bounds check.
      if (r.size() != kNarrowWidth) return where(index) + "a row is 6 cells of '#' or '.'";
      std::uint8_t bits = 0;
      for (int x = 0; x < kNarrowWidth; ++x) {
        if (r[x] == '#') {
          // The leftmost cell goes to the top bit, so "##...." becomes 0xC0 and the two lowest
          // bits stay clear.
          bits |= static_cast<std::uint8_t>(0x80 >> x);
        } else if (r[x] != '.') {
          return where(index) + "a row is 6 cells of '#' or '.'";
        }
      }
      // Glyphs lie in code order with one byte a row, so row 0 of code 65 is at (65 - 32) * 8 =
      // 264.
      out[(code - 32) * kNarrowHeight + row] = bits;
    }
    // Skips the rows just read; the loop's own ++i then steps past the "glyph" line.
    i += kNarrowHeight;
  }
  for (int k = 0; k < kNarrowGlyphs; ++k)
    if (!seen[k]) return "glyph " + std::to_string(k + 32) + " is missing";
  return {};
}

// ------------------------------------------------------------ the design

namespace {

// A pixel rectangle whose edges are both inclusive, hence the + 1 in the sizes. The default, right
// = -1, has width 0.
struct Box {
  int left = 0, right = -1, top = 0, bottom = -1;
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
};

// A ring uses exactly two points, its upper left and lower right corners. Otherwise one point is a
// dot and several points are a chain of joined lines.
struct Stroke {
  bool ring = false;
  std::vector<std::pair<int, int>> points;   // thousandths of the box
};

// `value` matters only to the four row and column kinds; the others look at the DrawContext.
struct Condition {
  enum Kind { RowsAtMost, RowsAtLeast, ColsAtMost, ColsAtLeast, Final, NoFinal, Bold, Regular, Compound, Simple } kind;
  int value = 0;
};

// All conditions must hold for the form to be used, so a form without conditions fits anywhere.
struct Form {
  std::vector<Condition> conditions;
  std::vector<Stroke> strokes;
};

// Either a list of forms, tried in order, or a pair, recognised by a non-empty `left`. `minWidth`
// is not enforced on the shape itself; it is consulted when the shape is half of a pair, to decide
// whether a gap fits.
struct Shape {
  int minWidth = 1;
  bool horizontal = false;   // a horizontal vowel part
  std::vector<Form> forms;
  // a pair of consonants instead of strokes
  std::string left, right;
};

// Both names are keys into JamoDesign::parts. A vowel counts as compound when both are set.
struct Vowel {
  std::string horizontal;   // part names, empty when absent
  std::string vertical;
};

struct DrawContext {
  bool withFinal = false;
  FaceStyle style = FaceStyle::Regular;
  bool compound = false;   // a part of a compound vowel
};

}   // namespace

// Filled by Parser and read-only while drawing. The maps keep the addresses of their elements
// stable as entries are added, which Parser::current relies on; a container that moves its
// elements would leave it dangling.
struct JamoDesign {
  std::map<std::string, Shape> consonants;
  std::map<std::string, Shape> parts;   // vowel parts
  std::map<std::string, Vowel> vowels;
  std::vector<std::string> initialOrder, vowelOrder, finalOrder;
  std::array<std::optional<Box>, kInitialSets> initialBox;
  std::array<std::optional<Box>, kFinalSets> finalBox;
  // vowel part boxes: [vertical 0 / horizontal 1][simple 0 / compound 1][set]
  std::optional<Box> partBox[2][2][kMedialSets];
};

namespace {

using Bitmap = JamoBitmap;

// Clips twice, to the box and to the whole cell, so strokes may be drawn without bounds checks and
// the index into the bitmap stays valid.
void plot(Bitmap& b, const Box& clip, int x, int y) {
  if (x < clip.left || x > clip.right || y < clip.top || y > clip.bottom) return;
  if (x < 0 || x >= kJamoWidth || y < 0 || y >= kJamoHeight) return;
  b[y * kJamoWidth + x] = 1;
}

// Integer rounding of a unit coordinate onto the box's pixels.
int toPixel(int thousandths, int origin, int extent) { return origin + (2 * thousandths * (extent - 1) + 1000) / 2000; }

// Bresenham's line with both ends included and dy kept negative. Ties depend on direction: (0,0)
// to (2,1) passes through (1,1), while (2,1) to (0,0) passes through (1,0). The order of points in
// the design text can therefore change the pixels.
void drawLine(Bitmap& b, const Box& clip, int x0, int y0, int x1, int y1) {
  const int dx = x1 > x0 ? x1 - x0 : x0 - x1;
  const int dy = y1 > y0 ? y0 - y1 : y1 - y0;
  const int sx = x0 < x1 ? 1 : -1;
  const int sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    plot(b, clip, x0, y0);
    if (x0 == x1 && y0 == y1) break;
    // Both tests must use the same doubled error, taken before either step, so that a diagonal
    // move can happen in one pass.
    const int e2 = 2 * err;
    if (e2 >= dy) err += dy, x0 += sx;
    if (e2 <= dx) err += dx, y0 += sy;
  }
}

bool holds(const Condition& c, const Box& box, const DrawContext& ctx) {
  switch (c.kind) {
    case Condition::RowsAtMost: return box.height() <= c.value;
    case Condition::RowsAtLeast: return box.height() >= c.value;
    case Condition::ColsAtMost: return box.width() <= c.value;
    case Condition::ColsAtLeast: return box.width() >= c.value;
    case Condition::Final: return ctx.withFinal;
    case Condition::NoFinal: return !ctx.withFinal;
    case Condition::Bold: return ctx.style == FaceStyle::Bold;
    case Condition::Regular: return ctx.style == FaceStyle::Regular;
    case Condition::Compound: return ctx.compound;
    case Condition::Simple: return !ctx.compound;
  }
  return false;
}

// The first form that fits wins, so special forms must stand before general ones in the design
// text. Returns null when none fits.
const Form* chooseForm(const Shape& shape, const Box& box, const DrawContext& ctx) {
  for (const Form& f : shape.forms) {
    bool all = true;
    for (const Condition& c : f.conditions) all = all && holds(c, box, ctx);
    if (all) return &f;
  }
  return nullptr;
}

// Scales points through toPixel, which rounds halves up: in a box with left 2 and width 5, 0 maps
// to column 2, 500 to 4 and 1000 to 6. The same design thus fills boxes of different sizes edge to
// edge.
void drawStrokes(const Form& form, const Box& box, Bitmap& b) {
  for (const Stroke& s : form.strokes) {
    if (s.ring) {
      const int x0 = toPixel(s.points[0].first, box.left, box.width());
      const int y0 = toPixel(s.points[0].second, box.top, box.height());
      const int x1 = toPixel(s.points[1].first, box.left, box.width());
      const int y1 = toPixel(s.points[1].second, box.top, box.height());
      // With fewer than three pixels in either direction a ring has no inside, so it is filled
      // solid instead. Corners given in the wrong order also land here and draw nothing, as the
      // loops run upwards.
      if (x1 - x0 < 2 || y1 - y0 < 2) {
        for (int y = y0; y <= y1; ++y)
          for (int x = x0; x <= x1; ++x) plot(b, box, x, y);
      } else {
        // The sides stop short of the corners, which rounds the ring: a 4 x 4 ring is 8 pixels,
        // not 12.
        for (int x = x0 + 1; x < x1; ++x) plot(b, box, x, y0), plot(b, box, x, y1);
        for (int y = y0 + 1; y < y1; ++y) plot(b, box, x0, y), plot(b, box, x1, y);
      }
      continue;
    }
    std::vector<std::pair<int, int>> pixels;
    for (const auto& [ux, uy] : s.points)
      pixels.emplace_back(toPixel(ux, box.left, box.width()), toPixel(uy, box.top, box.height()));
    // A chain of one point has no segment for the loop below, so its dot is plotted here.
    if (pixels.size() == 1) plot(b, box, pixels[0].first, pixels[0].second);
    for (std::size_t i = 1; i < pixels.size(); ++i)
      drawLine(b, box, pixels[i - 1].first, pixels[i - 1].second, pixels[i].first, pixels[i].second);
  }
}

// Thickens the ink of `piece` one pixel to the right inside `box`, leaving
// a one-pixel gap between strokes open.
void embolden(Bitmap& piece, const Box& box) {
  // Ink is tested on a copy. Reading the bitmap being changed would let each new pixel spread
  // again, filling the row to the right.
  const Bitmap source = piece;
  // Columns beyond the box count as empty, which also keeps the x + 2 lookup from reading into the
  // next row. With ink in columns 2 and 4, column 2 is not widened and 3 stays open, while 4 grows
  // into 5.
  const auto ink = [&](int x, int y) { return x <= box.right && source[y * kJamoWidth + x] != 0; };
  for (int y = box.top; y <= box.bottom; ++y)
    for (int x = box.left; x < box.right; ++x)
      if (ink(x, y) && !ink(x + 1, y) && !ink(x + 2, y)) piece[y * kJamoWidth + x + 1] = 1;
}

// Draws one named shape into `out`, adding to the ink already there. Pairs recurse into their
// halves; this ends because a pair can name only shapes described before it.
void drawShape(const JamoDesign& d, const std::map<std::string, Shape>& pool, const std::string& name, const Box& box,
               const DrawContext& ctx, Bitmap& out) {
  const auto it = pool.find(name);
  if (it == pool.end()) return;
  const Shape& shape = it->second;
  if (!shape.left.empty()) {
    const Shape& l = d.consonants.at(shape.left);
    const Shape& r = d.consonants.at(shape.right);
    int gap = 1;
    int lw = (box.width() - gap) / 2;
    // The right half takes the odd pixel: a box 12 wide gives 5, a gap of 1, and 6.
    int rw = box.width() - gap - lw;
    // If either half would fall below its minimum, the gap is given up: 12 then splits into 6 and
    // 6. The halves are drawn even if that is still too narrow.
    if (lw < l.minWidth || rw < r.minWidth) {
      gap = 0;
      lw = box.width() / 2;
      rw = box.width() - lw;
    }
    Box lb = box, rb = box;
    lb.right = box.left + lw - 1;
    rb.left = box.right - rw + 1;
    drawShape(d, pool, shape.left, lb, ctx, out);
    drawShape(d, pool, shape.right, rb, ctx, out);
    return;
  }
  Box drawBox = box;
  // In boxes narrower than 5 pixels the ink is not thickened, though forms with a "bold" condition
  // can still be chosen.
  const bool bold = ctx.style == FaceStyle::Bold && box.width() >= 5;
  // The choice uses the full box, before the bold face gives up a column, so column conditions
  // count the same width in both faces.
  const Form* form = chooseForm(shape, box, ctx);
  if (!form) return;
  // A form written for the bold face is drawn as it stands.
  bool ownBold = false;
  for (const Condition& c : form->conditions) ownBold = ownBold || c.kind == Condition::Bold;
  // Frees the last column for the thickening. In a box from 0 to 11 a right stem is drawn at 10
  // and embolden then fills 11.
  if (bold && !ownBold) drawBox.right -= 1;
  // The shape is drawn on a bitmap of its own, so embolden sees neither the other half of a pair
  // nor the other part of a vowel.
  Bitmap piece{};
  drawStrokes(*form, drawBox, piece);
  if (bold && !ownBold) embolden(piece, box);
  // OR keeps pixels at 0 or 1 where pieces overlap; composeSyllable depends on that when it adds
  // glyphs up to find collisions.
  for (std::size_t i = 0; i < piece.size(); ++i) out[i] |= piece[i];
}

// ---------------------------------------------------------------- parsing

struct Parser {
  JamoDesign& d;
  std::string error;
  int lineNo = 0;
  // The shape that "form", "line" and "ring" lines add to. Lines that describe no shape reset it
  // to null, so stray strokes are reported instead of landing in an earlier shape.
  Shape* current = nullptr;

  // Keeps the first message only, and returns false so that callers can fail in a single return
  // statement.
  bool fail(const std::string& why) {
    if (error.empty()) error = "line " + std::to_string(lineNo) + ": " + why;
    return false;
  }

  // Reads the six box words starting at `at` and requires that nothing follows them.
  bool parseBox(const std::vector<std::string>& w, std::size_t at, Box& box) {
    // x L R y T B
    if (w.size() != at + 6 || w[at] != "x" || w[at + 3] != "y") return fail("a box is \"x LEFT RIGHT y TOP BOTTOM\"");
    if (!parseInt(w[at + 1], box.left) || !parseInt(w[at + 2], box.right) || !parseInt(w[at + 4], box.top) ||
        !parseInt(w[at + 5], box.bottom))
      return fail("box edges are whole pixels");
    // parseInt accepts negative numbers, so the lower bounds need a test too. Edges are inclusive,
    // hence >= against the cell size.
    if (box.left < 0 || box.right >= kJamoWidth || box.top < 0 || box.bottom >= kJamoHeight || box.left > box.right ||
        box.top > box.bottom)
      return fail("the box must lie inside the 12 x 11 cell");
    return true;
  }

  bool strokeLine(const std::vector<std::string>& w) {
    if (!current) return fail("a stroke outside a shape");
    if (!current->left.empty()) return fail("a pair has no strokes of its own");
    // Strokes may come without a "form" line; they then open a form without conditions.
    if (current->forms.empty()) current->forms.emplace_back();
    Stroke s;
    s.ring = w[0] == "ring";
    if ((w.size() - 1) % 2 != 0 || w.size() < 3) return fail("points come as x y pairs");
    for (std::size_t i = 1; i + 1 < w.size(); i += 2) {
      int x = 0, y = 0;
      if (!parseUnit(w[i], x) || !parseUnit(w[i + 1], y)) return fail("a point is two numbers from 0 to 1");
      s.points.emplace_back(x, y);
    }
    // drawStrokes reads points[0] and points[1] of a ring without checking, so the count is
    // settled here.
    if (s.ring && s.points.size() != 2) return fail("a ring takes two corners");
    current->forms.back().strokes.push_back(std::move(s));
    return true;
  }

  bool formLine(const std::vector<std::string>& w) {
    if (!current || !current->left.empty()) return fail("a form outside a shape");
    Form f;
    for (std::size_t i = 1; i < w.size(); ++i) {
      const std::string& c = w[i];
      Condition cond{Condition::Final, 0};
      // Matches a prefix such as "rows<=" and parses the rest as the limit. "rows<=x" matches but
      // has no number, so it returns false, the other prefixes fail as well, and the word is
      // reported as unknown.
      const auto number = [&](const char* prefix, Condition::Kind kind) {
        const std::size_t n = std::char_traits<char>::length(prefix);
        if (c.rfind(prefix, 0) != 0) return false;
        cond.kind = kind;
        return parseInt(c.substr(n), cond.value);
      };
      if (c == "final") {
        cond.kind = Condition::Final;
      } else if (c == "nofinal") {
        cond.kind = Condition::NoFinal;
      } else if (c == "bold") {
        cond.kind = Condition::Bold;
      } else if (c == "regular") {
        cond.kind = Condition::Regular;
      } else if (c == "compound") {
        cond.kind = Condition::Compound;
      } else if (c == "simple") {
        cond.kind = Condition::Simple;
      } else if (!number("rows<=", Condition::RowsAtMost) && !number("rows>=", Condition::RowsAtLeast) &&
                 !number("cols<=", Condition::ColsAtMost) && !number("cols>=", Condition::ColsAtLeast)) {
        return fail("unknown form condition \"" + c + "\"");
      }
      f.conditions.push_back(cond);
    }
    // strokes given before the first "form" line belong to an unconditional
    // form of their own; a new form line always starts a new form
    current->forms.push_back(std::move(f));
    return true;
  }

  bool line(const std::vector<std::string>& w) {
    const std::string& k = w[0];
    if (k == "consonant" || k == "vpart" || k == "hpart") {
      if (w.size() != 2 && !(w.size() == 4 && w[2] == "min")) return fail("\"" + k + " NAME [min WIDTH]\"");
      // Vertical and horizontal parts share one pool, so their names must differ from each other,
      // but a part may have the same name as a consonant.
      auto& pool = k == "consonant" ? d.consonants : d.parts;
      if (pool.count(w[1])) return fail("\"" + w[1] + "\" is described twice");
      current = &pool[w[1]];
      current->horizontal = k == "hpart";
      if (w.size() == 4 && !parseInt(w[3], current->minWidth)) return fail("the minimum width is a number");
      return true;
    }
    if (k == "pair") {
      if (w.size() != 4) return fail("\"pair NAME LEFT RIGHT\"");
      if (d.consonants.count(w[1])) return fail("\"" + w[1] + "\" is described twice");
      // Requiring both halves to exist already rules out cycles and makes the at() lookups in
      // drawShape succeed.
      if (!d.consonants.count(w[2]) || !d.consonants.count(w[3]))
        return fail("a pair joins two consonants described above");
      Shape& s = d.consonants[w[1]];
      s.left = w[2];
      s.right = w[3];
      // The pair becomes current so that a stroke after it gets the message about pairs and is not
      // added to the previous shape.
      current = &s;
      return true;
    }
    if (k == "vowel") {
      if (w.size() < 3 || w.size() > 4) return fail("\"vowel NAME PART [PART]\"");
      if (d.vowels.count(w[1])) return fail("\"" + w[1] + "\" is described twice");
      Vowel v;
      for (std::size_t i = 2; i < w.size(); ++i) {
        const auto part = d.parts.find(w[i]);
        if (part == d.parts.end()) return fail("vowel part \"" + w[i] + "\" is not described");
        // The kind of the part decides the slot, so the two parts may be named in either order.
        std::string& slot = part->second.horizontal ? v.horizontal : v.vertical;
        if (!slot.empty()) return fail("a vowel has at most one horizontal and one vertical part");
        slot = w[i];
      }
      d.vowels[w[1]] = v;
      current = nullptr;
      return true;
    }
    if (k == "line" || k == "ring") return strokeLine(w);
    if (k == "form") return formLine(w);
    if (k == "order") {
      if (w.size() < 2) return fail("\"order initial|vowel|final NAMES...\"");
      std::vector<std::string>* list = w[1] == "initial" ? &d.initialOrder
                                       : w[1] == "vowel" ? &d.vowelOrder
                                       : w[1] == "final" ? &d.finalOrder
                                                         : nullptr;
      if (!list) return fail("an order is of initial, vowel or final");
      // Names are appended, so one order can be spread over several lines; check() counts the
      // total.
      list->insert(list->end(), w.begin() + 2, w.end());
      current = nullptr;
      return true;
    }
    if (k == "place") {
      current = nullptr;
      int set = 0;
      if (w.size() >= 3 && (w[1] == "initial" || w[1] == "final")) {
        if (!parseInt(w[2], set)) return fail("the set is a number");
        Box box;
        if (!parseBox(w, 3, box)) return false;
        if (w[1] == "initial") {
          if (set < 0 || set >= kInitialSets) return fail("initial sets are 0 to 5");
          // A later line for the same set replaces the box given earlier.
          d.initialBox[set] = box;
        } else {
          if (set < 0 || set >= kFinalSets) return fail("final sets are 0 to 3");
          d.finalBox[set] = box;
        }
        return true;
      }
      // place vertical|horizontal simple|compound nofinal|final x.. y..
      if (w.size() != 10) return fail("\"place vertical|horizontal simple|compound nofinal|final BOX\"");
      // -1 marks an unknown word. "place vertical simple final x 8 11 y 0 5" has the required 10
      // words and fills partBox[0][0][1].
      const int part = w[1] == "vertical" ? 0 : w[1] == "horizontal" ? 1 : -1;
      const int kind = w[2] == "simple" ? 0 : w[2] == "compound" ? 1 : -1;
      set = w[3] == "nofinal" ? 0 : w[3] == "final" ? 1 : -1;
      if (part < 0 || kind < 0 || set < 0)
        return fail("\"place vertical|horizontal simple|compound nofinal|final BOX\"");
      Box box;
      if (!parseBox(w, 4, box)) return false;
      d.partBox[part][kind][set] = box;
      return true;
    }
    return fail("unknown word \"" + k + "\"");
  }

  // Tests what no single line can show: complete orders, known names and a box for each set in
  // use. Afterwards the drawing methods can use at() and dereference the optional boxes without
  // further tests.
  bool check() {
    lineNo = 0;
    if (d.initialOrder.size() != kInitialCount) return fail("the initial order names 19 consonants");
    if (d.vowelOrder.size() != kMedialCount) return fail("the vowel order names 21 vowels");
    if (d.finalOrder.size() != kFinalCount) return fail("the final order names 27 consonants");
    for (const auto* list : {&d.initialOrder, &d.finalOrder})
      for (const std::string& n : *list)
        if (!d.consonants.count(n)) return fail("consonant \"" + n + "\" is not described");
    for (const std::string& n : d.vowelOrder)
      if (!d.vowels.count(n)) return fail("vowel \"" + n + "\" is not described");
    for (int s = 0; s < kInitialSets; ++s)
      if (!d.initialBox[s]) return fail("initial set " + std::to_string(s) + " has no placement");
    for (int s = 0; s < kFinalSets; ++s)
      if (!d.finalBox[s]) return fail("final set " + std::to_string(s) + " has no placement");
    for (const auto& [name, v] : d.vowels) {
      // Must be worked out as in JamoGenerator::medial, otherwise the box checked here is not the
      // one used there.
      const int kind = v.horizontal.empty() || v.vertical.empty() ? 0 : 1;
      for (int s = 0; s < kMedialSets; ++s) {
        if (!v.vertical.empty() && !d.partBox[0][kind][s])
          return fail("vowel \"" + name + "\": a vertical part has no placement");
        if (!v.horizontal.empty() && !d.partBox[1][kind][s])
          return fail("vowel \"" + name + "\": a horizontal part has no placement");
      }
    }
    return true;
  }
};

}   // namespace

// Stops at the first bad line and checks the whole only if every line was accepted, so an
// incomplete design does not hide the real error. The outcome is kept in error_ and nothing is
// thrown for a bad text.
JamoGenerator::JamoGenerator(std::string_view text) : design_(new JamoDesign) {
  Parser p{*design_, {}};
  const std::vector<std::string> lines = splitLines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    p.lineNo = static_cast<int>(i + 1);
    const std::vector<std::string> w = splitWords(lines[i]);
    if (w.empty()) continue;
    if (!p.line(w)) break;
  }
  if (p.error.empty()) p.check();
  error_ = p.error;
}

// The design is owned through a plain pointer, allocated in the constructor.
JamoGenerator::~JamoGenerator() { delete design_; }

// `glyph` counts from 0 in the "order initial" list. A bad index or a failed design gives a blank
// bitmap.
JamoBitmap JamoGenerator::initial(int glyph, int set, FaceStyle style) const {
  Bitmap b{};
  if (!error_.empty() || glyph < 0 || glyph >= kInitialCount || set < 0 || set >= kInitialSets) return b;
  // The upper half of the sets is for syllables with a final: of 0 to 5, sets 3 to 5 make "final"
  // conditions hold.
  const DrawContext ctx{set >= kInitialSets / 2, style};
  drawShape(*design_, design_->consonants, design_->initialOrder[glyph], *design_->initialBox[set], ctx, b);
  return b;
}

// Draws one or both parts of a vowel into the same bitmap. Set 0 is without a final consonant and
// set 1 with one, as in the "place" lines.
JamoBitmap JamoGenerator::medial(int glyph, int set, FaceStyle style) const {
  Bitmap b{};
  if (!error_.empty() || glyph < 0 || glyph >= kMedialCount || set < 0 || set >= kMedialSets) return b;
  const Vowel& v = design_->vowels.at(design_->vowelOrder[glyph]);
  const int kind = v.horizontal.empty() || v.vertical.empty() ? 0 : 1;
  const DrawContext ctx{set == 1, style, kind == 1};
  if (!v.horizontal.empty()) drawShape(*design_, design_->parts, v.horizontal, *design_->partBox[1][kind][set], ctx, b);
  if (!v.vertical.empty()) drawShape(*design_, design_->parts, v.vertical, *design_->partBox[0][kind][set], ctx, b);
  return b;
}

// Works like initial(), but with the final order and boxes, and "final" conditions hold in all its
// sets.
JamoBitmap JamoGenerator::finalConsonant(int glyph, int set, FaceStyle style) const {
  Bitmap b{};
  if (!error_.empty() || glyph < 0 || glyph >= kFinalCount || set < 0 || set >= kFinalSets) return b;
  const DrawContext ctx{true, style};
  drawShape(*design_, design_->consonants, design_->finalOrder[glyph], *design_->finalBox[set], ctx, b);
  return b;
}

// Writes two bytes a row, high byte first, with the pixels left-aligned: column 0 is 0x80 in the
// first byte and column 11 is 0x10 in the second. `out` needs room for 2 * kJamoHeight bytes.
void packJamo(const JamoBitmap& g, std::uint8_t* out) {
  for (int y = 0; y < kJamoHeight; ++y) {
    std::uint16_t row = 0;
    for (int x = 0; x < kJamoWidth; ++x)
      if (g[y * kJamoWidth + x]) row |= static_cast<std::uint16_t>(0x8000 >> x);
    out[2 * y] = static_cast<std::uint8_t>(row >> 8);
    out[2 * y + 1] = static_cast<std::uint8_t>(row & 0xFF);
  }
}

// The layout is initials, then vowels, then finals, set by set and glyph by glyph within a set.
// Glyph g of initial set s therefore starts at (s * kInitialCount + g) * kJamoGlyphBytes. Changing
// the loop order changes the file format.
std::vector<std::uint8_t> JamoGenerator::fontFile(FaceStyle style) const {
  std::vector<std::uint8_t> file(kHangulFontBytes, 0);
  std::uint8_t* p = file.data();
  for (int s = 0; s < kInitialSets; ++s)
    for (int g = 0; g < kInitialCount; ++g, p += kJamoGlyphBytes) packJamo(initial(g, s, style), p);
  for (int s = 0; s < kMedialSets; ++s)
    for (int g = 0; g < kMedialCount; ++g, p += kJamoGlyphBytes) packJamo(medial(g, s, style), p);
  for (int s = 0; s < kFinalSets; ++s)
    for (int g = 0; g < kFinalCount; ++g, p += kJamoGlyphBytes) packJamo(finalConsonant(g, s, style), p);
  return file;
}

namespace {

std::string readText(const fs::path& path) { return readSourceFile(path); }

// ---- previews: the glyph sheets and a page of syllables, 4 pixels a pixel

struct Sheet {
  host::IndexedImage image;
  Sheet(int w, int h) {
    image.width = w;
    image.height = h;
    image.pixels.assign(static_cast<std::size_t>(w) * h, 0);
    // background, ink, the two cell shades, and an overlap marker
    image.palette = {{16, 16, 32}, {255, 255, 255}, {40, 40, 64}, {52, 52, 80}, {255, 80, 80}};
  }
  // Paints one glyph with each pixel enlarged to a scale x scale square. Values above 1 mark
  // overlapping glyphs and get palette entry 4; shaded cells show blank pixels as a checkerboard
  // of entries 2 and 3.
  void cell(const JamoBitmap& b, int ox, int oy, int scale, bool shaded) {
    for (int y = 0; y < kJamoHeight; ++y)
      for (int x = 0; x < kJamoWidth; ++x) {
        const std::uint8_t v = b[y * kJamoWidth + x] ? (b[y * kJamoWidth + x] > 1 ? 4 : 1)
                               : shaded              ? static_cast<std::uint8_t>(2 + (x + y) % 2)
                                                     : 0;
        for (int dy = 0; dy < scale; ++dy)
          for (int dx = 0; dx < scale; ++dx) {
            const int px = ox + x * scale + dx, py = oy + y * scale + dy;
            // Only the right and lower edges are clipped, so ox and oy must not be negative.
            if (px < image.width && py < image.height)
              image.pixels[static_cast<std::size_t>(py) * image.width + px] = v;
          }
      }
  }
  void save(const fs::path& path) const {
    writeAtomically(path, [&](const fs::path& temp) {
      if (std::string e = host::writeIndexedPng(temp.string(), image); !e.empty()) throw WriteError(e);
    });
  }
};

int medialNumber(int code) {
  if (code >= 26) return code - 9;
  if (code >= 18) return code - 7;
  if (code >= 10) return code - 5;
  return code - 3;
}
// Code 1 means no final and code 18 is unused, so 2..17 become 0..15 and 19..29 become 16..26.
int finalNumber(int code) { return code >= 19 ? code - 3 : code - 2; }

// The three glyphs of a syllable laid over one another (2 where they meet).
JamoBitmap composeSyllable(const JamoGenerator& g, char32_t syllable, FaceStyle style) {
  const JohabFields f = syllableFields(syllable);
  const bool withFinal = f.final > 1;
  const JamoBitmap a =
      g.initial(f.initial - 2, kInitialSetByVowel[f.vowel] + (withFinal ? kInitialSets / 2 : 0), style);
  const JamoBitmap m = g.medial(medialNumber(f.vowel), withFinal ? 1 : 0, style);
  const JamoBitmap z =
      withFinal ? g.finalConsonant(finalNumber(f.final), kFinalSetByVowel[f.vowel], style) : JamoBitmap{};
  JamoBitmap out{};
  for (std::size_t k = 0; k < out.size(); ++k) out[k] = static_cast<std::uint8_t>(a[k] + m[k] + z[k]);
  return out;
}

void writePreviews(const JamoGenerator& g, const std::vector<std::uint8_t>& narrow, const fs::path& dir) {
  constexpr int kScale = 4;
  // The 4 extra pixels are not painted by cell(), so they remain as background lines between the
  // glyphs.
  constexpr int kCellW = kJamoWidth * kScale + 4, kCellH = kJamoHeight * kScale + 4;
  for (const FaceStyle style : {FaceStyle::Regular, FaceStyle::Bold}) {
    // The previews carry the same base names as the font files of the two faces.
    const char* name = style == FaceStyle::Regular ? "ohan" : "opil";
    // one row per set: initials, vowels, finals
    Sheet sheet(kFinalCount * kCellW, (kInitialSets + kMedialSets + kFinalSets) * kCellH);
    for (int s = 0; s < kInitialSets; ++s)
      for (int i = 0; i < kInitialCount; ++i) sheet.cell(g.initial(i, s, style), i * kCellW, s * kCellH, kScale, true);
    for (int s = 0; s < kMedialSets; ++s)
      for (int i = 0; i < kMedialCount; ++i)
        sheet.cell(g.medial(i, s, style), i * kCellW, (kInitialSets + s) * kCellH, kScale, true);
    for (int s = 0; s < kFinalSets; ++s)
      for (int i = 0; i < kFinalCount; ++i)
        sheet.cell(g.finalConsonant(i, s, style), i * kCellW, (kInitialSets + kMedialSets + s) * kCellH, kScale, true);
    sheet.save(dir / (std::string("fonts-") + name + "-sheet.png"));
    // every initial with every vowel, without a final and with ㄹ, then a
    // few syllables with each final: 21 x 19 x 2 + 27 x 19
    const int cols = 38;
    Sheet page(cols * kJamoWidth * 2, (kMedialCount + kFinalCount) * (kJamoHeight + 2) * 2);
    for (int v = 0; v < kMedialCount; ++v)
      for (int i = 0; i < kInitialCount; ++i)
        for (int fin = 0; fin < 2; ++fin) {
          // Unicode orders syllables by initial, then vowel, then final, with 21 vowels and 28
          // final slots, where slot 0 is no final and slot 8 is ㄹ. The first initial and vowel
          // with ㄹ give 0xAC08, 갈.
          const char32_t syl = 0xAC00 + (i * 21 + v) * 28 + (fin ? 8 : 0);
          page.cell(composeSyllable(g, syl, style), (i * 2 + fin) * kJamoWidth * 2, v * (kJamoHeight + 2) * 2, 2,
                    false);
        }
    for (int t = 1; t < 28; ++t)
      for (int k = 0; k < kInitialCount; ++k) {
        // 5 and 21 have no common factor, so the 19 initials of a row get 19 different vowels, and
        // t shifts that choice from row to row.
        const int v = (k * 5 + t) % kMedialCount;
        const char32_t syl = 0xAC00 + (k * 21 + v) * 28 + t;
        page.cell(composeSyllable(g, syl, style), k * 2 * kJamoWidth * 2,
                  (kMedialCount + t - 1) * (kJamoHeight + 2) * 2, 2, false);
      }
    page.save(dir / (std::string("fonts-") + name + "-syllables.png"));
  }
  // the narrow face, 32 glyphs a row
  Sheet sheet(32 * (kNarrowWidth + 2) * kScale, 3 * (kNarrowHeight + 2) * kScale);
  for (int k = 0; k < kNarrowGlyphs; ++k)
    for (int y = 0; y < kNarrowHeight; ++y)
      for (int x = 0; x < kNarrowWidth; ++x) {
        // Reads the bits as buildNarrowFont packs them, leftmost pixel in the top bit.
        const bool ink = (narrow[k * kNarrowHeight + y] & (0x80 >> x)) != 0;
        for (int dy = 0; dy < kScale; ++dy)
          for (int dx = 0; dx < kScale; ++dx) {
            const int px = ((k % 32) * (kNarrowWidth + 2) + x) * kScale + dx;
            const int py = ((k / 32) * (kNarrowHeight + 2) + y) * kScale + dy;
            sheet.image.pixels[static_cast<std::size_t>(py) * sheet.image.width + px] =
                ink ? 1 : static_cast<std::uint8_t>(2 + (x + y) % 2);
          }
      }
  sheet.save(dir / "fonts-oeng-sheet.png");
}

}   // namespace

// Both texts are parsed before the first font file is written, so an error in either throws and
// leaves the existing fonts untouched.
void generateFontFiles(const fs::path& assets, const fs::path& out, const fs::path& preview) {
  const fs::path artPath = assets / "fonts" / "oeng.txt";
  const fs::path designPath = assets / "fonts" / "jamo.txt";
  std::vector<std::uint8_t> narrow;
  if (std::string e = buildNarrowFont(readText(artPath), narrow); !e.empty())
    throw ToolError(artPath.string() + ": " + e);
  const JamoGenerator generator(readText(designPath));
  if (!generator.error().empty()) throw ToolError(designPath.string() + ": " + generator.error());
  const auto bytes = [](const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); };
  writeFileAtomically(out / "oeng.fnt", bytes(narrow));
  writeFileAtomically(out / "ohan.fnt", bytes(generator.fontFile(FaceStyle::Regular)));
  writeFileAtomically(out / "opil.fnt", bytes(generator.fontFile(FaceStyle::Bold)));
  // An empty preview path means that no previews are wanted.
  if (!preview.empty()) {
    std::error_code ec;
    fs::create_directories(preview, ec);
    writePreviews(generator, narrow, preview);
  }
}

}   // namespace walk13data
