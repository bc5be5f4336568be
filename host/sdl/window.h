// The window and its picture: the visible VGA page through the DAC in a
// window with the 4:3 shape of a CRT, where the settings file and the
// display say it opens.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/config_file.h"
#include "host/options.h"
#include "host/sdl/notice_overlay.h"
#include "host/sharp_scaler.h"

namespace host {

// Where the window opens and how large, from the options and the settings
// file, kept on the usable part of a display.
struct WindowPlan {
  int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
  int w = 960, h = 720;
  bool fullscreen = false;
  std::string notice;   // said when the size asked for does not fit
};

WindowPlan planWindow(const LaunchOptions& options, const WindowConfig& config);

// The window and its picture: the page through the DAC, enlarged on the CPU
// into the window's own pixels (see sharp_scaler.h), the largest 4:3 picture
// that fits, centred, on black. The picture's place is worked out again
// whenever the window's pixels change size, which is checked at every
// present, so fullscreen, a display change or a missing window manager all
// leave a whole picture. The window's notices are drawn over the enlarged
// picture, never into the page.
class Window {
 public:
  bool open(const WindowPlan& plan);
  ~Window();

  bool fullscreen() const;
  void toggleFullscreen();
  void setTitle(const std::string& title);
  void showPointer(bool shown);

  // The window's place and size when not fullscreen, for the settings file.
  void rememberGeometry();
  // The position is the one to open the window at next time: a window
  // manager puts the frame where the window was asked to be, so the frame
  // is taken off (else the window would creep by it run after run).
  bool normalGeometry(int& x, int& y, int& w, int& h) const;

  // Takes the visible page through the DAC.
  void update(const std::uint8_t* page, const std::uint8_t* dac);
  void present();

  // A notice over the picture for a few seconds (see notice_overlay.h).
  void notice(const std::string& text, const std::string& kind = {});
  // Lets the notices' time pass; true when the window is to be presented
  // again for them (one came or went).
  bool noticesDue();

 private:
  SDL_Window* window_ = nullptr;
  SDL_Surface* surface_ = nullptr;
  SDL_Surface* converted_ = nullptr;   // for a window whose pixels are not 32-bit RGB
  int surfaceW_ = 0, surfaceH_ = 0;
  bool direct_ = true;
  PictureRect rect_;
  SharpScaler scaler_;
  std::vector<std::uint32_t> pixels_;
  NoticeOverlay notices_;
  Uint64 noticeOrigin_ = 0;
  std::int64_t noticeMs_ = 0;
  int normalX_ = 0, normalY_ = 0, normalW_ = 0, normalH_ = 0;
  int frameTop_ = 0, frameLeft_ = 0;
  bool havePosition_ = false;
  bool ownFullscreen_ = false;   // covering the display without a window manager
  bool opened_ = false;
};

}   // namespace host
