// The animation file ("fire0001.act"): whatever the file holds goes through
// the fire's own load and one burn as the program plays it (placed ahead of
// the camera, scaled at its foot, one frame step a draw), then a full pass
// of Actor::draw forward and backward in every draw mode 0..12, in modes
// with bit 7 set and in one that draws nothing, at a place the input picks,
// into a work page of exactly 64,000 bytes. The frame list must hold as
// many frames as it counts, linked both ways; frames that loaded save and
// load back to the same frames, and saving those again gives the same bytes.
// A short heap stops the frames where it runs out, never past a block.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "gfx/screen.h"
#include "scene/camera.h"
#include "scene/fire_effect.h"
#include "sprite/actor.h"

namespace {

struct Place {
  std::int16_t x, y, s;
};
constexpr Place kPlaces[] = {
    {160, 120, 31}, {0, 0, 100},     {-7, -3, 250},    {319, 199, 100},  {300, 190, 1},           {100, 50, 0},
    {50, 180, -1},  {-300, 20, 400}, {310, -100, 655}, {160, 100, 6553}, {-32768, -32768, 32767}, {32767, 32767, 32767},
};
constexpr std::size_t kPlaceCount = sizeof kPlaces / sizeof kPlaces[0];

std::size_t pickOf(const std::uint8_t* data, std::size_t size) {
  std::size_t h = size;
  for (std::size_t i = 0; i < size && i < 64; ++i) h = h * 31 + data[size - 1 - i];
  return h;
}

// The list holds frameCount frames from the first to the last, linked both
// ways, and current is one of them.
void checkList(const Actor& actor) {
  if (actor.frameCount == 0) {
    FUZZ_CHECK(actor.current == nullptr);
    return;
  }
  FUZZ_CHECK(actor.frameCount > 0 && actor.current != nullptr);
  const ActorFrame* first = actor.current;
  while (first->prev != nullptr) first = first->prev;
  int count = 0;
  bool currentSeen = false;
  for (const ActorFrame* f = first; f != nullptr; f = f->next) {
    FUZZ_CHECK(++count <= actor.frameCount);
    FUZZ_CHECK(f->next == nullptr || f->next->prev == f);
    currentSeen = currentSeen || f == actor.current;
    if (f->pixels != nullptr) FUZZ_CHECK(f->width > 0 && f->height > 0);
  }
  FUZZ_CHECK(count == actor.frameCount && currentSeen);
}

// A frame as the host keeps it, apart from the machine's memory.
struct FrameCopy {
  int width, height, posX, posY;
  bool hasPixels;
  std::vector<std::uint8_t> pixels;
};

std::vector<FrameCopy> framesOf(Actor& a) {
  std::vector<FrameCopy> frames;
  a.rewind();
  for (const ActorFrame* f = a.current; f != nullptr; f = f->next) {
    const std::size_t n = static_cast<std::size_t>(f->width) * static_cast<std::size_t>(f->height);
    std::vector<std::uint8_t> pixels;
    if (f->pixels != nullptr) pixels.assign(f->pixels, f->pixels + n);
    frames.push_back({f->width, f->height, f->posX, f->posY, f->pixels != nullptr, std::move(pixels)});
  }
  return frames;
}

bool sameFrames(const std::vector<FrameCopy>& a, Actor& b) {
  if (static_cast<int>(a.size()) != b.frameCount) return false;
  b.rewind();
  const ActorFrame* y = b.current;
  for (const FrameCopy& x : a) {
    if (y == nullptr) return false;
    if (x.width != y->width || x.height != y->height || x.posX != y->posX || x.posY != y->posY) return false;
    if (x.hasPixels != (y->pixels != nullptr)) return false;
    if (!x.pixels.empty() && std::memcmp(x.pixels.data(), y->pixels, x.pixels.size()) != 0) return false;
    y = y->next;
  }
  return y == nullptr;
}

std::string fileText(const std::string& name) {
  std::ifstream in(fuzz::workDir() + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One pass through every frame (and the draw that ends it), and back.
void pass(Actor& actor, std::uint8_t mode, const Place& p) {
  actor.mode = mode;
  actor.setPeriod(0);
  const int draws = actor.frameCount + 2;
  actor.flags = kFlagForward;
  for (int i = 0; i < draws; ++i) actor.draw(p.x, p.y, p.s);
  actor.flags = 0;
  for (int i = 0; i < draws; ++i) actor.draw(p.x, p.y, p.s);
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::writeFile("fire0001.act", data, size);
  fuzz::Session session;
  {
    Screen screen;   // a work page of its own, exactly one page long
    Screen::fillWorkPage(15);
    Camera::refreshAll();

    // As the program has it: loaded at start, F places it 80 units ahead
    // and switches it on, and it burns for one pass.
    FireEffect fire("fire0001.act");
    checkList(fire);
    fire.period = 1;
    fire.counter = 1;
    fire.mode = kModeScaledFoot;
    fire.place(Camera::xv, 0.0f, Camera::zv - 80.0f);
    fire.flags |= kFlagPassToggle;
    for (int i = 0; i < 2 * fire.frameCount + 4 && (fire.flags & kFlagPassToggle); ++i) fire.draw();
    checkList(fire);

    // Every draw mode, at a place the input picks.
    const std::size_t pick = pickOf(data, size);
    const Place& place = kPlaces[pick % kPlaceCount];
    fire.setKeyColour(static_cast<std::uint8_t>(pick >> 8));
    for (std::uint8_t mode = 0; mode <= 12; ++mode) pass(fire, mode, place);
    pass(fire, 0x80 | static_cast<std::uint8_t>(pick % 13), place);
    pass(fire, 13, place);
    checkList(fire);

    // Saved and loaded back: the same frames; saved again: the same bytes.
    if (fire.frameCount > 0 && fire.save("out1.act") == 1) {
      // The whole burn takes most of the program's free memory, so the
      // frames are kept on the host side and the fire's own let go before
      // the copy loads.
      const std::vector<FrameCopy> saved = framesOf(fire);
      fire.clear();
      Actor back;
      back.load("out1.act");
      checkList(back);
      FUZZ_CHECK(sameFrames(saved, back));
      FUZZ_CHECK(back.save("out2.act") == 1);
      FUZZ_CHECK(fileText("out1.act") == fileText("out2.act"));
      // A second load replaces the frames; a load that fails at the magic
      // keeps them.
      back.load("out1.act");
      FUZZ_CHECK(sameFrames(saved, back));
      fuzz::writeFile("bad.act", data, size < 7 ? size : 7);
      FUZZ_CHECK(back.load("bad.act") == 0);
      FUZZ_CHECK(sameFrames(saved, back));
    }

    // A heap that runs short part of the way.
    session.machine().heap().setFreeBytes(static_cast<std::uint32_t>(pick % 60000));
    Actor tight("fire0001.act");
    checkList(tight);
    pass(tight, static_cast<std::uint8_t>(pick % 13), place);
  }
  session.expectNoLeak();
  return 0;
}
