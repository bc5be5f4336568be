#include "platform/machine.h"

#include <algorithm>
#include <cassert>

namespace pc {

namespace {
Machine* g_current = nullptr;
}   // namespace

PortDevice::~PortDevice() {
  if (machine_ != nullptr) machine_->unplug(*this);
}

Machine::Machine(MachineConfig config) : config_(config), heap_(config.freeMemory) {
  assert(g_current == nullptr && "one machine at a time");
  g_current = this;
  plugIn(pic_);
  plugIn(pit_);
  plugIn(keyboard_);
  plugIn(vga_);
  Bios::installHandlers(vectors_);
  bios_.data()[kEquipmentByte] = 0x21;   // a floppy drive and an 80 x 25 colour display
  vga_.setMode(config.startMode);
  bios_.recordVideoMode(config.startMode, vga_.columns());
  nextDue_ = nextEventTime();
}

Machine::~Machine() {
  // The devices that outlive the machine have nothing to leave.
  for (PortDevice* device : devices_)
    if (device != nullptr) device->machine_ = nullptr;
  g_current = nullptr;
}

Machine& Machine::current() {
  assert(g_current != nullptr);
  return *g_current;
}

bool Machine::exists() { return g_current != nullptr; }

void Machine::plugIn(PortDevice& device) {
  if (device.machine_ != nullptr && device.machine_ != this) device.machine_->unplug(device);
  device.machine_ = this;
  auto it = std::find(devices_.begin(), devices_.end(), &device);
  const std::size_t index = static_cast<std::size_t>(it - devices_.begin());
  if (it == devices_.end()) devices_.push_back(&device);
  const PortRange range = device.ports();
  for (std::uint32_t p = range.first; p <= range.last; ++p) portMap_[p] = static_cast<std::uint8_t>(index + 1);
}

void Machine::unplug(PortDevice& device) {
  auto it = std::find(devices_.begin(), devices_.end(), &device);
  if (it == devices_.end()) return;
  const std::uint8_t tag = static_cast<std::uint8_t>(it - devices_.begin() + 1);
  for (auto& slot : portMap_)
    if (slot == tag) slot = 0;
  *it = nullptr;   // keep the other devices' indices
  device.machine_ = nullptr;
}

std::uint8_t Machine::in(std::uint16_t port) {
  std::uint8_t value = 0xFF;   // nothing on the bus answers
  if (const std::uint8_t tag = portMap_[port]; tag != 0 && devices_[tag - 1] != nullptr)
    value = devices_[tag - 1]->portRead(port, now_);
  advance(config_.portAccessTime);
  serviceInterrupts();
  return value;
}

std::uint8_t Machine::inRepeated(std::uint16_t port, unsigned count) {
  if (count == 0) return 0xFF;
  std::uint8_t value = in(port);
  const std::uint8_t tag = portMap_[port];
  PortDevice* device = tag != 0 ? devices_[tag - 1] : nullptr;
  const Nanos step = config_.portAccessTime;
  for (unsigned left = count - 1; left > 0;) {
    // Reads that the device promises will read the same and change
    // nothing, while no event comes due and no interrupt waits, are each
    // just their time; so are any number of them together.
    std::int64_t batch = 0;
    if (device != nullptr && step > 0 && !keyboard_.ready() && (!interruptFlag_ || pic_.deliverable() < 0)) {
      const Nanos steady = device->steadyUntil(port);
      if (steady >= now_) {
        // Read j (from 0) of the batch is at now + j x step, and the time
        // after the last one, now + batch x step, must stay before the
        // next event.
        batch = std::min<std::int64_t>(left, (steady - now_) / step + 1);
        if (nextDue_ != kNever) batch = std::min<std::int64_t>(batch, (nextDue_ - 1 - now_) / step);
      }
    }
    if (batch > 0) {
      now_ += batch * step;
      left -= static_cast<unsigned>(batch);
    } else {
      value = in(port);
      --left;
    }
  }
  return value;
}

void Machine::out(std::uint16_t port, std::uint8_t value) {
  if (const std::uint8_t tag = portMap_[port]; tag != 0 && devices_[tag - 1] != nullptr) {
    PortDevice* device = devices_[tag - 1];
    device->portWrite(port, value, now_);
    if (device == &pit_) nextDue_ = nextEventTime();   // the write may move the next IRQ0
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
  if (handler != nullptr) handler();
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

void Machine::addTimedDevice(TimedDevice* device) {
  timed_.push_back(device);
  nextDue_ = nextEventTime();
}

void Machine::removeTimedDevice(TimedDevice* device) {
  timed_.erase(std::remove(timed_.begin(), timed_.end(), device), timed_.end());
  nextDue_ = nextEventTime();
}

}   // namespace pc
