#include "music/fm_driver.h"

#include "platform/pc.h"
#include "platform/ports.h"

namespace fm_driver {

State state;

void resetState() { state = State{}; }

namespace {

constexpr std::uint16_t kBendCentre = 8192;
constexpr std::uint16_t kBendMax = 16383;
constexpr std::uint8_t kVolumeMax = 127;

bool isMelodicVoice(unsigned voice) { return voice < (state.percussive ? 6u : 9u); }
bool isDrumVoice(unsigned voice) { return state.percussive && voice >= 6 && voice <= 10; }

const std::uint8_t* slotsOf(unsigned voice) {
  return state.percussive ? kPercussiveVoiceSlots[voice] : kMelodicVoiceSlots[voice];
}

unsigned voiceOfSlot(unsigned slot) { return state.percussive ? kSlotPercussiveVoice[slot] : kSlotChannel[slot]; }

void writeRhythmRegister() {
  std::uint8_t v = state.rhythmBits;
  if (state.amDepth) v |= 0x80;
  if (state.vibDepth) v |= 0x40;
  if (state.percussive) v |= 0x20;
  FmDriver::writeRegister(0xBD, v);
}

void writeNoteSelectRegister() { FmDriver::writeRegister(0x08, state.noteSelect ? 0x40 : 0x00); }

void writeLevel(unsigned slot) {
  const SlotParams& p = state.slotParams[slot];
  const unsigned voice = voiceOfSlot(slot);
  unsigned t = 63u - (p[kTotalLevel] & 63u);
  // Carriers, additive modulators and the one-operator drums sound
  // directly, so the voice volume scales them.
  if (kSlotIsCarrier[slot] || p[kFm] == 0 || (state.percussive && voice > 6))
    t = (state.voiceVolume[voice] * t + 64u) / 128u;
  const unsigned value = (63u - t) | (p[kKsl] * 64u);
  FmDriver::writeRegister(static_cast<std::uint8_t>(0x40 + kSlotOffset[slot]), static_cast<std::uint8_t>(value));
}

void writeFeedbackConnection(unsigned slot) {
  if (kSlotIsCarrier[slot]) return;   // the channel's register belongs to its modulator
  const SlotParams& p = state.slotParams[slot];
  const unsigned value = p[kFeedback] * 2u + (p[kFm] == 0 ? 1u : 0u);
  FmDriver::writeRegister(static_cast<std::uint8_t>(0xC0 + kSlotChannel[slot]), static_cast<std::uint8_t>(value));
}

void writeAttackDecay(unsigned slot) {
  const SlotParams& p = state.slotParams[slot];
  FmDriver::writeRegister(static_cast<std::uint8_t>(0x60 + kSlotOffset[slot]),
                          static_cast<std::uint8_t>(p[kAttack] * 16u | (p[kDecay] & 15u)));
}

void writeSustainRelease(unsigned slot) {
  const SlotParams& p = state.slotParams[slot];
  FmDriver::writeRegister(static_cast<std::uint8_t>(0x80 + kSlotOffset[slot]),
                          static_cast<std::uint8_t>(p[kSustainLevel] * 16u | (p[kRelease] & 15u)));
}

void writeCharacter(unsigned slot) {
  const SlotParams& p = state.slotParams[slot];
  unsigned v = p[kMult] & 15u;
  if (p[kAm]) v += 0x80;
  if (p[kVib]) v += 0x40;
  if (p[kSustaining]) v += 0x20;
  if (p[kKsr]) v += 0x10;
  FmDriver::writeRegister(static_cast<std::uint8_t>(0x20 + kSlotOffset[slot]), static_cast<std::uint8_t>(v));
}

void writeWaveform(unsigned slot) {
  const std::uint8_t ws = state.waveSelectEnable ? (state.slotParams[slot][kWaveSelect] & 3) : 0;
  FmDriver::writeRegister(static_cast<std::uint8_t>(0xE0 + kSlotOffset[slot]), ws);
}

// Every register of a slot, after its parameters changed.
void writeSlot(unsigned slot) {
  writeRhythmRegister();
  writeNoteSelectRegister();
  writeLevel(slot);
  writeFeedbackConnection(slot);
  writeAttackDecay(slot);
  writeSustainRelease(slot);
  writeCharacter(slot);
  writeWaveform(slot);
}

void loadTimbre(unsigned slot, const Timbre& t) {
  for (int i = 0; i < 13; ++i) state.slotParams[slot][i] = t[i];
  state.slotParams[slot][kWaveSelect] = 0;
  writeSlot(slot);
}

void loadDefaultTimbres() {
  for (unsigned slot = 0; slot < kSlots; ++slot)
    loadTimbre(slot, kSlotIsCarrier[slot] ? kDefaultCarrier : kDefaultModulator);
  if (state.percussive) {
    loadTimbre(12, kBassDrumModulator);
    loadTimbre(15, kBassDrumCarrier);
    loadTimbre(16, kSnareDrum);
    loadTimbre(14, kTomTom);
    loadTimbre(17, kTopCymbal);
    loadTimbre(13, kHiHat);
  }
}

}   // namespace

BlockFnum blockAndFnum(int p) {
  if (p < 0) p = 0;
  if (p > 1535) p = 1535;
  const int position = p / 16, sixteenth = p % 16;
  const int octave = position / 12, index = (position % 12) * 16 + sixteenth;
  std::uint16_t f = kFrequencyTable[index];
  int block = index >= kFirstHalvedEntry ? octave : octave - 1;
  if (block < 0) {
    // Octave 0: there is no block below 0, so the F-number is halved.
    block = 0;
    f = static_cast<std::uint16_t>(f / 2);
  }
  return {static_cast<std::uint8_t>(block), f};
}

}   // namespace fm_driver

using fm_driver::state;

void FmDriver::writeRegister(std::uint8_t reg, std::uint8_t value) {
  // The chip needs 3.3 us after the register number and 23 us after the
  // value; the reads of the status port are the delay.
  pc::outb(pc::kAdlibAddress, reg);
  pc::inbRepeated(pc::kAdlibAddress, 6);
  pc::outb(pc::kAdlibData, value);
  pc::inbRepeated(pc::kAdlibAddress, 35);
}

std::uint8_t FmDriver::readStatus() { return pc::inb(pc::kAdlibAddress); }

int FmDriver::detectAndInit() {
  // Reset both timers and their flags, then run timer 1 from 0xFF: it
  // overflows after 80 us, which sets bits 7 and 6 of the status.
  writeRegister(4, 0x60);
  writeRegister(4, 0x80);
  const std::uint8_t s1 = readStatus();
  writeRegister(2, 0xFF);
  writeRegister(4, 0x21);
  pc::inbRepeated(pc::kAdlibAddress, 200);
  const std::uint8_t s2 = readStatus();
  writeRegister(4, 0x60);
  writeRegister(4, 0x80);
  init();
  return (s1 & 0xE0) == 0 && (s2 & 0xE0) == 0xC0 ? 1 : 0;
}

void FmDriver::init() {
  for (unsigned reg = 0x01; reg <= 0xF5; ++reg) writeRegister(static_cast<std::uint8_t>(reg), 0);
  writeRegister(4, 6);
  // Everything else of the state starts again from zero.
  const auto params = state.slotParams;
  state = fm_driver::State{};
  state.slotParams = params;   // about to be loaded with the default timbres
  for (unsigned v = 0; v < fm_driver::kMelodicVoices; ++v) {
    state.voiceBend[v] = fm_driver::kBendCentre;
    state.voiceKeyOn[v] = 0;
    state.voiceNote[v] = 0;
  }
  for (auto& volume : state.voiceVolume) volume = fm_driver::kVolumeMax;
  setPercussive(0);
  setDepths(0, 0, 0);
  setBendRange(1);
  setWaveSelect(1);
}

void FmDriver::setPercussive(int flag) {
  if (flag) {
    // Voices 6 to 8 become drums, which sound by their rhythm bits only; a
    // melodic note still keyed on there would sound on, so their key-on
    // bits go (the frequencies below are written with the key off, and
    // voice 6's register is written again only when it was keyed on).
    if (state.voiceKeyOn[6] != 0) {
      state.voiceKeyOn[6] = 0;
      state.voiceLastB0[6] = static_cast<std::uint8_t>(state.voiceLastB0[6] & ~0x20);
      writeRegister(0xB6, state.voiceLastB0[6]);
    }
    state.voiceKeyOn[7] = state.voiceKeyOn[8] = 0;
    state.voiceNote[8] = 24;
    state.voiceBend[8] = fm_driver::kBendCentre;
    writeFrequency(8, 24, fm_driver::kBendCentre, 0);
    state.voiceNote[7] = 31;
    state.voiceBend[7] = fm_driver::kBendCentre;
    writeFrequency(7, 31, fm_driver::kBendCentre, 0);
  }
  state.percussive = flag ? 1 : 0;
  state.voiceCount = flag ? 11 : 9;
  state.rhythmBits = 0;
  fm_driver::loadDefaultTimbres();
  fm_driver::writeRhythmRegister();
}

void FmDriver::setWaveSelect(int flag) {
  state.waveSelectEnable = flag ? 0x20 : 0;
  for (unsigned slot = 0; slot < fm_driver::kSlots; ++slot)
    writeRegister(static_cast<std::uint8_t>(0xE0 + fm_driver::kSlotOffset[slot]), 0);
  writeRegister(0x01, static_cast<std::uint8_t>(state.waveSelectEnable));
}

void FmDriver::setBendRange(unsigned semitones) {
  state.bendRange = static_cast<std::uint16_t>(semitones > 12 ? 12 : (semitones == 0 ? 1 : semitones));
}

void FmDriver::setDepths(int am, int vib, int noteSelect) {
  state.amDepth = am ? 1 : 0;
  state.vibDepth = vib ? 1 : 0;
  state.noteSelect = noteSelect ? 1 : 0;
  fm_driver::writeRhythmRegister();
  fm_driver::writeNoteSelectRegister();
}

void FmDriver::setTimbre(unsigned voice, const std::uint16_t values[28]) {
  if (voice >= state.voiceCount) return;
  const std::uint8_t* slots = fm_driver::slotsOf(voice);
  for (int half = 0; half < 2; ++half) {
    const std::uint8_t slot = slots[half];
    if (slot == fm_driver::kNoSlot) continue;
    for (int i = 0; i < 13; ++i) state.slotParams[slot][i] = static_cast<std::uint8_t>(values[half * 13 + i]);
    state.slotParams[slot][fm_driver::kWaveSelect] = static_cast<std::uint8_t>(values[26 + half] & 3);
    fm_driver::writeSlot(slot);
  }
}

void FmDriver::setVolume(unsigned voice, unsigned volume) {
  if (voice >= state.voiceCount) return;
  state.voiceVolume[voice] = static_cast<std::uint8_t>(volume > fm_driver::kVolumeMax ? fm_driver::kVolumeMax : volume);
  const std::uint8_t* slots = fm_driver::slotsOf(voice);
  fm_driver::writeLevel(slots[0]);
  if (slots[1] != fm_driver::kNoSlot) fm_driver::writeLevel(slots[1]);
}

void FmDriver::setPitchBend(unsigned voice, unsigned bend) {
  // The drums keep their pitch: only melodic voices and the bass drum bend.
  if (voice >= (state.percussive ? 7u : 9u)) return;
  state.voiceBend[voice] = static_cast<std::uint16_t>(bend > fm_driver::kBendMax ? fm_driver::kBendMax : bend);
  writeFrequency(voice, state.voiceNote[voice], state.voiceBend[voice], state.voiceKeyOn[voice]);
}

void FmDriver::writeFrequency(unsigned voice, unsigned note, unsigned bend, std::uint8_t keyOn) {
  if (voice >= fm_driver::kMelodicVoices) return;
  // p in 1/256 semitone; the sum is 16-bit and signed, as the shifts below
  // take it.
  std::int16_t p = 0;
  if (bend != fm_driver::kBendCentre)
    p = static_cast<std::int16_t>(((static_cast<int>(bend) - fm_driver::kBendCentre) >> 5) * state.bendRange);
  p = static_cast<std::int16_t>(p + note * 256);
  const int sixteenths = (p + 8) >> 4;   // rounded to 1/16 semitone
  const fm_driver::BlockFnum bf = fm_driver::blockAndFnum(sixteenths);
  writeRegister(static_cast<std::uint8_t>(0xA0 + voice), static_cast<std::uint8_t>(bf.fnum & 0xFF));
  const std::uint8_t b0 = static_cast<std::uint8_t>((bf.fnum >> 8) + bf.block * 4 + keyOn);
  writeRegister(static_cast<std::uint8_t>(0xB0 + voice), b0);
  state.voiceLastB0[voice] = b0;
}

void FmDriver::noteOn(unsigned voice, unsigned note) {
  // One octave down: with the table's 690 at position 48, MIDI note 60 is
  // middle C at about 261.7 Hz.
  note = note >= 12 ? note - 12 : 0;
  if (fm_driver::isMelodicVoice(voice)) {
    state.voiceNote[voice] = static_cast<std::uint8_t>(note);
    state.voiceKeyOn[voice] = 0x20;
    writeFrequency(voice, note, state.voiceBend[voice], 0x20);
    return;
  }
  if (!fm_driver::isDrumVoice(voice)) return;
  if (voice == 6) {
    state.voiceNote[6] = static_cast<std::uint8_t>(note);
    writeFrequency(6, note, state.voiceBend[6], state.voiceKeyOn[6]);
  } else if (voice == 8 && note != state.voiceNote[8]) {
    // The tom-tom and the snare drum share channels 8 and 7, a fifth apart.
    state.voiceNote[8] = static_cast<std::uint8_t>(note);
    state.voiceNote[7] = static_cast<std::uint8_t>(note + 7);
    writeFrequency(8, state.voiceNote[8], state.voiceBend[8], state.voiceKeyOn[8]);
    writeFrequency(7, state.voiceNote[7], state.voiceBend[7], state.voiceKeyOn[7]);
  }
  state.rhythmBits = static_cast<std::uint8_t>(state.rhythmBits | fm_driver::kRhythmBit[voice]);
  fm_driver::writeRhythmRegister();
}

void FmDriver::noteOff(unsigned voice) {
  if (fm_driver::isMelodicVoice(voice)) {
    state.voiceKeyOn[voice] = 0;
    state.voiceLastB0[voice] = static_cast<std::uint8_t>(state.voiceLastB0[voice] & ~0x20);
    writeRegister(static_cast<std::uint8_t>(0xB0 + voice), state.voiceLastB0[voice]);
  } else if (fm_driver::isDrumVoice(voice)) {
    state.rhythmBits = static_cast<std::uint8_t>(state.rhythmBits & ~fm_driver::kRhythmBit[voice]);
    fm_driver::writeRhythmRegister();
  }
}

void FmDriver::setSlotParam(unsigned slot, unsigned param, std::uint8_t value) {
  if (slot >= fm_driver::kSlots) return;
  // A slot keeps 14 parameters; indexes 14 to 17 name the chip-wide
  // registers, which are written again with what the driver holds, and
  // store nothing.
  if (param < fm_driver::kParamCount) state.slotParams[slot][param] = value;
  switch (param) {
    case fm_driver::kKsl:
    case fm_driver::kTotalLevel: fm_driver::writeLevel(slot); break;
    case fm_driver::kMult:
    case fm_driver::kSustaining:
    case fm_driver::kAm:
    case fm_driver::kVib:
    case fm_driver::kKsr: fm_driver::writeCharacter(slot); break;
    case fm_driver::kFeedback:
    case fm_driver::kFm: fm_driver::writeFeedbackConnection(slot); break;
    case fm_driver::kAttack:
    case fm_driver::kDecay: fm_driver::writeAttackDecay(slot); break;
    case fm_driver::kSustainLevel:
    case fm_driver::kRelease: fm_driver::writeSustainRelease(slot); break;
    case fm_driver::kWaveSelect: fm_driver::writeWaveform(slot); break;
    case 14:
    case 15:
    case 17: fm_driver::writeRhythmRegister(); break;
    case 16: fm_driver::writeNoteSelectRegister(); break;
    default: break;
  }
}
