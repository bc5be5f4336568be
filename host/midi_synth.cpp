/*
 * Plays MIDI messages through FluidSynth and hands back mono 16-bit samples, or silence when no
 * synthesizer is open. open() loads a SoundFont, message() changes the state of the synthesizer,
 * and renderUntil() moves the sample clock rendered_ forward to an absolute sample index. A
 * message affects only samples rendered after it, so the caller first renders up to the message's
 * time and then passes it on. Builds without WALK13_HAVE_FLUIDSYNTH keep the same interface:
 * open() returns an error line and the clock still advances.
 */
#include "host/midi_synth.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform/ym3812.h"

#ifdef WALK13_HAVE_FLUIDSYNTH
#include <fluidsynth.h>
#endif

namespace host {

namespace {
// What FluidSynth reports of a failure, for the one line of ours; its own
// messages on the standard error are kept quiet.
std::string g_lastFluidError;
}   // namespace

#ifdef WALK13_HAVE_FLUIDSYNTH
// Owns the FluidSynth objects and the two buffers renderUntil() reuses. It must not be copied, as
// both copies would delete the same pointers.
struct MidiSynth::Fluid {
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;
  std::vector<float> left, right;
  ~Fluid() {
    // The synthesizer goes before the settings it was created from. Either may be null when open()
    // gave up halfway.
    if (synth != nullptr) delete_fluid_synth(synth);
    if (settings != nullptr) delete_fluid_settings(settings);
  }
};
#else
// Empty, but still a complete type, so that the pointer to it can be destroyed in this build too.
struct MidiSynth::Fluid {};
#endif

// Constructor and destructor are defined here because the owning pointer needs Fluid complete in
// order to delete it.
MidiSynth::MidiSynth() = default;
MidiSynth::~MidiSynth() = default;

bool MidiSynth::available() {
#ifdef WALK13_HAVE_FLUIDSYNTH
  return true;
#else
  return false;
#endif
}

const std::vector<std::string>& MidiSynth::defaultSoundFonts() {
  static const std::vector<std::string> fonts = {"/usr/share/sounds/sf2/FluidR3_GM.sf2",
                                                 "/usr/share/sounds/sf2/TimGM6mb.sf2"};
  return fonts;
}

// Earlier paths in the list win. Only the presence of a regular file is checked (stat follows
// links); whether it can be loaded is found out by open().
std::string MidiSynth::findDefaultSoundFont() {
  for (const std::string& path : defaultSoundFonts()) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return path;
  }
  return {};
}

std::string MidiSynth::noSoundFontMessage() {
  return "no General MIDI SoundFont found (install fluid-soundfont-gm or timgm6mb-soundfont, or give "
         "--soundfont FILE); the MIDI port's music is silent";
}

bool MidiSynth::isOpen() const {
#ifdef WALK13_HAVE_FLUIDSYNTH
  return fluid_ != nullptr && fluid_->synth != nullptr;
#else
  return false;
#endif
}

// Returns an empty string on success, otherwise a whole line to show the user. The old synthesizer
// is dropped first, so a failure leaves none open. rendered_ is not reset, so the sample count
// runs on.
std::string MidiSynth::open(const std::string& path) {
  fluid_.reset();
  const std::string silent = "; the MIDI port's music is silent";
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "soundfont " + path + ": " + std::strerror(errno) + silent;
  if (S_ISDIR(st.st_mode)) return "soundfont " + path + " is a folder, not a SoundFont file" + silent;
  if (!S_ISREG(st.st_mode)) return "soundfont " + path + " is not a regular file" + silent;
#ifdef WALK13_HAVE_FLUIDSYNTH
  for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
    fluid_set_log_function(
        level,
        [](int lvl, const char* text, void*) {
          // Lower levels are graver: panics and errors are remembered, the last one replacing
          // those before, and the rest is swallowed. The log functions and this string are shared
          // by the whole process.
          if (lvl <= FLUID_ERR && text != nullptr) g_lastFluidError = text;
        },
        nullptr);
  // Otherwise a message from an earlier attempt could be given as the reason for this one.
  g_lastFluidError.clear();
  // Held locally until everything has worked; each early return below frees what was made so far.
  auto fluid = std::make_unique<Fluid>();
  fluid->settings = new_fluid_settings();
  if (fluid->settings == nullptr) return "the synthesizer cannot start" + silent;
  // One rendering thread (the caller's), at the card's rate, from a
  // SoundFont loaded whole at the start.
  fluid_settings_setnum(fluid->settings, "synth.sample-rate",
                        static_cast<double>(pc::Ym3812::kMasterClockHz) / pc::Ym3812::kClocksPerSample);
  fluid_settings_setint(fluid->settings, "synth.cpu-cores", 1);
  // This switches off FluidSynth's own locking, so calls on one synthesizer must not come from
  // several threads at once.
  fluid_settings_setint(fluid->settings, "synth.threadsafe-api", 0);
  fluid_settings_setint(fluid->settings, "synth.dynamic-sample-loading", 0);
  // One channel here means one stereo pair, which renderUntil() folds to mono.
  fluid_settings_setint(fluid->settings, "synth.audio-channels", 1);
  fluid_settings_setnum(fluid->settings, "synth.gain", 0.5);
  fluid->synth = new_fluid_synth(fluid->settings);
  if (fluid->synth == nullptr) return "the synthesizer cannot start" + silent;
  if (fluid_synth_sfload(fluid->synth, path.c_str(), 1) == FLUID_FAILED) {
    std::string why = g_lastFluidError.empty() ? "not a SoundFont" : g_lastFluidError;
    // FluidSynth names the file in its message; ours names it once.
    if (const auto at = why.find(path); at != std::string::npos) why.erase(at, path.size());
    // Trims what is left once the path is gone: for x.sf2, "cannot load 'x.sf2'" and a newline
    // ends up as "cannot load".
    while (!why.empty() && (why.back() == '\n' || why.back() == ' ' || why.back() == ':' || why.back() == '\''))
      why.pop_back();
    return "soundfont " + path + " cannot be used (" + why + ")" + silent;
  }
  fluid_ = std::move(fluid);
  return {};
#else
  return "this build has no synthesizer (FluidSynth was not found when it was built)" + silent;
#endif
}

// Appends the samples from rendered_ up to, but not including, upTo; what is already in out stays.
// An upTo at or before rendered_ adds nothing, so the clock never runs back.
void MidiSynth::renderUntil(std::int64_t upTo, std::vector<std::int16_t>& out) {
  if (upTo <= rendered_) return;
#ifdef WALK13_HAVE_FLUIDSYNTH
  if (isOpen()) {
    constexpr std::int64_t kChunk = 1024;
    fluid_->left.resize(kChunk);
    fluid_->right.resize(kChunk);
    while (rendered_ < upTo) {
      // Chunks keep the buffers small however long the gap: 2500 samples are made as 1024, 1024
      // and 452.
      const int n = static_cast<int>(std::min(kChunk, upTo - rendered_));
      fluid_synth_write_float(fluid_->synth, n, fluid_->left.data(), 0, 1, fluid_->right.data(), 0, 1);
      for (int i = 0; i < n; ++i) {
        // The mean of both sides, scaled to 16 bits: 0.5 and 0.25 give 0.375, which becomes 12288.
        // Clamping before the conversion makes loud passages saturate instead of wrapping round.
        const float mono = (fluid_->left[i] + fluid_->right[i]) * 0.5f * 32767.0f;
        out.push_back(static_cast<std::int16_t>(std::lrint(std::clamp(mono, -32768.0f, 32767.0f))));
      }
      rendered_ += n;
    }
    return;
  }
#endif
  // With nothing open the gap is filled with zeros, so the output keeps its length and timing.
  out.insert(out.end(), static_cast<std::size_t>(upTo - rendered_), 0);
  rendered_ = upTo;
}

// Expects one complete message with its status byte first. An empty one is turned away before
// bytes[0] is read.
void MidiSynth::message(formats::MidiStream::Kind kind, const std::uint8_t* bytes, std::size_t count) {
#ifdef WALK13_HAVE_FLUIDSYNTH
  if (!isOpen() || count == 0) return;
  fluid_synth_t* s = fluid_->synth;
  using Kind = formats::MidiStream::Kind;
  if (kind == Kind::SysEx) {
    // FluidSynth wants the body without the framing bytes, so the first and last are left off: 6
    // bytes pass on 4. The check keeps the length from going negative.
    if (count >= 2)
      fluid_synth_sysex(s, reinterpret_cast<const char*>(bytes + 1), static_cast<int>(count - 2), nullptr, nullptr,
                        nullptr, 0);
    return;
  }
  if (kind == Kind::Other) {
    // Of these messages only the system reset, 0xFF, matters to the synthesizer.
    if (bytes[0] == 0xFF) fluid_synth_system_reset(s);
    return;
  }
  // The low half of the status byte is the channel and the high half the kind: 0x93 is a note-on
  // for channel 3, counted from 0.
  const int channel = bytes[0] & 15;
  // Data bytes that are not there count as 0 and are not read past the end.
  const int d1 = count > 1 ? bytes[1] : 0;
  const int d2 = count > 2 ? bytes[2] : 0;
  switch (bytes[0] & 0xF0) {
    // The release velocity in d2 is dropped, as the call has no place for it.
    case 0x80: fluid_synth_noteoff(s, channel, d1); break;
    case 0x90: fluid_synth_noteon(s, channel, d1, d2); break;
    case 0xA0: fluid_synth_key_pressure(s, channel, d1, d2); break;
    case 0xB0: fluid_synth_cc(s, channel, d1, d2); break;
    case 0xC0: fluid_synth_program_change(s, channel, d1); break;
    case 0xD0: fluid_synth_channel_pressure(s, channel, d1); break;
    // The two 7-bit halves come low one first: 0x00 and 0x40 make 8192, the centre, which is no
    // bend.
    case 0xE0: fluid_synth_pitch_bend(s, channel, d1 | (d2 << 7)); break;
    default: break;
  }
#else
  (void)kind;
  (void)bytes;
  (void)count;
#endif
}

}   // namespace host
