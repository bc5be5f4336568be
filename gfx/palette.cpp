#include "gfx/palette.h"

#include <cstring>
#include <new>

#include "gfx/pages.h"
#include "platform/file.h"
#include "platform/pc.h"
#include "platform/ports.h"

namespace {

using pc::kDacData;
using pc::kDacWriteIndex;
using pc::kInputStatus;
constexpr std::uint8_t kVerticalRetrace = 0x08;

// Cuts a range to the palette: false when it names no entry (a start outside
// 0..255, or nothing left to do), else `count` ends at entry 255 at most.
bool cutRange(std::int16_t start, std::int16_t& count) {
  if (start < 0 || start >= kPaletteEntries || count < 1) return false;
  if (count > kPaletteEntries - start) count = static_cast<std::int16_t>(kPaletteEntries - start);
  return true;
}

// Both ends of a copy between two ranges, each cut to the palette.
bool cutRanges(std::int16_t from, std::int16_t& count, std::int16_t to) {
  if (!cutRange(from, count)) return false;
  return cutRange(to, count);
}

}   // namespace

std::uint8_t scaleComponent(std::uint8_t component, std::int16_t factor, std::int16_t divisor) {
  // 16-bit product: it wraps, as the fades' arithmetic always has.
  const auto product = static_cast<std::int16_t>(static_cast<std::int8_t>(component) * factor);
  return static_cast<std::uint8_t>(product / divisor);
}

std::uint8_t blendComponent(std::uint8_t target, std::uint8_t current, std::int16_t factor, std::int16_t divisor) {
  const auto difference = static_cast<std::int8_t>(static_cast<std::uint8_t>(target - current));
  const auto product = static_cast<std::int16_t>(difference * factor);   // 16-bit, wraps
  return static_cast<std::uint8_t>(target - product / divisor);
}

// ---------------------------------------------------------------------------
// construction and the file

Palette::Palette(const char* name, std::uint8_t* buffer, int program)
    : data(pc::farAllocate<std::uint8_t>(kPaletteBytes)) {
  // Cleared, so that a palette whose file was never read is black rather than
  // whatever the heap held.
  if (data) std::memset(data.get(), 0, kPaletteBytes);
  if (name != nullptr) load(name, buffer, program);
}

Palette::~Palette() = default;

void Palette::Deleter::operator()(Palette* p) const {
  p->~Palette();
  pc::farFree(p);
}

Palette::Owned Palette::create(const char* name, std::uint8_t* buffer, int program) {
  void* block = pc::farMalloc(sizeof(Palette));
  if (block == nullptr) return Owned();
  return Owned(new (block) Palette(name, buffer, program));
}

int Palette::read(const char* name, std::uint8_t* buffer, int program) {
  buffer = orData(buffer);
  if (buffer == nullptr || name == nullptr) return 0;
  pc::FileStream file(name, "rb");
  if (!file) return 0;
  // The whole block is read aside first: a short file leaves the buffer as it
  // was instead of half overwritten.
  std::uint8_t block[kPaletteBytes];
  if (file.read(block, kPaletteBytes) != kPaletteBytes) return 0;
  std::memcpy(buffer, block, kPaletteBytes);
  if (program != 0) setDacBlock(buffer, 0, kPaletteEntries);
  return 1;
}

int Palette::load(const char* name, std::uint8_t* buffer, int program) {
  const int result = read(name, buffer, program);
  copyRange(data.get(), working, 0, kPaletteEntries, 0, nullptr);
  return result;
}

int Palette::save(const char* name, const std::uint8_t* buffer) {
  buffer = orData(buffer);
  if (buffer == nullptr || name == nullptr) return 0;
  pc::FileStream file(name, "wb");
  if (!file) return 0;
  return file.write(buffer, kPaletteBytes) == kPaletteBytes ? 1 : 0;
}

// ---------------------------------------------------------------------------
// the DAC

void Palette::getDacBlock(std::uint8_t* buffer, std::int16_t start, std::int16_t count) {
  buffer = orData(buffer);
  if (buffer == nullptr || !cutRange(start, count)) return;
  pc::bios::getDacBlock(static_cast<std::uint16_t>(start), static_cast<std::uint16_t>(count), buffer + 3 * start);
}

void Palette::setDacBlock(const std::uint8_t* buffer, std::int16_t start, std::int16_t count) {
  buffer = orData(buffer);
  if (buffer == nullptr || !cutRange(start, count)) return;
  pc::bios::setDacBlock(static_cast<std::uint16_t>(start), static_cast<std::uint16_t>(count), buffer + 3 * start);
}

void Palette::waitRetrace() {
  while ((pc::inb(kInputStatus) & kVerticalRetrace) != 0) {}
  while ((pc::inb(kInputStatus) & kVerticalRetrace) == 0) {}
}

void Palette::writeDac(const std::uint8_t* buffer, std::int16_t start, std::int16_t count) {
  buffer = orData(buffer);
  if (buffer == nullptr || !cutRange(start, count)) return;
  waitRetrace();
  pc::outb(kDacWriteIndex, static_cast<std::uint8_t>(start));
  const std::uint8_t* p = buffer + 3 * start;
  for (int i = 0; i < 3 * count; ++i) pc::outb(kDacData, p[i]);
}

void Palette::getDacRegister(std::uint8_t index, std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue) {
  pc::bios::getDacRegister(index, red, green, blue);
}

void Palette::setDacRegister(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  pc::bios::setDacRegister(index, red, green, blue);
}

void Palette::setDacRegisterRgb(std::uint8_t index, const std::uint8_t* rgb) {
  pc::bios::setDacRegister(index, rgb[0], rgb[1], rgb[2]);
}

void Palette::toGrey() { pc::bios::greyScaleSum(0, kPaletteEntries); }

void Palette::blackOut() {
  const std::uint8_t black[kPaletteBytes] = {};
  pc::bios::setDacBlock(0, kPaletteEntries, black);
}

void Palette::setDacRange(std::int16_t start, std::int16_t count, std::uint8_t red, std::uint8_t green,
                          std::uint8_t blue) {
  if (!cutRange(start, count)) return;
  std::uint8_t colours[kPaletteBytes];
  for (int i = 0; i < count; ++i) {
    colours[3 * i] = red;
    colours[3 * i + 1] = green;
    colours[3 * i + 2] = blue;
  }
  pc::bios::setDacBlock(static_cast<std::uint16_t>(start), static_cast<std::uint16_t>(count), colours);
}

void Palette::getEgaRegisters(std::uint8_t* buffer17) { pc::bios::getAllPaletteRegisters(buffer17); }

void Palette::setEgaRegisters(const std::uint8_t* buffer17) { pc::bios::setAllPaletteRegisters(buffer17); }

// ---------------------------------------------------------------------------
// entry operations

void Palette::fillRange(std::uint8_t* buffer, std::int16_t start, std::int16_t count, std::uint8_t red,
                        std::uint8_t green, std::uint8_t blue) {
  const std::uint8_t rgb[3] = {red, green, blue};
  fillRangeFrom(buffer, rgb, start, count);
}

void Palette::fillRangeFrom(std::uint8_t* buffer, const std::uint8_t* rgb, std::int16_t start, std::int16_t count) {
  buffer = orData(buffer);
  if (buffer == nullptr || !cutRange(start, count)) return;
  const std::uint8_t colour[3] = {rgb[0], rgb[1], rgb[2]};   // rgb may lie inside the range
  for (int n = start; n < start + count; ++n) std::memcpy(buffer + 3 * n, colour, 3);
}

void Palette::fillBytes(std::uint8_t* buffer, std::int16_t start, std::int16_t count, std::uint8_t value) {
  buffer = orData(buffer);
  if (buffer == nullptr || !cutRange(start, count)) return;
  std::memset(buffer + 3 * start, value, static_cast<std::size_t>(3 * count));
}

void Palette::copyEntry(std::uint8_t* buffer, std::int16_t from, std::int16_t to) {
  buffer = orData(buffer);
  std::int16_t one = 1;
  if (buffer == nullptr || !cutRanges(from, one, to)) return;
  std::memmove(buffer + 3 * to, buffer + 3 * from, 3);
}

void Palette::copyRange(const std::uint8_t* source, std::uint8_t* destination, std::int16_t from, std::int16_t count,
                        std::int16_t to, std::uint8_t* page) {
  source = orData(source);
  destination = orData(destination);
  if (source == nullptr || destination == nullptr || !cutRanges(from, count, to)) return;
  // memmove is the copy through a temporary block: overlapping ranges of one
  // buffer come out as the old entries.
  std::memmove(destination + 3 * to, source + 3 * from, static_cast<std::size_t>(3 * count));
  if (page != nullptr) moveColours(page, from, count, to);
}

void Palette::swapRange(std::uint8_t* first, std::uint8_t* second, std::int16_t from, std::int16_t count,
                        std::int16_t to, std::uint8_t* page) {
  first = orData(first);
  second = orData(second);
  if (first == nullptr || second == nullptr || !cutRanges(from, count, to)) return;
  std::uint8_t a[kPaletteBytes], b[kPaletteBytes];
  const auto bytes = static_cast<std::size_t>(3 * count);
  std::memcpy(a, first + 3 * from, bytes);
  std::memcpy(b, second + 3 * to, bytes);
  std::memcpy(first + 3 * from, b, bytes);
  std::memcpy(second + 3 * to, a, bytes);
  if (page != nullptr) moveColours(page, from, count, to);
}

// ---------------------------------------------------------------------------
// fades and levels

void Palette::fadeIn(const std::uint8_t* source, std::int16_t start, std::int16_t count, std::int16_t steps) {
  source = orData(source);
  if (source == nullptr || !cutRange(start, count)) return;
  std::uint8_t frame[kPaletteBytes];
  for (int k = 1; k <= steps; ++k) {
    for (int i = 3 * start; i < 3 * (start + count); ++i)
      frame[i] = scaleComponent(source[i], static_cast<std::int16_t>(k), steps);
    writeDac(frame, start, count);
  }
}

void Palette::fadeOut(const std::uint8_t* source, std::int16_t start, std::int16_t count, std::int16_t steps) {
  source = orData(source);
  if (source == nullptr || !cutRange(start, count)) return;
  std::uint8_t frame[kPaletteBytes];
  for (int k = steps - 1; k >= 0; --k) {
    for (int i = 3 * start; i < 3 * (start + count); ++i)
      frame[i] = scaleComponent(source[i], static_cast<std::int16_t>(k), steps);
    writeDac(frame, start, count);
  }
}

void Palette::fadeTo(const std::uint8_t* target, std::int16_t start, std::int16_t count, std::int16_t steps) {
  target = orData(target);
  if (target == nullptr) return;
  std::uint8_t current[kPaletteBytes];
  pc::bios::getDacBlock(0, kPaletteEntries, current);
  if (!cutRange(start, count)) return;
  std::uint8_t frame[kPaletteBytes];
  for (int k = steps - 1; k >= 0; --k) {
    for (int i = 3 * start; i < 3 * (start + count); ++i)
      frame[i] = blendComponent(target[i], current[i], static_cast<std::int16_t>(k), steps);
    writeDac(frame, start, count);
  }
}

namespace {
// Entries of a range become source * level / scale.
void scaleRange(std::uint8_t* frame, const std::uint8_t* source, std::int16_t start, std::int16_t count,
                std::int16_t level, std::int16_t scale) {
  if (!cutRange(start, count)) return;
  for (int i = 3 * start; i < 3 * (start + count); ++i) frame[i] = scaleComponent(source[i], level, scale);
}
}   // namespace

// The entries outside the two ranges are written as the source has them.
void Palette::setLevels(const std::uint8_t* source, int swap, std::int16_t startA, std::int16_t countA,
                        std::int16_t startB, std::int16_t countB, std::int16_t levelX, std::int16_t levelY,
                        std::int16_t scale) {
  source = orData(source);
  if (source == nullptr || scale == 0) return;
  const std::int16_t levelA = swap == 0 ? levelX : levelY;
  const std::int16_t levelB = swap == 0 ? levelY : levelX;
  std::uint8_t frame[kPaletteBytes];
  std::memcpy(frame, source, kPaletteBytes);
  scaleRange(frame, source, startA, countA, levelA, scale);
  scaleRange(frame, source, startB, countB, levelB, scale);
  writeDac(frame, 0, kPaletteEntries);
}

// As setLevels, the entries outside the two ranges are written as the source
// has them.
void Palette::crossFade(const std::uint8_t* source, int direction, std::int16_t startA, std::int16_t countA,
                        std::int16_t startB, std::int16_t countB, std::int16_t high, std::int16_t low,
                        std::int16_t scale) {
  source = orData(source);
  if (source == nullptr || scale == 0 || (direction != 0 && direction != 1)) return;
  int levelA = direction == 0 ? low : high;
  int levelB = direction == 0 ? high : low;
  std::uint8_t frame[kPaletteBytes];
  std::memcpy(frame, source, kPaletteBytes);
  while ((direction == 0 && levelA <= high) || (direction == 1 && levelB <= high)) {
    scaleRange(frame, source, startA, countA, static_cast<std::int16_t>(levelA), scale);
    scaleRange(frame, source, startB, countB, static_cast<std::int16_t>(levelB), scale);
    writeDac(frame, 0, kPaletteEntries);
    levelA += direction == 0 ? 1 : -1;
    levelB += direction == 0 ? -1 : 1;
  }
}

// ---------------------------------------------------------------------------
// frame pages

void Palette::remapPage(std::uint8_t* page) const {
  if (remapTable == nullptr || page == nullptr) return;
  for (std::uint16_t i = 0; i < kPageBytes; ++i) page[i] = static_cast<std::uint8_t>(remapTable[page[i]]);
}

void Palette::moveColours(std::uint8_t* page, std::int16_t from, std::int16_t count, std::int16_t to) {
  if (page == nullptr) return;
  for (std::uint16_t i = 0; i < kPageBytes; ++i) {
    const int p = page[i];
    if (p >= from && p < from + count) page[i] = static_cast<std::uint8_t>(p - from + to);   // modulo 256
  }
}

void Palette::swapColours(std::uint8_t* page, std::int16_t a, std::int16_t count, std::int16_t b) {
  if (page == nullptr) return;
  for (std::uint16_t i = 0; i < kPageBytes; ++i) {
    const int p = page[i];
    if (p >= a && p < a + count) page[i] = static_cast<std::uint8_t>(p - a + b);
    else if (p >= b && p < b + count) page[i] = static_cast<std::uint8_t>(p - b + a);
  }
}
