#include "platform/ym3812.h"

#include <algorithm>

#include "platform/ym3812_tables.h"

namespace pc {

const ChipTables& chipTables() {
  static const ChipTables t;
  return t;
}

namespace {

// Attenuation (envelope + TL + KSL, 0.1875 dB units) at which an operator
// is silent whatever its phase: 384 x 8 = kExpZero.
constexpr std::int32_t kSilentAttenuation = kExpZero / 8;

// The frequency multiple, doubled so that the 1/2 setting stays whole.
constexpr std::uint8_t kMult2[16] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};

// Key scale level: attenuation by the top four F-number bits at block 8,
// in 0.375 dB; it falls by 8 (3 dB) each block lower.
constexpr std::uint8_t kKslRom[16] = {0, 32, 40, 45, 48, 51, 53, 55, 56, 58, 59, 60, 61, 62, 63, 64};
// KSL register code -> shift of the value above into 0.1875 dB units:
// 0 none, 1 = 3 dB/oct, 2 = 1.5 dB/oct, 3 = 6 dB/oct.
constexpr int kKslShift[4] = {-1, 1, 0, 2};

// Envelope step patterns: the low two bits of the effective rate pick how
// many of every eight envelope clocks move the level; the fifth row is the
// top rates, which move on every clock.
constexpr std::uint8_t kEgPattern[5][8] = {
    {0, 1, 0, 1, 0, 1, 0, 1}, {0, 1, 0, 1, 1, 1, 0, 1}, {0, 1, 1, 1, 0, 1, 1, 1},
    {0, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1},
};

int channelOfSlot(int slot) { return (slot / 6) * 3 + slot % 3; }

}   // namespace

Ym3812::Ym3812() {
  chipTables();   // built once, before any sample is made
  kernel_ = fastestKernel();
  reset();
}

bool Ym3812::isRegister(std::uint8_t reg) {
  if (reg == 0x01 || reg == 0x02 || reg == 0x03 || reg == 0x04 || reg == 0x08 || reg == 0xBD) return true;
  switch (reg & 0xE0) {
    case 0x20:
    case 0x40:
    case 0x60:
    case 0x80:
    case 0xE0: return slotOfOffset(reg & 0x1F) >= 0;
    default: break;
  }
  const int high = reg & 0xF0;
  return (high == 0xA0 || high == 0xB0 || high == 0xC0) && (reg & 0x0F) <= 8;
}

int Ym3812::slotOfOffset(int offset) {
  if (offset > 0x15 || (offset & 7) >= 6) return -1;
  return (offset >> 3) * 6 + (offset & 7);
}

void Ym3812::reset() {
  regs_.fill(0);
  ops_.fill(Operator{});
  channels_.fill(Channel{});
  waveSelect_ = noteSelect_ = deepTremolo_ = deepVibrato_ = rhythm_ = false;
  status_ = 0;
  t1Running_ = t2Running_ = t1Masked_ = t2Masked_ = false;
  t1Left_ = t2Left_ = 0;
  egCounter_ = lfoSamples_ = tremoloPos_ = vibratoPos_ = 0;
  tremolo_ = 0;
  noise_ = 1;
  for (int ch = 0; ch < 9; ++ch) updateChannel(ch);
}

// ---- register writes -------------------------------------------------------

void Ym3812::write(std::uint8_t reg, std::uint8_t value) {
  regs_[reg] = value;
  switch (reg) {
    case 0x01:
      waveSelect_ = (value & 0x20) != 0;
      for (Operator& op : ops_) op.wave = waveSelect_ ? op.ws : 0;
      return;
    case 0x02:
    case 0x03: return;   // the presets are loaded when a timer starts or overflows
    case 0x04: writeTimerControl(value); return;
    case 0x08:
      // Bit 6 picks the F-number bit the key scale rate uses. Bit 7 (the
      // composite-sine speech mode) is not emulated: no music uses it.
      noteSelect_ = (value & 0x40) != 0;
      for (int ch = 0; ch < 9; ++ch) updateChannel(ch);
      return;
    case 0xBD: writeRhythm(value); return;
    default: break;
  }

  const int group = reg & 0xE0;
  if (group == 0x20 || group == 0x40 || group == 0x60 || group == 0x80 || group == 0xE0) {
    const int slot = slotOfOffset(reg & 0x1F);
    if (slot < 0) return;
    Operator& op = ops_[slot];
    switch (group) {
      case 0x20:
        op.am = (value & 0x80) != 0;
        op.vib = (value & 0x40) != 0;
        op.hold = (value & 0x20) != 0;
        op.ksr = (value & 0x10) != 0;
        op.mult2 = kMult2[value & 15];
        op.amMask = op.am ? -1 : 0;
        break;
      case 0x40:
        op.kslCode = value >> 6;
        op.tl = value & 63;
        break;
      case 0x60:
        op.ar = value >> 4;
        op.dr = value & 15;
        break;
      case 0x80:
        op.sl5 = (value >> 4) == 15 ? 31 : (value >> 4);   // 3 dB steps; 15 means 93 dB
        op.rr = value & 15;
        break;
      case 0xE0:
        op.ws = value & 3;
        op.wave = waveSelect_ ? op.ws : 0;
        return;
    }
    updateOperatorFrequency(op, channels_[channelOfSlot(slot)]);
    return;
  }

  const int ch = reg & 0x0F;
  if (ch > 8) return;
  switch (reg & 0xF0) {
    case 0xA0: {
      Channel& c = channels_[ch];
      c.fnum = static_cast<std::uint16_t>((c.fnum & 0x300) | value);
      updateChannel(ch);
      break;
    }
    case 0xB0: {
      Channel& c = channels_[ch];
      c.fnum = static_cast<std::uint16_t>((c.fnum & 0xFF) | ((value & 3) << 8));
      c.block = (value >> 2) & 7;
      c.key = (value & 0x20) != 0;
      updateChannel(ch);
      Operator& mod = modulatorOf(ch);
      Operator& car = carrierOf(ch);
      setKey(mod, c.key, mod.keyRhythm);
      setKey(car, c.key, car.keyRhythm);
      break;
    }
    case 0xC0: {
      Channel& c = channels_[ch];
      c.feedback = (value >> 1) & 7;
      c.additive = (value & 1) != 0;
      break;
    }
    default: break;
  }
}

void Ym3812::writeTimerControl(std::uint8_t value) {
  if (value & 0x80) {
    // IRQ reset: clears both flags; the other bits of this write are ignored.
    status_ = 0;
    return;
  }
  // A mask keeps its timer's flag from being set; it does not clear a flag
  // that is already up (only the IRQ reset does).
  t1Masked_ = (value & 0x40) != 0;
  t2Masked_ = (value & 0x20) != 0;
  const bool start1 = (value & 0x01) != 0;
  const bool start2 = (value & 0x02) != 0;
  // Starting loads the preset; a start bit written again while the timer
  // runs leaves its count alone.
  if (start1 && !t1Running_) t1Left_ = 4u * (256u - regs_[0x02]);
  if (start2 && !t2Running_) t2Left_ = 16u * (256u - regs_[0x03]);
  t1Running_ = start1;
  t2Running_ = start2;
}

void Ym3812::writeRhythm(std::uint8_t value) {
  const bool vibratoChanged = deepVibrato_ != ((value & 0x40) != 0);
  deepTremolo_ = (value & 0x80) != 0;
  deepVibrato_ = (value & 0x40) != 0;
  rhythm_ = (value & 0x20) != 0;
  const std::uint32_t tri = tremoloPos_ < 105 ? tremoloPos_ : 209 - tremoloPos_;
  tremolo_ = static_cast<std::int32_t>(tri >> (deepTremolo_ ? 2 : 4));
  if (vibratoChanged)
    for (int ch = 0; ch < 9; ++ch) updateChannel(ch);

  // The drum keys (only in rhythm mode): bass drum keys both operators of
  // channel 6, the others one operator each of channels 7 and 8.
  const bool bd = rhythm_ && (value & 0x10), sd = rhythm_ && (value & 0x08), tom = rhythm_ && (value & 0x04),
             tc = rhythm_ && (value & 0x02), hh = rhythm_ && (value & 0x01);
  setKey(ops_[12], channels_[6].key, bd);
  setKey(ops_[15], channels_[6].key, bd);
  setKey(ops_[13], channels_[7].key, hh);
  setKey(ops_[16], channels_[7].key, sd);
  setKey(ops_[14], channels_[8].key, tom);
  setKey(ops_[17], channels_[8].key, tc);
}

// ---- derived operator values -----------------------------------------------

void Ym3812::updateChannel(int ch) {
  updateOperatorFrequency(modulatorOf(ch), channels_[ch]);
  updateOperatorFrequency(carrierOf(ch), channels_[ch]);
}

std::int32_t Ym3812::vibratoOffset(std::uint16_t fnum) const {
  // A triangle over eight steps whose peak is the top F-number bits: about
  // 14 cents deep, or 7 cents with the shallow setting.
  const std::int32_t peak = fnum >> (deepVibrato_ ? 7 : 8);
  switch (vibratoPos_) {
    case 1:
    case 3: return peak >> 1;
    case 2: return peak;
    case 5:
    case 7: return -(peak >> 1);
    case 6: return -peak;
    default: return 0;
  }
}

void Ym3812::updateOperatorFrequency(Operator& op, const Channel& c) {
  // Phase step: F-number x 2^block x multiple / 2, on a 20-bit phase, so
  // that F-number 690 at block 3 sounds 261.7 Hz at the 49,716 Hz rate.
  std::int32_t fnum = c.fnum;
  if (op.vib) fnum += vibratoOffset(c.fnum);
  op.inc = (static_cast<std::uint32_t>(fnum << c.block) * op.mult2) >> 1;

  // Key scale level.
  std::int32_t ksl = 0;
  if (op.kslCode != 0) {
    ksl = kKslRom[c.fnum >> 6] - 8 * (8 - c.block);
    ksl = ksl < 0 ? 0 : ksl << kKslShift[op.kslCode];
  }
  op.base = (op.tl << 2) + ksl;

  // Key scale rate: block and one F-number bit (bit 9, or bit 8 with note
  // select), all four bits with KSR set, the top two without.
  const int noteBit = noteSelect_ ? (c.fnum >> 8) & 1 : (c.fnum >> 9) & 1;
  const int rof = (c.block << 1) | noteBit;
  op.rof = static_cast<std::uint8_t>(op.ksr ? rof : rof >> 2);
  updateEnvelopeRate(op);
}

void Ym3812::updateEnvelopeRate(Operator& op) {
  int rate = 0;
  switch (op.stage) {
    case Stage::Attack: rate = op.ar; break;
    case Stage::Decay: rate = op.dr; break;
    case Stage::Sustain: rate = op.hold ? 0 : op.rr; break;   // percussive tones keep decaying
    case Stage::Release: rate = op.rr; break;
  }
  if (rate == 0) {
    op.egActive = false;
    return;
  }
  const int effective = std::min(63, rate * 4 + op.rof);
  const int high = effective >> 2;
  op.egActive = true;
  if (high <= 12) {
    // one chance every 2^(12 - high) samples
    op.egShift = static_cast<std::uint8_t>(12 - high);
    op.egMask = (1u << op.egShift) - 1;
    op.egRow = static_cast<std::uint8_t>(effective & 3);
    op.egGain = 0;
  } else if (high < 15) {
    // every sample, by 2 or 4 per step
    op.egShift = 0;
    op.egMask = 0;
    op.egRow = static_cast<std::uint8_t>(effective & 3);
    op.egGain = static_cast<std::uint8_t>(high - 12);
  } else {
    // rates 60..63: attack at once, decay by 4 every sample
    op.egShift = 0;
    op.egMask = 0;
    op.egRow = 4;
    op.egGain = 2;
  }
}

// ---- envelope ---------------------------------------------------------------

void Ym3812::setKey(Operator& op, bool channelKey, bool rhythmKey) {
  const bool was = op.keyChannel || op.keyRhythm;
  op.keyChannel = channelKey;
  op.keyRhythm = rhythmKey;
  const bool now = channelKey || rhythmKey;
  if (now && !was) {
    op.phase = 0;   // key-on restarts the wave
    enterStage(op, Stage::Attack);
  } else if (!now && was) {
    enterStage(op, Stage::Release);
  }
}

void Ym3812::enterStage(Operator& op, Stage stage) {
  if (stage == Stage::Decay && (op.env >> 4) >= op.sl5) stage = Stage::Sustain;
  op.stage = stage;
  updateEnvelopeRate(op);
}

void Ym3812::stepEnvelope(Operator& op, std::uint32_t counter) {
  const std::int32_t inc = kEgPattern[op.egRow][(counter >> op.egShift) & 7] << op.egGain;
  switch (op.stage) {
    case Stage::Attack:
      // The attack moves by an eighth of the remaining level per step, so
      // it rises exponentially in dB; the top rates jump straight to full.
      if (op.egRow == 4) op.env = 0;
      else op.env += (~op.env * inc) >> 3;
      if (op.env <= 0) {
        op.env = 0;
        enterStage(op, Stage::Decay);
      }
      break;
    case Stage::Decay:
      op.env = std::min(511, op.env + inc);
      if ((op.env >> 4) >= op.sl5) enterStage(op, Stage::Sustain);
      break;
    case Stage::Sustain:
    case Stage::Release:
      op.env = std::min(511, op.env + inc);
      if (op.env == 511 && op.stage == Stage::Release) op.egActive = false;
      break;
  }
}

// ---- sound ----------------------------------------------------------------------

namespace {

// One operator sample: the waveform's log-sine at the phase, plus the
// attenuation, through the exponential; sign from the wave's half.
// `att8` is the attenuation in log-sine units (0.1875 dB = 8).
inline std::int32_t lookup(const ChipTables& t, const std::uint16_t* wave, std::uint32_t index, std::int32_t att8) {
  const std::uint16_t w = wave[index & 1023];
  const std::uint32_t level = std::min<std::uint32_t>((w & 0x7FFFu) + static_cast<std::uint32_t>(att8), 4095);
  const std::int32_t v = t.exp[level];
  const std::int32_t sign = -static_cast<std::int32_t>(w >> 15);
  return (v ^ sign) - sign;
}

}   // namespace

bool Ym3812::quiet(const Operator& op) {
  // Silent now and, outside the attack, only getting quieter.
  return op.stage != Stage::Attack && op.env + op.base >= kSilentAttenuation;
}

void Ym3812::skipOperator(Operator& op, std::uint32_t n) {
  op.phase = (op.phase + op.inc * n) & 0xFFFFF;
  // From one sample at which the envelope can move to the next (a step
  // may change the rate, and with it the spacing).
  for (std::uint32_t i = 0; op.egActive; ++i) {
    i += (0u - (egCounter_ + i)) & op.egMask;
    if (i >= n) break;
    stepEnvelope(op, egCounter_ + i);
  }
}

template <int K>
void Ym3812::renderChannels(const int* chs, std::int32_t* __restrict mix, std::uint32_t n, int bassDrumAt) {
  // K channels side by side, so that their feedback loops (each sample's
  // modulator waits on its last two outputs) overlap in the processor.
  const ChipTables& t = chipTables();
  Operator* ops[2 * K];   // modulator, carrier, per channel
  const std::uint16_t* wave[2 * K];
  std::int32_t att8[2 * K];   // total attenuation, in log-sine units
  std::uint32_t phase[2 * K], inc[2 * K];
  std::int32_t o0[K], o1[K], fbMask[K];
  int fbShift[K];
  bool additive[K];
  auto attenuation = [this](const Operator& op) { return (op.env + op.base + (tremolo_ & op.amMask)) << 3; };
  for (int k = 0; k < K; ++k) {
    ops[2 * k] = &modulatorOf(chs[k]);
    ops[2 * k + 1] = &carrierOf(chs[k]);
    const Channel& c = channels_[chs[k]];
    fbMask[k] = c.feedback ? -1 : 0;
    fbShift[k] = c.feedback ? 9 - c.feedback : 0;
    additive[k] = c.additive;
    o0[k] = ops[2 * k]->out0;
    o1[k] = ops[2 * k]->out1;
  }
  for (int j = 0; j < 2 * K; ++j) {
    wave[j] = t.wave[ops[j]->wave];
    phase[j] = ops[j]->phase;
    inc[j] = ops[j]->inc;
  }

  // The envelope clock: an operator whose rate moves it at most once in 32
  // samples can only move on a block's first sample (blocks end on the
  // 32-sample marks); only faster ones need a look at every sample.
  std::uint32_t counter = egCounter_;
  std::uint32_t from = 0;
  bool everySample = false;
  for (int j = 0; j < 2 * K; ++j)
    if (ops[j]->egActive && ops[j]->egShift < 5) everySample = true;
  if (!everySample) {
    for (int j = 0; j < 2 * K; ++j) {
      Operator& op = *ops[j];
      if (op.egActive && (counter & op.egMask) == 0) {
        stepEnvelope(op, counter);
        if (op.egActive && op.egShift < 5) everySample = true;   // a new stage, a faster rate
      }
    }
    if (everySample) from = 1;   // the first sample's steps are done
  }
  for (int j = 0; j < 2 * K; ++j) att8[j] = attenuation(*ops[j]);

  // In rhythm mode the bass drum (chs[bassDrumAt]) sounds at twice a
  // melodic channel's level, and with the additive connection only its
  // carrier sounds.
  std::int32_t modulatorMask[K];
  int gain[K];
  for (int k = 0; k < K; ++k) {
    modulatorMask[k] = k == bassDrumAt ? 0 : -1;
    gain[k] = k == bassDrumAt ? 1 : 0;
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    if (everySample && i >= from) {
      const std::uint32_t now = counter + i;
      for (int j = 0; j < 2 * K; ++j) {
        Operator& op = *ops[j];
        if (op.egActive && (now & op.egMask) == 0) {
          stepEnvelope(op, now);
          att8[j] = attenuation(op);
        }
      }
    }
    std::int32_t acc = 0;
#pragma GCC unroll 4
    for (int k = 0; k < K; ++k) {
      const std::int32_t fb = ((o0[k] + o1[k]) >> fbShift[k]) & fbMask[k];
      const std::int32_t mv =
          lookup(t, wave[2 * k], (phase[2 * k] >> 10) + static_cast<std::uint32_t>(fb), att8[2 * k]);
      o1[k] = o0[k];
      o0[k] = mv;
      const std::uint32_t index = (phase[2 * k + 1] >> 10) + (additive[k] ? 0u : static_cast<std::uint32_t>(mv));
      std::int32_t v = lookup(t, wave[2 * k + 1], index, att8[2 * k + 1]);
      if (additive[k]) v += mv & modulatorMask[k];
      acc += v << gain[k];
    }
    mix[i] += acc;
#pragma GCC unroll 8
    for (int j = 0; j < 2 * K; ++j) phase[j] = (phase[j] + inc[j]) & 0xFFFFF;
  }

  for (int k = 0; k < K; ++k) {
    ops[2 * k]->out0 = o0[k];
    ops[2 * k]->out1 = o1[k];
  }
  for (int j = 0; j < 2 * K; ++j) ops[j]->phase = phase[j];
}

void Ym3812::renderMelodic(int count, std::int32_t* __restrict mix, std::uint32_t n, bool withBassDrum) {
  // Channels with nothing to sound only move their phases and envelopes;
  // the others are made all side by side: the more feedback loops run
  // together, the less each sample waits on any one of them. In rhythm mode
  // the bass drum (channel 6) joins them, sounding or not.
  int busy[9];
  int nb = 0;
  for (int ch = 0; ch < count; ++ch) {
    Operator& mod = modulatorOf(ch);
    Operator& car = carrierOf(ch);
    if (quiet(mod) && quiet(car)) {
      skipOperator(mod, n);
      skipOperator(car, n);
      mod.out0 = mod.out1 = 0;
    } else {
      busy[nb++] = ch;
    }
  }
  int bassDrumAt = -1;
  if (withBassDrum) {
    bassDrumAt = nb;
    busy[nb++] = 6;
  }
  if (kernel_ != Kernel::Portable) {
    if (nb > 0) renderChannelsVector(busy, nb, mix, n, bassDrumAt);
    return;
  }
  switch (nb) {
    case 9: renderChannels<9>(busy, mix, n, bassDrumAt); break;
    case 8: renderChannels<8>(busy, mix, n, bassDrumAt); break;
    case 7: renderChannels<7>(busy, mix, n, bassDrumAt); break;
    case 6: renderChannels<6>(busy, mix, n, bassDrumAt); break;
    case 5: renderChannels<5>(busy, mix, n, bassDrumAt); break;
    case 4: renderChannels<4>(busy, mix, n, bassDrumAt); break;
    case 3: renderChannels<3>(busy, mix, n, bassDrumAt); break;
    case 2: renderChannels<2>(busy, mix, n, bassDrumAt); break;
    case 1: renderChannels<1>(busy, mix, n, bassDrumAt); break;
    default: break;
  }
}

void Ym3812::renderDrums(std::int32_t* __restrict mix, const std::uint8_t* noise, std::uint32_t n) {
  Operator& hhOp = ops_[13];
  Operator& tomOp = ops_[14];
  Operator& sdOp = ops_[16];
  Operator& tcOp = ops_[17];
  if (quiet(hhOp) && quiet(tomOp) && quiet(sdOp) && quiet(tcOp)) {
    for (Operator* op : {&hhOp, &tomOp, &sdOp, &tcOp}) skipOperator(*op, n);
    tomOp.out0 = tomOp.out1 = 0;
    return;
  }
  if (kernel_ != Kernel::Portable) {
    renderDrumsVector(mix, noise, n);
    return;
  }
  const ChipTables& t = chipTables();
  std::uint32_t counter = egCounter_;
  for (std::uint32_t i = 0; i < n; ++i, ++counter) {
    for (Operator* op : {&hhOp, &tomOp, &sdOp, &tcOp})
      if (op->egActive && (counter & op->egMask) == 0) stepEnvelope(*op, counter);

    // Hi-hat (slot 13), snare (16) and cymbal (17) take their phases from
    // bits of the hi-hat's and the cymbal's phase counters, with noise.
    const std::uint32_t hh = hhOp.phase >> 10;
    const std::uint32_t tc = tcOp.phase >> 10;
    const std::uint32_t bit = noise[i];
    const std::uint32_t ring = (((hh >> 2) ^ (hh >> 7)) | ((hh >> 3) ^ (tc >> 5)) | ((tc >> 3) ^ (tc >> 5))) & 1;
    std::int32_t sum = 0;
    std::int32_t att = hhOp.env + hhOp.base;
    if (att < kSilentAttenuation)
      sum += lookup(t, t.wave[hhOp.wave], (ring << 9) | ((ring ^ bit) ? 0xD0u : 0x34u),
                    (att + (tremolo_ & hhOp.amMask)) << 3);
    att = sdOp.env + sdOp.base;
    if (att < kSilentAttenuation) {
      const std::uint32_t bit8 = (hh >> 8) & 1;
      sum += lookup(t, t.wave[sdOp.wave], (bit8 << 9) | ((bit8 ^ bit) << 8), (att + (tremolo_ & sdOp.amMask)) << 3);
    }
    att = tcOp.env + tcOp.base;
    if (att < kSilentAttenuation)
      sum += lookup(t, t.wave[tcOp.wave], (ring << 9) | 0x80u, (att + (tremolo_ & tcOp.amMask)) << 3);
    // Tom-tom: channel 8's modulator alone, a plain wave at its own phase.
    // None of the four drums of channels 7 and 8 takes modulation or
    // feedback: the feedback registers of those channels count only when
    // they play melodic voices (the bass drum, channel 6, keeps both).
    std::int32_t tom = 0;
    att = tomOp.env + tomOp.base;
    if (att < kSilentAttenuation)
      tom = lookup(t, t.wave[tomOp.wave], tomOp.phase >> 10, (att + (tremolo_ & tomOp.amMask)) << 3);
    tomOp.out1 = tomOp.out0;
    tomOp.out0 = tom;
    // The rhythm section sounds at twice the level of a melodic channel.
    mix[i] += (sum + tom) * 2;
    for (Operator* op : {&hhOp, &tomOp, &sdOp, &tcOp}) op->phase = (op->phase + op->inc) & 0xFFFFF;
  }
}

void Ym3812::advanceTimers(std::uint32_t n) {
  // A running timer overflows (256 - preset) steps after it was started,
  // counted from the sample at which the start took effect (the overflow
  // shows from that sample on); it then reloads the preset and counts on.
  auto run = [n](bool running, std::uint32_t& left, std::uint32_t period, bool masked, std::uint8_t flags,
                 std::uint8_t& status) {
    if (!running) return;
    for (std::uint32_t k = n; k > 0;) {
      if (left == 0) {
        if (!masked) status |= flags;
        left = period;
      }
      const std::uint32_t take = std::min(k, left);
      left -= take;
      k -= take;
    }
  };
  run(t1Running_, t1Left_, 4u * (256u - regs_[0x02]), t1Masked_, 0xC0, status_);
  run(t2Running_, t2Left_, 16u * (256u - regs_[0x03]), t2Masked_, 0xA0, status_);
}

std::uint32_t Ym3812::noiseSteps8(std::uint32_t s) {
  // Step j (0..7) shifts in s_j ^ s_j+14 ^ s_j+15 ^ s_j+22, where s_22+j for
  // j >= 1 is the bit that step j - 1 shifted in: so the eight new bits are
  // the running exclusive-or of the first three terms, each with s_22.
  std::uint32_t x = (s ^ (s >> 14) ^ (s >> 15)) & 0xFF;
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x = (x ^ (0u - ((s >> 22) & 1))) & 0xFF;
  return (s >> 8) | (x << 15);
}

std::int64_t Ym3812::samplesWithoutStatusChange() const {
  // A running, unmasked timer raises its flags on the first sample after
  // its count runs out (see advanceTimers); flags already up stay as they
  // are.
  std::int64_t quiet = INT64_MAX;
  auto timer = [&](bool running, bool masked, std::uint32_t left, std::uint8_t flags) {
    if (running && !masked && (status_ & flags) != flags) quiet = std::min<std::int64_t>(quiet, left);
  };
  timer(t1Running_, t1Masked_, t1Left_, 0xC0);
  timer(t2Running_, t2Masked_, t2Left_, 0xA0);
  return quiet;
}

void Ym3812::skip(std::size_t samples) {
  while (samples > 0) {
    const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(samples, 1u << 30));
    advanceTimers(n);
    samples -= n;
  }
}

void Ym3812::generate(std::int16_t* out, std::size_t samples) {
  // Blocks of up to 32 samples (64 for the vector loops) that end on the
  // LFO clock's marks of that many samples: within a block the tremolo
  // level and the vibrato step hold still.
  const std::uint32_t block = kernel_ == Kernel::Portable ? 32 : kVectorBlock;
  std::int32_t mix[kVectorBlock];
  std::uint8_t noise[kVectorBlock] = {};   // the vector loops read whole registers
  while (samples > 0) {
    const std::uint32_t n =
        static_cast<std::uint32_t>(std::min<std::size_t>(samples, block - (lfoSamples_ & (block - 1))));
    advanceTimers(n);

    // Noise: a 23-bit shift register, one step a sample; its output bit is
    // the register's lowest. Eight steps at a time where they fit; only the
    // drums hear it.
    std::uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
      if (rhythm_) {
        // The low eight bits, one to a byte: bit k of the low seven moves
        // up 7k places (byte k's lowest bit), bit 7 to byte 7.
        const std::uint64_t low = noise_ & 0x7F;
        const std::uint64_t bytes = ((low * 0x0002040810204081ull) & 0x0101010101010101ull) |
                                    (static_cast<std::uint64_t>((noise_ >> 7) & 1) << 56);
        for (std::uint32_t k = 0; k < 8; ++k) noise[i + k] = static_cast<std::uint8_t>(bytes >> (8 * k));
      }
      noise_ = noiseSteps8(noise_);
    }
    for (; i < n; ++i) {
      noise[i] = static_cast<std::uint8_t>(noise_ & 1);
      const std::uint32_t bit = (noise_ ^ (noise_ >> 14) ^ (noise_ >> 15) ^ (noise_ >> 22)) & 1;
      noise_ = (noise_ >> 1) | (bit << 22);
    }

    std::fill(mix, mix + n, 0);
    if (rhythm_) {
      renderMelodic(6, mix, n, true);
      renderDrums(mix, noise, n);
    } else {
      renderMelodic(9, mix, n, false);
    }
    for (std::uint32_t k = 0; k < n; ++k) out[k] = static_cast<std::int16_t>(std::clamp(mix[k], -32768, 32767));

    out += n;
    samples -= n;
    egCounter_ += n;
    lfoSamples_ += n;
    if ((lfoSamples_ & 63) == 0) {
      // Tremolo: a triangle of 210 steps of 64 samples (3.7 Hz), 4.8 dB
      // deep, or 1 dB with the shallow setting.
      tremoloPos_ = tremoloPos_ == 209 ? 0 : tremoloPos_ + 1;
      const std::uint32_t tri = tremoloPos_ < 105 ? tremoloPos_ : 209 - tremoloPos_;
      tremolo_ = static_cast<std::int32_t>(tri >> (deepTremolo_ ? 2 : 4));
      if ((lfoSamples_ & 1023) == 0) {
        // Vibrato: eight steps of 1024 samples (6.1 Hz).
        vibratoPos_ = (vibratoPos_ + 1) & 7;
        for (int slot = 0; slot < 18; ++slot)
          if (ops_[slot].vib) updateOperatorFrequency(ops_[slot], channels_[channelOfSlot(slot)]);
      }
    }
  }
}

}   // namespace pc
