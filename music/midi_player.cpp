#include "music/midi_player.h"

#include "music/fm_driver.h"
#include "music/midi_port.h"
#include "platform/file.h"
#include "timer/timer_service.h"

namespace midi_player {

State state;

void resetState() { state = State{}; }

namespace {

bool portSelected() { return state.outputDevice != 0 && state.outputDevice != kFmCard; }

std::uint32_t be32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}
std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

bool ended(unsigned track) { return track >= state.trackCount || state.runningStatus[track] == kEndedStatus; }

void endTrack(unsigned track) { state.runningStatus[track] = kEndedStatus; }

// Bytes of a track from its position to the end of its chunk.
std::uint32_t bytesLeft(unsigned track) { return state.trackEnd[track] - state.trackPos[track]; }
const std::uint8_t* at(unsigned track) { return state.songImage + state.trackPos[track]; }

// A variable-length number: 7 bits a byte, most significant first, bit 7
// set on all but the last byte. False when the chunk ends first.
bool readNumber(unsigned track, std::uint32_t& value) {
  value = 0;
  while (state.trackPos[track] < state.trackEnd[track]) {
    const std::uint8_t b = state.songImage[state.trackPos[track]++];
    value = (value << 7) | (b & 0x7F);   // 32-bit; a longer number than 4 bytes wraps
    if ((b & 0x80) == 0) return true;
  }
  return false;
}

// Data bytes of a message by bits 4..6 of its status: 0x8n..0xBn and 0xEn
// two, 0xCn and 0xDn one. A system status other than the events' own
// (0xF0, 0xF7, 0xFF) carries none here.
constexpr std::uint8_t kDataLength[8] = {2, 2, 2, 2, 1, 1, 2, 0};

std::uint8_t dataLength(std::uint8_t status) { return kDataLength[(status >> 4) & 7]; }

void setPortNote(unsigned channel, unsigned note, bool on) {
  const std::uint8_t bit = static_cast<std::uint8_t>(1u << (note & 7));
  std::uint8_t& byte = state.portNotes[channel][(note >> 3) & 15];
  byte = static_cast<std::uint8_t>(on ? (byte | bit) : (byte & ~bit));
}

void fmChannelMessage(std::uint8_t status, std::uint8_t d1, std::uint8_t d2) {
  const unsigned n = status & 15;
  if (n >= kFmVoices) return;   // the card has no voice for channels 11 to 15
  switch (status & 0xF0) {
    case 0x90:
      if (d2 > 0) {
        if (state.channelVolume[n] != d2) {
          FmDriver::setVolume(n, d2);
          state.channelVolume[n] = d2;
        }
        FmDriver::noteOn(n, d1);
        break;
      }
      [[fallthrough]];
    case 0x80:
      FmDriver::noteOff(n);
      state.channelVolume[n] = 0;
      break;
    case 0xA0:
    case 0xD0: {
      const std::uint8_t pressure = (status & 0xF0) == 0xA0 ? d2 : d1;
      if (pressure != state.channelVolume[n]) {
        state.channelVolume[n] = pressure;
        if (state.volumeFollow) FmDriver::setVolume(n, pressure);
      }
      break;
    }
    case 0xE0: FmDriver::setPitchBend(n, d2 * 128u + d1); break;
    default:   // control and program changes: the timbres come from the file's own events
      break;
  }
}

void portChannelMessage(std::uint8_t status, std::uint8_t d1, std::uint8_t d2) {
  const std::uint8_t n = status & 15;
  switch (status & 0xF0) {
    case 0x80:
      MidiPort::noteOff(n, d1, d2);
      setPortNote(n, d1, false);
      break;
    case 0x90:
      if (d2 == 0) MidiPort::noteOff(n, d1, 0);
      else MidiPort::noteOn(n, d1, d2);
      setPortNote(n, d1, d2 != 0);
      break;
    case 0xA0: MidiPort::keyPressure(n, d1, d2); break;
    case 0xB0:
      MidiPort::controlChange(n, d1, d2);
      if (d1 == 64) state.portSustain[n] = d2;
      break;
    case 0xC0: MidiPort::programChange(n, d1); break;
    case 0xD0: MidiPort::channelPressure(n, d1); break;
    case 0xE0: MidiPort::pitchBend(n, d1, d2); break;
    default: break;   // not a channel message
  }
}

void channelMessage(unsigned track, std::uint8_t status) {
  const std::uint8_t length = dataLength(status);
  if (bytesLeft(track) < length) {
    endTrack(track);   // the message is cut off by the end of its chunk
    return;
  }
  // A system status other than the events' own (0xF1..0xFE) has no data
  // bytes: nothing is read for it, not even at the very end of the chunk.
  const std::uint8_t d1 = length >= 1 ? at(track)[0] : 0;
  const std::uint8_t d2 = length == 2 ? at(track)[1] : 0;
  if (state.outputDevice == kFmCard) fmChannelMessage(status, d1, d2);
  else if (portSelected()) portChannelMessage(status, d1, d2);
  state.trackPos[track] += length;
}

void sequencerEvent(std::uint16_t type, const std::uint8_t* payload, std::uint32_t length) {
  switch (type) {
    case 1:
      if (length >= 29) {
        std::uint16_t values[28];
        for (int i = 0; i < 28; ++i) values[i] = payload[1 + i];
        FmDriver::setTimbre(payload[0], values);
      }
      break;
    case 2:
      if (length >= 1) FmDriver::setPercussive(payload[0]);
      break;
    case 3:
      if (length >= 1) FmDriver::setBendRange(payload[0]);
      break;
    default: break;
  }
}

void metaEvent(unsigned track) {
  if (bytesLeft(track) < 1) {
    endTrack(track);
    return;
  }
  const std::uint8_t type = state.songImage[state.trackPos[track]++];
  if (type == 0x2F) {
    endTrack(track);
    return;
  }
  if (type == 0x51) {
    // Set tempo: one length byte, then three bytes of microseconds per
    // quarter note, whatever the length byte says; the track reads on
    // after those three.
    if (bytesLeft(track) < 4) {
      endTrack(track);
      return;
    }
    const std::uint8_t* data = at(track) + 1;
    setTempo(state.division, static_cast<std::uint32_t>(data[0]) << 16 | data[1] << 8 | data[2]);
    state.trackPos[track] += 4;
    return;
  }
  std::uint32_t length = 0;
  if (!readNumber(track, length) || length > bytesLeft(track)) {
    endTrack(track);   // the event runs past the end of its chunk
    return;
  }
  const std::uint8_t* data = at(track);
  if (type == 0x7F) {
    if (length >= 5 && data[0] == 0x00 && data[1] == 0x00 && data[2] == 0x3F)
      sequencerEvent(be16(data + 3), data + 5, length - 5);
  }
  state.trackPos[track] += length;
}

void sysexEvent(unsigned track) {
  std::uint32_t length = 0;
  if (!readNumber(track, length) || length > bytesLeft(track)) {
    endTrack(track);
    return;
  }
  if (portSelected()) {
    const std::uint8_t* data = at(track);
    MidiPort::sendByte(0xF0);
    for (std::uint32_t i = 0; i < length; ++i) {
      MidiPort::sendByte(data[i]);
      if (data[i] == 0xF7) break;
    }
  }
  state.trackPos[track] += length;
}

// The event at the current track's position.
void playEvent(unsigned track) {
  if (bytesLeft(track) == 0) {
    // No event after the last delta-time: the track ends where its chunk
    // does, as if it had an end-of-track event there.
    endTrack(track);
    return;
  }
  const std::uint8_t b = *at(track);
  if (b & 0x80) {
    state.runningStatus[track] = b;
    ++state.trackPos[track];
  }
  const std::uint8_t status = state.runningStatus[track];
  if (status == 0xF0 || status == 0xF7) sysexEvent(track);
  else if (status == 0xFF) metaEvent(track);
  else channelMessage(track, status);
}

// Silences what the MIDI port has sounding: every held note gets its note
// off and a held sustain pedal is let go (and pressed again on resume).
void releasePortNotes() {
  for (std::uint8_t ch = 0; ch < 16; ++ch) {
    for (unsigned i = 0; i < 16; ++i) {
      const std::uint8_t bits = state.portNotes[ch][i];
      if (bits == 0) continue;
      for (unsigned b = 0; b < 8; ++b)
        if (bits & (1u << b)) MidiPort::noteOff(ch, static_cast<std::uint8_t>(i * 8 + b), 0);
      state.portNotes[ch][i] = 0;
    }
    if (state.portSustain[ch] >= 64) MidiPort::controlChange(ch, 64, 0);
  }
}

void restorePortSustain() {
  for (std::uint8_t ch = 0; ch < 16; ++ch)
    if (state.portSustain[ch] >= 64) MidiPort::controlChange(ch, 64, state.portSustain[ch]);
}

}   // namespace

void parseHeader() {
  state.currentTime = 0;
  state.currentTrack = 0;
  state.passWaited = 0;
  const std::uint8_t* image = state.songImage;
  const std::uint32_t size = state.songSize;
  if (image == nullptr || size < 14) {
    state.trackCount = 0;
    return;
  }
  const std::uint32_t headerLength = be32(image + 4);
  const std::uint16_t tracks = be16(image + 10);
  (void)be16(image + 8);   // the format: every track is played together whatever it says
  state.division = be16(image + 12);
  // Tracks past the 16th are not played.
  state.trackCount = tracks > kMaxTracks ? kMaxTracks : tracks;
  // Offsets in 64 bits: a chunk length may point far past the image, and
  // then the chunk ends with the image and every later chunk is empty.
  std::uint64_t chunk = 8ull + headerLength;
  for (unsigned t = 0; t < state.trackCount; ++t) {
    const std::uint64_t start = chunk + 8;
    const std::uint64_t end = start + (start <= size ? be32(image + chunk + 4) : 0);
    state.trackPos[t] = static_cast<std::uint32_t>(start < size ? start : size);
    state.trackEnd[t] = static_cast<std::uint32_t>(end < size ? end : size);
    chunk = end;
  }
  for (unsigned t = 0; t < state.trackCount; ++t) {
    std::uint32_t delta = 0;
    if (!readNumber(t, delta)) {
      state.runningStatus[t] = kEndedStatus;   // an empty track
      state.trackTime[t] = kEndedTime;
      continue;
    }
    state.trackTime[t] = static_cast<std::int32_t>(delta);
    state.runningStatus[t] = bytesLeft(t) > 0 ? *at(t) : 0;
  }
}

Rate rateFor(std::uint16_t division, std::uint32_t microseconds) {
  if (division == 0) return {0, 1};   // the standard rate
  std::int64_t counts = 0;            // timer counts per MIDI tick
  if (division & 0x8000) {
    // Time code: the high byte is minus the frames per second (29 stands
    // for 29.97), the low byte the ticks per frame; tempo plays no part.
    const int fps = -static_cast<std::int8_t>(division >> 8);
    const int perFrame = division & 0xFF;
    if (fps <= 0 || perFrame == 0) return {0, 1};
    const std::int64_t num = fps == 29 ? timer_service::kInputClockHz * 1001ll : timer_service::kInputClockHz * 1000ll;
    const std::int64_t den = (fps == 29 ? 30000ll : fps * 1000ll) * perFrame;
    counts = (num + den / 2) / den;
  } else {
    // 1194 timer counts a millisecond; 32-bit signed, truncating.
    const std::int32_t ms = static_cast<std::int32_t>(microseconds / 1000);
    counts = ms * 1194 / static_cast<std::int32_t>(division);
  }
  Rate rate{0, 1};
  if (counts > 0xFFFF) {
    // Longer than the slowest rate: every tick takes several interrupts.
    const std::int64_t m = (counts + 0xFFFE) / 0xFFFF;
    rate.interruptsPerTick = static_cast<std::uint16_t>(m > 0xFFFF ? 0xFFFF : m);
    rate.divisor = static_cast<std::uint16_t>((counts + m / 2) / m);
  } else {
    rate.divisor = static_cast<std::uint16_t>(counts < kMinimumDivisor ? kMinimumDivisor : counts);
  }
  return rate;
}

void setTempo(std::uint16_t division, std::uint32_t microseconds) {
  const Rate rate = rateFor(division, microseconds);
  state.interruptsPerTick = rate.interruptsPerTick;
  TimerService::setRate(rate.divisor);
}

void startPlayback() {
  state.currentTrack = 0;
  state.endReached = 0;
  state.holding = 0;
  state.portNotes = {};
  state.portSustain = {};
  setTempo(state.division, kDefaultTempo);
  const std::uint16_t n = processDueEvents();
  TimerService::setCountdown(n);
  // A song that ended already in its first events (played once and taking
  // no time) stays stopped.
  if (state.endReached) return;
  state.tickEnabled = 1;
  state.volumeFollow = 1;
  state.playState = kPlaying;
}

std::uint16_t processDueEvents() {
  if (state.endReached || state.holding) return 1;
  std::uint16_t wait = 0;
  do {
    if (!ended(state.currentTrack)) playEvent(state.currentTrack);
    wait = scheduleNext();
  } while (wait == 0 && !state.endReached && !state.holding);
  if (wait == 0) return 1;
  const std::uint32_t interrupts = static_cast<std::uint32_t>(wait) * state.interruptsPerTick;
  return static_cast<std::uint16_t>(interrupts > 0xFFFF ? 0xFFFF : interrupts);
}

std::uint16_t scheduleNext() {
  const unsigned current = state.currentTrack;
  if (current < state.trackCount) {
    std::uint32_t delta = 0;
    if (ended(current) || !readNumber(current, delta)) {
      // Ended, or no delta-time left: the chunk ends after its last event.
      endTrack(current);
      state.trackTime[current] = kEndedTime;
    } else {
      // 32-bit sum; a song past 2^31 ticks wraps.
      state.trackTime[current] =
          static_cast<std::int32_t>(static_cast<std::uint32_t>(state.trackTime[current]) + delta);
    }
  }
  unsigned best = 0;
  for (unsigned t = 1; t < state.trackCount; ++t)
    if (!ended(t) && (ended(best) || state.trackTime[t] < state.trackTime[best])) best = t;

  if (ended(best)) {
    // Every track has ended: the pass is over.
    if (!state.passWaited && state.loopsLeft <= 0) {
      // A song that takes no time at all cannot repeat without end: it
      // holds what it has played until it is paused or stopped.
      state.holding = 1;
      return 0;
    }
    if (state.loopsLeft == 1 || !state.passWaited) {
      // The last repeat (a song that takes no time repeats at once to its end).
      state.endReached = 1;
      stop();
      state.loopsLeft = 0;
    } else {
      parseHeader();   // from the first events again; the tempo stays
      if (state.loopsLeft != -1) state.loopsLeft = static_cast<std::int16_t>(state.loopsLeft - 1);
    }
    return 0;
  }
  // The wait is cut to 16 bits. The difference is taken modulo 2^32, as the
  // track times themselves wrap: a song whose delta-times add up past 2^31
  // ticks still waits the low 16 bits of the true gap.
  const std::uint16_t wait = static_cast<std::uint16_t>(static_cast<std::uint32_t>(state.trackTime[best]) -
                                                        static_cast<std::uint32_t>(state.currentTime));
  state.currentTime = state.trackTime[best];
  state.currentTrack = static_cast<std::uint16_t>(best);
  if (wait != 0) state.passWaited = 1;
  return wait;
}

void pause() {
  // Only a song that sounds somewhere can be paused: with no output
  // selected it plays on.
  if (state.playState != kPlaying || state.outputDevice == 0) return;
  // The tick is held off first, so that its register writes never come
  // between the ones below.
  state.tickEnabled = 0;
  for (unsigned v = 0; v < kFmVoices; ++v) {
    state.channelVolume[v] = 0;
    FmDriver::setVolume(v, 0);
    FmDriver::noteOff(v);
  }
  if (portSelected()) releasePortNotes();
  state.volumeFollow = 0;
  state.playState = kPaused;
}

void resume() {
  if (state.playState != kPaused) return;
  if (portSelected()) restorePortSustain();
  state.volumeFollow = 1;
  state.tickEnabled = 1;
  state.playState = kPlaying;
}

void stop() {
  if (state.playState == kStopped) return;
  if (state.playState == kPlaying) pause();
  // With no output selected there was nothing to silence, but the song
  // stops all the same: the tick never reads it again, so it may be
  // unloaded and freed.
  state.tickEnabled = 0;
  state.volumeFollow = 0;
  state.playState = kStopped;
  TimerService::setRate(0);
}

}   // namespace midi_player

using midi_player::state;

MidiSong::~MidiSong() {
  if (image_ != nullptr && state.songImage == image_.get()) {
    midi_player::stop();
    state.songImage = nullptr;
    state.songSize = 0;
  }
}

int MidiPlayer::selectOutput(std::uint8_t device) {
  state.outputDevice = device;
  if (device == midi_player::kFmCard) {
    FmDriver::detectAndInit();
  } else {
    MidiPort::resetToUart();
    for (std::uint8_t b : midi_player::kPortInitMessage) MidiPort::sendByte(b);
  }
  return 1;
}

void TimerService::install() { timer_service::installHandler(&timer_service::interruptHandler<&MidiPlayer::tick>); }

int MidiPlayer::installTimer() {
  if (state.timerInstalled) return 0;
  TimerService::install();
  state.timerInstalled = 1;
  return 1;
}

void MidiPlayer::removeTimer() {
  if (!state.timerInstalled) return;
  midi_player::stop();
  TimerService::remove();
  state.timerInstalled = 0;
}

int MidiPlayer::load(MidiSong& song, const char* fileName) {
  pc::FileStream file(fileName, "rb");
  if (!file) return 0;
  const std::uint64_t length = file.length();
  unload(song);
  // One block holds at most 65,535 bytes; a longer file is not loaded at
  // all rather than played cut off, and an empty one has nothing to play.
  if (length == 0 || length > 0xFFFF) return 0;
  pc::FarPtr<std::uint8_t> image = pc::farAllocate<std::uint8_t>(static_cast<std::uint32_t>(length));
  if (image == nullptr) return 0;
  const std::size_t got = file.read(image.get(), length);
  song.image_ = std::move(image);
  // After a short read the song keeps the bytes that came, and no more.
  song.size_ = static_cast<std::uint16_t>(got);
  return got == length ? 1 : 0;
}

void MidiPlayer::unload(MidiSong& song) {
  midi_player::stop();
  if (state.songImage == song.data()) {
    state.songImage = nullptr;
    state.songSize = 0;
  }
  song.image_.reset();
  song.size_ = 0;
}

void MidiPlayer::play(MidiSong& song, std::int16_t loops) {
  // No song (or not even a whole header): nothing plays and nothing is
  // touched.
  if (!song || song.size() < 14) return;
  state.loopsLeft = loops;
  if (state.playState == midi_player::kPaused) {
    midi_player::resume();
    return;
  }
  if (state.playState == midi_player::kPlaying) return;
  state.songImage = song.data();
  state.songSize = song.size();
  midi_player::stop();
  midi_player::parseHeader();
  midi_player::startPlayback();
}

void MidiPlayer::pauseToggle(MidiSong&) {
  if (state.playState == midi_player::kPlaying) midi_player::pause();
  else if (state.playState == midi_player::kPaused) midi_player::resume();
}

std::uint16_t MidiPlayer::tick() { return state.tickEnabled ? midi_player::processDueEvents() : 1; }
