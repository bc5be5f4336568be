// The notices' layout and their face.
#include "host/sdl/notice_overlay.h"

#include <algorithm>
#include <utility>

namespace host {
namespace {

// The face: the printable ASCII characters in six bands of sixteen, each
// character 5 dots wide and 9 high (7 above the line, 2 below it for the
// descenders), one column apart.
constexpr const char* kFace[] = {
    // space ! " # $ % & ' ( ) * + , - . /
    "..... ..#.. .#.#. .#.#. ..#.. ##... .##.. ..#.. ...#. .#... ..... ..... ..... ..... ..... .....",
    "..... ..#.. .#.#. .#.#. .#### ##..# #..#. ..#.. ..#.. ..#.. ..#.. ..#.. ..... ..... ..... ....#",
    "..... ..#.. ..... ##### #.#.. ...#. #.#.. .#... .#... ...#. #.#.# ..#.. ..... ..... ..... ...#.",
    "..... ..#.. ..... .#.#. .###. ..#.. .#... ..... .#... ...#. .###. ##### ..... ##### ..... ..#..",
    "..... ..#.. ..... ##### ..#.# .#... #.#.# ..... .#... ...#. #.#.# ..#.. ..... ..... ..... .#...",
    "..... ..... ..... .#.#. ####. #..## #..#. ..... ..#.. ..#.. ..#.. ..#.. ..##. ..... ..##. #....",
    "..... ..#.. ..... .#.#. ..#.. ...## .##.# ..... ...#. .#... ..... ..... ..##. ..... ..##. .....",
    "..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ...#. ..... ..... .....",
    "..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..#.. ..... ..... .....",
    // 0 1 2 3 4 5 6 7 8 9 : ; < = > ?
    ".###. ..#.. .###. ##### ...#. ##### ..##. ##### .###. .###. ..... ..... ...#. ..... .#... .###.",
    "#...# .##.. #...# ...#. ..##. #.... .#... ....# #...# #...# ..##. ..##. ..#.. ..... ..#.. #...#",
    "#..## ..#.. ....# ..#.. .#.#. ####. #.... ...#. #...# #...# ..##. ..##. .#... ##### ...#. ....#",
    "#.#.# ..#.. ...#. ...#. #..#. ....# ####. ..#.. .###. .#### ..... ..... #.... ..... ....# ...#.",
    "##..# ..#.. ..#.. ....# ##### ....# #...# .#... #...# ....# ..##. ..##. .#... ##### ...#. ..#..",
    "#...# ..#.. .#... #...# ...#. #...# #...# .#... #...# ...#. ..##. ..##. ..#.. ..... ..#.. .....",
    ".###. .###. ##### .###. ...#. .###. .###. .#... .###. .##.. ..... ...#. ...#. ..... .#... ..#..",
    "..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..#.. ..... ..... ..... .....",
    "..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... .....",
    // @ A B C D E F G H I J K L M N O
    ".###. .###. ####. .###. ###.. ##### ##### .###. #...# .###. ..### #...# #.... #...# #...# .###.",
    "#...# #...# #...# #...# #..#. #.... #.... #...# #...# ..#.. ...#. #..#. #.... ##.## #...# #...#",
    "....# #...# #...# #.... #...# #.... #.... #.... #...# ..#.. ...#. #.#.. #.... #.#.# ##..# #...#",
    ".##.# ##### ####. #.... #...# ####. ####. #.### ##### ..#.. ...#. ##... #.... #.#.# #.#.# #...#",
    "#.#.# #...# #...# #.... #...# #.... #.... #...# #...# ..#.. ...#. #.#.. #.... #...# #..## #...#",
    "#.#.# #...# #...# #...# #..#. #.... #.... #...# #...# ..#.. #..#. #..#. #.... #...# #...# #...#",
    ".###. #...# ####. .###. ###.. ##### #.... .#### #...# .###. .##.. #...# ##### #...# #...# .###.",
    "..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... .....",
    "..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... .....",
    // P Q R S T U V W X Y Z [ \ ] ^ _
    "####. .###. ####. .#### ##### #...# #...# #...# #...# #...# ##### .###. ..... .###. ..#.. .....",
    "#...# #...# #...# #.... ..#.. #...# #...# #...# #...# #...# ....# .#... #.... ...#. .#.#. .....",
    "#...# #...# #...# #.... ..#.. #...# #...# #...# .#.#. .#.#. ...#. .#... .#... ...#. #...# .....",
    "####. #...# ####. .###. ..#.. #...# #...# #.#.# ..#.. ..#.. ..#.. .#... ..#.. ...#. ..... .....",
    "#.... #.#.# #.#.. ....# ..#.. #...# #...# #.#.# .#.#. ..#.. .#... .#... ...#. ...#. ..... .....",
    "#.... #..#. #..#. ....# ..#.. #...# .#.#. #.#.# #...# ..#.. #.... .#... ....# ...#. ..... .....",
    "#.... .##.# #...# ####. ..#.. .###. ..#.. .#.#. #...# ..#.. ##### .###. ..... .###. ..... .....",
    "..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... #####",
    "..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... ..... .....",
    // ` a b c d e f g h i j k l m n o
    ".#... ..... #.... ..... ....# ..... ..##. ..... #.... ..#.. ...#. #.... .##.. ..... ..... .....",
    "..#.. ..... #.... ..... ....# ..... .#..# ..... #.... ..... ..... #.... ..#.. ..... ..... .....",
    "...#. .###. #.##. .###. .##.# .###. .#... .#### #.##. .##.. ..##. #..#. ..#.. ##.#. #.##. .###.",
    "..... ....# ##..# #.... #..## #...# ###.. #...# ##..# ..#.. ...#. #.#.. ..#.. #.#.# ##..# #...#",
    "..... .#### #...# #.... #...# ##### .#... #...# #...# ..#.. ...#. ##... ..#.. #.#.# #...# #...#",
    "..... #...# #...# #...# #...# #.... .#... #...# #...# ..#.. ...#. #.#.. ..#.. #.#.# #...# #...#",
    "..... .#### ####. .###. .#### .###. .#... .#### #...# .###. ...#. #..#. .###. #.#.# #...# .###.",
    "..... ..... ..... ..... ..... ..... ..... ....# ..... ..... #..#. ..... ..... ..... ..... .....",
    "..... ..... ..... ..... ..... ..... ..... .###. ..... ..... .##.. ..... ..... ..... ..... .....",
    // p to z { | } ~, and a box for a character the face lacks
    "..... ..... ..... ..... .#... ..... ..... ..... ..... ..... ..... ...## ..#.. ##... ..... #####",
    "..... ..... ..... ..... .#... ..... ..... ..... ..... ..... ..... ..#.. ..#.. ..#.. ..... #...#",
    "####. .#### #.##. .#### ###.. #...# #...# #...# #...# #...# ##### ..#.. ..#.. ..#.. .#... #...#",
    "#...# #...# ##..# #.... .#... #...# #...# #...# .#.#. #...# ...#. .#... ..#.. ...#. #.#.# #...#",
    "#...# #...# #.... .###. .#... #...# #...# #.#.# ..#.. #...# ..#.. ..#.. ..#.. ..#.. ...#. #...#",
    "#...# #...# #.... ....# .#..# #..## .#.#. #.#.# .#.#. #...# .#... ..#.. ..#.. ..#.. ..... #...#",
    "####. .#### #.... ####. ..##. .##.# ..#.. .#.#. #...# .#### ##### ...## ..#.. ##... ..... #####",
    "#.... ....# ..... ..... ..... ..... ..... ..... ..... ....# ..... ..... ..... ..... ..... .....",
    "#.... ....# ..... ..... ..... ..... ..... ..... ..... .###. ..... ..... ..... ..... ..... .....",
};
// A row of kFace packs a band's sixteen characters as strings of 5 dots and a separating space, so
// the step from one character to the next is 6. The face holds 6 bands of 9 rows, 54 strings.
constexpr int kGlyphRows = 9, kBandSize = 16;

// Looks up one dot of a character. 'A' (0x41) has index 33, so it is in band 2 at column 1: its
// row y is string 18 + y, and its dots start at offset 6. The index is not checked, so c must lie
// in 0x20 to 0x7F, which fit ensures; 0x7F has index 95, the last cell, which is the box.
bool dot(unsigned char c, int x, int y) {
  const int index = c - 0x20;
  return kFace[index / kBandSize * kGlyphRows + y][index % kBandSize * NoticeOverlay::kCellW + x] == '#';
}

// A box pixel: the picture under it at 3/8 of its brightness.
std::uint32_t darkened(std::uint32_t p) { return 0xFF000000u | (((p >> 2) & 0x3F3F3Fu) + ((p >> 3) & 0x1F1F1Fu)); }

// Opaque white: the top byte is 0xFF, as in the pixels darkened returns.
constexpr std::uint32_t kText = 0xFFFFFFFFu;

}   // namespace

// Adds a notice at the end of the list, which draw puts on the bottom line. A kind that isn't
// empty has one notice at most: the new one replaces the old, moves to the end and takes over
// nothing of its shown time. Notices with an empty kind just pile up.
void NoticeOverlay::show(const std::string& text, const std::string& kind) {
  if (!kind.empty()) std::erase_if(notices_, [&](const Notice& n) { return n.kind == kind; });
  notices_.push_back({text, kind});
  // Each call adds one notice, so dropping one, the oldest at the front, is enough to keep the
  // limit.
  if (notices_.size() > kMaxLines) notices_.erase(notices_.begin());
  changed_ = true;
}

// Ages the notices and tells whether the list has changed since the last call, by show or by a
// notice running out. The answer is given once, as the flag is cleared on return, so a caller that
// ignores a true loses it.
bool NoticeOverlay::advance(std::int64_t elapsedMs, bool counting) {
  // Time counts only for a notice that draw has marked, so one that has not yet been on a picture
  // can't run out. With counting false the ages stand still.
  if (counting)
    for (Notice& n : notices_)
      if (n.drawn) n.shownMs += elapsedMs;
  if (std::erase_if(notices_, [](const Notice& n) { return n.shownMs >= kShowMs; }) > 0) changed_ = true;
  return std::exchange(changed_, false);
}

// One face dot becomes a square of this many pixels. The division drops the remainder: a height of
// 200 gives 0, raised to 1; 720 gives 2, 1080 gives 3, and from 2400 on it stays 8.
int NoticeOverlay::scaleFor(int h) { return std::clamp(h / 300, 1, 8); }

// Turns text into one byte per cell, each one the face can draw, and shortens it to the columns
// given. Since every byte left is one cell, size() is the width in columns.
std::string NoticeOverlay::fit(const std::string& text, std::size_t columns) {
  std::string shown;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80 && c < 0xC0) continue;   // the rest of a UTF-8 sequence
    // The first byte of a UTF-8 sequence becomes the box and the others were skipped, so an
    // accented letter of two bytes takes one cell. Control characters become boxes too.
    shown += c >= 0x20 && c < 0x7F ? ch : '\x7f';
  }
  if (shown.size() <= columns) return shown;
  // Too narrow for dots with a character on both sides, so the text is simply cut.
  if (columns < 5) return shown.substr(0, columns);
  // With 20 columns the tail is 9 and the head 8, which with the three dots makes 20 again. With 5
  // columns each side keeps one character.
  const std::size_t tail = (columns - 2) / 2, head = columns - 3 - tail;   // the end (a file name) first
  return shown.substr(0, head) + "..." + shown.substr(shown.size() - tail);
}

// Draws the notices into the picture in place. The pitch counts pixels, not bytes, as it is added
// to a 32-bit pointer.
void NoticeOverlay::draw(std::uint32_t* pixels, int pitch, int w, int h) {
  if (notices_.empty()) return;
  const int s = scaleFor(h), margin = 4 * s, pad = 3 * s;
  const int columns = (w - 2 * margin - 2 * pad) / (kCellW * s);
  // Leaving here, before the marks are set, means that notices on a picture too narrow for them do
  // not age.
  if (columns <= 0) return;
  std::vector<std::string> lines;
  std::size_t longest = 0;
  for (Notice& n : notices_) {
    // From here on advance counts this notice's time.
    n.drawn = true;
    lines.push_back(fit(n.text, static_cast<std::size_t>(columns)));
    longest = std::max(longest, lines.back().size());
  }
  // One box around every line, at the picture's bottom left; the cells'
  // last blank column and row are left out.
  const int boxW = static_cast<int>(longest) * kCellW * s - s + 2 * pad;
  const int boxH = static_cast<int>(lines.size()) * kCellH * s - s + 2 * pad;
  // A box taller than the picture starts at row 0 and loses its lower lines, the newest ones,
  // through the limit y1.
  const int x0 = margin, y0 = std::max(0, h - margin - boxH);
  const int x1 = std::min(w, x0 + boxW), y1 = std::min(h, y0 + boxH);
  for (int y = y0; y < y1; ++y) {
    std::uint32_t* row = pixels + static_cast<std::ptrdiff_t>(y) * pitch;
    // This reads back what the buffer holds, so a second draw over the same picture would darken
    // the box again: a channel of 255 becomes 94, then 34.
    for (int x = x0; x < x1; ++x) row[x] = darkened(row[x]);
  }
  for (std::size_t line = 0; line < lines.size(); ++line) {
    const int top = y0 + pad + static_cast<int>(line) * kCellH * s;
    for (std::size_t i = 0; i < lines[line].size(); ++i) {
      const int left = x0 + pad + static_cast<int>(i) * kCellW * s;
      const auto c = static_cast<unsigned char>(lines[line][i]);
      for (int gy = 0; gy < kGlyphRows; ++gy)
        for (int gx = 0; gx < kCellW - 1; ++gx) {
          // Dots that are not set leave the darkened picture showing between the strokes.
          if (!dot(c, gx, gy)) continue;
          for (int dy = 0; dy < s; ++dy) {
            const int y = top + gy * s + dy;
            // Without this, the lines of a box cut off at the bottom would be written past the
            // picture's last row.
            if (y < y0 || y >= y1) continue;
            std::uint32_t* row = pixels + static_cast<std::ptrdiff_t>(y) * pitch;
            for (int dx = 0; dx < s; ++dx)
              if (const int x = left + gx * s + dx; x < x1) row[x] = kText;
          }
        }
    }
  }
}

}   // namespace host
