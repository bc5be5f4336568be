#include "gfx/palette_effect.h"

#include <cstring>
#include <new>

#include "gfx/palette.h"
#include "platform/pc.h"

PaletteEffect::PaletteEffect(std::int16_t start_, std::int16_t count_, std::uint16_t delay_, std::uint16_t steps_,
                             std::uint8_t mode_, std::uint8_t flags_, std::uint8_t* second_)
    : second(second_),
      start(start_),
      count(count_),
      delay(delay_),
      steps(steps_),
      delayCounter(delay_),
      stepCounter(steps_),
      mode(mode_),
      flags(flags_) {
  if (start < 0 || start >= kPaletteEntries || count < 0) count = 0;
  else if (count > kPaletteEntries - start) count = static_cast<std::int16_t>(kPaletteEntries - start);
}

void PaletteEffect::Deleter::operator()(PaletteEffect* p) const {
  p->~PaletteEffect();
  pc::farFree(p);
}

PaletteEffect::Owned PaletteEffect::create(std::int16_t start, std::int16_t count, std::uint16_t delay,
                                           std::uint16_t steps, std::uint8_t mode, std::uint8_t flags,
                                           std::uint8_t* second) {
  void* block = pc::farMalloc(sizeof(PaletteEffect));
  if (block == nullptr) return Owned();
  return Owned(new (block) PaletteEffect(start, count, delay, steps, mode, flags, second));
}

void PaletteEffect::link(PaletteEffect* first, PaletteEffect* following) {
  following->prev = first;
  first->next = following;
}

std::uint8_t PaletteEffect::pairedMode(std::uint8_t mode) {
  if (mode < 1 || mode > 8) return mode;
  return static_cast<std::uint8_t>(mode & 1 ? mode + 1 : mode - 1);
}

// ---------------------------------------------------------------------------
// the list, anchored in the Palette

void Palette::appendEffect(PaletteEffect* record) {
  // A list that was never anchored has no head to walk from; the record then
  // starts a list of its own rather than the walk following a null head.
  if (effectCount != 0 && effectHead != nullptr) {
    PaletteEffect* last = effectHead;
    while (last->next != nullptr) last = last->next;
    last->next = record;
    record->prev = last;
  } else {
    record->prev = nullptr;
  }
  record->next = nullptr;
  ++effectCount;
}

void Palette::anchorEffects(PaletteEffect* record) {
  while (record->prev != nullptr) record = record->prev;
  effectHead = record;
}

void Palette::removeEffect(PaletteEffect* record) {
  if (record->prev != nullptr) record->prev->next = record->next;
  if (record->next != nullptr) record->next->prev = record->prev;
  record->flags = 0;
}

void Palette::toggleEffect(PaletteEffect* record) { record->flags ^= PaletteEffect::kRunning; }

namespace {

// Entries first..first+count-1 of a palette move one place towards the first;
// the first goes to the last place, by way of `spare`.
void cycleDown(std::uint8_t* palette, int first, int count, std::uint8_t* spare) {
  std::memcpy(spare, palette + 3 * first, 3);
  std::memmove(palette + 3 * first, palette + 3 * (first + 1), static_cast<std::size_t>(3 * (count - 1)));
  std::memcpy(palette + 3 * (first + count - 1), spare, 3);
}

}   // namespace

void Palette::stepEffects() {
  for (PaletteEffect* e = effectHead; e != nullptr; e = e->next) {
    if ((e->flags & PaletteEffect::kRunning) == 0) continue;

    // Pacing: a record waits `delay` calls before each of its steps, so with
    // delay 0 it steps on every call.
    if (e->delayCounter > 0) {
      --e->delayCounter;
      continue;
    }
    e->delayCounter = e->delay;

    const std::uint16_t old = e->stepCounter;
    e->stepCounter = static_cast<std::uint16_t>(old - 1);
    if (old == 0) {
      // The turnaround: the run starts over, pairs swap, or the effect stops.
      e->stepCounter = e->steps;
      e->delayCounter = e->delay;
      if (e->flags & PaletteEffect::kRepeat) {
        if (e->flags & PaletteEffect::kSwitchPair) e->mode = PaletteEffect::pairedMode(e->mode);
      } else {
        e->flags ^= PaletteEffect::kRunning;
      }
      continue;
    }

    const int count = e->count;
    if (count < 1) continue;   // a record with no entries changes nothing
    const int first = 3 * e->start, end = 3 * (e->start + count);
    const auto s = static_cast<std::int16_t>(old - 1);
    const auto steps = static_cast<std::int16_t>(e->steps);   // old > 0, so steps > 0
    const std::uint8_t* d = data.get();
    std::uint8_t* second = e->second;

    switch (e->mode) {
      case PaletteEffect::kFadeIn:
        if (d != nullptr)
          for (int i = first; i < end; ++i)
            working[i] = scaleComponent(d[i], static_cast<std::int16_t>(steps - s), steps);
        break;
      case PaletteEffect::kFadeOut:
        if (d != nullptr)
          for (int i = first; i < end; ++i) working[i] = scaleComponent(d[i], s, steps);
        break;
      case PaletteEffect::kFadeToSecond:
        if (d != nullptr && second != nullptr)
          for (int i = first; i < end; ++i) working[i] = blendComponent(second[i], d[i], s, steps);
        break;
      case PaletteEffect::kFadeFromSecond:
        if (d != nullptr && second != nullptr)
          for (int i = first; i < end; ++i) working[i] = blendComponent(d[i], second[i], s, steps);
        break;
      case PaletteEffect::kCycleDown: cycleDown(working, e->start, count, scratch); break;
      case PaletteEffect::kCycleUp:
        std::memcpy(scratch, working + end - 3, 3);
        copyRange(working, working, e->start, static_cast<std::int16_t>(count - 1),
                  static_cast<std::int16_t>(e->start + 1));
        std::memcpy(working + first, scratch, 3);
        break;
      case PaletteEffect::kListDown:
      case PaletteEffect::kListUp:
        if (second == nullptr) break;
        if (e->mode == PaletteEffect::kListDown) {
          cycleDown(second, 0, count, scratch);
        } else {
          std::memcpy(scratch, second + 3 * (count - 1), 3);
          copyRange(second, second, 0, static_cast<std::int16_t>(count - 1), 1);
          std::memcpy(second, scratch, 3);
        }
        std::memcpy(working + first, second, 3);
        break;
      default: break;
    }
    writeDac(working, e->start, static_cast<std::int16_t>(count));
  }
}
