#include "help_gen.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "johab.h"

namespace walk13data {

namespace {

// The help page's writer: narrow letters 6 x 8, syllables 12 x 11, a line
// step of 11 + 2 pixels, clip window right edge 319 and bottom edge 199.
constexpr int kNarrow = 6;
constexpr int kWide = 12;
constexpr int kLineStep = 13;
constexpr int kRight = 319;
constexpr int kBottom = 199;

}   // namespace

HelpPageFit fitHelpPage(const std::string& text, int left, int top) {
  HelpPageFit fit;
  fit.complete = true;
  int x = left, y = top;
  int lastDrawnY = -1;
  int sourceLine = 1;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b1 = static_cast<unsigned char>(text[i]);
    if (y + kLineStep > kBottom + 1) fit.complete = false;   // the writer stops here
    const int w = (b1 & 0x80) ? kWide : kNarrow;
    if (x + w > kRight + 1) {
      x = left;
      y += kLineStep;
      if (fit.wrapped.empty() || fit.wrapped.back() != sourceLine) fit.wrapped.push_back(sourceLine);
    }
    ++i;
    if (b1 == '\n') {
      x = left;
      y += kLineStep;
      ++sourceLine;
    } else if (b1 == ' ') {
      x += kNarrow;
    } else {
      if (b1 & 0x80) ++i;
      if (y <= kHintBoxBottom) fit.hintRowsRight = std::max(fit.hintRowsRight, x + w);
      lastDrawnY = y;
      x += w;
    }
  }
  fit.rowsNeeded = lastDrawnY < 0 ? 0 : (lastDrawnY - top) / kLineStep + 1;
  return fit;
}

std::string makeHelpFile(const fs::path& assets) {
  const fs::path sourcePath = assets / "help" / "help.txt";
  const std::string utf8 = readSourceFile(sourcePath);

  const JohabResult dos = utf8ToJohab(utf8, "\r\n");
  if (!dos.ok()) throw ToolError(sourcePath.string() + ": " + dos.error);
  // The page sees the text as the loader leaves it, carriage returns gone.
  const JohabResult page = utf8ToJohab(utf8, "\n");

  // Both passes must show everything: the shadow from (1, 1) in a window
  // one pixel narrower, the text from (0, 0).
  for (const auto& [left, top, what] : {std::tuple{1, 1, "shadow"}, std::tuple{0, 0, "text"}}) {
    const HelpPageFit fit = fitHelpPage(page.bytes, left, top);
    if (!fit.complete) {
      std::string why = sourcePath.string() + ": the help page shows " + std::to_string(kHelpPageLines) +
                        " lines and the " + what + " needs " + std::to_string(fit.rowsNeeded);
      if (!fit.wrapped.empty()) {
        why += "; lines wrapped at the right edge:";
        for (int n : fit.wrapped) why += " " + std::to_string(n);
        why += " (a line holds 52 narrow letters or 26 syllables)";
      }
      throw ToolError(why);
    }
    if (fit.hintRowsRight > kHintBoxLeft)
      throw ToolError(sourcePath.string() + ": line 1 reaches column " + std::to_string(fit.hintRowsRight - 1) +
                      " (the " + what + ") and would run into the \"F1: HELP\" hint, whose box starts at column " +
                      std::to_string(kHintBoxLeft));
  }
  return dos.bytes;
}

}   // namespace walk13data
