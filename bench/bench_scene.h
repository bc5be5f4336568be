// What the whole-program benchmarks share: the generated data folder, a
// fresh program state on a fresh machine, the scene built the way the main
// program builds it, and the baselines the figures are divided by (the bare
// page moves of a frame, raw reads of the data files), each timed in the
// same run as the figure itself.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/data_files.h"
#include "app/fresh_program.h"
#include "gfx/pages.h"
#include "gfx/palette.h"
#include "gfx/screen.h"
#include "input/keyboard_handler.h"
#include "music/fm_driver.h"
#include "music/midi_player.h"
#include "music/midi_port.h"
#include "platform/machine.h"
#include "scene/camera.h"
#include "scene/fire_effect.h"
#include "scene/girl.h"
#include "scene/terrain_map.h"
#include "sprite/sprite.h"
#include "text/help_screen.h"
#include "text/text_statics.h"
#include "timer/timer_service.h"

namespace bench {

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The data files the build generated (WALK13_DATA overrides).
inline std::string dataDir() {
  if (const char* env = std::getenv("WALK13_DATA"); env != nullptr && *env != '\0') return env;
  return std::string(WALK13_BINARY_DIR) + "/data";
}

// A fresh program on a machine of the launcher's kind (default memory, the
// data folder as its current directory), with its console swallowed.
inline std::unique_ptr<FreshProgram> quietProgram() {
  auto program = std::make_unique<FreshProgram>();
  program->machine().dos().currentDirectory = dataDir();
  program->machine().dos().stdoutSink = [](const std::string&) {};
  program->machine().dos().stderrSink = [](const std::string&) {};
  return program;
}

// The bare page moves every frame must make: one 64,000-byte fill (the
// clear) and two 64,000-byte copies (the panorama into the work page, the
// work page to the screen), with memset and memcpy on buffers of their own.
class PageMoves {
 public:
  PageMoves() : work_(kPageBytes), panorama_(kPageBytes, 7), screen_(kPageBytes) {}
  // Seconds for one set of the three moves.
  double once() {
    const auto start = Clock::now();
    std::memset(work_.data(), 15, kPageBytes);
    benchmark::ClobberMemory();
    std::memcpy(work_.data(), panorama_.data(), kPageBytes);
    benchmark::ClobberMemory();
    std::memcpy(screen_.data(), work_.data(), kPageBytes);
    benchmark::ClobberMemory();
    return secondsSince(start);
  }
  // One fill alone.
  double fill() {
    const auto start = Clock::now();
    std::memset(work_.data(), ++colour_, kPageBytes);
    benchmark::ClobberMemory();
    return secondsSince(start);
  }
  // One copy alone.
  double copy() {
    const auto start = Clock::now();
    std::memcpy(screen_.data(), work_.data(), kPageBytes);
    benchmark::ClobberMemory();
    return secondsSince(start);
  }

 private:
  std::vector<std::uint8_t> work_, panorama_, screen_;
  std::uint8_t colour_ = 0;
};

// The scene as the main program holds it after its start-up, on a fresh
// machine without a sound card: the screen in mode 13h with its pages, the
// terrain, the camera cache, the panorama, the girl, the fire (off), the
// palette in the DAC and the text statics.
class SceneRig {
 public:
  SceneRig() : program_(quietProgram()) {
    text_statics::startUp();
    screen_ = std::make_unique<Screen>(255);
    terrain_ = std::make_unique<TerrainMap>("d.dmp");
    Camera::refreshAll();
    background_ = std::make_unique<Sprite>("back2.spr");
    girl_ = std::make_unique<Girl>("dgirl.spr");
    fire_ = std::make_unique<FireEffect>("fire0001.act");
    fire_->period = 1;
    fire_->counter = 1;
    fire_->mode = kModeScaledFoot;
    screen_->setMode(0x13);
    palette_ = std::make_unique<Palette>();
    palette_->load("d.pal", nullptr, 1);
  }
  ~SceneRig() {
    keys_.reset();
    palette_.reset();
    fire_.reset();
    girl_.reset();
    background_.reset();
    terrain_.reset();
    screen_.reset();
    text_statics::shutdown();
    program_.reset();
  }
  SceneRig(const SceneRig&) = delete;
  SceneRig& operator=(const SceneRig&) = delete;

  // One pass of the frame loop's drawing, in the main program's order:
  // clear, panorama, terrain, girl, fire while it burns, hint, flip.
  void frame() {
    const std::int16_t panoramaY = Camera::truncate16(static_cast<double>(Camera::rx) * 62.0f + -60.0f);
    const SpanClip covered = background_->opaqueClippedRows(0, panoramaY);
    Screen::fillWorkPageRows(15, 0, covered.first);
    Screen::fillWorkPageRows(15, covered.first + covered.visible, kPageHeight - covered.first - covered.visible);
    background_->blitOpaqueClipped(0, panoramaY);
    terrain_->draw();
    girl_->draw();
    if (fire_->flags & kFlagPassToggle) fire_->draw();
    HelpScreen::drawHint();
    Screen::flip();
  }

  // The fire 80 units ahead of the camera, switched on: the F key.
  void lightFire() {
    constexpr double kFireDistance = 80.0;
    fire_->place(static_cast<float>(Camera::xv + kFireDistance * Camera::sinR[Camera::kYaw]), 0.0f,
                 static_cast<float>(Camera::zv - kFireDistance * Camera::cosR[Camera::kYaw]));
    fire_->flags |= kFlagPassToggle;
  }
  bool fireBurning() const { return (fire_->flags & kFlagPassToggle) != 0; }
  // The girl back where she starts: a long run of frames would otherwise
  // walk her off into the distance, where she costs nothing.
  void girlHome() {
    girl_->position.x = kGirlStartX;
    girl_->position.z = kGirlStartZ;
  }
  // The queueing keyboard handler, for the help page's wait for a key.
  void installKeyboard() { keys_ = std::make_unique<KeyboardHandler>(2); }

  pc::Machine& machine() { return program_->machine(); }
  TerrainMap& terrain() { return *terrain_; }

 private:
  std::unique_ptr<FreshProgram> program_;
  std::unique_ptr<Screen> screen_;
  std::unique_ptr<TerrainMap> terrain_;
  std::unique_ptr<Sprite> background_;
  std::unique_ptr<Girl> girl_;
  std::unique_ptr<FireEffect> fire_;
  std::unique_ptr<Palette> palette_;
  std::unique_ptr<KeyboardHandler> keys_;
};

// Seconds to read a file whole with the C library: what the program's own
// loaders are measured against.
inline double rawReadSeconds(const std::string& path, std::vector<char>& buffer) {
  const auto start = Clock::now();
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) benchmark::DoNotOptimize(buffer.data());
    std::fclose(f);
  }
  return secondsSince(start);
}

// The paths of the data files the program reads before its first flip:
// all but the help page, which is read when it is opened.
inline std::vector<std::string> dataFiles() {
  std::vector<std::string> files;
  for (const char* name : kDataFiles)
    if (std::string_view(name) != "help.doc") files.push_back(dataDir() + "/" + name);
  return files;
}

// Whether the data folder holds every file of the scene; a benchmark skips
// with a message when it does not.
inline bool haveData(benchmark::State& state) {
  for (const std::string& f : dataFiles())
    if (!std::filesystem::exists(f)) {
      state.SkipWithError(("no data file " + f + " (build the walk13_data target)").c_str());
      return false;
    }
  return true;
}

}   // namespace bench
