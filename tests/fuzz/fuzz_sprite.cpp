// The sprite file ("back2.spr", "dgirl.spr"): whatever the file holds goes
// through Sprite::load and then through the program's draws (the panorama at
// its level and raised pitch rows, the girl scaled at her foot) and every
// other blit at a place picked by the input from the edges and extremes of
// the 16-bit coordinates, into a work page of exactly 64,000 bytes. A sprite that loaded must save and
// load back to the same image; loading is repeatable; a short heap is met
// with no image, never with a write outside the block.
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"
#include "gfx/pages.h"
#include "gfx/screen.h"
#include "sprite/sprite.h"

namespace {

struct Place {
  std::int16_t x, y, s;
};
constexpr Place kPlaces[] = {
    {0, -60, 100},           {0, 0, 100},           {160, 120, 31},   {-7, -3, 250},   {319, 199, 100},
    {300, 190, 1},           {100, 50, 0},          {50, 180, -1},    {-300, 20, 400}, {310, -100, 655},
    {-32768, -32768, 32767}, {32767, 32767, 32767}, {160, 100, 6553}, {-1, 199, 99},
};

// Every blit at one place, as the program's draws would reach it.
void blitAt(Sprite& sprite, const Place& p) {
  {
    sprite.blitOpaque(p.x, p.y);
    sprite.blitOpaqueClipped(p.x, p.y);
    sprite.blitKeyed(p.x, p.y);
    sprite.blitKeyedCentred(p.x, p.y);
    sprite.tintBox(p.x, p.y, sprite.width, sprite.height);
    sprite.tintBoxScaled(p.x, p.y, p.s);
    sprite.blitBrighten(p.x, p.y);
    sprite.blitBrightenFoot(p.x, p.y, p.s);
    sprite.blitGlow(p.x, p.y, sprite.width, sprite.height);
    sprite.blitGlow(p.x, p.y, p.s, static_cast<std::int16_t>(p.s / 3));
    sprite.blitGlowFoot(p.x, p.y, p.s);
    sprite.blitRamp(p.x, p.y);
    sprite.blitScaled(p.x, p.y, p.s, p.s);
    sprite.blitScaled(p.x, p.y, 1, static_cast<std::int16_t>(p.s * 2));
    sprite.blitScaledTopLeft(p.x, p.y, p.s);
    sprite.blitScaledCentred(p.x, p.y, p.s);
    sprite.blitScaledFoot(p.x, p.y, p.s);
  }
}

// The program's own draws, then every blit at two places the input picks.
void blitEverywhere(Sprite& sprite, std::size_t pick) {
  sprite.blitOpaqueClipped(0, -60);
  sprite.blitOpaqueClipped(0, 3);
  sprite.blitScaledFoot(160, 120, 31);
  constexpr std::size_t n = sizeof kPlaces / sizeof kPlaces[0];
  blitAt(sprite, kPlaces[pick % n]);
  blitAt(sprite, kPlaces[pick / n % n]);
}

// A number the input picks its places with.
std::size_t pickOf(const std::uint8_t* data, std::size_t size) {
  std::size_t h = size;
  for (std::size_t i = 0; i < size && i < 64; ++i) h = h * 31 + data[size - 1 - i];
  return h;
}

std::size_t pixelCount(const Sprite& s) {
  return static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.height);
}

void checkShape(const Sprite& s) {
  if (s.pixels == nullptr) return;
  FUZZ_CHECK(s.width > 0 && s.height > 0);
  FUZZ_CHECK(pixelCount(s) + s.width + s.height <= 65535);
  FUZZ_CHECK(s.columnSteps == s.pixels + pixelCount(s));
  FUZZ_CHECK(s.rowSteps == s.columnSteps + s.width);
}

bool sameImage(const Sprite& a, const Sprite& b) {
  if ((a.pixels == nullptr) != (b.pixels == nullptr)) return false;
  if (a.pixels == nullptr) return true;
  return a.width == b.width && a.height == b.height && a.posX == b.posX && a.posY == b.posY &&
         std::memcmp(a.pixels, b.pixels, pixelCount(a)) == 0;
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::writeFile("in.spr", data, size);
  fuzz::Session session;
  {
    Screen screen;   // a work page of its own, exactly one page long
    Screen::fillWorkPage(15);

    Sprite sprite;
    const std::int16_t loaded = sprite.load("in.spr");
    FUZZ_CHECK(loaded == 0 || loaded == 1);
    FUZZ_CHECK(loaded == 0 || sprite.pixels != nullptr);
    checkShape(sprite);
    const std::size_t pick = pickOf(data, size);
    if (pick & 1) setClipWindow(1, 1, 319, 199);   // the help page's shadow window
    blitEverywhere(sprite, pick >> 1);
    setClipWindow(0, 0, 319, 199);

    // The same file again gives the same answer and the same image.
    Sprite again;
    FUZZ_CHECK(again.load("in.spr") == loaded);
    FUZZ_CHECK(sameImage(sprite, again));
    FUZZ_CHECK(again.load("in.spr") == loaded);   // over its own image
    FUZZ_CHECK(sameImage(sprite, again));

    if (loaded) {
      FUZZ_CHECK(sprite.save("out.spr") == 1);
      Sprite back;
      FUZZ_CHECK(back.load("out.spr") == 1);
      FUZZ_CHECK(sameImage(sprite, back));
      // A missing file keeps the image.
      FUZZ_CHECK(back.load("missing.spr") == 0);
      FUZZ_CHECK(sameImage(sprite, back));
    }

    // A heap that is short: no image, the size fields as read.
    session.machine().heap().setFreeBytes(static_cast<std::uint32_t>(size * 7 % 40000));
    Sprite tight;
    if (tight.load("in.spr") == 1) FUZZ_CHECK(sameImage(sprite, tight));
    checkShape(tight);
    blitEverywhere(tight, pick >> 9);
  }
  session.expectNoLeak();
  return 0;
}
