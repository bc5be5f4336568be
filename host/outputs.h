// The outputs of a run in one list: every file and device that takes what
// the machine makes. An output takes samples (the card's sound: a WAV file,
// a video's sound track, a loudspeaker), register writes (the card's, as a
// DRO or VGM capture) or pages (the visible page at each flip: a video),
// and the list hands each only what it takes. Every output has the same
// life: opened before it joins the list, written, and closed at the end,
// each failure one line "cannot write KIND PATH: reason"; the first failure
// of a write is kept, and ends the run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/pc.h"

namespace host {

class Output {
 public:
  enum Takes : unsigned { kSamples = 1, kRegisterWrites = 2, kPages = 4 };

  virtual ~Output() = default;
  virtual unsigned takes() const = 0;
  // Each returns false once the output has failed (error() says why).
  virtual bool samples(const std::int16_t* /*samples*/, std::size_t /*count*/) { return true; }
  virtual bool registerWrite(pc::Nanos /*t*/, std::uint8_t /*reg*/, std::uint8_t /*value*/) { return true; }
  // Machine time has come to t (at each flip), whatever was written.
  virtual bool passTime(pc::Nanos /*t*/) { return true; }
  virtual bool page(const std::uint8_t* /*page*/, const std::uint8_t* /*dac*/, pc::Nanos /*t*/) { return true; }
  // Finishes the output at machine time end: empty, or the failure's line.
  virtual std::string close(pc::Nanos end) = 0;
  // An output that is not to be finished (a later one of the run could not
  // be opened): closed, and its file removed where it is a regular file.
  virtual void discard() = 0;
  // The failure so far as one line, or empty.
  virtual std::string error() const = 0;
};

class Outputs {
 public:
  void add(std::unique_ptr<Output> output);
  // Closes one output and takes it off the list; returns its error.
  std::string close(const Output* output, pc::Nanos end);
  // Closes every output; the first failure of the run, or empty.
  std::string closeAll(pc::Nanos end);
  // Discards every output (the run does not start).
  void discardAll();

  // Whether any output takes this (Output::Takes).
  bool take(unsigned what) const { return (takes_ & what) != 0; }
  void samples(const std::int16_t* samples, std::size_t count);
  void registerWrite(pc::Nanos t, std::uint8_t reg, std::uint8_t value);
  void passTime(pc::Nanos t);
  void page(const std::uint8_t* page, const std::uint8_t* dac, pc::Nanos t);

  // The first failure of a write (or of a close during the run), if any.
  const std::string& error() const { return error_; }
  // A failure of the run's beside the list (the MIDI capture, written
  // whole at the end), kept as the others are.
  void failed(const std::string& line);

 private:
  void failed(const Output& output);
  void update();

  std::vector<std::unique_ptr<Output>> list_;
  unsigned takes_ = 0;
  std::string error_;
};

// The outputs the command line names, opened; null with the failure's line.
std::unique_ptr<Output> openWavOutput(const std::string& path, std::string& error);
std::unique_ptr<Output> openDroOutput(const std::string& path, std::string& error);
// title: the capture's title in its tags.
std::unique_ptr<Output> openVgmOutput(const std::string& path, const std::string& title, std::string& error);

// A recording already started, as an output: it takes the pages and the
// samples until it is closed.
class VideoRecorder;
std::unique_ptr<Output> videoOutput(VideoRecorder& recorder);

// A loudspeaker's queue: the samples wait for the host to take them, at
// most `limit` of them (beyond that the queue starts again: a host that
// stopped taking them does not keep the whole run's sound).
class SpeakerQueue : public Output {
 public:
  explicit SpeakerQueue(std::size_t limit) : limit_(limit) {}
  unsigned takes() const override { return kSamples; }
  bool samples(const std::int16_t* samples, std::size_t count) override;
  std::string close(pc::Nanos) override { return {}; }
  void discard() override {}
  std::string error() const override { return {}; }
  std::vector<std::int16_t>& waiting() { return waiting_; }

 private:
  std::size_t limit_;
  std::vector<std::int16_t> waiting_;
};

}   // namespace host
