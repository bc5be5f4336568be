// The 256-colour palette of mode 13h: the ".pal" file, the VGA DAC (through
// the video BIOS or straight through its ports after a retrace wait), fades
// and level effects, entry-range copies and fills, and renumbering of the
// colours used in a frame page.
//
// Palette data is 256 entries of red, green, blue, six bits each (0..63),
// entry n at bytes 3n..3n+2: 768 bytes. A ".pal" file is exactly these
// bytes. Every operation that takes a palette buffer accepts null for the
// object's main buffer `data`; with `data` missing as well it does nothing.
//
// Ranges are (start, count) of entries. A count is cut so the range ends at
// entry 255; a start outside 0..255 names no entry and does nothing.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/far_ptr.h"

struct PaletteEffect;

inline constexpr int kPaletteEntries = 256;
inline constexpr int kPaletteBytes = 768;

class Palette {
 public:
  // Allocates the main buffer (cleared to black; null if the far heap is
  // short) and, when `name` is given, loads it as load() does.
  explicit Palette(const char* name = nullptr, std::uint8_t* buffer = nullptr, int program = 0);
  // Frees the main buffer. The DAC keeps its colours; the effect records
  // belong to their creator and are left alone.
  ~Palette();
  Palette(const Palette&) = delete;
  Palette& operator=(const Palette&) = delete;

  // A palette object of its own on the far heap; null when that is short.
  struct Deleter {
    void operator()(Palette* p) const;
  };
  using Owned = std::unique_ptr<Palette, Deleter>;
  static Owned create(const char* name = nullptr, std::uint8_t* buffer = nullptr, int program = 0);

  // ---- the ".pal" file; 1 on success, 0 on failure
  // Reads 768 bytes into the buffer and, if `program` is non-zero, sets DAC
  // registers 0..255 from it. A missing or short file fails and changes
  // neither the buffer nor the DAC.
  int read(const char* name, std::uint8_t* buffer = nullptr, int program = 0);
  // read(), then the main buffer is copied into `working`, whatever the read
  // returned.
  int load(const char* name, std::uint8_t* buffer = nullptr, int program = 0);
  int save(const char* name, const std::uint8_t* buffer = nullptr);

  // ---- DAC and BIOS access
  // BIOS block read and write of `count` registers from `start`, to and from
  // the buffer's entries start.. (services 1017h and 1012h).
  void getDacBlock(std::uint8_t* buffer, std::int16_t start, std::int16_t count);
  void setDacBlock(const std::uint8_t* buffer, std::int16_t start, std::int16_t count);
  // Waits for the start of a vertical retrace, then writes the buffer's
  // entries start.. straight to the DAC ports.
  void writeDac(const std::uint8_t* buffer, std::int16_t start, std::int16_t count);
  static void getDacRegister(std::uint8_t index, std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue);
  static void setDacRegister(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
  static void setDacRegisterRgb(std::uint8_t index, const std::uint8_t* rgb);
  static void toGrey();     // BIOS grey-scale summing over all 256 registers
  static void blackOut();   // all 256 registers to black
  // Registers start..start+count-1 to one colour; a start below 0 or above
  // 256 does nothing.
  static void setDacRange(std::int16_t start, std::int16_t count, std::uint8_t red, std::uint8_t green,
                          std::uint8_t blue);
  // The 16 attribute palette registers and the overscan register, 17 bytes.
  static void getEgaRegisters(std::uint8_t* buffer17);
  static void setEgaRegisters(const std::uint8_t* buffer17);
  // Polls the input status at port 0x3DA until a vertical retrace begins
  // (a retrace already under way is let pass first).
  static void waitRetrace();

  // ---- entry operations on a palette buffer
  void fillRange(std::uint8_t* buffer, std::int16_t start, std::int16_t count, std::uint8_t red, std::uint8_t green,
                 std::uint8_t blue);
  void fillRangeFrom(std::uint8_t* buffer, const std::uint8_t* rgb, std::int16_t start, std::int16_t count);
  void fillBytes(std::uint8_t* buffer, std::int16_t start, std::int16_t count, std::uint8_t value);
  void copyEntry(std::uint8_t* buffer, std::int16_t from, std::int16_t to);
  // Entries from.. of source to entries to.. of destination; the buffers may
  // be the same and the ranges may overlap. Then, with a page given, the
  // page's colours move along (moveColours).
  void copyRange(const std::uint8_t* source, std::uint8_t* destination, std::int16_t from, std::int16_t count,
                 std::int16_t to, std::uint8_t* page = nullptr);
  void swapRange(std::uint8_t* first, std::uint8_t* second, std::int16_t from, std::int16_t count, std::int16_t to,
                 std::uint8_t* page = nullptr);

  // ---- fades and level effects; every written step waits for a retrace
  void fadeIn(const std::uint8_t* source, std::int16_t start, std::int16_t count, std::int16_t steps);
  void fadeOut(const std::uint8_t* source, std::int16_t start, std::int16_t count, std::int16_t steps);
  void fadeTo(const std::uint8_t* target, std::int16_t start, std::int16_t count, std::int16_t steps);
  void setLevels(const std::uint8_t* source, int swap, std::int16_t startA, std::int16_t countA, std::int16_t startB,
                 std::int16_t countB, std::int16_t levelX, std::int16_t levelY, std::int16_t scale);
  void crossFade(const std::uint8_t* source, int direction, std::int16_t startA, std::int16_t countA,
                 std::int16_t startB, std::int16_t countB, std::int16_t high, std::int16_t low, std::int16_t scale);

  // ---- frame-page operations (64,000 pixels)
  void remapPage(std::uint8_t* page) const;
  static void moveColours(std::uint8_t* page, std::int16_t from, std::int16_t count, std::int16_t to);
  static void swapColours(std::uint8_t* page, std::int16_t a, std::int16_t count, std::int16_t b);

  // ---- the effect list (gfx/palette_effect.cpp)
  void appendEffect(PaletteEffect* record);
  void anchorEffects(PaletteEffect* record);
  void removeEffect(PaletteEffect* record);
  void toggleEffect(PaletteEffect* record);
  void stepEffects();

  pc::FarPtr<std::uint8_t> data;               // the main buffer, the palette as loaded
  const std::uint16_t* remapTable = nullptr;   // 256 entries for remapPage, set by the user
  std::uint8_t scratch[3] = {};                // one spare entry for the rotations
  std::int16_t effectCount = 0;                // records appended to the effect list
  std::uint8_t working[kPaletteBytes] = {};    // the palette the effects animate
  PaletteEffect* effectHead = nullptr;         // first record of the effect list

 private:
  const std::uint8_t* orData(const std::uint8_t* buffer) const { return buffer != nullptr ? buffer : data.get(); }
  std::uint8_t* orData(std::uint8_t* buffer) { return buffer != nullptr ? buffer : data.get(); }
};

// Fade arithmetic on one 6-bit component, as the DAC effects do it: the
// component is a signed 8-bit value, the product is 16 bits (it wraps past
// +-32767) and the division truncates toward zero. `divisor` must not be 0.
std::uint8_t scaleComponent(std::uint8_t component, std::int16_t factor, std::int16_t divisor);
// target - (target - current) * factor / divisor, the difference formed in 8
// bits and taken as signed.
std::uint8_t blendComponent(std::uint8_t target, std::uint8_t current, std::int16_t factor, std::int16_t divisor);
