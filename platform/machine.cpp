#include "platform/machine.h"

#include <algorithm>
#include <cassert>

namespace pc {

namespace {
Machine* g_current = nullptr;

// What a PC's BIOS leaves in the vectors of the hardware interrupts: the
// clock (IRQ0), the keyboard (IRQ1), and an acknowledging stub for the rest.
void biosClockHandler();
void biosKeyboardHandler();
void biosSpuriousHandler() { outb(0x20, 0x20); }
}  // namespace

Machine::Machine(MachineConfig config) : config_(config), heap_(config.freeMemory) {
  assert(g_current == nullptr && "one machine at a time");
  g_current = this;
  for (int n = 8; n < 16; ++n) vectors_[n] = biosSpuriousHandler;
  vectors_[8] = biosClockHandler;
  vectors_[9] = biosKeyboardHandler;
  biosData_[kEquipmentByte] = 0x21;   // a floppy drive and an 80 x 25 colour display
  vga_.setMode(config.startMode);
  biosData_[0x49] = config.startMode;
  biosData_[0x4A] = vga_.columns();
  nextDue_ = nextEventTime();
}

Machine::~Machine() { g_current = nullptr; }

Machine& Machine::current() {
  assert(g_current != nullptr);
  return *g_current;
}

bool Machine::exists() { return g_current != nullptr; }

void Machine::attach(std::uint16_t first, std::uint16_t last, PortDevice* device) {
  auto it = std::find(devices_.begin(), devices_.end(), device);
  std::size_t index = static_cast<std::size_t>(it - devices_.begin());
  if (it == devices_.end()) devices_.push_back(device);
  for (std::uint32_t p = first; p <= last; ++p) portMap_[p] = static_cast<std::uint8_t>(index + 1);
}

void Machine::detach(PortDevice* device) {
  auto it = std::find(devices_.begin(), devices_.end(), device);
  if (it == devices_.end()) return;
  const std::uint8_t tag = static_cast<std::uint8_t>(it - devices_.begin() + 1);
  for (auto& slot : portMap_)
    if (slot == tag) slot = 0;
  *it = nullptr;   // keep the other devices' indices
}

std::uint8_t Machine::in(std::uint16_t port) {
  std::uint8_t value = 0xFF;   // nothing on the bus answers
  if (port == 0x60) {
    value = keyboard_.read();
  } else if (port >= 0x40 && port <= 0x43) {
    value = pit_.read(port, now_);
  } else if (port == 0x20 || port == 0x21) {
    value = port == 0x20 ? pic_.irr() : pic_.mask();
  } else if ((port >= 0x3C0 && port <= 0x3DF)) {
    value = vga_.portRead(port, now_);
  } else if (std::uint8_t tag = portMap_[port]; tag != 0 && devices_[tag - 1] != nullptr) {
    value = devices_[tag - 1]->portRead(port);
  }
  advance(config_.portAccessTime);
  serviceInterrupts();
  return value;
}

void Machine::out(std::uint16_t port, std::uint8_t value) {
  if (port == 0x20) {
    if (value == 0x20) pic_.endOfInterrupt();
  } else if (port == 0x21) {
    pic_.setMask(value);
  } else if (port >= 0x40 && port <= 0x43) {
    pit_.write(port, value, now_);
    nextDue_ = nextEventTime();
  } else if (port >= 0x3C0 && port <= 0x3DF) {
    vga_.portWrite(port, value);
  } else if (std::uint8_t tag = portMap_[port]; tag != 0 && devices_[tag - 1] != nullptr) {
    devices_[tag - 1]->portWrite(port, value);
  }
  advance(config_.portAccessTime);
  serviceInterrupts();
}

void Machine::setInterruptFlag(bool enabled) {
  interruptFlag_ = enabled;
  if (enabled) serviceInterrupts();
}

void Machine::pumpKeyboard() {
  if (keyboard_.ready()) {
    keyboard_.take();
    pic_.raise(1);
  }
}

void Machine::deliver(int line) {
  pic_.acknowledge(line);
  const Isr handler = vectors_[Pic::kVectorBase + line];
  const bool saved = interruptFlag_;
  interruptFlag_ = false;   // the processor clears IF on entry
  ++dispatchDepth_;
  if (handler != nullptr) handler();
  --dispatchDepth_;
  interruptFlag_ = saved;   // iret
}

int Machine::serviceInterrupts() {
  int delivered = 0;
  pumpKeyboard();
  while (interruptFlag_) {
    const int line = pic_.deliverable();
    if (line < 0) break;
    deliver(line);
    ++delivered;
    pumpKeyboard();
  }
  return delivered;
}

void Machine::pressByte(std::uint8_t byte) {
  keyboard_.feed(byte);
  serviceInterrupts();
}

Nanos Machine::nextEventTime() const {
  Nanos t = pit_.nextInterrupt();
  for (const TimedDevice* d : timed_) t = std::min(t, d->nextEventTime());
  return t;
}

void Machine::runDueEvents(Nanos at) {
  if (pit_.nextInterrupt() <= at) {
    pic_.raise(0);
    pit_.interruptTaken();
  }
  for (TimedDevice* d : timed_)
    if (d->nextEventTime() <= at) d->runUntil(at);
  nextDue_ = nextEventTime();
}

void Machine::advance(Nanos dt) { advanceTo(now_ + dt); }

void Machine::advanceTo(Nanos t) {
  // The processor runs on while time passes, so every event on the way is
  // taken as it comes (when interrupts are enabled), not merged at the end.
  while (nextDue_ <= t) {
    now_ = std::max(now_, nextDue_);
    runDueEvents(now_);
    serviceInterrupts();
  }
  now_ = std::max(now_, t);
}

void Machine::halt() {
  if (serviceInterrupts() > 0) return;
  if (hooks_ != nullptr) hooks_->beforeIdle(*this);
  if (serviceInterrupts() > 0) return;
  const Nanos t = nextDue_;
  if (t == kNever) return;
  if (hooks_ != nullptr) hooks_->beforeTimeJump(*this, t);
  advanceTo(t);
}

void Machine::notifyFlip() {
  ++flips_;
  if (hooks_ != nullptr) hooks_->afterFlip(*this);
}

std::uint32_t Machine::biosTicks() const {
  return static_cast<std::uint32_t>(biosData_[kTickCount]) | (biosData_[kTickCount + 1] << 8) |
         (biosData_[kTickCount + 2] << 16) | (static_cast<std::uint32_t>(biosData_[kTickCount + 3]) << 24);
}

void Machine::addTimedDevice(TimedDevice* device) {
  timed_.push_back(device);
  nextDue_ = nextEventTime();
}

void Machine::removeTimedDevice(TimedDevice* device) {
  timed_.erase(std::remove(timed_.begin(), timed_.end(), device), timed_.end());
  nextDue_ = nextEventTime();
}

namespace {

void biosClockHandler() {
  Machine& m = Machine::current();
  std::uint32_t ticks = m.biosTicks() + 1;
  if (ticks >= 0x1800B0) {   // midnight: the day's count starts again
    ticks = 0;
    m.biosData()[0x70] = 1;
  }
  for (int i = 0; i < 4; ++i) m.biosData()[kTickCount + i] = static_cast<std::uint8_t>(ticks >> (8 * i));
  outb(0x20, 0x20);
}

// Set-1 make codes 0x00..0x39 to their characters, plain and shifted.
constexpr char kPlain[] =
    "\0\x1b"
    "1234567890-=\b\tqwertyuiop[]\r\0asdfghjkl;'`\0\\zxcvbnm,./\0*\0 ";
constexpr char kShifted[] =
    "\0\x1b"
    "!@#$%^&*()_+\b\tQWERTYUIOP{}\r\0ASDFGHJKL:\"~\0|ZXCVBNM<>?\0*\0 ";

void biosKeyboardHandler() {
  Machine& m = Machine::current();
  const std::uint8_t b = inb(0x60);
  std::uint8_t& shift = m.biosShiftState();
  const std::uint8_t code = b & 0x7F;
  const bool release = (b & 0x80) != 0;
  auto setBit = [&](std::uint8_t bit) { shift = release ? (shift & ~bit) : (shift | bit); };
  if (b == 0xE0 || b == 0xE1) {
    // prefix of a grey key: the code that follows is handled as the keypad's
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
    if (m.biosKeyBuffer().size() < 15) m.biosKeyBuffer().push_back(static_cast<std::uint16_t>(code << 8 | ch));
  }
  outb(0x20, 0x20);
}

}  // namespace
}  // namespace pc
