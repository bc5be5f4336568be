#include "gfx/screen.h"

#include <cctype>
#include <cstring>

#include "platform/pc.h"

namespace {

void freePage(std::uint8_t*& page) {
  if (page != nullptr && page != vgaPage) pc::farFree(page);
  page = vgaPage;   // a page that is gone is the screen again, never a dangling block
}

void copyColumn(int x) {
  for (int y = 0; y < kPageHeight; ++y) vgaPage[y * kPageWidth + x] = workPage[y * kPageWidth + x];
}

}   // namespace

Screen::Screen(std::uint8_t /*mode*/) {
  if (vgaPage == nullptr) pages::resetState();
  const pc::bios::VideoMode vm = pc::bios::getVideoMode();
  savedMode = currentMode = vm.mode & 0x7F;
  textColumns = vm.columns;
  displayPage = vm.page;
  auto* work = static_cast<std::uint8_t*>(pc::farMalloc(kPageBytes));
  if (work == nullptr) allocationFailureExit("Memory Allocation Failed...");
  workPage = work;
  auto* background = static_cast<std::uint8_t*>(pc::farMalloc(kPageBytes));
  if (background == nullptr) allocationFailureExit("Memory Allocation Failed...");
  backgroundPage = background;
}

Screen::~Screen() {
  freePage(workPage);
  freePage(backgroundPage);
  if (currentMode != savedMode) setMode(savedMode);
}

void Screen::setMode(std::uint8_t mode) {
  currentMode = mode;
  setVideoMode(mode);
}

void Screen::clearVgaPage() { std::memset(pc::vgaMemory(), 0, kPageBytes); }

void Screen::fillWorkPage(std::uint8_t colour) { std::memset(workPage, colour, kPageBytes); }

void Screen::fillWorkPageRows(std::uint8_t colour, std::int32_t first, std::int32_t count) {
  if (count > 0) std::memset(workPage + first * kPageWidth, colour, static_cast<std::size_t>(count) * kPageWidth);
}

void Screen::fillPage(std::uint8_t* page, std::uint8_t colour) { std::memset(page, colour, kPageBytes); }

void Screen::ditherWorkPage(std::uint8_t colourA, std::uint8_t colourB) {
  for (int y = 0; y < kPageHeight; ++y)
    for (int x = 0; x < kPageWidth; ++x) workPage[y * kPageWidth + x] = ((x + y) & 1) ? colourA : colourB;
}

void Screen::copyPage(const std::uint8_t* source, std::uint8_t* destination) {
  if (source != destination) std::memmove(destination, source, kPageBytes);
}

void Screen::flip() {
  copyPage(workPage, vgaPage);
  pc::pageFlipped();
}

void Screen::restoreWorkPage() { copyPage(backgroundPage, workPage); }

void Screen::wipeSweep(unsigned delayMs) {
  for (int x = 0; x < kPageWidth; x += 2) {
    copyColumn(x);
    pc::delayMs(delayMs);
  }
  for (int x = kPageWidth - 1; x >= 1; x -= 2) {
    copyColumn(x);
    pc::delayMs(delayMs);
  }
}

void Screen::wipeConverge(unsigned delayMs) {
  for (int k = 0; k < 160; ++k) {
    copyColumn(2 * k);
    copyColumn(319 - 2 * k);
    pc::delayMs(delayMs);
  }
}

void setVideoMode(std::uint8_t mode) {
  // The BIOS picks the display adapter to program from the equipment byte:
  // monochrome for the modes whose low three bits are 7, colour otherwise.
  std::uint8_t equipment = pc::biosDataByte(pc::kEquipmentByte) & ~0x30;
  equipment |= (mode & 7) == 7 ? 0x30 : 0x20;
  pc::setBiosDataByte(pc::kEquipmentByte, equipment);
  pc::bios::setVideoMode(mode);
}

std::uint8_t getVideoMode() { return pc::bios::getVideoMode().mode & 0x7F; }

void fatalExit(const char* message) {
  if (getVideoMode() != 3) setVideoMode(3);
  pc::puts(message);
  pc::exitProgram(1);
}

void allocationFailureExit(const char* message) {
  if (getVideoMode() != 3) setVideoMode(3);
  pc::perror(message);
  pc::exitProgram(1);
}

void printPaletteEntry(const std::uint8_t* palette, unsigned index) {
  const unsigned n = index & 0xFF;
  pc::printf("%5d : ", n);
  for (int c = 0; c < 3; ++c) pc::printf("%5d", static_cast<std::int8_t>(palette[n * 3 + c]));
  pc::printf("\n");
}

int printPalette(const std::uint8_t* palette) {
  // The 64 lines are written in one go: a console scrolls, and the key at
  // the end holds the listing on the screen.
  for (int i = 0; i < 256; i += 4) {
    for (int n = i; n < i + 4; ++n) {
      for (int c = 0; c < 3; ++c) pc::printf("%3d ", static_cast<std::int8_t>(palette[n * 3 + c]));
      pc::printf("%3d:", n);
    }
    pc::printf("\n");
  }
  return pc::getch();
}

namespace {
// The tokens of a name split at dots, the way strtok sees them: leading
// dots are skipped, runs of dots separate.
const char* nextToken(const char* s, std::size_t& length) {
  while (*s == '.') ++s;
  length = 0;
  while (s[length] != '\0' && s[length] != '.') ++length;
  return length == 0 ? nullptr : s;
}
}   // namespace

int hasExtension(const char* name, const char* extension) {
  char buffer[20];
  std::strncpy(buffer, name, sizeof buffer - 1);   // names of up to 19 characters
  buffer[sizeof buffer - 1] = '\0';
  std::size_t len = 0;
  const char* first = nextToken(buffer, len);
  if (first == nullptr) return 0;
  std::size_t extLen = 0;
  const char* second = nextToken(first + len, extLen);
  if (second == nullptr) return 0;
  if (std::strlen(extension) != extLen) return 0;
  for (std::size_t i = 0; i < extLen; ++i)
    if (std::toupper(static_cast<unsigned char>(second[i])) != std::toupper(static_cast<unsigned char>(extension[i])))
      return 0;
  return 1;
}

char* changeExtension(char* name, const char* extension) {
  std::size_t len = 0;
  const char* first = nextToken(name, len);
  if (first == nullptr) return name;   // empty, or nothing but dots
  char* end = name + (first - name) + len;
  *end = '.';
  std::strcpy(end + 1, extension);
  return name;
}

char* duplicateString(const char* text) {
  const std::size_t n = std::strlen(text) + 1;
  if (n > 65535) return nullptr;
  auto* copy = static_cast<char*>(pc::farMalloc(static_cast<std::uint32_t>(n)));
  if (copy != nullptr) std::memcpy(copy, text, n);
  return copy;
}

char* replaceTail(const char* text, const char* pattern, const char* replacement) {
  constexpr std::size_t kSize = 50;
  auto* copy = static_cast<char*>(pc::farMalloc(kSize));
  if (copy == nullptr) return nullptr;
  // Text and result are held to the block's 49 characters: a longer text or
  // replacement is cut rather than written past the block.
  std::strncpy(copy, text, kSize - 1);
  copy[kSize - 1] = '\0';
  if (char* at = (*pattern != '\0') ? std::strstr(copy, pattern) : nullptr) {
    const std::size_t room = kSize - 1 - static_cast<std::size_t>(at - copy);
    std::strncpy(at, replacement, room);
    at[room] = '\0';
  }
  return copy;
}
