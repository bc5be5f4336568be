/*
 * Fits the sound, register and video writers to the Output interface and hands the machine's data
 * to them. An open function builds an adapter and opens its file, and gives back null and an error
 * line if that fails. Outputs owns the adapters added to it and passes each call on to those whose
 * takes() bits ask for it. A failed output stays in the list until it is closed or discarded; the
 * first error line is kept for the whole run.
 */
#include "host/outputs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "formats/dro.h"
#include "formats/vgm.h"
#include "formats/wav_writer.h"
#include "host/video_recorder.h"

namespace host {

namespace {

// An output of a run that could not start is removed only when it is a
// regular file: a name may lead to a device, a pipe or a link.
void removeOutputFile(const std::string& path) {
  struct stat st {};
#ifdef _WIN32
  const bool regular = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);   // Windows: no links
#else
  // lstat looks at the name itself and does not follow a symbolic link, so a link is not a regular
  // file here and stays in place.
  const bool regular = ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
#endif
  // "-" stands for standard output, so it is left alone even if a file of that name exists.
  if (!path.empty() && path != "-" && regular) ::unlink(path.c_str());
}

// Adds the kind to the writer's own error text. No error must stay an empty string, since callers
// take any text as a failure.
std::string line(const char* kind, const std::string& error) {
  return error.empty() ? std::string() : std::string("cannot write ") + kind + " " + error;
}

class WavOutput : public Output {
 public:
  explicit WavOutput(std::string path) : path_(std::move(path)) {}
  bool open() { return wav_.open(path_); }
  unsigned takes() const override { return kSamples; }
  bool samples(const std::int16_t* samples, std::size_t count) override {
    return wav_.isOpen() && wav_.write(samples, count);
  }
  std::string close(pc::Nanos) override {
    // A writer that is already closed is not closed again, but its error is still returned, so an
    // earlier write failure is reported here too.
    if (wav_.isOpen()) wav_.close();
    return error();
  }
  void discard() override {
    // The file is closed before its name is removed, as Windows does not usually let an open file
    // be deleted.
    wav_.close();
    removeOutputFile(path_);
  }
  std::string error() const override { return line("WAV file", wav_.error()); }

 private:
  std::string path_;
  WavWriter wav_;
};

class DroOutput : public Output {
 public:
  explicit DroOutput(std::string path) : path_(std::move(path)) {}
  bool open() { return dro_.open(path_, 0); }
  unsigned takes() const override { return kRegisterWrites; }
  // The result is read from isOpen() after the write, so the call that fails already returns
  // false, and so does each later one.
  bool registerWrite(pc::Nanos t, std::uint8_t reg, std::uint8_t value) override {
    dro_.write(t, reg, value);
    return dro_.isOpen();   // it closes itself when a write fails
  }
  bool passTime(pc::Nanos t) override {
    dro_.passTime(t);
    return dro_.isOpen();
  }
  std::string close(pc::Nanos end) override {
    if (dro_.isOpen()) dro_.close(end);
    return error();
  }
  void discard() override {
    // The end time is of no matter for a regular file, which is removed next.
    dro_.close(0);
    removeOutputFile(path_);
  }
  std::string error() const override { return line("DRO capture", dro_.error()); }

 private:
  std::string path_;
  DroWriter dro_;
};

// Keeps the title as well as the path because the file is opened by a separate call after
// construction.
class VgmOutput : public Output {
 public:
  VgmOutput(std::string path, std::string title) : path_(std::move(path)), title_(std::move(title)) {}
  bool open() { return vgm_.open(path_, title_); }
  unsigned takes() const override { return kRegisterWrites; }
  bool registerWrite(pc::Nanos t, std::uint8_t reg, std::uint8_t value) override {
    vgm_.write(t, reg, value);
    return vgm_.isOpen();   // it closes itself when a write fails
  }
  bool passTime(pc::Nanos t) override {
    vgm_.passTime(t);
    return vgm_.isOpen();
  }
  std::string close(pc::Nanos end) override {
    if (vgm_.isOpen()) vgm_.close(end);
    return error();
  }
  void discard() override {
    vgm_.discard();
    removeOutputFile(path_);
  }
  std::string error() const override { return line("VGM capture", vgm_.error()); }

 private:
  std::string path_;
  std::string title_;
  VgmWriter vgm_;
};

// Refers to a recorder it does not own, which must outlive this output. It asks for samples and
// pages, 1 | 4 = 5, but not for register writes.
class VideoOutput : public Output {
 public:
  explicit VideoOutput(VideoRecorder& recorder) : recorder_(recorder) {}
  unsigned takes() const override { return kSamples | kPages; }
  bool samples(const std::int16_t* samples, std::size_t count) override {
    recorder_.samples(samples, count);
    return true;   // the encoder's failures come at the end
  }
  bool page(const std::uint8_t* page, const std::uint8_t* dac, pc::Nanos t) override {
    recorder_.frame(page, dac, t);
    return true;
  }
  std::string close(pc::Nanos end) override {
    // stop() is where a failure shows, so error_ is filled only here and error() is empty until
    // then. A recorder that is no longer recording is not stopped again.
    if (recorder_.recording() && !recorder_.stop(end)) error_ = recorder_.error();
    return error();
  }
  void discard() override { recorder_.stop(0); }
  std::string error() const override { return line("video file", error_); }

 private:
  VideoRecorder& recorder_;
  std::string error_;
};

// Takes the adapter by its own type because open() is not part of Output. The error text is copied
// out before the failed adapter is destroyed on return; on success, error is left as it was.
template <typename T>
std::unique_ptr<Output> opened(std::unique_ptr<T> output, std::string& error) {
  if (output->open()) return output;
  error = output->error();
  return nullptr;
}

}   // namespace

std::unique_ptr<Output> openWavOutput(const std::string& path, std::string& error) {
  return opened(std::make_unique<WavOutput>(path), error);
}

std::unique_ptr<Output> openDroOutput(const std::string& path, std::string& error) {
  return opened(std::make_unique<DroOutput>(path), error);
}

std::unique_ptr<Output> openVgmOutput(const std::string& path, const std::string& title, std::string& error) {
  return opened(std::make_unique<VgmOutput>(path, title), error);
}

std::unique_ptr<Output> videoOutput(VideoRecorder& recorder) { return std::make_unique<VideoOutput>(recorder); }

bool SpeakerQueue::samples(const std::int16_t* samples, std::size_t count) {
  // When the new samples do not fit, the old ones go and the new ones stay. With a limit of 1000
  // and 900 waiting, 100 more are appended, but 200 more empty the queue first and leave 200.
  if (waiting_.size() + count > limit_) waiting_.clear();
  waiting_.insert(waiting_.end(), samples, samples + count);
  return true;
}

void Outputs::add(std::unique_ptr<Output> output) {
  list_.push_back(std::move(output));
  update();
}

// Finds the output by address; one that is not in the list gives an empty string. Erasing destroys
// the output, so the caller's pointer is invalid afterwards. The return value is this output's own
// error, while error_ keeps the run's first.
std::string Outputs::close(const Output* output, pc::Nanos end) {
  const auto it = std::find_if(list_.begin(), list_.end(), [&](const auto& o) { return o.get() == output; });
  if (it == list_.end()) return {};
  std::string error = (*it)->close(end);
  if (!error.empty() && error_.empty()) error_ = error;
  list_.erase(it);
  update();
  return error;
}

// A failure does not stop the loop, so the later outputs are still finished. The result may be a
// write error from long before the end.
std::string Outputs::closeAll(pc::Nanos end) {
  for (const auto& output : list_)
    if (std::string error = output->close(end); !error.empty() && error_.empty()) error_ = error;
  list_.clear();
  update();
  return error_;
}

void Outputs::discardAll() {
  // Goes from the last added to the first.
  for (auto it = list_.rbegin(); it != list_.rend(); ++it) (*it)->discard();
  list_.clear();
  update();
}

void Outputs::samples(const std::int16_t* samples, std::size_t count) {
  for (const auto& output : list_)
    if ((output->takes() & Output::kSamples) != 0 && !output->samples(samples, count)) failed(*output);
}

void Outputs::registerWrite(pc::Nanos t, std::uint8_t reg, std::uint8_t value) {
  for (const auto& output : list_)
    if ((output->takes() & Output::kRegisterWrites) != 0 && !output->registerWrite(t, reg, value)) failed(*output);
}

// Goes to the outputs that take register writes, whose captures need to know of time that passes
// without a write.
void Outputs::passTime(pc::Nanos t) {
  for (const auto& output : list_)
    if ((output->takes() & Output::kRegisterWrites) != 0 && !output->passTime(t)) failed(*output);
}

void Outputs::page(const std::uint8_t* page, const std::uint8_t* dac, pc::Nanos t) {
  for (const auto& output : list_)
    if ((output->takes() & Output::kPages) != 0 && !output->page(page, dac, t)) failed(*output);
}

void Outputs::failed(const Output& output) { failed(output.error()); }

void Outputs::failed(const std::string& line) {
  // Later failures are dropped, so a failed output that goes on returning false does not replace
  // the first reason.
  if (error_.empty()) error_ = line;
}

// Builds the mask anew because outputs can share a bit. With a WAV file (1) and a video (5) it is
// 5; when the video closes it must become 1, and clearing the video's bits would cut off the WAV
// file's samples too. It has to run after every change to list_.
void Outputs::update() {
  takes_ = 0;
  for (const auto& output : list_) takes_ |= output->takes();
}

}   // namespace host
