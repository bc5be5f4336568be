#include "host/machine_setup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace host {

namespace {
// An output of a run that could not start is removed only when it is a
// regular file: a name may lead to a device, a pipe or a link.
void discardOutput(const std::string& path) {
  struct stat st {};
  if (!path.empty() && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.c_str());
}

pc::MachineConfig configFor(const LaunchOptions& options) {
  pc::MachineConfig config;
  if (options.memory) config.freeMemory = *options.memory;
  return config;
}
}   // namespace

MachineRig::MachineRig(const LaunchOptions& options, const std::string& dataDir)
    : options_(options), program_(configFor(options)), machine_(&program_.machine()) {
  machine_->dos().currentDirectory = dataDir;
}

MachineRig::~MachineRig() {
  close();
  if (card_ != nullptr) machine_->unplug(*card_);
  if (mpu_ != nullptr) machine_->unplug(*mpu_);
}

std::string MachineRig::open() {
  if (open_) return {};
  // The MIDI capture is opened first: every later output that fails leaves
  // it uncommitted, and so discarded.
  if (!options_.midiFile.empty() && !midiOutput_.open(options_.midiFile, false))
    return "cannot write MIDI capture " + midiOutput_.error();
  if (!options_.videoFile.empty())
    if (std::string error = VideoWriter::check(options_.videoFile); !error.empty()) return error;
  if (!options_.wavFile.empty() && !wav_.open(options_.wavFile)) return "cannot write WAV file " + wav_.error();
  if (!options_.droFile.empty() && !dro_.open(options_.droFile, 0)) {
    const std::string error = "cannot write DRO capture " + dro_.error();
    wav_.close();
    discardOutput(options_.wavFile);
    return error;
  }
  if (!options_.vgmFile.empty()) {
    // The capture's title: the song's own name for itself, else its file's.
    std::string title = midiTrackName(machine_->dos().currentDirectory + "/d.mid");
    if (title.empty()) title = "d.mid";
    if (!vgm_.open(options_.vgmFile, title)) {
      dro_.close(0);
      discardOutput(options_.droFile);
      wav_.close();
      discardOutput(options_.wavFile);
      return vgm_.error();
    }
  }
  if (!options_.videoFile.empty()) {
    if (std::string error = startVideo(options_.videoFile, options_.videoSize); !error.empty()) {
      vgm_.discard();
      dro_.close(0);
      discardOutput(options_.droFile);
      wav_.close();
      discardOutput(options_.wavFile);
      return error;
    }
  }
  if (!options_.noFm) {
    card_ = std::make_unique<pc::AdlibCard>();
    machine_->plugIn(*card_);
    // Every sample goes to the WAV file, the video, and a loudspeaker's queue.
    card_->setSink([this](const std::int16_t* s, std::size_t n) { takeCardSamples(s, n); });
    if (dro_.isOpen() || vgm_.isOpen())
      card_->onRegisterWrite = [this](pc::Nanos t, std::uint8_t reg, std::uint8_t value) {
        dro_.write(t, reg, value);
        vgm_.write(t, reg, value);
        if (!options_.droFile.empty() && !dro_.isOpen() && error_.empty())
          error_ = "cannot write DRO capture " + dro_.error();
      };
    updateHeard();
  }
  openMidi();
  open_ = true;
  return {};
}

std::string MachineRig::openMidi() {
  if (options_.music != "mpu") return {};
  // The set-up's choice, where the program looks for it.
  machine_->dos().environment["MUSIC"] = "MPU";
  mpu_ = std::make_unique<pc::Mpu401>();
  machine_->plugIn(*mpu_);
  mpu_->sink = [this](pc::Nanos t, std::uint8_t b) { midiByte(t, b); };
  if (options_.noFm)
    std::fprintf(stderr,
                 "walk13: --music mpu with --no-fm: the program starts its music only when it finds the FM "
                 "card, so nothing plays\n");
  if (!options_.midiOut.empty())
    if (std::string why = alsa_.open(options_.midiOut); !why.empty()) std::fprintf(stderr, "walk13: %s\n", why.c_str());
  // The synthesizer plays only for someone: a WAV file, a video, a window
  // (which may also start a recording).
  if (options_.headless && options_.wavFile.empty() && options_.videoFile.empty()) return {};
  std::string font = options_.soundFont;
  if (font.empty()) font = MidiSynth::findDefaultSoundFont();
  if (font.empty() && MidiSynth::available()) {
    std::fprintf(stderr, "walk13: %s\n", MidiSynth::noSoundFontMessage().c_str());
    return {};
  }
  auto synth = std::make_unique<MidiSynth>();
  if (std::string why = synth->open(font); !why.empty()) {
    std::fprintf(stderr, "walk13: %s\n", why.c_str());
    return {};
  }
  // It starts where the card stands: sample 0, as no time has passed yet.
  synth_ = std::move(synth);
  return {};
}

bool MachineRig::heardByAnyone() const { return wav_.isOpen() || video_.recording() || hasSpeaker(); }

void MachineRig::midiByte(pc::Nanos time, std::uint8_t byte) {
  if (synth_ != nullptr) {
    const std::int64_t upTo = pc::AdlibCard::samplesBefore(time);
    if (card_ != nullptr && card_->heard()) synth_->renderUntil(upTo, synthAhead_);
    else flushSynth(upTo);
  }
  midiTime_ = time;
  midiStream_.put(byte);
  alsa_.send(byte);
  for (const auto& sink : midiSinks_) sink(time, byte);
}

void MachineRig::midiMessage(formats::MidiStream::Kind kind, const std::uint8_t* bytes, std::size_t count) {
  if (synth_ != nullptr) synth_->message(kind, bytes, count);
  if (midiOutput_.stream() != nullptr) midiFile_.add(midiTime_, kind, bytes, count);
}

void MachineRig::takeCardSamples(const std::int16_t* samples, std::size_t count) {
  if (synth_ == nullptr) {
    takeSamples(samples, count);
    return;
  }
  // The card hands over its samples in chunks while its rendered count
  // stays where the render began: a new count is a new render.
  if (card_->samplesRendered() != cardBase_) {
    cardBase_ = card_->samplesRendered();
    cardCursor_ = cardBase_;
  }
  const std::int64_t first = cardCursor_;
  const std::int64_t end = first + static_cast<std::int64_t>(count);
  cardCursor_ = end;
  synth_->renderUntil(end, synthAhead_);
  std::int64_t start = synth_->rendered() - static_cast<std::int64_t>(synthAhead_.size());
  if (start < first) {   // samples of a time nobody heard
    synthAhead_.erase(synthAhead_.begin(), synthAhead_.begin() + (first - start));
    start = first;
  }
  mixed_.assign(samples, samples + count);
  const std::int64_t overlap = std::min<std::int64_t>(end - start, static_cast<std::int64_t>(synthAhead_.size()));
  for (std::int64_t i = 0; i < overlap; ++i) {
    std::int16_t& out = mixed_[static_cast<std::size_t>(start - first + i)];
    out = static_cast<std::int16_t>(std::clamp<int>(out + synthAhead_[static_cast<std::size_t>(i)], -32768, 32767));
  }
  if (overlap > 0) synthAhead_.erase(synthAhead_.begin(), synthAhead_.begin() + overlap);
  takeSamples(mixed_.data(), count);
}

void MachineRig::flushSynth(std::int64_t upTo) {
  if (synth_ == nullptr) return;
  synth_->renderUntil(upTo, synthAhead_);
  if (!synthAhead_.empty() && heardByAnyone()) takeSamples(synthAhead_.data(), synthAhead_.size());
  synthAhead_.clear();
}

void MachineRig::renderSound(pc::Nanos t) {
  if (card_ != nullptr) card_->renderUntil(t);
  if (synth_ != nullptr && !(card_ != nullptr && card_->heard())) flushSynth(pc::AdlibCard::samplesBefore(t));
}

void MachineRig::takeSamples(const std::int16_t* samples, std::size_t count) {
  if (wav_.isOpen() && !wav_.write(samples, count) && error_.empty()) error_ = "cannot write WAV file " + wav_.error();
  video_.samples(samples, count);
  if (!hasSpeaker()) return;
  if (speaker_.size() + count > kMaxWaitingSamples) speaker_.clear();
  speaker_.insert(speaker_.end(), samples, samples + count);
}

std::string MachineRig::startVideo(const std::string& path, const VideoSize& size) {
  if (video_.recording()) return path + ": a recording is already going";
  // The recording's sound starts with the first sample not yet made.
  const pc::Nanos now = machine_->now();
  std::int64_t first = pc::AdlibCard::samplesBefore(now);
  renderSound(now);
  if (card_ != nullptr) first = card_->samplesRendered();
  silentSamples_ = first;
  std::string error = video_.start(path, size, pc::AdlibCard::sampleTime(first));
  updateHeard();
  return error;
}

void MachineRig::recordFrame() {
  if (!video_.recording()) return;
  const pc::Nanos now = machine_->now();
  if (card_ != nullptr || synth_ != nullptr) renderSound(now);
  else feedSilence(now);
  video_.frame(machine_->vga().memory(), machine_->vga().dac().data(), now);
}

std::string MachineRig::stopVideo() {
  if (!video_.recording()) return {};
  const pc::Nanos end = machine_->now();
  if (card_ != nullptr || synth_ != nullptr) renderSound(end);
  else feedSilence(end);
  // A recording that failed (a full disk) fails the run, as any output does.
  const std::string error = video_.stop(end);
  updateHeard();
  if (!error.empty() && error_.empty()) error_ = error;
  return error;
}

void MachineRig::updateHeard() {
  // The card makes its samples only for a WAV file, a recording going on or
  // a window's loudspeaker; the register captures need none.
  if (card_ != nullptr) card_->setHeard(wav_.isOpen() || video_.recording() || hasSpeaker());
}

void MachineRig::feedSilence(pc::Nanos until) {
  // No card: the sound track is silence, as long as the picture.
  static const std::vector<std::int16_t> silence(4096, 0);
  for (const std::int64_t due = pc::AdlibCard::samplesBefore(until); silentSamples_ < due;) {
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(due - silentSamples_, 4096));
    video_.samples(silence.data(), n);
    silentSamples_ += static_cast<std::int64_t>(n);
  }
}

std::string MachineRig::close() {
  if (!open_) return error_;
  open_ = false;
  const pc::Nanos end = machine_->now();
  if (card_ != nullptr || synth_ != nullptr) {
    renderSound(end);
  } else if (wav_.isOpen()) {
    // No card: the run was silent for its whole length.
    std::vector<std::int16_t> silence(4096, 0);
    std::int64_t left = pc::AdlibCard::samplesBefore(end);
    while (left > 0 && wav_.isOpen()) {
      const std::size_t n = left < 4096 ? static_cast<std::size_t>(left) : 4096;
      if (!wav_.write(silence.data(), n) && error_.empty()) error_ = "cannot write WAV file " + wav_.error();
      left -= static_cast<std::int64_t>(n);
    }
  }
  if (video_.recording()) stopVideo();
  if (card_ != nullptr) {
    card_->onRegisterWrite = nullptr;
    card_->setSink(nullptr);
  }
  if (mpu_ != nullptr) mpu_->sink = nullptr;
  alsa_.close();
  if (midiOutput_.stream() != nullptr) {
    const std::string file = midiFile_.finish(end);
    const bool written = std::fwrite(file.data(), 1, file.size(), midiOutput_.stream()) == file.size();
    if (!written) midiOutput_.fail(std::strerror(errno));
    if ((!written || !midiOutput_.commit()) && error_.empty())
      error_ = "cannot write MIDI capture " + midiOutput_.error();
  }
  if (wav_.isOpen() && !wav_.close() && error_.empty()) error_ = "cannot write WAV file " + wav_.error();
  if (dro_.isOpen() && !dro_.close(end) && error_.empty()) error_ = "cannot write DRO capture " + dro_.error();
  if (vgm_.isOpen() && !vgm_.close(end) && error_.empty()) error_ = vgm_.error();
  if (!dro_.error().empty() && error_.empty()) error_ = "cannot write DRO capture " + dro_.error();
  return error_;
}

}   // namespace host
