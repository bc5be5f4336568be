/*
 * Builds MIDI channel messages byte by byte and writes them to the interface, waiting for room
 * before each byte. The message methods go through send and sendByte, which share one flag with
 * command: the first wait that times out sets it, and from then on waits fail at once and bytes
 * are dropped. The flag stays set until resetToUart or resetState clears it.
 */
#include "music/midi_port.h"

#include "platform/pc.h"
#include "platform/ports.h"

namespace midi_port {

bool notAnswering = false;

void resetState() { notAnswering = false; }

namespace {

// Waits while the status bits in `mask` are set; false after a time-out.
bool waitWhileSet(std::uint8_t mask) {
  // Without this early exit a missing interface would cost 65,535 status reads for every byte
  // sent.
  if (notAnswering) return false;
  for (unsigned i = 0; i < kWaitLimit; ++i)
    if ((pc::inb(pc::kMpuStatus) & mask) == 0) return true;
  notAnswering = true;
  return false;
}

// The channel is cut to its low four bits, so that a number above 15 cannot spoil the message
// type: 17 goes out as channel 1.
void send(std::uint8_t status, std::uint8_t channel, std::uint8_t d1) {
  MidiPort::sendByte(static_cast<std::uint8_t>(status | (channel & 15)));
  MidiPort::sendByte(d1);
}

// noteOn(3, 60, 100) comes here with status 0x90 and goes out as 0x93, 60, 100.
void send(std::uint8_t status, std::uint8_t channel, std::uint8_t d1, std::uint8_t d2) {
  send(status, channel, d1);
  MidiPort::sendByte(d2);
}

}   // namespace
}   // namespace midi_port

void MidiPort::sendByte(std::uint8_t b) {
  if (midi_port::waitWhileSet(0x40)) pc::outb(pc::kMpuData, b);
}

void MidiPort::resetToUart() {
  // A reset gives the port another chance to answer.
  midi_port::notAnswering = false;
  pc::outb(pc::kMpuStatus, 0xFF);
  // A reset takes the interface out of UART mode, so 0x3F, which enters it, has to come second.
  pc::outb(pc::kMpuStatus, 0x3F);
}

bool MidiPort::command(std::uint8_t code) {
  if (!midi_port::waitWhileSet(0x40)) return false;
  pc::outb(pc::kMpuStatus, code);
  // Bytes that come before the acknowledgement are dropped; the reads are
  // bounded like the waits.
  for (unsigned i = 0; i < midi_port::kWaitLimit; ++i) {
    if (!midi_port::waitWhileSet(0x80)) return false;
    if (pc::inb(pc::kMpuData) == 0xFE) return true;
  }
  // Reached when bytes kept coming but none was 0xFE; a time-out in waitWhileSet has already set
  // the flag itself.
  midi_port::notAnswering = true;
  return false;
}

void MidiPort::noteOff(std::uint8_t channel, std::uint8_t note, std::uint8_t velocity) {
  midi_port::send(0x80, channel, note, velocity);
}
void MidiPort::noteOn(std::uint8_t channel, std::uint8_t note, std::uint8_t velocity) {
  midi_port::send(0x90, channel, note, velocity);
}
void MidiPort::keyPressure(std::uint8_t channel, std::uint8_t note, std::uint8_t pressure) {
  midi_port::send(0xA0, channel, note, pressure);
}
void MidiPort::controlChange(std::uint8_t channel, std::uint8_t controller, std::uint8_t value) {
  midi_port::send(0xB0, channel, controller, value);
}
void MidiPort::programChange(std::uint8_t channel, std::uint8_t program) { midi_port::send(0xC0, channel, program); }
void MidiPort::channelPressure(std::uint8_t channel, std::uint8_t pressure) {
  midi_port::send(0xD0, channel, pressure);
}
void MidiPort::pitchBend(std::uint8_t channel, std::uint8_t low, std::uint8_t high) {
  midi_port::send(0xE0, channel, low, high);
}
