#include "app/main_program.h"

#include <cstdint>

#include "gfx/palette.h"
#include "gfx/screen.h"
#include "input/keyboard_handler.h"
#include "music/fm_driver.h"
#include "music/midi_player.h"
#include "platform/pc.h"
#include "scene/camera.h"
#include "scene/fire_effect.h"
#include "scene/girl.h"
#include "scene/terrain_map.h"
#include "sprite/actor.h"
#include "sprite/sprite.h"
#include "text/help_screen.h"
#include "text/text_statics.h"

namespace {

// Camera steps of the key commands. Every camera update is worked out in
// double precision from the stored values and stored back as a 32-bit float.
constexpr double kTurnStep = 0.09817477042468103;  // pi / 32, for rx, ry and rz
constexpr double kFullTurn = 6.283185307179586;    // 2 pi, the wrap of rz
constexpr float kWalkStep = 5.0f;                  // walk, strafe and height
constexpr float kSlowStep = 2.0f;                  // slow walk
constexpr float kSlideStep = 10.0f;                // slide along x or z
constexpr float kResetHeight = 35.0f;
constexpr std::int16_t kResetDistance = 50;
constexpr std::int16_t kDistanceStep = 5;

// value + step x factor, in double precision, stored as a 32-bit float.
float moved(float value, double step, double factor) { return static_cast<float>(value + step * factor); }

// Scan codes of the command table (PC keyboard set 1, make codes).
enum Key : std::uint8_t {
  kEsc = 1,
  kKey1 = 2,
  kKey2 = 3,
  kKey3 = 4,
  kKey5 = 6,
  kMinus = 12,
  kEquals = 13,
  kKeyI = 23,
  kKeyP = 25,
  kKeyF = 33,
  kKeyJ = 36,
  kKeyK = 37,
  kKeyM = 50,
  kComma = 51,
  kPeriod = 52,
  kF1 = 59,
  kHome = 71,         // keypad 7
  kCursorUp = 72,     // keypad 8
  kPgUp = 73,         // keypad 9
  kCursorLeft = 75,   // keypad 4
  kKeypad5 = 76,
  kCursorRight = 77,  // keypad 6
  kEnd = 79,          // keypad 1
  kCursorDown = 80,   // keypad 2
  kPgDn = 81,         // keypad 3
};

// The scene objects the commands act on, besides the camera globals.
struct Scene {
  Sprite& background;  // the panorama
  Girl& girl;
  FireEffect& fire;
  MidiSong& song;
};

// Applies one key code taken from the queue; returns true when it asks the
// loop to end. Codes that are not commands, and 0 (queue empty), do nothing.
bool applyKey(std::uint8_t code, Scene& scene) {
  switch (code) {
    case kEsc:
      return true;
    // Pitch: 1 down, 2 level, 3 up.
    case kKey1:
      Camera::rx = moved(Camera::rx, -kTurnStep, 1.0);
      Camera::refreshPitch();
      return false;
    case kKey2:
      Camera::rx = 0.0f;
      Camera::refreshPitch();
      return false;
    case kKey3:
      Camera::rx = moved(Camera::rx, kTurnStep, 1.0);
      Camera::refreshPitch();
      return false;
    // Reset: angles level, d and height as at start; the position stays.
    case kKey5:
      Camera::rx = 0.0f;
      Camera::rz = 0.0f;
      Camera::ry = 0.0f;
      Camera::refreshAll();
      Camera::d = kResetDistance;
      Camera::yv = kResetHeight;
      return false;
    case kMinus:
      Camera::yv = moved(Camera::yv, -kWalkStep, 1.0);
      return false;
    case kEquals:
      Camera::yv = moved(Camera::yv, kWalkStep, 1.0);
      return false;
    // Slides along the world axes.
    case kKeyI:
      Camera::zv = moved(Camera::zv, kSlideStep, 1.0);
      return false;
    case kKeyJ:
      Camera::xv = moved(Camera::xv, kSlideStep, 1.0);
      return false;
    case kKeyK:
      Camera::xv = moved(Camera::xv, -kSlideStep, 1.0);
      return false;
    case kKeyM:
      Camera::zv = moved(Camera::zv, -kSlideStep, 1.0);
      return false;
    // Projection distance, without a bound (a 16-bit wrap far out).
    case kComma:
      Camera::d = static_cast<std::int16_t>(Camera::d - kDistanceStep);
      return false;
    case kPeriod:
      Camera::d = static_cast<std::int16_t>(Camera::d + kDistanceStep);
      return false;
    // Roll. Only the angle changes: its sine and cosine are refreshed with
    // the others alone (start-up, reset), so the picture never rolls away
    // from the level panorama and sprites.
    case kHome:
      Camera::rz = moved(Camera::rz, -kTurnStep, 1.0);
      if (Camera::rz < 0.0f) Camera::rz = moved(Camera::rz, kFullTurn, 1.0);
      return false;
    case kPgUp:
      Camera::rz = moved(Camera::rz, kTurnStep, 1.0);
      if (Camera::rz > kFullTurn) Camera::rz = 0.0f;
      return false;
    // Yaw: ry has no bound here; the terrain folds it into [0, 2 pi).
    case kCursorLeft:
      Camera::ry = moved(Camera::ry, -kTurnStep, 1.0);
      Camera::refreshYaw();
      return false;
    case kCursorRight:
      Camera::ry = moved(Camera::ry, kTurnStep, 1.0);
      Camera::refreshYaw();
      return false;
    // Walking along the view, forward (sin ry, -cos ry), z first then x.
    case kCursorUp:
      Camera::zv = moved(Camera::zv, -kWalkStep, Camera::cosR[Camera::kYaw]);
      Camera::xv = moved(Camera::xv, kWalkStep, Camera::sinR[Camera::kYaw]);
      return false;
    case kKeypad5:
      Camera::zv = moved(Camera::zv, -kSlowStep, Camera::cosR[Camera::kYaw]);
      Camera::xv = moved(Camera::xv, kSlowStep, Camera::sinR[Camera::kYaw]);
      return false;
    case kCursorDown:
      Camera::zv = moved(Camera::zv, kWalkStep, Camera::cosR[Camera::kYaw]);
      Camera::xv = moved(Camera::xv, -kWalkStep, Camera::sinR[Camera::kYaw]);
      return false;
    // Strafing across the view; right is (cos ry, sin ry).
    case kEnd:
      Camera::zv = moved(Camera::zv, -kWalkStep, Camera::sinR[Camera::kYaw]);
      Camera::xv = moved(Camera::xv, -kWalkStep, Camera::cosR[Camera::kYaw]);
      return false;
    case kPgDn:
      Camera::zv = moved(Camera::zv, kWalkStep, Camera::sinR[Camera::kYaw]);
      Camera::xv = moved(Camera::xv, kWalkStep, Camera::cosR[Camera::kYaw]);
      return false;
    // F: the fire on the ground 80 units ahead, the way walking forward
    // goes, and switched on. A fire that burns moves without starting over.
    case kKeyF: {
      constexpr double kFireDistance = 80.0f;
      scene.fire.place(
          static_cast<float>(Camera::xv + kFireDistance * Camera::sinR[Camera::kYaw]), 0.0f,
          static_cast<float>(Camera::zv - kFireDistance * Camera::cosR[Camera::kYaw]));
      scene.fire.flags |= kFlagPassToggle;
      return false;
    }
    case kF1:  // the help page; back with the key queue empty
      HelpScreen::show();
      return false;
    case kKeyP:  // the music pauses or goes on; without a card nothing plays, and P does nothing
      MidiPlayer::pauseToggle(scene.song);
      return false;
    default:
      return false;
  }
}

}  // namespace

int mainProgram() {
  // 1. The screen: the current mode is recorded, the two pages allocated.
  Screen screen(255);

  // 2. 340,000 bytes must be free beyond the two pages.
  if (pc::farCoreLeft() / 1000 < 340) {
    pc::puts("512K or more Free Memory Required\n");
    return kNotEnoughMemoryStatus;
  }

  // 3-4. The music: the song, the FM card, the timer.
  MidiSong song;  // 3. no song yet
  // 4. Only a card that answers gets the timer and the song, repeating
  // without end; the load's result does not matter (play then plays nothing).
  if (FmDriver::detectAndInit()) {
    pc::puts("Adlib Driver Installed!\n");
    MidiPlayer::selectOutput(1);
    MidiPlayer::installTimer();
    MidiPlayer::load(song, "d.mid");
    MidiPlayer::play(song, -1);
  } else {
    pc::puts("Adlib board not found!\n");
  }

  {
    // 5-9. The scene objects, each from its file. They are automatic
    // objects of this block, so they go in the reverse order of their
    // making: keyboard handler, palette, fire, girl, panorama, terrain.
    TerrainMap terrain("d.dmp");  // 5. the terrain map
    Camera::refreshAll();         // 6. the camera's sine-cosine cache
    Sprite background("back2.spr");  // 7. the panorama
    Girl girl("dgirl.spr");          // 8. the girl
    FireEffect fire("fire0001.act"); // 9. the fire: one pass per F, off until then
    fire.period = 1;
    fire.counter = 1;
    fire.mode = kModeScaledFoot;

    // 10-11. The display.
    bool quit = false;
    screen.setMode(0x13);

    // 12. The palette.
    // The main buffer is copied into the working palette even when "d.pal"
    // was not read; the DAC then keeps the colours of mode 13h.
    Palette palette;
    palette.load("d.pal", nullptr, 1);

    // 13. The queueing keyboard handler.
    KeyboardHandler keys(2);
    Scene scene{background, girl, fire, song};

    while (!quit) {
      Screen::fillWorkPage(15);
      // 2. The panorama: 62 rows per radian of pitch; level, its top 60
      // rows lie above the screen.
      background.blitOpaqueClipped(0, Camera::truncate16(static_cast<double>(Camera::rx) * 62.0f + -60.0f));
      terrain.draw();  // 3. after the panorama, before the girl and the fire
      girl.draw();  // 4. one step, then her draw
      if (fire.flags & kFlagPassToggle) fire.draw();  // 5. while it burns
      HelpScreen::drawHint();  // 6. the "F1: HELP" hint, last before the flip
      Screen::flip();
      quit = applyKey(KeyboardHandler::takeKey(), scene);
    }

    // Shutdown 1: the music timer goes first.
    MidiPlayer::removeTimer();  // stops the song first; nothing if never hooked
    // Shutdown 2-7 follow as the block ends.
  }
  // Shutdown 8: the song is unloaded and the chip silenced.
  MidiPlayer::unload(song);
  FmDriver::detectAndInit();  // silences the chip, card or not
  // Last: the Screen restores the mode it found.
  return 0;
}

int runSystem() {
  resetPages();
  text::startUp();  // the fonts and helpWriter, from the current directory
  int status = 0;
  try {
    status = mainProgram();
  } catch (const pc::ProgramExit& e) {
    status = e.status;
  }
  text::shutdown();  // helpWriter, then the fonts, in the reverse order
  return status;
}
