// The window host's game controllers: a virtual controller of SDL's, plugged
// in, used, pulled out and plugged in again during a run in a private Xvfb
// (this test's own process runs the window), walks, turns, drops the fire
// and opens the help page; the run's key recording replays headless to the
// very frames the window showed.
#ifdef WALK13_HAVE_SDL
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/key_script.h"
#include "host/options.h"
#include "host/run.h"
#include "host/sdl/sdl_host.h"
#include "support/test_support.h"
#include "support/x_display.h"

using namespace testing_support;

// SDL, in this process, opens D-Bus for the desktop's services, and the
// D-Bus library keeps a block of its own until the process ends; the leak
// checker of a sanitizer build is told it is none of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

// A controller with SDL's standard layout: button n is SDL's button n,
// axis n its axis n.
class VirtualPad {
 public:
  VirtualPad() {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_DPAD_RIGHT + 1;
    desc.name = "walk13 test pad";
    index_ = SDL_JoystickAttachVirtualEx(&desc);
    if (index_ >= 0) joystick_ = SDL_JoystickOpen(index_);
    // Triggers at rest.
    axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
    axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
  }
  ~VirtualPad() {
    if (joystick_ != nullptr) SDL_JoystickClose(joystick_);
    if (index_ >= 0) SDL_JoystickDetachVirtual(index_);
  }
  bool ok() const { return joystick_ != nullptr; }
  void button(int b, bool down) { SDL_JoystickSetVirtualButton(joystick_, b, down ? 1 : 0); }
  void axis(int a, int value) { SDL_JoystickSetVirtualAxis(joystick_, a, static_cast<Sint16>(value)); }

 private:
  int index_ = -1;
  SDL_Joystick* joystick_ = nullptr;
};

// The steps of the test, taken on the program's own thread: the run asks
// at every flip and every wait whether it must stop, and the test's window
// host answers after taking the step that is due.
struct Driver {
  std::function<bool(std::uint64_t flips)> step;
  host::SessionHost* hooks = nullptr;
};
Driver g_driver;

class DrivenWindowHost : public host::Host {
 public:
  DrivenWindowHost() : inner_(host::makeWindowHost()) {}
  std::string open(const host::LaunchOptions& options) override { return inner_->open(options); }
  std::unique_ptr<host::SessionHost> start(host::SessionSettings settings, host::MachineRig& rig) override {
    auto stop = settings.stop;
    settings.stop = [stop] { return g_driver.step(g_driver.hooks->flips()) || (stop && stop()); };
    auto hooks = inner_->start(std::move(settings), rig);
    g_driver.hooks = hooks.get();
    return hooks;
  }
  void stop(host::MachineRig& rig) override { inner_->stop(rig); }

 private:
  std::unique_ptr<host::Host> inner_;
};

std::string hexBytes(const host::KeyScript& script) {
  std::string out;
  char b[4];
  for (const auto& line : script.lines)
    for (std::uint8_t v : line.bytes) {
      std::snprintf(b, sizeof b, "%02X ", v);
      out += b;
    }
  return out;
}

TEST(WindowPad, AControllerPluggedInMidRunPlaysAndItsRecordingReplaysToTheSameFrames) {
  if (const std::string why = windowTestMissing({"Xvfb"}); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  XServer x;
  ASSERT_TRUE(x.up()) << x.startError();
  // The window is this process's own: the display and a home of the
  // test's, in its own environment (the leak check stays on, for the
  // headless replay it starts).
  putEnvironment(homeEnvironment(dir.path().string()));
  putEnvironment(displayEnvironment(x));

  // Every third flip is captured, in the window and in the replay, up to
  // the help page (the run ends a flip or two after it).
  std::string every;
  for (int f = 3; f <= 213; f += 3) every += (every.empty() ? "" : ",") + std::to_string(f);
  const std::string rec = dir.file("pad.keys");
  std::vector<std::string> args{"walk13",          "--data", binaryPath("data"), "--no-sound", "--no-config",
                                "--record-keys",   rec,      "--capture-at",     every,        "--capture-dir",
                                dir.file("window")};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  host::LaunchOptions options;
  ASSERT_EQ(host::parseLaunchOptions(static_cast<int>(argv.size()), argv.data(), options), "");

  // Each step at a flip; after the help page opens no flips come, so the
  // last steps count the waits instead.
  std::unique_ptr<VirtualPad> pad;
  int waits = 0;
  bool ok = true, done = false;
  g_driver.step = [&](std::uint64_t flips) {
    if (done) return true;
    const auto at = [&](std::uint64_t f) { return flips == f; };
    if ((at(5) || at(200)) && !pad) {   // plugged in, and again after it was pulled out
      pad = std::make_unique<VirtualPad>();
      ok = pad->ok();
    }
    if (!pad || !ok) return !ok;
    if (at(20)) pad->button(SDL_CONTROLLER_BUTTON_A, true);   // the fire
    if (at(24)) pad->button(SDL_CONTROLLER_BUTTON_A, false);
    if (at(40)) pad->button(SDL_CONTROLLER_BUTTON_DPAD_UP, true);   // walks, held long enough to repeat
    if (at(110)) pad->button(SDL_CONTROLLER_BUTTON_DPAD_UP, false);
    if (at(130)) pad->axis(SDL_CONTROLLER_AXIS_LEFTX, -32768);         // turns left
    if (at(160)) pad->axis(SDL_CONTROLLER_AXIS_LEFTX, -6000);          // back inside the dead zone
    if (at(180)) pad->axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);   // raises the camera
    if (at(190)) pad.reset();                                          // pulled out while held
    if (at(215)) pad->button(SDL_CONTROLLER_BUTTON_B, true);           // the help page
    if (flips >= 215 && ++waits == 30) pad->button(SDL_CONTROLLER_BUTTON_B, false);
    // Then Esc: the help page returns, and the walk ends (a run that went
    // astray ends too, and fails below).
    if (waits < 60 && flips < 1000) return false;
    pad.reset();
    done = true;
    return true;
  };
  DrivenWindowHost window;
  const int status = host::runOnce(options, binaryPath("data"), window);
  ASSERT_TRUE(ok) << SDL_GetError();
  ASSERT_EQ(status, 0);

  host::KeyScript script;
  ASSERT_EQ(host::loadKeyScript(rec, script), "");
  const std::string bytes = hexBytes(script);
  // In this order: the fire, a walk that repeats, a turn, the camera let go
  // when the controller went, the help page, and Esc.
  std::size_t at = 0;
  for (const char* want :
       {"21 A1 ", "E0 48 E0 48 ", "E0 C8 ", "E0 4B ", "E0 CB ", "0D ", "8D ", "3B ", "BB ", "01 81 "}) {
    const std::size_t found = bytes.find(want, at);
    ASSERT_NE(found, std::string::npos) << want << "after " << at << " in " << bytes;
    at = found + std::string(want).size();
  }

  // The recording replays headless to the frames of the window.
  const RunResult replay = runLauncher({"--headless", "--data", binaryPath("data"), "--keys", rec, "--capture-at",
                                        every, "--capture-dir", dir.file("replay")});
  ASSERT_EQ(replay.status, 0) << replay.err;
  int compared = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.file("window"))) {
    const std::string name = entry.path().filename().string();
    ASSERT_TRUE(std::filesystem::exists(dir.file("replay/" + name))) << name;
    ASSERT_EQ(readBytes(entry.path().string()), readBytes(dir.file("replay/" + name))) << name;
    ++compared;
  }
  EXPECT_EQ(compared, 71);
}

}   // namespace
#endif
