// The virtual PC as a host sees it: the devices on its bus, the clock, the
// BIOS and DOS beside them, and the hooks through which a host (headless or
// windowed) drives the machine from outside, as a monitor, a keyboard and a
// loudspeaker would.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/bios.h"
#include "platform/far_heap.h"
#include "platform/pc.h"
#include "platform/pic.h"
#include "platform/pit.h"
#include "platform/port_device.h"
#include "platform/ports.h"
#include "platform/vga.h"

namespace pc {

class Machine;

// What the host does at the points where a real machine would wait on the
// outside world.
class HostHooks {
 public:
  virtual ~HostHooks() = default;
  // After every flip of the work page to the visible page.
  virtual void afterFlip(Machine&) {}
  // The program halts and no interrupt is pending: the host may feed input
  // or let time pass. After it returns the machine moves its clock on to
  // the next due event.
  virtual void beforeIdle(Machine&) {}
  // Machine time is about to jump from now() to `to` in a halt; a real-time
  // host waits for the wall clock here.
  virtual void beforeTimeJump(Machine&, Nanos /*to*/) {}
};

struct MachineConfig {
  std::uint32_t freeMemory = 600000;   // far heap budget at program start
  std::uint8_t startMode = 3;          // the shell's text mode
  Nanos portAccessTime = 1000;         // each port access costs 1 us
};

// Keyboard controller: its data port holds the last byte. Bytes a host
// feeds are queued; the next one is handed over once the previous one has
// been read from the data port, and each raises IRQ1.
class KeyboardController : public PortDevice {
 public:
  PortRange ports() const override { return {kKeyboardData, kKeyboardData}; }
  std::uint8_t portRead(std::uint16_t, Nanos) override { return read(); }
  void portWrite(std::uint16_t, std::uint8_t, Nanos) override {}

  void feed(std::uint8_t byte) { queue_.push_back(byte); }
  bool ready() const { return !queue_.empty() && !full_; }
  std::uint8_t take() {
    data_ = queue_.front();
    queue_.pop_front();
    full_ = true;
    return data_;
  }
  std::uint8_t read() {
    full_ = false;
    return data_;
  }

 private:
  std::deque<std::uint8_t> queue_;
  std::uint8_t data_ = 0;
  bool full_ = false;
};

class Machine {
 public:
  explicit Machine(MachineConfig config = {});
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // The machine that the engine's pc:: calls reach. Constructing a Machine
  // makes it current; destroying it leaves none.
  static Machine& current();
  static bool exists();

  // ---- bus
  // The device claims the ports it names, over any device that had them;
  // unplugged (or destroyed) it leaves them answering nothing.
  void plugIn(PortDevice& device);
  void unplug(PortDevice& device);
  std::uint8_t in(std::uint16_t port);
  void out(std::uint16_t port, std::uint8_t value);
  // `count` reads of a port in a row (a delay loop); the last value.
  std::uint8_t inRepeated(std::uint16_t port, unsigned count);

  // ---- interrupts
  Isr vector(std::uint8_t n) const { return vectors_[n]; }
  void setVector(std::uint8_t n, Isr isr) { vectors_[n] = isr; }
  bool interruptFlag() const { return interruptFlag_; }
  void setInterruptFlag(bool enabled);
  void raiseIrq(int line) { pic_.raise(line); }
  // Dispatches every deliverable interrupt while the flag is set; returns
  // how many were taken.
  int serviceInterrupts();
  void halt();
  Pic& pic() { return pic_; }

  // ---- clock
  Nanos now() const { return now_; }
  // Moves machine time on by dt, running timed devices on the way.
  void advance(Nanos dt);
  void advanceTo(Nanos t);
  Nanos nextEventTime() const;
  Pit& pit() { return pit_; }

  // ---- devices and memory
  KeyboardController& keyboard() { return keyboard_; }
  // Feeds a byte to the keyboard controller and, when interrupts are
  // enabled, handles it before returning.
  void pressByte(std::uint8_t byte);
  Vga& vga() { return vga_; }
  FarHeap& heap() { return heap_; }

  // ---- the firmware and the system beside the hardware
  Bios& bios() { return bios_; }
  const Bios& bios() const { return bios_; }
  Dos& dos() { return dos_; }

  // ---- host side
  void setHooks(HostHooks* hooks) { hooks_ = hooks; }
  HostHooks* hooks() const { return hooks_; }
  void notifyFlip();
  std::uint64_t flipCount() const { return flips_; }

  const MachineConfig& config() const { return config_; }

  // A device that needs to know the time or run on its own: it is asked
  // for its next event and run up to the clock whenever the clock passes it.
  class TimedDevice {
   public:
    virtual ~TimedDevice() = default;
    virtual Nanos nextEventTime() const = 0;
    virtual void runUntil(Nanos t) = 0;
  };
  void addTimedDevice(TimedDevice* device);
  void removeTimedDevice(TimedDevice* device);

 private:
  void runDueEvents(Nanos target);
  void deliver(int line);
  void pumpKeyboard();

  MachineConfig config_;
  std::array<std::uint8_t, 65536> portMap_{};   // device index + 1, 0 = none
  std::vector<PortDevice*> devices_;
  std::array<Isr, 256> vectors_{};
  bool interruptFlag_ = true;
  Pic pic_;
  Pit pit_;
  Vga vga_;
  FarHeap heap_;
  KeyboardController keyboard_;
  Bios bios_;
  Dos dos_;
  std::vector<TimedDevice*> timed_;
  Nanos now_ = 0;
  Nanos nextDue_ = kNever;
  HostHooks* hooks_ = nullptr;
  std::uint64_t flips_ = 0;
};

}   // namespace pc
