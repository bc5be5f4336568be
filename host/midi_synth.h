// The General MIDI synthesizer behind the MIDI port: FluidSynth with a
// SoundFont, rendering on the machine's clock at the FM card's sample rate
// (sample k at k x 72 / 3,579,545 s), so that its samples and the card's
// fall on the same instants and join into one stream.
//
// A message takes effect at the first sample not yet rendered: the caller
// renders up to the time a message was sent, then hands it over. The
// synthesizer renders in blocks of 64 samples, so a note starts at the
// block boundary after it (at most 1.3 ms late). Rendering uses one thread,
// the caller's, and the same messages at the same samples give the same
// samples on every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formats/midi_stream.h"

namespace host {

class MidiSynth {
 public:
  MidiSynth();
  ~MidiSynth();
  MidiSynth(const MidiSynth&) = delete;
  MidiSynth& operator=(const MidiSynth&) = delete;

  // Whether this build has the synthesizer at all.
  static bool available();
  // The General MIDI SoundFonts looked for when none is named, best first
  // (Debian's fluid-soundfont-gm, then timgm6mb-soundfont).
  static const std::vector<std::string>& defaultSoundFonts();
  // The first of them that is installed, or an empty string.
  static std::string findDefaultSoundFont();
  // The one line for a run with no SoundFont to be found.
  static std::string noSoundFontMessage();

  // Starts the synthesizer with the SoundFont at `path`. Returns an empty
  // string, or one line saying why it cannot play (the synthesizer is then
  // not open and renders nothing).
  std::string open(const std::string& path);
  bool isOpen() const;

  // Renders the samples before sample `upTo` (mono, 16-bit) onto `out`.
  void renderUntil(std::int64_t upTo, std::vector<std::int16_t>& out);
  std::int64_t rendered() const { return rendered_; }

  // A message as MidiStream gathers it, at the next sample to render.
  void message(formats::MidiStream::Kind kind, const std::uint8_t* bytes, std::size_t count);

 private:
  struct Fluid;
  std::unique_ptr<Fluid> fluid_;
  std::int64_t rendered_ = 0;
};

}   // namespace host
