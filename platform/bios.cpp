/*
 * Plays the part of the PC's BIOS: interrupt handlers for the clock and keyboard, and the video,
 * palette and key services a program calls. The two sides meet in the Bios object of the current
 * machine, where the handlers advance the tick count and queue key words that the services later
 * hand out. The palette services work straight on the VGA's own tables.
 */
#include "platform/bios.h"

#include "platform/machine.h"
#include "platform/ports.h"

namespace pc {

namespace {
Machine& m() { return Machine::current(); }

constexpr std::uint8_t kGreyPrefix = 0xE0;

// The services of the first keyboard (00h, 01h) give a grey key as its
// white twin, 0 in the character byte; the extended ones keep the 0xE0.
std::uint16_t withoutGreyMark(std::uint16_t key) {
  // A word with 0xE0 as its character but no scan code is left alone, since there 0xE0 is a
  // character and not a mark. Grey Up, 0x48E0, becomes 0x4800.
  if ((key & 0xFF) == kGreyPrefix && (key >> 8) != 0) return static_cast<std::uint16_t>(key & 0xFF00);
  return key;
}

// Set-1 make codes 0x00..0x39 to their characters, plain and shifted.
constexpr char kPlain[] =
    "\0\x1b"
    "1234567890-=\b\tqwertyuiop[]\r\0asdfghjkl;'`\0\\zxcvbnm,./\0*\0 ";
// Must stay in step with kPlain, position by position: the keyboard handler checks a code against
// kPlain's length only, whichever table it then reads.
constexpr char kShifted[] =
    "\0\x1b"
    "!@#$%^&*()_+\b\tQWERTYUIOP{}\r\0ASDFGHJKL:\"~\0|ZXCVBNM<>?\0*\0 ";

}   // namespace

// The loop covers all eight vectors first, so the clock and keyboard entries have to be set after
// it.
void Bios::installHandlers(std::array<Isr, 256>& vectors) {
  for (int n = 8; n < 16; ++n) vectors[n] = spuriousHandler;
  vectors[8] = clockHandler;
  vectors[9] = keyboardHandler;
}

std::uint32_t Bios::ticks() const {
  return static_cast<std::uint32_t>(data_[kTickCount]) | (data_[kTickCount + 1] << 8) | (data_[kTickCount + 2] << 16) |
         (static_cast<std::uint32_t>(data_[kTickCount + 3]) << 24);
}

void Bios::recordVideoMode(std::uint8_t mode, std::uint8_t columns) {
  data_[0x49] = mode;
  data_[0x4A] = columns;
}

// Even an interrupt with nothing to do must be acknowledged, or the controller holds back those of
// the same and lower priority.
void Bios::spuriousHandler() { outb(kPicCommand, kEndOfInterrupt); }

void Bios::clockHandler() {
  Bios& bios = m().bios();
  std::uint32_t ticks = bios.ticks() + 1;
  // 0x1800B0 is 1,573,040 ticks, a day at about 18.2 a second.
  if (ticks >= 0x1800B0) {   // midnight: the day's count starts again
    ticks = 0;
    bios.data_[0x70] = 1;
  }
  // Stored low byte first, the order in which ticks() puts them together.
  for (int i = 0; i < 4; ++i) bios.data_[kTickCount + i] = static_cast<std::uint8_t>(ticks >> (8 * i));
  outb(kPicCommand, kEndOfInterrupt);
}

// Queues one word per key press, scan code in the high byte and character in the low: code 0x1E
// gives 0x1E61 ('a'), or 0x1E41 ('A') with a shift key down. Releases change only the shift state.
void Bios::keyboardHandler() {
  Bios& bios = m().bios();
  const std::uint8_t b = inb(kKeyboardData);
  std::uint8_t& shift = bios.shiftState_;
  const std::uint8_t code = b & 0x7F;
  const bool release = (b & 0x80) != 0;
  // The old prefix state is taken before it is replaced, so a prefix marks just the one byte that
  // follows it.
  const bool grey = bios.greyPrefix_;
  bios.greyPrefix_ = b == kGreyPrefix;
  // Each shift key has its own bit, so letting go of one while the other is held still leaves
  // capitals on.
  auto setBit = [&](std::uint8_t bit) { shift = release ? (shift & ~bit) : (shift | bit); };
  if (b == kGreyPrefix || b == 0xE1) {
    // prefix of a grey key (or of Pause): the code that follows is handled
    // as the white key's
  } else if (code == 0x2A) {
    setBit(0x02);
  } else if (code == 0x36) {
    setBit(0x01);
  } else if (code == 0x1D) {
    setBit(0x04);
  } else if (code == 0x38) {
    setBit(0x08);
  } else if (!release) {
    std::uint8_t ch = 0;
    if (code < sizeof(kPlain) - 1) ch = static_cast<std::uint8_t>((shift & 0x03) ? kShifted[code] : kPlain[code]);
    // Only grey keys without a character get the mark: grey Enter keeps its carriage return,
    // 0x1C0D.
    if (grey && ch == 0) ch = kGreyPrefix;
    // With 15 keys waiting a new one is dropped and the older ones stay.
    if (bios.keys_.size() < 15) bios.keys_.push_back(static_cast<std::uint16_t>(code << 8 | ch));
  }
  outb(kPicCommand, kEndOfInterrupt);
}

namespace bios {

void setVideoMode(std::uint8_t mode) {
  Machine& machine = m();
  // Bit 7 of a BIOS mode number is a flag, not part of the mode, so it is masked off. The columns
  // are asked for after the change, to record those of the new mode.
  machine.vga().setMode(mode & 0x7F);
  machine.bios().recordVideoMode(mode & 0x7F, machine.vga().columns());
}

VideoMode getVideoMode() {
  Machine& machine = m();
  return {static_cast<std::uint8_t>(machine.vga().mode() & 0x7F), machine.vga().columns(), 0};
}

void setDacRegister(std::uint8_t index, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  auto& dac = m().vga().dac();
  // DAC levels have six bits; a larger value wraps, 64 becoming 0.
  dac[index * 3] = r & 0x3F;
  dac[index * 3 + 1] = g & 0x3F;
  dac[index * 3 + 2] = b & 0x3F;
}

void setDacBlock(std::uint16_t start, std::uint16_t count, const std::uint8_t* rgb) {
  // The BIOS walks the DAC's own index, which wraps past entry 255.
  auto& dac = m().vga().dac();
  for (std::uint32_t i = 0; i < count; ++i) {
    // Only the DAC entry wraps, while rgb runs straight on: start 250 with count 10 fills entries
    // 250 to 255, then 0 to 3.
    const std::uint32_t n = (start + i) & 0xFF;
    for (int c = 0; c < 3; ++c) dac[n * 3 + c] = rgb[i * 3 + c] & 0x3F;
  }
}

void getDacRegister(std::uint8_t index, std::uint8_t& r, std::uint8_t& g, std::uint8_t& b) {
  const auto& dac = m().vga().dac();
  r = dac[index * 3];
  g = dac[index * 3 + 1];
  b = dac[index * 3 + 2];
}

void getDacBlock(std::uint16_t start, std::uint16_t count, std::uint8_t* rgb) {
  const auto& dac = m().vga().dac();
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t n = (start + i) & 0xFF;
    for (int c = 0; c < 3; ++c) rgb[i * 3 + c] = dac[n * 3 + c];
  }
}

void greyScaleSum(std::uint16_t start, std::uint16_t count) {
  // The BIOS weighs red, green and blue 30 : 59 : 11.
  auto& dac = m().vga().dac();
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t n = (start + i) & 0xFF;
    // The weights add up to 256 and 0x80 rounds to nearest: full red (63, 0, 0) gives (4851 + 128)
    // >> 8 = 19, and full white stays 63.
    const unsigned grey = (77u * dac[n * 3] + 151u * dac[n * 3 + 1] + 28u * dac[n * 3 + 2] + 0x80u) >> 8;
    dac[n * 3] = dac[n * 3 + 1] = dac[n * 3 + 2] = static_cast<std::uint8_t>(grey > 63 ? 63 : grey);
  }
}

void setAllPaletteRegisters(const std::uint8_t* regs17) {
  auto& a = m().vga().attributes();
  for (int i = 0; i < 17; ++i) a[i] = regs17[i];
}

void getAllPaletteRegisters(std::uint8_t* regs17) {
  const auto& a = m().vga().attributes();
  for (int i = 0; i < 17; ++i) regs17[i] = a[i];
}

// Waits for a key and removes it from the queue. The keyboard handler does the filling, so the
// wait ends only if interrupts get through during the halt.
std::uint16_t readKeyExtended() {
  Machine& machine = m();
  while (machine.bios().keyBuffer().empty()) machine.halt();
  const std::uint16_t k = machine.bios().keyBuffer().front();
  machine.bios().keyBuffer().pop_front();
  return k;
}

// Looks without removing, so a following read returns the same key; with none waiting, key is left
// untouched. Pending interrupts are served first, so that a loop that only polls still sees new
// keys.
bool checkKeyExtended(std::uint16_t& key) {
  Machine& machine = m();
  machine.serviceInterrupts();
  if (machine.bios().keyBuffer().empty()) return false;
  key = machine.bios().keyBuffer().front();
  return true;
}

std::uint16_t readKey() { return withoutGreyMark(readKeyExtended()); }

bool checkKey(std::uint16_t& key) {
  if (!checkKeyExtended(key)) return false;
  key = withoutGreyMark(key);
  return true;
}

void setTypematic(std::uint8_t delayCode, std::uint8_t rateCode) {
  // Codes are cut to two bits of delay and five of rate, so a delay code of 5 counts as 1.
  m().bios().typematicDelay = delayCode & 3;
  m().bios().typematicRate = rateCode & 0x1F;
}

}   // namespace bios

}   // namespace pc
