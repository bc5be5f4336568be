// The AdLib FM driver: MIDI-like voices on the YM3812, either 9 melodic
// voices or 6 melodic voices and 5 drums (bass drum, snare drum, tom-tom,
// top cymbal, hi-hat). The driver keeps a copy of every operator's
// instrument parameters, turns a voice volume (0..127) into operator
// attenuation, and a note with a 14-bit pitch bend into the chip's block and
// F-number in steps of 1/16 semitone. It has no notion of time: every call
// writes the registers it changes at once.
#pragma once

#include <array>
#include <cstdint>

namespace fm_driver {

inline constexpr int kSlots = 18;
inline constexpr int kMelodicVoices = 9;
inline constexpr int kVoices = 11;
inline constexpr std::uint8_t kNoSlot = 255;

// Operator parameters in their stored order.
enum Param : std::uint8_t {
  kKsl = 0,
  kMult,
  kFeedback,
  kAttack,
  kSustainLevel,
  kSustaining,
  kDecay,
  kRelease,
  kTotalLevel,
  kAm,
  kVib,
  kKsr,
  kFm,
  kWaveSelect,
  kParamCount   // 14
};
using SlotParams = std::array<std::uint8_t, kParamCount>;

// Slot tables, slot 0..17 in the order of the register offsets.
inline constexpr std::uint8_t kSlotOffset[kSlots] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x08, 0x09, 0x0A,
                                                     0x0B, 0x0C, 0x0D, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15};
inline constexpr std::uint8_t kSlotIsCarrier[kSlots] = {0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 1, 1};
inline constexpr std::uint8_t kSlotChannel[kSlots] = {0, 1, 2, 0, 1, 2, 3, 4, 5, 3, 4, 5, 6, 7, 8, 6, 7, 8};
inline constexpr std::uint8_t kSlotPercussiveVoice[kSlots] = {0, 1, 2, 0, 1, 2, 3, 4, 5, 3, 4, 5, 6, 10, 8, 6, 7, 9};

// Voice to slots (first, second) in each mode.
inline constexpr std::uint8_t kMelodicVoiceSlots[kVoices][2] = {{0, 3},
                                                                {1, 4},
                                                                {2, 5},
                                                                {6, 9},
                                                                {7, 10},
                                                                {8, 11},
                                                                {12, 15},
                                                                {13, 16},
                                                                {14, 17},
                                                                {kNoSlot, kNoSlot},
                                                                {kNoSlot, kNoSlot}};
inline constexpr std::uint8_t kPercussiveVoiceSlots[kVoices][2] = {
    {0, 3},   {1, 4},        {2, 5},        {6, 9},        {7, 10},      {8, 11},
    {12, 15}, {16, kNoSlot}, {14, kNoSlot}, {17, kNoSlot}, {13, kNoSlot}};

// Rhythm bits of the drums in register 0xBD, voices 6..10.
inline constexpr std::uint8_t kRhythmBit[kVoices] = {0, 0, 0, 0, 0, 0, 0x10, 0x08, 0x04, 0x02, 0x01};

// Default timbres, parameters 0..12 (wave select 0).
using Timbre = std::array<std::uint8_t, 13>;
//                                      KSL MUL FB AR SL EG DR RR TL AM VIB KSR FM
inline constexpr Timbre kDefaultModulator = {1, 1, 3, 15, 5, 0, 1, 3, 15, 0, 0, 0, 1};
inline constexpr Timbre kDefaultCarrier = {0, 1, 1, 15, 7, 0, 2, 4, 0, 0, 0, 1, 0};
inline constexpr Timbre kBassDrumModulator = {0, 0, 0, 10, 4, 0, 8, 12, 11, 0, 0, 0, 1};
inline constexpr Timbre kBassDrumCarrier = {0, 0, 0, 13, 4, 0, 6, 15, 0, 0, 0, 0, 1};
inline constexpr Timbre kSnareDrum = {0, 12, 0, 15, 11, 0, 8, 5, 0, 0, 0, 0, 0};
inline constexpr Timbre kTomTom = {0, 4, 0, 15, 11, 0, 7, 5, 0, 0, 0, 0, 0};
inline constexpr Timbre kTopCymbal = {0, 1, 0, 15, 11, 0, 5, 5, 0, 0, 0, 0, 0};
inline constexpr Timbre kHiHat = {0, 1, 0, 15, 11, 0, 7, 5, 0, 0, 0, 0, 0};

// F-numbers in steps of 1/192 octave from 690, index 16 x semitone +
// sixteenth. From index 110 on the value would not fit in 10 bits, so the
// table holds its half, used one block higher.
inline constexpr int kFirstHalvedEntry = 6 * 16 + 14;
inline constexpr std::uint16_t kFrequencyTable[192] = {
    690, 692, 695, 697, 700, 702, 705, 707, 710, 713, 715, 718, 720, 723, 726, 728,  731,  733,  736,  739,  741,  744,
    747, 749, 752, 755, 758, 760, 763, 766, 769, 771, 774, 777, 780, 783, 785, 788,  791,  794,  797,  800,  803,  806,
    809, 811, 814, 817, 820, 823, 826, 829, 832, 835, 838, 841, 844, 847, 850, 854,  857,  860,  863,  866,  869,  872,
    875, 879, 882, 885, 888, 891, 895, 898, 901, 904, 908, 911, 914, 917, 921, 924,  927,  931,  934,  937,  941,  944,
    948, 951, 955, 958, 961, 965, 968, 972, 975, 979, 983, 986, 990, 993, 997, 1000, 1004, 1008, 1011, 1015, 1019, 1022,
    513, 515, 517, 519, 520, 522, 524, 526, 528, 530, 532, 534, 536, 538, 540, 542,  544,  545,  547,  549,  551,  553,
    555, 557, 559, 561, 564, 566, 568, 570, 572, 574, 576, 578, 580, 582, 584, 586,  588,  591,  593,  595,  597,  599,
    601, 604, 606, 608, 610, 612, 615, 617, 619, 621, 623, 626, 628, 630, 633, 635,  637,  639,  642,  644,  646,  649,
    651, 653, 656, 658, 661, 663, 665, 668, 670, 673, 675, 677, 680, 682, 685, 687,
};

// The driver's state; all of it is reset by FmDriver::init.
struct State {
  std::array<SlotParams, kSlots> slotParams{};
  std::array<std::uint8_t, kMelodicVoices> voiceNote{};     // after the octave shift
  std::array<std::uint8_t, kMelodicVoices> voiceKeyOn{};    // 0x20 while keyed on
  std::array<std::uint16_t, kMelodicVoices> voiceBend{};    // 0..16383, centre 8192
  std::array<std::uint8_t, kMelodicVoices> voiceLastB0{};   // last value of 0xB0 + voice
  std::array<std::uint8_t, kVoices> voiceVolume{};          // 0..127
  std::uint16_t bendRange = 0;                              // semitones, 1..12
  std::uint16_t waveSelectEnable = 0;                       // 0x20 or 0
  std::uint8_t rhythmBits = 0;
  std::uint16_t voiceCount = 0;   // 9 or 11
  std::uint8_t percussive = 0, amDepth = 0, vibDepth = 0, noteSelect = 0;
};
extern State state;

// The block and F-number of a position in 1/16 semitone, 0..1535.
struct BlockFnum {
  std::uint8_t block;
  std::uint16_t fnum;
};
BlockFnum blockAndFnum(int sixteenths);

// Back to the state of a freshly started program (all zero).
void resetState();

}   // namespace fm_driver

class FmDriver {
 public:
  static void writeRegister(std::uint8_t reg, std::uint8_t value);
  static std::uint8_t readStatus();

  // 1 if an AdLib card answered; always ends with init.
  static int detectAndInit();
  static void init();

  static void setPercussive(int flag);
  static void setWaveSelect(int flag);
  static void setBendRange(unsigned semitones);
  static void setDepths(int am, int vib, int noteSelect);
  // values[0..12]: first slot, [13..25]: second slot, [26], [27]: their
  // wave selects.
  static void setTimbre(unsigned voice, const std::uint16_t values[28]);
  static void setVolume(unsigned voice, unsigned volume);
  static void setPitchBend(unsigned voice, unsigned bend);
  static void noteOn(unsigned voice, unsigned note);
  static void noteOff(unsigned voice);
  static void setSlotParam(unsigned slot, unsigned param, std::uint8_t value);

  // For voices 0..8: the frequency registers of a note (after the octave
  // shift) bent by `bend`, with the key-on bit keyOn (0 or 0x20).
  static void writeFrequency(unsigned voice, unsigned note, unsigned bend, std::uint8_t keyOn);
};
