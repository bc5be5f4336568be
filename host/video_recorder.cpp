/*
 * Takes frames and samples on the caller's thread and passes them through a mutex-guarded queue to
 * one worker, which feeds them to the writer. The writer is opened before the worker starts and
 * closed after it is joined, so two threads never use it at once. queue_, queuedFrames_, closing_
 * and failed_ are shared under the mutex while the worker runs; soundBatch_, running_ and frames_
 * stay with the caller and need no lock. One condition variable serves both sides: items and
 * closing wake the worker, finished frames or a failure wake a waiting push.
 */
#include "host/video_recorder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "formats/output_file.h"
#include "gfx/pages.h"

namespace host {

namespace {
// Samples are handed over in batches of this many (about 40 ms).
constexpr std::size_t kSoundBatch = 2048;
constexpr std::size_t kPage = kPageBytes, kDac = 768;
}   // namespace

std::string recordingDir() {
  if (const char* dir = std::getenv("WALK13_VIDEO_DIR"); dir != nullptr && *dir != '\0') return dir;
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : ".") + "/Videos/walk13";
}

std::string nextRecordingPath(const std::string& dir, const std::string& extension) {
  long highest = 0;
  std::error_code ec;
  // With the error code a folder that can't be opened gives an empty loop, so the number is 0001.
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = entry.path().stem().string();
    if (name.size() < 8 || name.compare(0, 7, "walk13-") != 0) continue;
    const std::string digits = name.substr(7);
    // Nine digits at most keep atol within a 32-bit long; walk13-0007.mp4 and walk13-0007.avi both
    // count as 7.
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    highest = std::max(highest, std::atol(digits.c_str()));
    // A run killed while it finished this recording left its temporary file.
    removeStaleTemporaries(dir, entry.path().filename().string());
  }
  char name[32];
  std::snprintf(name, sizeof name, "walk13-%04ld.", highest + 1);
  return dir + "/" + name + extension;
}

VideoRecorder::~VideoRecorder() {
  // A thread still joinable when destroyed ends the program, so the worker is joined here.
  if (running_) stop(0);
}

bool VideoRecorder::start(const std::string& path, const VideoSize& size, pc::Nanos origin, pc::Nanos refresh) {
  if (running_) {
    error_ = path_ + ": already recording";
    return false;
  }
  if (!writer_.open(path, size, origin, refresh)) {
    error_ = writer_.error();
    return false;
  }
  error_.clear();
  path_ = path;
  running_ = true;
  closing_ = false;
  failed_ = false;
  warned_ = false;
  frames_ = 0;
  queue_.clear();
  queuedFrames_ = 0;
  soundBatch_.clear();
  worker_ = std::thread([this] { work(); });
  return true;
}

void VideoRecorder::push(Item item) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (failed_) return;   // the file is finished as far as it got
  // Frames alone are held back; sound goes in even when the queue is full.
  if (item.isFrame && queuedFrames_ >= kQueueFrames) {
    if (!warned_) {
      warned_ = true;
      if (onFallingBehind) {
        // Called unlocked, so the worker can go on taking items meanwhile; the wait below then
        // tests the count afresh.
        lock.unlock();
        onFallingBehind();
        lock.lock();
      }
    }
    changed_.wait(lock, [this] { return queuedFrames_ < kQueueFrames || failed_; });
    if (failed_) return;
  }
  if (item.isFrame) ++queuedFrames_;
  queue_.push_back(std::move(item));
  changed_.notify_all();
}

void VideoRecorder::frame(const std::uint8_t* page, const std::uint8_t* dac, pc::Nanos t) {
  if (!running_) return;
  // The sound up to the flip goes first, so the file is written in time order.
  if (!soundBatch_.empty()) {
    Item sound;
    sound.sound.swap(soundBatch_);
    push(std::move(sound));
  }
  Item item;
  item.isFrame = true;
  item.time = t;
  item.picture.resize(kPage + kDac);
  std::memcpy(item.picture.data(), page, kPage);
  std::memcpy(item.picture.data() + kPage, dac, kDac);
  push(std::move(item));
  ++frames_;
}

void VideoRecorder::samples(const std::int16_t* samples, std::size_t count) {
  if (!running_) return;
  soundBatch_.insert(soundBatch_.end(), samples, samples + count);
  if (soundBatch_.size() >= kSoundBatch) {
    Item sound;
    sound.sound.swap(soundBatch_);
    push(std::move(sound));
  }
}

void VideoRecorder::work() {
  for (;;) {
    Item item;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return !queue_.empty() || closing_; });
      // Reached with an empty queue only when closing, so what was queued before stop is still
      // written.
      if (queue_.empty()) return;
      item = std::move(queue_.front());
      queue_.pop_front();
    }
    bool ok = true;
    if (item.isFrame) ok = writer_.addFrame(item.picture.data(), item.picture.data() + kPage, item.time);
    else ok = writer_.addSamples(item.sound.data(), item.sound.size());
    std::lock_guard<std::mutex> lock(mutex_);
    // Counted down after encoding, not when taken: the limit of 8 includes the frame being
    // written.
    if (item.isFrame) --queuedFrames_;
    if (!ok) {
      failed_ = true;
      queue_.clear();
      // Lets a push waiting for room wake up; the worker itself stays until stop sets closing_.
      queuedFrames_ = 0;
    }
    changed_.notify_all();
  }
}

bool VideoRecorder::stop(pc::Nanos end) {
  if (!running_) return true;
  if (!soundBatch_.empty()) {
    Item sound;
    sound.sound.swap(soundBatch_);
    push(std::move(sound));
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
    changed_.notify_all();
  }
  // The join must come before close, as the worker may still be writing.
  worker_.join();
  running_ = false;
  writer_.close(end);
  error_ = writer_.error();
  return error_.empty();
}

}   // namespace host
