#include "text/help_screen.h"

#include "gfx/pages.h"
#include "gfx/screen.h"
#include "input/keyboard_handler.h"
#include "text/text_statics.h"

namespace {
constexpr std::uint8_t kHintColour = 216;
constexpr std::uint8_t kShadowColour = 76;
constexpr std::uint8_t kTextColour = 64;
}   // namespace

void HelpScreen::drawHint() {
  helpWriter.colour = kHintColour;
  helpWriter.posX = 260;
  helpWriter.posY = 0;
  helpWriter.draw("F1: HELP");
}

void HelpScreen::show() {
  // Only ink reaches the page; the Korean font's line gap makes the line
  // step 11 + 2 = 13 rows. Both stay so after the page is closed.
  helpWriter.keyColour = 0;
  hangulFont.lineGap = 2;
  helpWriter.setFont(hangulFont);

  // The file is read afresh on every F1.
  if (!helpWriter.loadText("help.doc")) {
    helpWriter.posX = 1;
    helpWriter.posY = 1;
    helpWriter.colour = kTextColour;
    helpWriter.draw("\"help.doc\" file missing!!");
  } else {
    // The shadow one pixel down and right, then the text over it; each
    // starts its wrapped lines at its own clip window's left edge.
    setClipWindow(1, 1, 319, 199);
    helpWriter.posX = 1;
    helpWriter.posY = 1;
    helpWriter.colour = kShadowColour;
    helpWriter.draw(helpWriter.text.get());
    setClipWindow(0, 0, 319, 199);
    helpWriter.posX = 0;
    helpWriter.posY = 0;
    helpWriter.colour = kTextColour;
    helpWriter.draw(helpWriter.text.get());
  }

  Screen::flip();
  KeyboardHandler::waitKeyPress();
  KeyboardHandler::flushKeys();
}
