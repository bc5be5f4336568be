// The MIDI file player: a Standard MIDI File, loaded whole into one block,
// played in the background by the timer interrupt, repeating as often as
// asked. Channel messages go to the FM driver (MIDI channel n is FM voice
// n) or to the MIDI port; instruments, the FM voice mode and the bend range
// come from sequencer-specific events in the file itself.
#pragma once

#include <array>
#include <cstdint>

#include "platform/far_ptr.h"

class MidiPlayer;

// A loaded file image, owned by whoever keeps the song; null when nothing
// is loaded. The player refers to the image while it plays.
class MidiSong {
 public:
  MidiSong() = default;
  // A song that goes while it is being played is stopped first.
  ~MidiSong();
  MidiSong(const MidiSong&) = delete;
  MidiSong& operator=(const MidiSong&) = delete;

  explicit operator bool() const { return image_ != nullptr; }
  const std::uint8_t* data() const { return image_.get(); }
  std::uint16_t size() const { return size_; }

 private:
  friend class MidiPlayer;
  pc::FarPtr<std::uint8_t> image_;
  std::uint16_t size_ = 0;
};

namespace midi_player {

inline constexpr int kMaxTracks = 16;
inline constexpr int kFmVoices = 11;
// The output devices of MidiPlayer::selectOutput: the FM card, or (any
// other non-zero value) the MIDI port.
inline constexpr std::uint8_t kFmCard = 1;
inline constexpr std::uint8_t kMidiPort = 2;
inline constexpr std::uint8_t kEndedStatus = 0x2F;
inline constexpr std::int32_t kEndedTime = 2147483647;
inline constexpr std::uint32_t kDefaultTempo = 500000;   // microseconds per quarter note
// The fastest rate the player asks of the timer (about 60,000 interrupts a
// second): a faster one would leave the processor nothing but interrupts.
inline constexpr std::uint16_t kMinimumDivisor = 20;

enum PlayState : std::uint8_t { kStopped = 0, kPlaying = 1, kPaused = 2 };

// The 33-byte message that sets up a General MIDI sound module on the port.
inline constexpr std::uint8_t kPortInitMessage[33] = {0xF0, 0x41, 0x10, 0x16, 0x12, 0x7F, 0x00, 0x00, 0x01, 0x02, 0x06,
                                                      0x05, 0x03, 0x03, 0x03, 0x03, 0x04, 0x05, 0x05, 0x05, 0x01, 0x01,
                                                      0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x64, 0x42, 0xF7};

struct State {
  // tracks: read position and chunk end (offsets in the image), the tick of
  // the next event, running status (kEndedStatus once ended)
  std::array<std::uint32_t, kMaxTracks> trackPos{};
  std::array<std::uint32_t, kMaxTracks> trackEnd{};
  std::array<std::int32_t, kMaxTracks> trackTime{};
  std::array<std::uint8_t, kMaxTracks> runningStatus{};
  std::uint16_t trackCount = 0;
  std::uint16_t division = 0;
  std::uint16_t currentTrack = 0;
  std::int32_t currentTime = 0;
  // shared with the tick routine; each written whole
  std::int16_t loopsLeft = 0;
  std::uint8_t playState = kStopped;
  std::uint8_t tickEnabled = 0;
  std::uint16_t volumeFollow = 0;
  std::uint8_t endReached = 0;
  std::uint8_t outputDevice = 0;   // 0 none, kFmCard, other: the MIDI port
  std::array<std::uint16_t, kFmVoices> channelVolume{};
  std::uint8_t timerInstalled = 0;
  const std::uint8_t* songImage = nullptr;
  std::uint32_t songSize = 0;
  // Timer interrupts per MIDI tick: 1, unless a tick is longer than the
  // slowest timer rate, when each tick is spread over several interrupts.
  std::uint16_t interruptsPerTick = 1;
  // Whether a pass through the song has waited for anything yet, and
  // whether an endless repeat of a song that takes no time is holding.
  std::uint8_t passWaited = 0;
  std::uint8_t holding = 0;
  // Notes sounding on the MIDI port (a bit per note) and each channel's
  // sustain pedal, so that a pause can silence them.
  std::array<std::array<std::uint8_t, 16>, 16> portNotes{};
  std::array<std::uint8_t, 16> portSustain{};
};
extern State state;

void resetState();

// The steps of playing, for the player's own use and its tests.
void parseHeader();
void setTempo(std::uint16_t division, std::uint32_t microsecondsPerQuarter);
// The timer divisor and interrupts per tick that setTempo would choose.
struct Rate {
  std::uint16_t divisor;
  std::uint16_t interruptsPerTick;
};
Rate rateFor(std::uint16_t division, std::uint32_t microsecondsPerQuarter);
void startPlayback();
std::uint16_t processDueEvents();
std::uint16_t scheduleNext();
void pause();
void resume();
void stop();

}   // namespace midi_player

class MidiPlayer {
 public:
  static int selectOutput(std::uint8_t device);
  static int installTimer();
  static void removeTimer();
  static int load(MidiSong& song, const char* fileName);
  static void unload(MidiSong& song);
  static void play(MidiSong& song, std::int16_t loops);
  static void pauseToggle(MidiSong& song);
  // The timer's tick routine: interrupts to wait before the next call.
  static std::uint16_t tick();
};
