// The MIDI port's bytes to an outside synthesizer through the ALSA
// sequencer: the run opens a port of its own ("walk13", "MIDI out") and
// connects it to CLIENT:PORT (numbers, or a client's name as `aconnect -l`
// lists them). Bytes go out as they are sent, in real time; a headless run,
// whose machine time is not the clock's, sends them as fast as it runs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace host {

class AlsaMidiOut {
 public:
  AlsaMidiOut();
  ~AlsaMidiOut();
  AlsaMidiOut(const AlsaMidiOut&) = delete;
  AlsaMidiOut& operator=(const AlsaMidiOut&) = delete;

  // Connects to `address`; an empty string, or one line saying why nothing
  // will be sent (no sequencer on this machine, no such port, a build
  // without ALSA).
  std::string open(const std::string& address);
  bool isOpen() const;
  void send(std::uint8_t byte);
  void close();

 private:
  struct Seq;
  std::unique_ptr<Seq> seq_;
};

}   // namespace host
