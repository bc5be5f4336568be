// Timed palette effects that run side by side on a Palette's working
// palette: fades in and out, fades between the main buffer and a second
// palette, and colour cycling of a range or of one entry through a list of
// colours. The records form a doubly linked list anchored in the Palette;
// Palette::stepEffects advances every running record by one step.
#pragma once

#include <cstdint>
#include <memory>

class Palette;

struct PaletteEffect {
  // The effects; each has a pair that a repeating record may switch to.
  enum Mode : std::uint8_t {
    kFadeIn = 1,           // W = D * (steps - s) / steps
    kFadeOut = 2,          // W = D * s / steps
    kFadeToSecond = 3,     // W = S - (S - D) * s / steps
    kFadeFromSecond = 4,   // W = D - (D - S) * s / steps
    kCycleDown = 5,        // the range of W moves one entry towards its start
    kCycleUp = 6,          // the range of W moves one entry towards its end
    kListDown = 7,         // S's first `count` entries cycle down; S[0] goes to W[start]
    kListUp = 8,           // S's first `count` entries cycle up; S[0] goes to W[start]
  };
  // Bits of `flags`.
  static constexpr std::uint8_t kRunning = 0x01;
  static constexpr std::uint8_t kSwitchPair = 0x02;   // on repeat, switch to the paired mode
  static constexpr std::uint8_t kRepeat = 0x80;

  // `count` is cut so that the range ends at entry 255; a start outside
  // 0..255 leaves no entries, and such a record changes nothing.
  PaletteEffect(std::int16_t start, std::int16_t count, std::uint16_t delay, std::uint16_t steps, std::uint8_t mode,
                std::uint8_t flags, std::uint8_t* second = nullptr);

  // A record of its own on the far heap; null when that is short.
  struct Deleter {
    void operator()(PaletteEffect* p) const;
  };
  using Owned = std::unique_ptr<PaletteEffect, Deleter>;
  static Owned create(std::int16_t start, std::int16_t count, std::uint16_t delay, std::uint16_t steps,
                      std::uint8_t mode, std::uint8_t flags, std::uint8_t* second = nullptr);

  // following comes after first.
  static void link(PaletteEffect* first, PaletteEffect* following);

  static std::uint8_t pairedMode(std::uint8_t mode);

  PaletteEffect* prev = nullptr;
  PaletteEffect* next = nullptr;
  std::uint8_t* second = nullptr;   // 768-byte palette of modes 3, 4, 7 and 8
  std::int16_t start = 0;
  std::int16_t count = 0;
  std::uint16_t delay = 0;   // calls skipped before each step
  std::uint16_t steps = 0;   // steps in one run
  std::uint16_t delayCounter = 0;
  std::uint16_t stepCounter = 0;   // steps left in the current run
  std::uint8_t mode = 0;
  std::uint8_t flags = 0;
};
