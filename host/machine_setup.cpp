#include "host/machine_setup.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "formats/vgm.h"

namespace host {

namespace {
pc::MachineConfig configFor(const MachineSetup& setup) {
  pc::MachineConfig config;
  if (setup.memory) config.freeMemory = *setup.memory;
  return config;
}
}   // namespace

MachineSetup machineSetupFor(const LaunchOptions& options) {
  MachineSetup setup;
  setup.memory = options.memory;
  setup.noFm = options.noFm;
  setup.music = options.music;
  setup.soundFont = options.soundFont;
  setup.midiOut = options.midiOut;
  setup.noSynth = options.noSynth;
  setup.headless = options.headless;
  setup.wavFile = options.wavFile;
  setup.droFile = options.droFile;
  setup.vgmFile = options.vgmFile;
  setup.midiFile = options.midiFile;
  setup.videoFile = options.videoFile;
  setup.videoSize = options.videoSize;
  return setup;
}

MachineRig::MachineRig(const MachineSetup& setup, const std::string& dataDir)
    : setup_(setup), program_(configFor(setup)), machine_(&program_.machine()) {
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
  if (!setup_.midiFile.empty() && !midiOutput_.open(setup_.midiFile, true))
    return "cannot write MIDI capture " + midiOutput_.error();
  if (!setup_.videoFile.empty())
    if (std::string error = VideoWriter::check(setup_.videoFile); !error.empty())
      return "cannot write video file " + error;
  // The files in their order; when one cannot be opened, those before it
  // are discarded.
  std::string error;
  const auto failed = [&](std::unique_ptr<Output> output) {
    if (output == nullptr) {
      outputs_.discardAll();
      return true;
    }
    outputs_.add(std::move(output));
    return false;
  };
  if (!setup_.wavFile.empty() && failed(openWavOutput(setup_.wavFile, error))) return error;
  if (!setup_.droFile.empty() && failed(openDroOutput(setup_.droFile, error))) return error;
  if (!setup_.vgmFile.empty()) {
    // The capture's title: the song's own name for itself, else its file's.
    std::string title = midiTrackName(machine_->dos().currentDirectory + "/d.mid");
    if (title.empty()) title = "d.mid";
    if (failed(openVgmOutput(setup_.vgmFile, title, error))) return error;
  }
  if (!setup_.videoFile.empty()) {
    if (std::string videoError = startVideo(setup_.videoFile, setup_.videoSize); !videoError.empty()) {
      outputs_.discardAll();
      return "cannot write video file " + videoError;
    }
  }
  if (!setup_.noFm) {
    card_ = std::make_unique<pc::AdlibCard>();
    machine_->plugIn(*card_);
    card_->setSink([this](const std::int16_t* s, std::size_t n) { takeCardSamples(s, n); });
    if (outputs_.take(Output::kRegisterWrites))
      card_->onRegisterWrite = [this](pc::Nanos t, std::uint8_t reg, std::uint8_t value) {
        outputs_.registerWrite(t, reg, value);
      };
    updateHeard();
  }
  openMidi();
  open_ = true;
  return {};
}

void MachineRig::openMidi() {
  if (setup_.music != "mpu") return;
  // The set-up's choice, where the program looks for it.
  machine_->dos().environment["MUSIC"] = "MPU";
  mpu_ = std::make_unique<pc::Mpu401>();
  machine_->plugIn(*mpu_);
  mpu_->sink = [this](pc::Nanos t, std::uint8_t b) { midiByte(t, b); };
  if (setup_.noFm)
    std::fprintf(stderr,
                 "walk13: --music mpu with --no-fm: the program starts its music only when it finds the FM "
                 "card, so nothing plays\n");
  if (!setup_.midiOut.empty())
    if (std::string why = alsa_.open(setup_.midiOut); !why.empty()) std::fprintf(stderr, "walk13: %s\n", why.c_str());
  // The synthesizer plays only for someone: a WAV file, a video, a window
  // (which may also start a recording).
  if (setup_.noSynth || (setup_.headless && setup_.wavFile.empty() && setup_.videoFile.empty())) return;
  std::string font = setup_.soundFont;
  if (font.empty()) font = MidiSynth::findDefaultSoundFont();
  if (font.empty() && MidiSynth::available()) {
    std::fprintf(stderr, "walk13: %s\n", MidiSynth::noSoundFontMessage().c_str());
    return;
  }
  auto synth = std::make_unique<MidiSynth>();
  if (std::string why = synth->open(font); !why.empty()) {
    std::fprintf(stderr, "walk13: %s\n", why.c_str());
    return;
  }
  // It starts where the card stands: sample 0, as no time has passed yet.
  synth_ = std::move(synth);
  soundFontPath_ = font;
}

void MachineRig::addSpeaker() {
  if (speaker_ != nullptr) return;
  auto queue = std::make_unique<SpeakerQueue>(kMaxWaitingSamples);
  speaker_ = queue.get();
  outputs_.add(std::move(queue));
  updateHeard();
}

std::vector<std::int16_t>& MachineRig::speakerSamples() {
  return speaker_ != nullptr ? speaker_->waiting() : noSpeaker_;
}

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
    outputs_.samples(samples, count);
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
  outputs_.samples(mixed_.data(), count);
}

void MachineRig::flushSynth(std::int64_t upTo) {
  if (synth_ == nullptr) return;
  synth_->renderUntil(upTo, synthAhead_);
  if (!synthAhead_.empty() && outputs_.take(Output::kSamples)) outputs_.samples(synthAhead_.data(), synthAhead_.size());
  synthAhead_.clear();
}

void MachineRig::renderSound(pc::Nanos t) {
  if (card_ != nullptr) card_->renderUntil(t);
  if (synth_ != nullptr && !(card_ != nullptr && card_->heard())) flushSynth(pc::AdlibCard::samplesBefore(t));
  if (card_ != nullptr || synth_ != nullptr) return;
  // Neither: the sound is silence, as long as the run.
  static const std::vector<std::int16_t> silence(4096, 0);
  for (const std::int64_t due = pc::AdlibCard::samplesBefore(t); silentSamples_ < due;) {
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(due - silentSamples_, 4096));
    if (outputs_.take(Output::kSamples)) outputs_.samples(silence.data(), n);
    silentSamples_ += static_cast<std::int64_t>(n);
  }
}

std::string MachineRig::startVideo(const std::string& path, const VideoSize& size) {
  if (video_.recording()) return path + ": a recording is already going";
  // The recording's sound starts with the first sample not yet made.
  const pc::Nanos now = machine_->now();
  renderSound(now);
  const std::int64_t first = card_ != nullptr ? card_->samplesRendered() : pc::AdlibCard::samplesBefore(now);
  if (!video_.start(path, size, pc::AdlibCard::sampleTime(first), setup_.refreshPeriod)) return video_.error();
  auto output = videoOutput(video_);
  videoOutput_ = output.get();
  outputs_.add(std::move(output));
  updateHeard();
  return {};
}

void MachineRig::flipShown(pc::Nanos shownAt) {
  const pc::Nanos now = std::min(shownAt, machine_->now());
  // The sound and the captures keep up with the flips, also through a
  // silence that writes nothing to the card (the music paused): a run
  // killed then leaves files that play to within a second of then.
  renderSound(now);
  outputs_.passTime(now);
  if (outputs_.take(Output::kPages)) outputs_.page(machine_->vga().memory(), machine_->vga().dac().data(), now);
}

std::string MachineRig::stopVideo() {
  if (videoOutput_ == nullptr) return {};
  const pc::Nanos end = machine_->now();
  renderSound(end);
  // A recording that failed (a full disk) fails the run, as any output does.
  const std::string error = outputs_.close(videoOutput_, end);
  videoOutput_ = nullptr;
  updateHeard();
  return error;
}

void MachineRig::updateHeard() {
  // The card makes its samples only when an output takes them: a WAV file,
  // a recording going on, a host's loudspeaker; the register captures
  // need none.
  if (card_ != nullptr) card_->setHeard(outputs_.take(Output::kSamples));
}

std::string MachineRig::close() {
  if (!open_) return outputs_.error();
  open_ = false;
  const pc::Nanos end = machine_->now();
  renderSound(end);
  stopVideo();
  if (card_ != nullptr) {
    card_->onRegisterWrite = nullptr;
    card_->setSink(nullptr);
  }
  if (mpu_ != nullptr) mpu_->sink = nullptr;
  alsa_.close();
  if (midiOutput_.stream() != nullptr) {
    midiTime_ = end;
    midiStream_.flush();   // a message cut short by the end of the run keeps its bytes
    const std::string file = midiFile_.finish(end);
    const bool written = std::fwrite(file.data(), 1, file.size(), midiOutput_.stream()) == file.size();
    if (!written) midiOutput_.fail(std::strerror(errno));
    if (!written || !midiOutput_.commit()) outputs_.failed("cannot write MIDI capture " + midiOutput_.error());
  }
  return outputs_.closeAll(end);
}

}   // namespace host
