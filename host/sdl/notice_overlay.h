// The window's notices over its picture: "screenshot saved as ...", a
// recording saved or not started, a volume step, a settings file that could
// not be read. Each is a line of text in a dark box at the foot of the
// picture for a few seconds, drawn in the window's own pixels after the page
// has been enlarged into them, so nothing of it reaches the page that
// screenshots, captures and recordings take. The text is in a small face of
// the host's own (5 x 9 dots in a 6 x 10 cell, enlarged by a whole number
// suited to the picture's height).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

class NoticeOverlay {
 public:
  // How long a notice shows, counted from its first drawing and only while
  // the window has the keyboard focus: one that comes while the user looks
  // at another window waits for them.
  static constexpr std::int64_t kShowMs = 3000;
  // Lines at most; a new notice pushes out the oldest.
  static constexpr std::size_t kMaxLines = 3;
  static constexpr int kCellW = 6, kCellH = 10;

  // A notice of the same non-empty kind as one still shown takes its place
  // (volume steps replace each other rather than pile up).
  void show(const std::string& text, const std::string& kind = {});

  // Lets `elapsedMs` pass for the notices drawn so far when `counting`,
  // dropping those whose time is up. True when the picture has to be drawn
  // again: a notice came, or one went.
  bool advance(std::int64_t elapsedMs, bool counting);

  bool empty() const { return notices_.empty(); }

  // Draws the notices over a picture of w x h 0xAARRGGBB pixels whose rows
  // are `pitch` pixels apart.
  void draw(std::uint32_t* pixels, int pitch, int w, int h);

  // The face's enlargement for a picture `h` pixels high.
  static int scaleFor(int h);
  // The text as the face shows it in at most `columns` cells: a character
  // the face lacks (anything outside printable ASCII, one per UTF-8
  // sequence) as '\x7f', drawn as a box; a longer text loses its middle to
  // "...", so a long path keeps its start and its file name.
  static std::string fit(const std::string& text, std::size_t columns);

 private:
  struct Notice {
    std::string text, kind;
    std::int64_t shownMs = 0;
    bool drawn = false;
  };
  std::vector<Notice> notices_;
  bool changed_ = false;
};

}   // namespace host
