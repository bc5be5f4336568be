// The Yamaha YM3812 (OPL2) FM synthesizer, as the AdLib card carries it:
// 18 operators in 9 two-operator channels, four waveforms, an envelope
// generator per operator, tremolo and vibrato, the rhythm mode with its five
// drums, and the two interval timers with their status register.
//
// The chip runs from a 3,579,545 Hz clock and makes one 16-bit mono sample
// every 72 clocks (49,715.9 Hz). It knows nothing of the machine around it:
// time passes only as generate() makes samples, so the timers advance with
// the output, sample by sample.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pc {

class Ym3812 {
 public:
  static constexpr std::int64_t kMasterClockHz = 3579545;
  static constexpr std::int64_t kClocksPerSample = 72;
  // The rate written into file headers; the true rate is 3,579,545 / 72.
  static constexpr int kSampleRate = 49716;

  Ym3812();

  // Power-on state: every register 0, all operators silent, timers stopped,
  // status 0.
  void reset();

  // A register write (register number on the address port, then the value
  // on the data port). Writes to numbers the chip does not decode are kept
  // in the register file but change nothing.
  void write(std::uint8_t reg, std::uint8_t value);

  // The status byte: bit 7 IRQ (set while either timer flag is), bit 6
  // timer 1 flag, bit 5 timer 2 flag; bits 0..4 read as 0.
  std::uint8_t readStatus() const { return status_; }

  // Makes the next `samples` samples. Never allocates.
  void generate(std::int16_t* out, std::size_t samples);

  // Lets `samples` samples' time pass without making them: the timers and
  // their status run exactly as under generate() (they do not depend on the
  // sound), but the sound itself stands still, so what generate() makes
  // afterwards goes on from where the last made sample left it.
  void skip(std::size_t samples);

  // How many more samples can be made (or skipped) before the status can
  // change, a timer's flag rising; INT64_MAX when no flag can rise.
  std::int64_t samplesWithoutStatusChange() const;

  // The last value written to a register.
  std::uint8_t registerValue(std::uint8_t reg) const { return regs_[reg]; }

  // True when the register number is one the chip decodes.
  static bool isRegister(std::uint8_t reg);

  // The loop that makes the sounding channels' samples: the portable one,
  // which goes sample by sample, or one of those that take a whole block of
  // samples at a time with the processor's vector instructions: 128-bit
  // WebAssembly SIMD (in the browser), whose table reads are loads into
  // the lanes; 256-bit AVX2, whose table reads are gathers; or AVX-512
  // (with its 16-bit instructions), which reads the chip's two 256-entry
  // ROMs out of registers, 32 samples to an instruction. All make the same
  // samples, bit for bit. A chip starts with the fastest loop the processor
  // has; asking for one it lacks gives the next slower one it has.
  enum class Kernel : std::uint8_t { Portable, Simd128, Avx2, Avx512 };
  static bool kernelAvailable(Kernel kernel);
  static Kernel fastestKernel();
  void setKernel(Kernel kernel);
  Kernel kernel() const { return kernel_; }

 private:
  enum class Stage : std::uint8_t { Attack, Decay, Sustain, Release };

  struct Operator {
    // register fields
    std::uint8_t mult2 = 1;   // frequency multiple, doubled (0.5 -> 1)
    bool am = false, vib = false, hold = false, ksr = false;
    std::uint8_t kslCode = 0, tl = 0, ar = 0, dr = 0, sl5 = 0, rr = 0, ws = 0;
    // derived
    std::uint8_t wave = 0;     // waveform in effect (0 while selection is off)
    std::uint8_t rof = 0;      // rate offset from the key scale rate
    std::int32_t base = 0;     // TL + KSL attenuation, in 0.1875 dB units
    std::int32_t amMask = 0;   // -1 when tremolo applies
    std::uint32_t inc = 0;     // phase step per sample
    // envelope step of the current stage
    bool egActive = false;
    std::uint8_t egRow = 0, egShift = 0, egGain = 0;
    std::uint32_t egMask = 0;
    // state
    Stage stage = Stage::Release;
    bool keyChannel = false, keyRhythm = false;
    std::int32_t env = 511;            // attenuation 0..511, 0.1875 dB units
    std::uint32_t phase = 0;           // 20 bits; the top 10 index the wave
    std::int32_t out0 = 0, out1 = 0;   // the last two outputs (feedback)
  };

  struct Channel {
    std::uint16_t fnum = 0;
    std::uint8_t block = 0;
    bool key = false;
    std::uint8_t feedback = 0;
    bool additive = false;
  };

  static int slotOfOffset(int offset);   // -1 where no operator sits
  Operator& modulatorOf(int ch) { return ops_[(ch / 3) * 6 + ch % 3]; }
  Operator& carrierOf(int ch) { return ops_[(ch / 3) * 6 + ch % 3 + 3]; }

  void writeTimerControl(std::uint8_t value);
  void writeRhythm(std::uint8_t value);
  void updateChannel(int ch);
  void updateOperatorFrequency(Operator& op, const Channel& c);
  void updateEnvelopeRate(Operator& op);
  void setKey(Operator& op, bool channelKey, bool rhythmKey);
  void enterStage(Operator& op, Stage stage);
  void stepEnvelope(Operator& op, std::uint32_t counter);
  std::int32_t vibratoOffset(std::uint16_t fnum) const;
  static bool quiet(const Operator& op);
  void skipOperator(Operator& op, std::uint32_t n);
  template <int K>
  void renderChannels(const int* chs, std::int32_t* mix, std::uint32_t n, int bassDrumAt);
  void renderChannelsVector(const int* chs, int count, std::int32_t* mix, std::uint32_t n, int bassDrumAt);
  void renderDrumsVector(std::int32_t* mix, const std::uint8_t* noise, std::uint32_t n);
  // Steps the operator's envelope through a block of n samples and gives
  // its attenuation for each (limited to the silent level): true when one
  // value, att[0], holds for the whole block.
  bool blockAttenuation(Operator& op, std::int32_t* att, std::uint32_t n);
  // An operator's lanes for a block of n samples, padded to `padded`: its
  // attenuation and wave index (phase >> 10) for each sample. Its envelope
  // and phase move on to the block's end. True when one attenuation holds
  // for the whole block.
  bool operatorLanes(Operator& op, std::int32_t* att, std::int32_t* index, std::uint32_t n, std::uint32_t padded);
  // The same for the AVX-512 loop: a steady attenuation only in att[0].
  bool operatorLanes512(Operator& op, std::int32_t* att, std::int32_t* index, std::uint32_t n, std::uint32_t padded);
  void renderMelodic(int count, std::int32_t* mix, std::uint32_t n, bool withBassDrum);
  void renderDrums(std::int32_t* mix, const std::uint8_t* noise, std::uint32_t n);
  void advanceTimers(std::uint32_t n);
  // The noise register eight steps on.
  static std::uint32_t noiseSteps8(std::uint32_t s);

  Kernel kernel_ = Kernel::Portable;

  // The AVX-512 loop's modulators with feedback: a channel's modulator
  // output for each wave index, at the one attenuation and waveform (the
  // key) it was made for, so that each sample of the feedback loop is one
  // lookup. Made again when the key changes; key -1: not made yet.
  struct FeedbackTable {
    std::int32_t key = -1;
    alignas(64) std::int16_t out[1024];
  };
  std::array<FeedbackTable, 9> feedbackTables_{};

  std::array<std::uint8_t, 256> regs_{};
  std::array<Operator, 18> ops_{};
  std::array<Channel, 9> channels_{};

  bool waveSelect_ = false;
  bool noteSelect_ = false;
  bool deepTremolo_ = false, deepVibrato_ = false;
  bool rhythm_ = false;

  // timers: 80 us (4 samples) and 320 us (16 samples) steps
  std::uint8_t status_ = 0;
  bool t1Running_ = false, t2Running_ = false;
  bool t1Masked_ = false, t2Masked_ = false;
  std::uint32_t t1Left_ = 0, t2Left_ = 0;

  // shared clocks
  std::uint32_t egCounter_ = 0;    // envelope clock, one count a sample
  std::uint32_t lfoSamples_ = 0;   // samples since reset, for the LFOs
  std::uint32_t tremoloPos_ = 0;   // 0..209, one step per 64 samples
  std::int32_t tremolo_ = 0;       // current tremolo attenuation
  std::uint32_t vibratoPos_ = 0;   // 0..7, one step per 1024 samples
  std::uint32_t noise_ = 1;        // 23-bit noise shift register
};

}   // namespace pc
