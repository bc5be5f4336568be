#include "sprite/actor.h"

#include <cstring>
#include <new>

#include "platform/pc.h"

ActorFrame* ActorFrame::create() {
  void* block = pc::farMalloc(sizeof(ActorFrame));
  if (block == nullptr) return nullptr;
  return new (block) ActorFrame();
}

void ActorFrame::destroy(ActorFrame* frame) {
  if (frame == nullptr) return;
  frame->~ActorFrame();   // frees the pixel block
  pc::farFree(frame);
}

ActorFrame* linkAfter(ActorFrame* a, ActorFrame* b) {
  a->next = b;
  b->prev = a;
  b->next = nullptr;
  return b;
}

Actor::Actor(const char* fileName) {
  if (fileName != nullptr) load(fileName);
}

std::int16_t Actor::load(const char* fileName) {
  pc::FileStream file;
  if (!file.open(fileName, "rb")) return 0;
  char magic[sizeof kActorMagic];
  if (file.read(magic, sizeof magic) != sizeof magic || std::memcmp(magic, kActorMagic, sizeof magic) != 0) {
    pc::perror("NOT ACT FILE...");
    return 0;
  }
  return readFrames(file);
}

std::int16_t Actor::save(const char* fileName) {
  pc::FileStream file;
  if (!file.open(fileName, "wb")) return 0;
  if (file.write(kActorMagic, sizeof kActorMagic) != sizeof kActorMagic) return 0;
  return writeFrames(file);
}

std::int16_t Actor::readFrames(pc::FileStream& stream) {
  clear();
  std::int16_t count = 0;
  if (!stream.readSignedWord(count)) return 0;
  for (std::int16_t i = 0; i < count; ++i) {
    ActorFrame* frame = ActorFrame::create();
    if (frame == nullptr) break;
    if (!frame->readBody(stream)) {
      ActorFrame::destroy(frame);
      break;
    }
    append(frame);
  }
  rewind();
  // Frames read before a failure stay: a damaged file still plays them.
  return frameCount == count ? 1 : 0;
}

std::int16_t Actor::writeFrames(pc::FileStream& stream) {
  ActorFrame* const remembered = current;
  rewind();
  std::int16_t written = 0;
  if (stream.writeWord(static_cast<std::uint16_t>(frameCount))) {
    for (ActorFrame* frame = current; frame != nullptr && written < frameCount; frame = frame->next) {
      if (!frame->writeBody(stream)) break;
      ++written;
    }
  } else {
    written = -1;
  }
  current = remembered;
  return written == frameCount ? 1 : 0;
}

void Actor::clear() {
  if (frameCount == 0) return;
  rewind();
  ActorFrame* frame = current;
  for (std::int16_t i = 0; i < frameCount && frame != nullptr; ++i) {
    ActorFrame* const next = frame->next;
    ActorFrame::destroy(frame);
    frame = next;
  }
  current = nullptr;
  frameCount = 0;
}

// The new frame always goes to the end of the list, so a current frame that
// is not the last one cannot cut frames off the list.
void Actor::append(ActorFrame* frame) {
  if (frame == nullptr) return;
  if (frameCount != 0 && current != nullptr) {
    toLast();
    linkAfter(current, frame);
  } else {
    frame->prev = nullptr;
    frame->next = nullptr;
  }
  current = frame;
  ++frameCount;
}

void Actor::rewind() {
  if (current == nullptr) return;
  while (current->prev != nullptr) current = current->prev;
}

void Actor::toLast() {
  if (current == nullptr) return;
  while (current->next != nullptr) current = current->next;
}

void Actor::setKeyColour(std::uint8_t colour) {
  if (frameCount == 0) return;
  rewind();
  ActorFrame* frame = current;
  for (std::int16_t i = 0; i < frameCount && frame != nullptr; ++i, frame = frame->next) frame->keyColour = colour;
}
