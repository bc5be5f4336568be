// The bytes a program sends out of a MIDI interface, gathered into whole
// messages as a receiver does: channel messages with running status,
// system-exclusive messages from F0 to F7, and everything else (real-time
// and system common bytes, data bytes without a status) each as a message
// of its own, so that no byte is lost.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace formats {

class MidiStream {
 public:
  enum class Kind {
    Channel,   // status 0x80..0xEF and its one or two data bytes
    SysEx,     // F0 ... F7, both included
    Other,     // a byte on its own
  };
  using Receiver = std::function<void(Kind kind, const std::uint8_t* bytes, std::size_t count)>;
  explicit MidiStream(Receiver receiver) : receiver_(std::move(receiver)) {}

  // Takes the next byte; a message it completes goes to the receiver at once.
  void put(std::uint8_t byte);
  // The bytes of a message not yet complete (the sending stopped midway)
  // go to the receiver each on its own; running status ends.
  void flush();

  // Number of data bytes that follow a channel status.
  static int dataBytes(std::uint8_t status) { return (status & 0xE0) == 0xC0 ? 1 : 2; }

 private:
  void flushPending();
  Receiver receiver_;
  std::uint8_t running_ = 0;   // channel status in force, 0 when none
  std::vector<std::uint8_t> message_;
  bool inSysEx_ = false;
  bool impliedStatus_ = false;   // message_[0] is the running status, not a byte sent with it
};

}   // namespace formats
