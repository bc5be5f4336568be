// The help text ("help.doc"): whatever the file holds is shown by
// HelpScreen::show as F1 shows it, with the generated fonts, over a frame
// with its hint, into a work page of exactly 64,000 bytes; a key ends the
// page, and a second F1 reads the file afresh. The page leaves the key
// queue empty and, after a file that was read, the full-screen clip window.
#include <cstdint>

#include "fuzz_support.h"
#include "gfx/pages.h"
#include "gfx/screen.h"
#include "input/keyboard_handler.h"
#include "text/help_screen.h"
#include "text/text_statics.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (const char* font : {"oeng.fnt", "ohan.fnt", "opil.fnt"}) fuzz::installDataFile(font);
  fuzz::writeFile("help.doc", data, size);

  fuzz::Session session;
  fuzz::PressKeyWhenIdle keys;
  session.machine().setHooks(&keys);
  text_statics::startUp();
  {
    Screen screen;   // a work page of its own, exactly one page long
    KeyboardHandler handler(KeyboardHandler::kQueueType);
    for (int f1 = 0; f1 < 2; ++f1) {
      Screen::fillWorkPage(15);
      HelpScreen::drawHint();
      HelpScreen::show();
      FUZZ_CHECK(keyboard_handler::keyCount == 0);
      FUZZ_CHECK(ClipWindow::left == 0 && ClipWindow::top == 0 && ClipWindow::right == 319 &&
                 ClipWindow::bottom == 199);
    }
  }
  text_statics::shutdown();
  session.machine().setHooks(nullptr);
  session.expectNoLeak();
  return 0;
}
