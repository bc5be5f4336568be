// The text writer: draws zero-terminated strings of one-byte (ASCII) and
// two-byte (Johab Korean) codes into the work page at a pen, in one ink
// colour, wrapping at the clip window's right edge and stopping at its
// bottom. Each character is expanded from its font into a glyph cell, a
// Korean syllable by overlaying up to three jamo glyphs, and the cell goes
// to the page through the keyed blit, so only ink reaches the picture.
//
// The Sprite part is the glyph being drawn: posX, posY are the pen (the
// top-left corner of the next character's cell), width and height the
// cell's size, pixels the cell while a string is drawn (null otherwise),
// and keyColour the background that clear glyph bits take and the blit
// leaves out.
#pragma once

#include <cstdint>

#include "platform/far_ptr.h"
#include "sprite/sprite.h"
#include "text/font.h"

// The glyph cell of one draw: a cell of w x h pixels uses its first w x h
// bytes, stride w. Bigger glyphs (24 x 24, say) are not drawn.
inline constexpr std::uint16_t kGlyphCellBytes = 576;

class TextWriter : public Sprite {
 public:
  // Pen (0, 0), colour 15, key colour 0, no text, both fonts the empty font;
  // then each font given is set, in order.
  TextWriter();
  explicit TextWriter(Font& font);
  TextWriter(Font& first, Font& second);
  ~TextWriter() = default;   // the loaded text goes with the writer

  // A font with bit 7 of its flags set becomes the two-byte font, any other
  // the one-byte font; the line metrics follow the two fonts. Setting a
  // font again after changing its gaps brings the writer up to date.
  void setFont(Font& font);

  // Draws the string from the pen; the pen is left after the last character.
  TextWriter& draw(const char* text);
  TextWriter& draw(const std::uint8_t* text);
  void drawString(const char* string) { draw(string); }

  // The value in decimal, with a minus sign when negative.
  void drawNumber(std::int32_t value);
  // The value in decimal followed by blanks up to the minimum width.
  void drawNumberPadded(std::int16_t value, std::int16_t minimumWidth = 3);
  void drawNumberPadded(std::int32_t value, std::int16_t minimumWidth = 6);

  // Reads a text file in text mode (carriage returns dropped, byte 26 ends
  // it) and holds it, zero-terminated, in `text`; 1 on success, 0 when the
  // file cannot be opened or the block cannot be had (then no text is held).
  std::int16_t loadText(const char* fileName);

  // ---- fields
  const Font* wideFont;             // for two-byte codes; not owned
  const Font* narrowFont;           // for one-byte codes; not owned
  pc::FarPtr<std::uint8_t> text;    // what loadText read, zero-terminated
  std::uint8_t colour = 15;         // ink
  std::int16_t maxGlyphWidth = 0;   // the wider glyph of the two fonts
  std::int16_t lineHeight = 0;      // the taller glyph of the two fonts
  std::int16_t lineGap = 0;         // the taller font's line gap
  std::int16_t hasWideFont = 0;     // 1 once a two-byte font is set

 private:
  // Expands a glyph into the cell: set bits become the ink colour; clear
  // bits become the key colour when `replace`, else stay as they are.
  void renderGlyph(const std::uint8_t* glyph, std::int16_t w, std::int16_t h, bool replace);
  void drawSyllable(std::uint8_t first, std::uint8_t second);
  void drawNarrow(std::uint8_t code);
};
