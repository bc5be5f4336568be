// The loudspeaker: the card's samples queued to the audio device. Its
// count of samples played is the clock that machine time follows.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

namespace host {

class Speaker {
 public:
  // Opens the audio device at the card's rate; false when there is none.
  bool open();
  ~Speaker();
  void queue(const std::vector<std::int16_t>& samples);
  std::int64_t played() const;
  std::int64_t waiting() const;
  // While paused the device plays nothing and takes nothing from the queue,
  // so the clock stands still.
  void pause(bool paused);
  void setVolume(int percent, bool muted);

 private:
  SDL_AudioDeviceID device_ = 0;
  std::int64_t queued_ = 0;
  int volume_ = 100;
  bool muted_ = false;
  std::vector<std::int16_t> scaled_;
};

}   // namespace host
