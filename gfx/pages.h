// The three frame pages of mode 13h and the clip window beside them.
//
// A frame page is 64,000 bytes, 320 columns by 200 rows of palette
// indices, pixel (x, y) at y * 320 + x. Until the Screen is built, the work
// and background pages are the VGA memory itself, so drawing goes straight
// to the screen.
#pragma once

#include <cstdint>

inline constexpr int kPageWidth = 320;
inline constexpr int kPageHeight = 200;
inline constexpr std::uint16_t kPageBytes = 64000;

extern std::uint8_t* vgaPage;          // the visible VGA memory
extern std::uint8_t* workPage;         // where every drawing operation writes
extern std::uint8_t* backgroundPage;   // a static picture to restore from

namespace pages {
// Points the page references back at the VGA memory of the current machine
// and the clip window at the whole page (the state of a freshly started
// program).
void resetState();
}   // namespace pages

// The inclusive rectangle outside which spans, fills, clipped blits and text
// never draw; (0, 0, 319, 199) at start.
struct ClipWindow {
  static std::int16_t left;
  static std::int16_t top;
  static std::int16_t right;
  static std::int16_t bottom;
};

// Stores the four bounds as given, without checks.
void setClipWindow(std::int16_t left, std::int16_t top, std::int16_t right, std::int16_t bottom);

// The part of the clip window that lies on the page. Drawing clips to this,
// so a window set wider than the screen still never writes outside the page.
struct ClipRect {
  std::int16_t left, top, right, bottom;
};
inline ClipRect clipOnPage() {
  return {ClipWindow::left < 0 ? std::int16_t{0} : ClipWindow::left,
          ClipWindow::top < 0 ? std::int16_t{0} : ClipWindow::top,
          ClipWindow::right > kPageWidth - 1 ? static_cast<std::int16_t>(kPageWidth - 1) : ClipWindow::right,
          ClipWindow::bottom > kPageHeight - 1 ? static_cast<std::int16_t>(kPageHeight - 1) : ClipWindow::bottom};
}
