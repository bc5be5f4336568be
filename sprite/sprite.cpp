#include "sprite/sprite.h"

Sprite::Sprite(const char* fileName) { load(fileName); }

std::int16_t Sprite::load(const char*) { return 0; }
std::int16_t Sprite::save(const char*) const { return 0; }
std::int16_t Sprite::readBody(pc::FileStream&) { return 0; }
std::int16_t Sprite::writeBody(pc::FileStream&) const { return 0; }
std::int16_t Sprite::grab(std::int16_t, std::int16_t, std::int16_t, std::int16_t) { return 0; }
void Sprite::freeBlock() {
  block_.reset();
  pixels = columnSteps = rowSteps = nullptr;
}
bool Sprite::allocateBlock() { return false; }

void Sprite::blitOpaque(std::int16_t, std::int16_t) const {}
void Sprite::blitOpaqueClipped(std::int16_t, std::int16_t) const {}
void Sprite::blitKeyed(std::int16_t, std::int16_t) const {}
void Sprite::blitKeyedCentred(std::int16_t, std::int16_t) const {}
void Sprite::tintBox(std::int16_t, std::int16_t, std::int16_t, std::int16_t) const {}
void Sprite::tintBoxScaled(std::int16_t, std::int16_t, std::int16_t) const {}
void Sprite::blitBrighten(std::int16_t, std::int16_t) const {}
void Sprite::blitBrightenFoot(std::int16_t, std::int16_t, std::int16_t) const {}
void Sprite::blitGlow(std::int16_t, std::int16_t, std::int16_t, std::int16_t) {}
void Sprite::blitGlowFoot(std::int16_t, std::int16_t, std::int16_t) {}
void Sprite::blitRamp(std::int16_t, std::int16_t) const {}
void Sprite::blitScaled(std::int16_t, std::int16_t, std::int16_t, std::int16_t) {}
void Sprite::blitScaledTopLeft(std::int16_t, std::int16_t, std::int16_t) {}
void Sprite::blitScaledCentred(std::int16_t, std::int16_t, std::int16_t) {}
void Sprite::blitScaledFoot(std::int16_t, std::int16_t, std::int16_t) {}
void Sprite::scaledCore(std::int32_t, std::int32_t, std::int32_t, std::int32_t, bool) {}

SpanClip clipSpan(std::int32_t, std::int32_t, std::int32_t, std::int32_t) { return {}; }
void spreadSteps(std::uint16_t, std::uint16_t, std::uint8_t*) {}
std::int16_t unpackRuns(pc::FileStream&, std::uint8_t*, std::int16_t, std::int16_t) { return 1; }
std::int16_t packRuns(pc::FileStream&, const std::uint8_t*, std::int16_t, std::int16_t) { return 1; }
