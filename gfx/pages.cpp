#include "gfx/pages.h"

#include "platform/pc.h"

std::uint8_t* vgaPage = nullptr;
std::uint8_t* workPage = nullptr;
std::uint8_t* backgroundPage = nullptr;

std::int16_t ClipWindow::left = 0;
std::int16_t ClipWindow::top = 0;
std::int16_t ClipWindow::right = 319;
std::int16_t ClipWindow::bottom = 199;

void pages::resetState() {
  vgaPage = workPage = backgroundPage = pc::vgaMemory();
  setClipWindow(0, 0, 319, 199);
}

void setClipWindow(std::int16_t left, std::int16_t top, std::int16_t right, std::int16_t bottom) {
  ClipWindow::left = left;
  ClipWindow::top = top;
  ClipWindow::right = right;
  ClipWindow::bottom = bottom;
}
