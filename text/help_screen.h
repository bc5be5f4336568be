// The help page and the "F1: HELP" hint, both drawn through helpWriter.
#pragma once

class HelpScreen {
 public:
  // "F1: HELP" in colour 216 with the pen at (260, 0), in whatever clip
  // window is in force. Called once per frame, last before the flip.
  static void drawHint();
  // Shows "help.doc" over the last frame with a drop shadow (or a message
  // when it cannot be read), flips, and returns after a key press with the
  // key queue empty.
  static void show();
};
