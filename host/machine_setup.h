// The machine a run takes place in, as the launcher's options set it up:
// the memory budget, the cards in its slots, the captures of its sound, and
// the data directory as its current directory.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/fresh_program.h"
#include "formats/dro.h"
#include "formats/midi_file_writer.h"
#include "formats/midi_stream.h"
#include "formats/output_file.h"
#include "formats/vgm.h"
#include "formats/wav_writer.h"
#include "host/alsa_midi_out.h"
#include "host/midi_synth.h"
#include "host/options.h"
#include "host/video_recorder.h"
#include "platform/adlib_card.h"
#include "platform/machine.h"
#include "platform/mpu401.h"

namespace host {

class MachineRig {
 public:
  MachineRig(const LaunchOptions& options, const std::string& dataDir);
  ~MachineRig();
  MachineRig(const MachineRig&) = delete;
  MachineRig& operator=(const MachineRig&) = delete;

  // Puts the AdLib card in its slot (unless --no-fm) and opens the capture
  // files; an error string when one cannot be written.
  std::string open();
  // Renders the sound up to the end of the run and closes the captures.
  // Returns the first capture error, or an empty string.
  std::string close();
  // The first failure of a sound capture during the run, if any.
  const std::string& error() const { return error_; }
  pc::Machine& machine() { return *machine_; }
  // The AdLib card, or null with --no-fm.
  pc::AdlibCard* card() { return card_.get(); }
  // The MIDI interface, or null unless --music mpu.
  pc::Mpu401* midiPort() { return mpu_.get(); }
  // The synthesizer behind it, when it plays (a SoundFont was found and a
  // WAV file, a video or a loudspeaker may take its sound).
  MidiSynth* synth() { return synth_.get(); }
  // Whether the run makes any sound: the card's, the synthesizer's.
  bool hasSound() const { return card_ != nullptr || synth_ != nullptr; }
  // Renders the sound of the card and the synthesizer up to time t into the
  // one stream (WAV file, video, loudspeaker queue).
  void renderSound(pc::Nanos t);
  // Outside synthesizers: each byte sent to the MIDI interface, with the
  // machine time it was written at (a host's MIDI output).
  void addMidiSink(std::function<void(pc::Nanos time, std::uint8_t byte)> sink) {
    midiSinks_.push_back(std::move(sink));
  }
  // The card's samples waiting for a loudspeaker (a window or web host with
  // sound), which takes them and clears the vector; nothing collects here
  // for a headless run or without sound.
  std::vector<std::int16_t>& speakerSamples() { return speaker_; }

  // The video of the run (--video) or of a window's recording. startVideo
  // begins at the machine's present time; recordFrame takes the visible
  // page at a flip, with the sound up to it. stopVideo returns the
  // recording's error, if any, which close() returns as well (close() also
  // stops a recording still going).
  std::string startVideo(const std::string& path, const VideoSize& size);
  void recordFrame();
  std::string stopVideo();
  VideoRecorder& video() { return video_; }

  // Samples that wait for a host to take them are dropped beyond this many
  // (5 seconds): a run without a loudspeaker does not keep its whole sound.
  static constexpr std::size_t kMaxWaitingSamples = 5 * pc::Ym3812::kSampleRate;

 private:
  void takeSamples(const std::int16_t* samples, std::size_t count);
  void takeCardSamples(const std::int16_t* samples, std::size_t count);
  void midiByte(pc::Nanos time, std::uint8_t byte);
  void midiMessage(formats::MidiStream::Kind kind, const std::uint8_t* bytes, std::size_t count);
  // Without a heard card to mix into: the synthesizer's samples up to
  // sample upTo go out on their own (or nowhere, when nobody hears).
  void flushSynth(std::int64_t upTo);
  bool heardByAnyone() const;
  std::string openMidi();
  void updateHeard();
  // A window or web host that plays the sound.
  bool hasSpeaker() const { return !options_.headless && !options_.noSound; }
  void feedSilence(pc::Nanos until);

  LaunchOptions options_;
  FreshProgram program_;                  // the run's machine, the program state fresh on it
  pc::Machine* machine_;                  // program_'s
  std::unique_ptr<pc::AdlibCard> card_;   // attached by open() unless --no-fm
  WavWriter wav_;
  DroWriter dro_;
  VgmWriter vgm_;
  VideoRecorder video_;
  std::unique_ptr<pc::Mpu401> mpu_;   // attached by open() with --music mpu
  std::unique_ptr<MidiSynth> synth_;
  formats::MidiStream midiStream_{[this](formats::MidiStream::Kind kind, const std::uint8_t* bytes, std::size_t count) {
    midiMessage(kind, bytes, count);
  }};
  pc::Nanos midiTime_ = 0;   // the time of the byte being gathered
  formats::MidiFileWriter midiFile_;
  OutputFile midiOutput_;   // --midi, written whole at close()
  AlsaMidiOut alsa_;
  std::vector<std::function<void(pc::Nanos, std::uint8_t)>> midiSinks_;
  // Synthesizer samples made ahead of the card's (a MIDI byte came before
  // the card rendered up to it), from sample synth_->rendered() - size on.
  std::vector<std::int16_t> synthAhead_;
  std::vector<std::int16_t> mixed_;
  std::int64_t cardBase_ = -1;          // the card's rendered count when its present render began
  std::int64_t cardCursor_ = 0;         // index of the next sample the card hands over
  std::vector<std::int16_t> speaker_;   // see speakerSamples()
  std::int64_t silentSamples_ = 0;      // without a card: silence handed to the video so far
  bool open_ = false;
  std::string error_;
};

}   // namespace host
