// "help.doc": the help page's text, from the UTF-8 source
// assets/help/help.txt, written in the two-byte Johab code with DOS line
// ends (carriage return, line feed).
//
// The page shows what fits: the writer wraps a line at the right edge of
// the screen and stops at the first line that would not end above row 199,
// which leaves room for 15 lines of 13 pixels. The generator lays the text
// out as the help page does (6-pixel narrow letters, 12-pixel syllables,
// the shadow pass one pixel right of and below the text) and refuses a text
// that would lose lines or that would run into the box of the "F1: HELP"
// hint: its letters stand on columns 260 to 307 of rows 3 to 10, and the
// page keeps columns 258 and right of rows 0 to 10 free of text, so that a
// gap of at least two columns stays between the two.
#pragma once

#include <string>
#include <vector>

#include "data_tool.h"

namespace walk13data {

// How a Johab text (line ends as the loader leaves them: line feeds only)
// lies on the help page.
struct HelpPageFit {
  int rowsNeeded = 0;         // screen lines down to the last one drawn, wrapped and empty ones counted
  bool complete = false;      // the whole text is shown
  int hintRowsRight = 0;      // one past the rightmost pixel column of the lines that reach rows 0 to 10
  std::vector<int> wrapped;   // text lines (from 1) that the writer breaks at the right edge
};
// `left`, `top`: where the pass starts (the clip window's left edge and the
// pen); the clip window's right and bottom edges are 319 and 199.
HelpPageFit fitHelpPage(const std::string& johab, int left, int top);

constexpr int kHelpPageLines = 15;
constexpr int kHintBoxLeft = 258;    // the hint's box: columns 258 and right ...
constexpr int kHintBoxBottom = 10;   // ... of rows 0 to 10

// The bytes of help.doc, made from assets/help/help.txt. Throws a ToolError
// naming the source and the line when the text cannot be written or shown.
std::string makeHelpFile(const fs::path& assets);

}   // namespace walk13data
