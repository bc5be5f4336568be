// The font files ("oeng.fnt", "ohan.fnt", "opil.fnt") and the text writer.
// An input is one font file and a text:
//
//   byte 0        which font the file stands for: 0 "oeng.fnt", 1 "ohan.fnt",
//                 2 "opil.fnt" (taken modulo 3)
//   bytes 1-2     n, the font file's length, little-endian
//   next n bytes  the font file (all that is left, if fewer)
//   the rest      the text
//
// The other two fonts are the generated ones. The text statics start up as
// the program starts them (the three fonts from the current directory, then
// helpWriter); helpWriter then draws the text, every zero-terminated piece
// of it, from the hint's pen and the help page's pens in their clip windows
// and from a pen the input picks, into a work page of exactly 64,000 bytes,
// and the F1 hint is drawn. The second Hangul font, which the program loads
// and never draws with, is drawn with too. No glyph is read outside its
// font's block, and the pen never leaves the 16-bit range by a wrap that
// goes unseen.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "gfx/pages.h"
#include "gfx/screen.h"
#include "text/help_screen.h"
#include "text/text_statics.h"
#include "text/text_writer.h"

namespace {

const char* const kFontNames[3] = {"oeng.fnt", "ohan.fnt", "opil.fnt"};

struct Pen {
  std::int16_t x, y;
};
constexpr Pen kPens[] = {{0, 0}, {1, 1}, {260, 0}, {-50, -20}, {319, 190}, {300, 5}, {32767, 32767}, {-32768, 100}};
constexpr std::size_t kPenCount = sizeof kPens / sizeof kPens[0];

// Every zero-terminated piece of the text, from the pen.
void drawPieces(TextWriter& writer, const std::vector<std::uint8_t>& text, Pen pen) {
  writer.posX = pen.x;
  writer.posY = pen.y;
  for (std::size_t at = 0; at < text.size();) {
    writer.draw(text.data() + at);
    while (at < text.size() && text[at] != 0) ++at;
    ++at;
  }
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return -1;
  const int which = data[0] % 3;
  std::size_t fontBytes = data[1] | data[2] << 8;
  if (fontBytes > size - 3) fontBytes = size - 3;
  for (int f = 0; f < 3; ++f)
    if (f != which) fuzz::installDataFile(kFontNames[f]);
  fuzz::writeFile(kFontNames[which], data + 3, fontBytes);
  std::vector<std::uint8_t> text(data + 3 + fontBytes, data + size);
  text.push_back(0);

  fuzz::Session session;
  text_statics::startUp();
  {
    Screen screen;   // a work page of its own, exactly one page long
    Screen::fillWorkPage(15);
    std::size_t pick = size;
    for (std::uint8_t b : text) pick = pick * 31 + b;

    HelpScreen::drawHint();
    drawPieces(helpWriter, text, kPens[2]);
    hangulFont.lineGap = 2;   // as the help page sets it
    helpWriter.setFont(hangulFont);
    setClipWindow(1, 1, 319, 199);
    helpWriter.colour = 76;
    drawPieces(helpWriter, text, kPens[1]);
    setClipWindow(0, 0, 319, 199);
    helpWriter.colour = 64;
    drawPieces(helpWriter, text, kPens[0]);
    helpWriter.keyColour = static_cast<std::uint8_t>(pick >> 3);
    drawPieces(helpWriter, text, kPens[pick % kPenCount]);
    HelpScreen::drawHint();

    TextWriter second(englishFont, secondHangulFont);
    drawPieces(second, text, kPens[pick / kPenCount % kPenCount]);
  }
  text_statics::shutdown();
  session.expectNoLeak();
  return 0;
}
