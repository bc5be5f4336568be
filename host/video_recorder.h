// A video file written on a worker thread: the machine hands over its
// frames and samples, and the encoders run beside it. The queue between
// the two is bounded; when it is full the machine waits (its time is
// virtual, so waiting loses nothing), and nothing is ever dropped.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "formats/video_writer.h"

namespace host {

// Where the window's recordings go: $WALK13_VIDEO_DIR, else ~/Videos/walk13.
std::string recordingDir();
// The next numbered recording in a folder: walk13-NNNN.EXT, one past the
// highest number already there (whatever its extension), from 0001. The
// temporary files that killed runs left beside those recordings go.
std::string nextRecordingPath(const std::string& dir, const std::string& extension);

class VideoRecorder {
 public:
  // Frames that may wait for the encoder (about a tenth of a second at 70
  // flips a second).
  static constexpr std::size_t kQueueFrames = 8;

  VideoRecorder() = default;
  ~VideoRecorder();
  VideoRecorder(const VideoRecorder&) = delete;
  VideoRecorder& operator=(const VideoRecorder&) = delete;

  // Opens the file (on the calling thread, so errors come back at once) and
  // starts the worker. False on a failure: error() names the file and the
  // reason.
  bool start(const std::string& path, const VideoSize& size, pc::Nanos origin, pc::Nanos refresh = 0);
  bool recording() const { return running_; }
  const std::string& path() const { return path_; }

  void frame(const std::uint8_t* page, const std::uint8_t* dac, pc::Nanos t);
  void samples(const std::int16_t* samples, std::size_t count);

  // Finishes the file at machine time `end` and stops the worker. False
  // when the recording failed anywhere (error() says how).
  bool stop(pc::Nanos end);
  const std::string& error() const { return error_; }

  std::uint64_t frames() const { return frames_; }
  // Told once per recording, on the machine's thread, when the machine first
  // has to wait for the encoder.
  std::function<void()> onFallingBehind;

 private:
  struct Item {
    bool isFrame = false;
    pc::Nanos time = 0;
    std::vector<std::uint8_t> picture;   // page and DAC
    std::vector<std::int16_t> sound;
  };
  void push(Item item);
  void work();

  VideoWriter writer_;
  std::string path_;
  std::string error_;
  bool running_ = false;
  std::thread worker_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Item> queue_;
  std::size_t queuedFrames_ = 0;
  bool closing_ = false;
  bool failed_ = false;   // the worker's writer has failed: items are no longer taken
  bool warned_ = false;
  std::uint64_t frames_ = 0;
  std::vector<std::int16_t> soundBatch_;   // samples gathered on the machine's side
};

}   // namespace host
