#include "formats/midi_stream.h"

namespace formats {

void MidiStream::put(std::uint8_t byte) {
  if (byte >= 0xF8) {   // real time: may come between any two bytes
    receiver_(Kind::Other, &byte, 1);
    return;
  }
  if (inSysEx_) {
    if (byte == 0xF7 || byte < 0x80) {
      message_.push_back(byte);
      if (byte == 0xF7) {
        inSysEx_ = false;
        receiver_(Kind::SysEx, message_.data(), message_.size());
        message_.clear();
      }
      return;
    }
    // Any other status ends the message unfinished: its bytes go on their own.
    inSysEx_ = false;
    for (std::uint8_t b : message_) receiver_(Kind::Other, &b, 1);
    message_.clear();
  }
  if (byte == 0xF0) {
    running_ = 0;
    message_.assign(1, byte);
    inSysEx_ = true;
    return;
  }
  if (byte >= 0xF0) {   // system common: cancels running status
    running_ = 0;
    message_.clear();
    receiver_(Kind::Other, &byte, 1);
    return;
  }
  if (byte >= 0x80) {
    running_ = byte;
    message_.assign(1, byte);
    return;
  }
  if (running_ == 0) {   // a data byte with no status to belong to
    receiver_(Kind::Other, &byte, 1);
    return;
  }
  if (message_.empty()) message_.push_back(running_);
  message_.push_back(byte);
  if (static_cast<int>(message_.size()) == 1 + dataBytes(running_)) {
    receiver_(Kind::Channel, message_.data(), message_.size());
    message_.clear();
  }
}

}   // namespace formats
