// A device on the I/O bus: it names the ports it answers on, and the
// machine it is plugged into hands it every access to them, with the
// machine time of the access.
#pragma once

#include <cstdint>

#include "platform/pc.h"

namespace pc {

class Machine;

struct PortRange {
  std::uint16_t first;
  std::uint16_t last;   // inclusive
};

class PortDevice {
 public:
  PortDevice() = default;
  PortDevice(const PortDevice&) = delete;
  PortDevice& operator=(const PortDevice&) = delete;
  // A device that goes while plugged in leaves its ports free.
  virtual ~PortDevice();

  virtual PortRange ports() const = 0;
  virtual std::uint8_t portRead(std::uint16_t port, Nanos now) = 0;
  virtual void portWrite(std::uint16_t port, std::uint8_t value, Nanos now) = 0;
  // The latest machine time up to which reads of the port give the value a
  // read gives now and change nothing in the device, so that a run of them
  // can be counted off at once. A time before now promises nothing.
  virtual Nanos steadyUntil(std::uint16_t /*port*/) const { return -1; }

 private:
  friend class Machine;
  Machine* machine_ = nullptr;   // the machine it is plugged into
};

}   // namespace pc
