// The machine a run takes place in: the memory budget, the cards in its
// slots, the outputs its sound and picture go to (outputs.h), and the data
// directory as its current directory.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/fresh_program.h"
#include "formats/midi_file_writer.h"
#include "formats/midi_stream.h"
#include "formats/output_file.h"
#include "formats/video_writer.h"
#include "host/alsa_midi_out.h"
#include "host/midi_synth.h"
#include "host/options.h"
#include "host/outputs.h"
#include "host/video_recorder.h"
#include "platform/adlib_card.h"
#include "platform/machine.h"
#include "platform/mpu401.h"

namespace host {

// What the machine of a run is made with: its memory, its cards, and the
// files its sound and picture go to.
struct MachineSetup {
  std::optional<std::uint32_t> memory;   // free far-heap bytes at the start
  bool noFm = false;                     // no AdLib card
  std::string music;                     // "mpu": the MIDI interface and its synthesizer
  std::string soundFont;                 // the synthesizer's (empty: the default one)
  std::string midiOut;                   // an ALSA sequencer port for the MIDI bytes
  bool noSynth = false;                  // no synthesizer: an outside one plays (the page's Web MIDI output)
  // No host will play the sound: the synthesizer is loaded only for a
  // file that takes it.
  bool headless = false;
  std::string wavFile, droFile, vgmFile, midiFile, videoFile;
  VideoSize videoSize;
  pc::Nanos refreshPeriod = 0;   // of the retraces the pages show on (0: none), which videos count in
};

// The machine's part of the launcher's options.
MachineSetup machineSetupFor(const LaunchOptions& options);

class MachineRig {
 public:
  MachineRig(const MachineSetup& setup, const std::string& dataDir);
  ~MachineRig();
  MachineRig(const MachineRig&) = delete;
  MachineRig& operator=(const MachineRig&) = delete;

  // Puts the AdLib card in its slot (unless --no-fm), the MIDI interface
  // with --music mpu, and opens the capture files; an error line when one
  // cannot be written (and none is left).
  std::string open();
  // Renders the sound up to the end of the run and closes the outputs.
  // Returns the first output error, or an empty string.
  std::string close();
  // The first failure of an output during the run, if any.
  const std::string& error() const { return outputs_.error(); }
  pc::Machine& machine() { return *machine_; }
  // The AdLib card, or null with --no-fm.
  pc::AdlibCard* card() { return card_.get(); }
  // The MIDI interface, or null unless --music mpu.
  pc::Mpu401* midiPort() { return mpu_.get(); }
  // The synthesizer behind it, when it plays (a SoundFont was found and a
  // WAV file, a video or a loudspeaker may take its sound).
  MidiSynth* synth() { return synth_.get(); }
  // The SoundFont it plays with (empty when none plays).
  const std::string& soundFontPath() const { return soundFontPath_; }
  // Whether the run makes any sound: the card's, the synthesizer's.
  bool hasSound() const { return card_ != nullptr || synth_ != nullptr; }
  // Renders the sound of the card and the synthesizer up to time t into the
  // one stream, to every output that takes samples (silence without either).
  void renderSound(pc::Nanos t);
  // Outside synthesizers: each byte sent to the MIDI interface, with the
  // machine time it was written at (a host's MIDI output).
  void addMidiSink(std::function<void(pc::Nanos time, std::uint8_t byte)> sink) {
    midiSinks_.push_back(std::move(sink));
  }

  // A host with a loudspeaker (a window with an audio device, a page with
  // sound) registers it once the rig is open; the samples then wait in
  // speakerSamples() for the host, which takes them and clears the vector.
  // Without a loudspeaker nothing collects there.
  void addSpeaker();
  std::vector<std::int16_t>& speakerSamples();

  // The video of the run (--video) or of a window's recording. startVideo
  // begins at the machine's present time; stopVideo returns the
  // recording's error, if any, which close() returns as well (close() also
  // stops a recording still going).
  std::string startVideo(const std::string& path, const VideoSize& size);
  // Told of every flip, with the time its page shows from: the sound and
  // the captures are brought up to then, and a recording takes the page.
  void flipShown(pc::Nanos shownAt);
  std::string stopVideo();
  VideoRecorder& video() { return video_; }

  // Samples that wait for a host to take them are dropped beyond this many
  // (5 seconds): a host that stops taking them does not keep the whole sound.
  static constexpr std::size_t kMaxWaitingSamples = 5 * pc::Ym3812::kSampleRate;

 private:
  void takeCardSamples(const std::int16_t* samples, std::size_t count);
  void midiByte(pc::Nanos time, std::uint8_t byte);
  void midiMessage(formats::MidiStream::Kind kind, const std::uint8_t* bytes, std::size_t count);
  // Without a heard card to mix into: the synthesizer's samples up to
  // sample upTo go out on their own (or nowhere, when nobody hears).
  void flushSynth(std::int64_t upTo);
  void openMidi();
  void updateHeard();

  MachineSetup setup_;
  FreshProgram program_;                  // the run's machine, the program state fresh on it
  pc::Machine* machine_;                  // program_'s
  std::unique_ptr<pc::AdlibCard> card_;   // attached by open() unless --no-fm
  Outputs outputs_;
  VideoRecorder video_;
  const Output* videoOutput_ = nullptr;   // in outputs_ while a recording goes on
  SpeakerQueue* speaker_ = nullptr;       // in outputs_ once a host registers one
  std::vector<std::int16_t> noSpeaker_;   // speakerSamples() without one: stays empty
  std::unique_ptr<pc::Mpu401> mpu_;       // attached by open() with --music mpu
  std::unique_ptr<MidiSynth> synth_;
  std::string soundFontPath_;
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
  std::int64_t cardBase_ = -1;       // the card's rendered count when its present render began
  std::int64_t cardCursor_ = 0;      // index of the next sample the card hands over
  std::int64_t silentSamples_ = 0;   // without a card or synthesizer: silence made so far
  bool open_ = false;
};

}   // namespace host
