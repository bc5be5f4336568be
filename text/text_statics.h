// The static objects of the text subsystem: the fonts and the writer that
// the help page and the F1 hint draw with. They are built by the run-time's
// start-up steps before the main program runs and torn down by its exit
// steps after it returns.
#pragma once

#include "text/font.h"
#include "text/text_writer.h"

extern Font emptyFont;                // no bitmap, every field 0
extern Font englishFont;              // "oeng.fnt", 6 x 8
extern HangulFont hangulFont;         // "ohan.fnt", 12 x 11
extern HangulFont secondHangulFont;   // "opil.fnt", 12 x 11; loaded, never drawn with
extern TextWriter helpWriter;         // englishFont and hangulFont

namespace text_statics {

// Start-up: the empty font; "oeng.fnt", "ohan.fnt" and "opil.fnt" from the
// machine's current directory, in that order (the results are not looked
// at); then helpWriter with englishFont and hangulFont.
void startUp();
// Exit: helpWriter's text and glyph cell go, then secondHangulFont,
// hangulFont and englishFont free their bitmaps, in that order, and last the
// empty font. Every object is left as before start-up.
void shutdown();

// Forgets every block of the text objects without freeing it, for a test
// that starts on a fresh machine after another one was dropped (the old
// machine's heap went with it).
void resetState();

}   // namespace text_statics
