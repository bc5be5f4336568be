#include "formats/midi_stream.h"

namespace formats {

void MidiStream::put(std::uint8_t byte) {
  if (byte >= 0xF8) {   // real time: may come between any two bytes
    receiver_(Kind::Other, &byte, 1);
    return;
  }
  if (inSysEx_ && (byte == 0xF7 || byte < 0x80)) {
    message_.push_back(byte);
    if (byte == 0xF7) {
      inSysEx_ = false;
      receiver_(Kind::SysEx, message_.data(), message_.size());
      message_.clear();
    }
    return;
  }
  if (byte >= 0x80) {
    // Any status ends a message not yet complete: its bytes go on their own.
    flushPending();
    if (byte == 0xF0) {
      running_ = 0;
      message_.assign(1, byte);
      inSysEx_ = true;
    } else if (byte >= 0xF0) {   // system common: cancels running status
      running_ = 0;
      receiver_(Kind::Other, &byte, 1);
    } else {
      running_ = byte;
      message_.assign(1, byte);
    }
    return;
  }
  if (running_ == 0) {   // a data byte with no status to belong to
    receiver_(Kind::Other, &byte, 1);
    return;
  }
  if (message_.empty()) {
    message_.push_back(running_);
    impliedStatus_ = true;
  }
  message_.push_back(byte);
  if (static_cast<int>(message_.size()) == 1 + dataBytes(running_)) {
    receiver_(Kind::Channel, message_.data(), message_.size());
    message_.clear();
    impliedStatus_ = false;
  }
}

void MidiStream::flushPending() {
  const std::size_t first = !inSysEx_ && impliedStatus_ ? 1 : 0;
  for (std::size_t i = first; i < message_.size(); ++i) receiver_(Kind::Other, &message_[i], 1);
  message_.clear();
  inSysEx_ = false;
  impliedStatus_ = false;
}

void MidiStream::flush() {
  flushPending();
  running_ = 0;
}

}   // namespace formats
