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
constexpr double kTurnStep = 0.09817477042468103;   // pi / 32, for rx, ry and rz
constexpr double kFullTurn = 6.283185307179586;     // 2 pi, the wrap of rz
constexpr float kWalkStep = 5.0f;                   // walk, strafe and height
constexpr float kSlowStep = 2.0f;                   // slow walk
constexpr float kSlideStep = 10.0f;                 // slide along x or z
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
  kCursorRight = 77,   // keypad 6
  kEnd = 79,           // keypad 1
  kCursorDown = 80,    // keypad 2
  kPgDn = 81,          // keypad 3
};

// The scene objects the commands act on, besides the camera globals.
struct Scene {
  Sprite& background;   // the panorama
  Girl& girl;
  FireEffect& fire;
  MidiSong& song;
};

// ---- the key commands ------------------------------------------------------

// Walks along the view, forward being (sin ry, -cos ry): z first, then x.
void walk(double step) {
  Camera::zv = moved(Camera::zv, -step, Camera::cosR[Camera::kYaw]);
  Camera::xv = moved(Camera::xv, step, Camera::sinR[Camera::kYaw]);
}

// Strafes across the view, right being (cos ry, sin ry): z first, then x.
void strafe(double step) {
  Camera::zv = moved(Camera::zv, step, Camera::sinR[Camera::kYaw]);
  Camera::xv = moved(Camera::xv, step, Camera::cosR[Camera::kYaw]);
}

// Pitch: 1 down, 2 level, 3 up.
void pitchDown(Scene&) {
  Camera::rx = moved(Camera::rx, -kTurnStep, 1.0);
  Camera::refreshPitch();
}
void pitchLevel(Scene&) {
  Camera::rx = 0.0f;
  Camera::refreshPitch();
}
void pitchUp(Scene&) {
  Camera::rx = moved(Camera::rx, kTurnStep, 1.0);
  Camera::refreshPitch();
}

// Reset: angles level, d and height as at start; the position stays.
void resetView(Scene&) {
  Camera::rx = 0.0f;
  Camera::rz = 0.0f;
  Camera::ry = 0.0f;
  Camera::refreshAll();
  Camera::d = kResetDistance;
  Camera::yv = kResetHeight;
}

void lowerCamera(Scene&) { Camera::yv = moved(Camera::yv, -kWalkStep, 1.0); }
void raiseCamera(Scene&) { Camera::yv = moved(Camera::yv, kWalkStep, 1.0); }

// Slides along the world axes.
void slideZUp(Scene&) { Camera::zv = moved(Camera::zv, kSlideStep, 1.0); }
void slideXUp(Scene&) { Camera::xv = moved(Camera::xv, kSlideStep, 1.0); }
void slideXDown(Scene&) { Camera::xv = moved(Camera::xv, -kSlideStep, 1.0); }
void slideZDown(Scene&) { Camera::zv = moved(Camera::zv, -kSlideStep, 1.0); }

// Projection distance, without a bound (a 16-bit wrap far out).
void nearer(Scene&) { Camera::d = static_cast<std::int16_t>(Camera::d - kDistanceStep); }
void farther(Scene&) { Camera::d = static_cast<std::int16_t>(Camera::d + kDistanceStep); }

// Roll. Only the angle changes: its sine and cosine are refreshed with the
// others alone (start-up, reset), so the picture never rolls away from the
// level panorama and sprites.
void rollLeft(Scene&) {
  Camera::rz = moved(Camera::rz, -kTurnStep, 1.0);
  if (Camera::rz < 0.0f) Camera::rz = moved(Camera::rz, kFullTurn, 1.0);
}
void rollRight(Scene&) {
  Camera::rz = moved(Camera::rz, kTurnStep, 1.0);
  if (Camera::rz > kFullTurn) Camera::rz = 0.0f;
}

// Yaw: ry has no bound here; the terrain folds it into [0, 2 pi).
void turnLeft(Scene&) {
  Camera::ry = moved(Camera::ry, -kTurnStep, 1.0);
  Camera::refreshYaw();
}
void turnRight(Scene&) {
  Camera::ry = moved(Camera::ry, kTurnStep, 1.0);
  Camera::refreshYaw();
}

void walkForward(Scene&) { walk(kWalkStep); }
void walkSlowly(Scene&) { walk(kSlowStep); }
void walkBack(Scene&) { walk(-kWalkStep); }
void strafeLeft(Scene&) { strafe(-kWalkStep); }
void strafeRight(Scene&) { strafe(kWalkStep); }

// The fire on the ground 80 units ahead, the way walking forward goes, and
// switched on. A fire that burns moves without starting over.
void lightFire(Scene& scene) {
  constexpr double kFireDistance = 80.0f;
  scene.fire.place(static_cast<float>(Camera::xv + kFireDistance * Camera::sinR[Camera::kYaw]), 0.0f,
                   static_cast<float>(Camera::zv - kFireDistance * Camera::cosR[Camera::kYaw]));
  scene.fire.flags |= kFlagPassToggle;
}

// The help page; back with the key queue empty.
void showHelp(Scene&) { HelpScreen::show(); }

// The music pauses or goes on; without a card nothing plays, and P does nothing.
void pauseMusic(Scene& scene) { MidiPlayer::pauseToggle(scene.song); }

struct Command {
  std::uint8_t key;
  void (*action)(Scene&);
};

constexpr Command kCommands[] = {
    {kKey1, pitchDown},       {kKey2, pitchLevel},    {kKey3, pitchUp},        {kKey5, resetView},
    {kMinus, lowerCamera},    {kEquals, raiseCamera}, {kKeyI, slideZUp},       {kKeyJ, slideXUp},
    {kKeyK, slideXDown},      {kKeyM, slideZDown},    {kComma, nearer},        {kPeriod, farther},
    {kHome, rollLeft},        {kPgUp, rollRight},     {kCursorLeft, turnLeft}, {kCursorRight, turnRight},
    {kCursorUp, walkForward}, {kKeypad5, walkSlowly}, {kCursorDown, walkBack}, {kEnd, strafeLeft},
    {kPgDn, strafeRight},     {kKeyF, lightFire},     {kF1, showHelp},         {kKeyP, pauseMusic},
};

// Applies one key code taken from the queue; returns true when it asks the
// loop to end (Esc). Codes that are not commands, and 0 (queue empty), do
// nothing.
bool applyKey(std::uint8_t code, Scene& scene) {
  if (code == kEsc) return true;
  for (const Command& command : kCommands) {
    if (command.key == code) {
      command.action(scene);
      break;
    }
  }
  return false;
}

// ---- the steps of the run --------------------------------------------------

constexpr std::uint32_t kRequiredFreeThousands = 340;
constexpr std::uint8_t kWorkPageClearColour = 15;

// 340,000 bytes must be free beyond the two pages.
bool enoughMemory() {
  if (pc::farCoreLeft() / 1000 >= kRequiredFreeThousands) return true;
  pc::puts("512K or more Free Memory Required\n");
  return false;
}

// The music card chosen at set-up: MUSIC=MPU in the environment plays the
// song on a synthesizer behind the MIDI port; anything else, or nothing,
// on the FM card.
std::uint8_t chosenMusicDevice() {
  const char* choice = pc::getenv("MUSIC");
  if (choice == nullptr) return midi_player::kFmCard;
  const char* mpu = "MPU";
  for (; *choice != '\0' && *mpu != '\0'; ++choice, ++mpu)
    if ((*choice & ~0x20) != *mpu) return midi_player::kFmCard;
  return *choice == '\0' && *mpu == '\0' ? midi_player::kMidiPort : midi_player::kFmCard;
}

// Only a card that answers gets the timer and the song, repeating without
// end; the load's result does not matter (play then plays nothing). The
// driver is the FM card's whichever output the set-up chose: the card test
// runs first either way and its message tells of the FM card. With the
// MIDI port chosen, "Adlib Driver Installed!" means the card answered and
// the music goes to the port while the card stays silent; "Adlib board not
// found!" means no music at all, on the port neither.
void startMusic(MidiSong& song) {
  if (!FmDriver::detectAndInit()) {
    pc::puts("Adlib board not found!\n");
    return;
  }
  pc::puts("Adlib Driver Installed!\n");
  MidiPlayer::selectOutput(chosenMusicDevice());
  MidiPlayer::installTimer();
  MidiPlayer::load(song, "d.mid");
  MidiPlayer::play(song, -1);
}

// The fire burns one pass per F, its frames scaled at its foot; it stays
// off (bit 0 of its flags clear) until it is placed.
void prepareFire(FireEffect& fire) {
  fire.period = 1;
  fire.counter = 1;
  fire.mode = kModeScaledFoot;
}

// The main buffer is copied into the working palette even when "d.pal" was
// not read; the DAC then keeps the colours of mode 13h.
void loadPalette(Palette& palette) { palette.load("d.pal", nullptr, 1); }

// One frame into the work page, then onto the screen: the panorama (62 rows
// per radian of pitch; level, its top 60 rows lie above the screen), the
// terrain, the girl (one step, then her draw), the fire while it burns, and
// the "F1: HELP" hint last before the flip.
void drawFrame(TerrainMap& terrain, Scene& scene) {
  const std::int16_t panoramaY = Camera::truncate16(static_cast<double>(Camera::rx) * 62.0f + -60.0f);
  // The panorama is opaque: the rows it covers from side to side would be
  // filled only to be written over, so only the others are filled.
  const SpanClip covered = scene.background.opaqueClippedRows(0, panoramaY);
  Screen::fillWorkPageRows(kWorkPageClearColour, 0, covered.first);
  Screen::fillWorkPageRows(kWorkPageClearColour, covered.first + covered.visible,
                           kPageHeight - covered.first - covered.visible);
  scene.background.blitOpaqueClipped(0, panoramaY);
  terrain.draw();
  scene.girl.draw();
  if (scene.fire.flags & kFlagPassToggle) scene.fire.draw();
  HelpScreen::drawHint();
  Screen::flip();
}

// The timer goes first, stopping the song; nothing if it was never hooked.
void stopMusic() { MidiPlayer::removeTimer(); }

// The song is unloaded and the chip silenced, card or not.
void unloadMusic(MidiSong& song) {
  MidiPlayer::unload(song);
  FmDriver::detectAndInit();
}

}   // namespace

// The order of the run. The scene objects are automatic objects of the inner
// block, so they go in the reverse order of their making (keyboard handler,
// palette, fire, girl, panorama, terrain) once the music's timer is off; the
// Screen, made first, goes last and restores the mode it found.
int mainProgram() {
  Screen screen(kKeepCurrentMode);   // the two pages; the display unchanged
  if (!enoughMemory()) return kNotEnoughMemoryStatus;
  MidiSong song;   // no song yet
  startMusic(song);
  {
    TerrainMap terrain("d.dmp");
    Camera::refreshAll();
    Sprite background("back2.spr");
    Girl girl("dgirl.spr");
    FireEffect fire("fire0001.act");
    prepareFire(fire);
    bool quit = false;
    screen.setMode(kMode13h);
    Palette palette;
    loadPalette(palette);
    KeyboardHandler keys(KeyboardHandler::kQueueType);
    Scene scene{background, girl, fire, song};
    while (!quit) {
      drawFrame(terrain, scene);
      quit = applyKey(KeyboardHandler::takeKey(), scene);
    }
    stopMusic();
  }
  unloadMusic(song);
  return 0;
}

int runSystem() {
  text_statics::startUp();   // the fonts and helpWriter, from the current directory
  int status = 0;
  try {
    status = mainProgram();
  } catch (const pc::ProgramExit& e) {
    status = e.status;
  }
  text_statics::shutdown();   // helpWriter, then the fonts, in the reverse order
  return status;
}
