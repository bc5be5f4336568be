// The screen: the video mode and the two off-screen frame pages, whole-page
// fills, copies and column wipes, the fatal exits, and a few support
// routines (mode query, palette listings, file-name utilities).
#pragma once

#include <cstdint>

#include "gfx/pages.h"

// The argument a Screen is built with: it names no mode and changes none.
inline constexpr std::uint8_t kKeepCurrentMode = 255;
// VGA mode 13h: 320 x 200 pixels, 256 colours.
inline constexpr std::uint8_t kMode13h = 0x13;

class Screen {
 public:
  // Records the current video mode and allocates the work page and the
  // background page. `mode` is not acted on: building a Screen never changes
  // the display. A page that cannot be allocated ends the program through
  // allocationFailureExit.
  explicit Screen(std::uint8_t mode = kKeepCurrentMode);
  // Frees both pages and, if the mode was changed through this object, sets
  // the recorded mode again.
  ~Screen();
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  void setMode(std::uint8_t mode);
  static void clearVgaPage();
  static void fillWorkPage(std::uint8_t colour);
  // Rows first .. first + count - 1 of the work page (none when count <= 0).
  static void fillWorkPageRows(std::uint8_t colour, std::int32_t first, std::int32_t count);
  static void fillPage(std::uint8_t* page, std::uint8_t colour);
  // (x, y) becomes colourB where x + y is even, colourA where it is odd.
  static void ditherWorkPage(std::uint8_t colourA, std::uint8_t colourB);
  static void copyPage(const std::uint8_t* source, std::uint8_t* destination);
  static void flip();
  static void restoreWorkPage();
  static void wipeSweep(unsigned delayMs);
  static void wipeConverge(unsigned delayMs);

  std::uint8_t savedMode = 0;
  std::uint8_t currentMode = 0;
  std::uint8_t textColumns = 0;
  std::uint8_t displayPage = 0;
};

// ---- support routines
void setVideoMode(std::uint8_t mode);
std::uint8_t getVideoMode();
[[noreturn]] void fatalExit(const char* message);
[[noreturn]] void allocationFailureExit(const char* message);
void printPaletteEntry(const std::uint8_t* palette, unsigned index);
int printPalette(const std::uint8_t* palette);
int hasExtension(const char* name, const char* extension);
char* changeExtension(char* name, const char* extension);
// Heap copies (far heap); release them with pc::farFree.
char* duplicateString(const char* text);
char* replaceTail(const char* text, const char* pattern, const char* replacement);
