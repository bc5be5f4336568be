// The loudspeaker through SDL's queued audio: mono, 16-bit, at the card's
// rate, in blocks of about 5 ms.
#include "host/sdl/speaker.h"

#include <algorithm>

#include "platform/ym3812.h"

namespace host {

bool Speaker::open() {
  SDL_AudioSpec want{};
  want.freq = pc::Ym3812::kSampleRate;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = 256;   // about 5 ms
  SDL_AudioSpec have{};
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device_ == 0) return false;
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

Speaker::~Speaker() {
  if (device_ != 0) SDL_CloseAudioDevice(device_);
}

void Speaker::queue(const std::vector<std::int16_t>& samples) {
  if (samples.empty()) return;
  const std::int16_t* data = samples.data();
  if (muted_ || volume_ != 100) {
    // The samples still go out, so the clock goes on; only quieter.
    const int gain = muted_ ? 0 : volume_ * 256 / 100;
    scaled_.resize(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) scaled_[i] = static_cast<std::int16_t>(samples[i] * gain / 256);
    data = scaled_.data();
  }
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const int v = data[i];
    peak_ = std::max(peak_, v < 0 ? -v : v);
    sumSquares_ += static_cast<double>(v) * v;
  }
  SDL_QueueAudio(device_, data, static_cast<Uint32>(samples.size() * 2));
  queued_ += static_cast<std::int64_t>(samples.size());
}

std::int64_t Speaker::played() const {
  return queued_ - static_cast<std::int64_t>(SDL_GetQueuedAudioSize(device_) / 2);
}

std::int64_t Speaker::waiting() const { return static_cast<std::int64_t>(SDL_GetQueuedAudioSize(device_) / 2); }

void Speaker::pause(bool paused) { SDL_PauseAudioDevice(device_, paused ? 1 : 0); }

void Speaker::setVolume(int percent, bool muted) {
  volume_ = percent;
  muted_ = muted;
}

}   // namespace host
