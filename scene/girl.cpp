#include "scene/girl.h"

#include "platform/pc.h"

float girl::zze = 0.0f;
float girl::yl = 0.0f;

void girl::resetState() {
  zze = 0.0f;
  yl = 0.0f;
}

Girl::Girl(const char* spriteFile) {
  if (spriteFile != nullptr) sprite.load(spriteFile);
  position.x = kGirlStartX;
  position.y = 0.0f;
  position.z = kGirlStartZ;
  // Seeded from the clock, so every run walks differently (a headless
  // machine's clock starts the same way every time, so its runs repeat).
  pc::srand(pc::timeOfDaySeconds());
}

void Girl::step() {
  const std::int32_t r = pc::rand();
  // 0..5; 0 and 3 each take 5,462 of the 32,768 values, the others 5,461.
  const std::int16_t choice = static_cast<std::int16_t>((r * 6) / 32768);
  lastMove = choice;
  switch (choice) {
    case 0: position.x -= kGirlStep; break;
    case 1: position.x += kGirlStep; break;
    case 2: position.z -= kGirlStep; break;
    case 3: position.z += kGirlStep; break;
    default: break;   // 4 and 5: she stays
  }
}

void Girl::draw() {
  step();
  position.y = kGirlHeight;
  Camera::project(position);
  const std::int16_t headRow = position.screenY;
  position.y = 0.0f;
  Camera::project(position);
  girl::yl = static_cast<float>(static_cast<std::int16_t>(position.screenY - headRow));   // 16-bit difference
  girl::zze = position.viewZ;
  // Near or behind the camera the percentage outgrows the blit's 16-bit
  // size products; the blit then draws nothing.
  sprite.blitScaledFoot(position.screenX, position.screenY, depthScale(position));
}

void Girl::printDebug() const {
  // The text console has no cursor to place: the line goes out as it is.
  pc::printf("girl: xw=%f, zw=%f ", static_cast<double>(position.x), static_cast<double>(position.z));
}
