// The loudspeaker: the card's samples queued to the audio device. Its
// count of samples played is the clock that machine time follows.
#pragma once

#include <SDL.h>

#include <cmath>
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
  // The loudest sample sent to the device so far (after the volume), and
  // the root mean square of them all: what a listener got.
  int peak() const { return peak_; }
  double rms() const { return queued_ > 0 ? std::sqrt(sumSquares_ / static_cast<double>(queued_)) : 0.0; }

 private:
  SDL_AudioDeviceID device_ = 0;
  std::int64_t queued_ = 0;
  int volume_ = 100;
  bool muted_ = false;
  std::vector<std::int16_t> scaled_;
  int peak_ = 0;
  double sumSquares_ = 0;
};

}   // namespace host
