// The I/O ports of the virtual PC, named once for the devices that answer
// on them and the drivers that use them.
#pragma once

#include <cstdint>

namespace pc {

// The 8259 interrupt controller.
inline constexpr std::uint16_t kPicCommand = 0x20;   // end of interrupt written, requests read
inline constexpr std::uint16_t kPicMask = 0x21;
inline constexpr std::uint8_t kEndOfInterrupt = 0x20;   // the non-specific EOI command

// The 8253/8254 interval timer.
inline constexpr std::uint16_t kPitChannel0 = 0x40;
inline constexpr std::uint16_t kPitControl = 0x43;

// The keyboard controller's data port: the last scan code.
inline constexpr std::uint16_t kKeyboardData = 0x60;

// The VGA adapter's register block and the registers of it in use.
inline constexpr std::uint16_t kVgaFirstPort = 0x3C0;
inline constexpr std::uint16_t kVgaLastPort = 0x3DF;
inline constexpr std::uint16_t kDacReadIndex = 0x3C7;
inline constexpr std::uint16_t kDacWriteIndex = 0x3C8;
inline constexpr std::uint16_t kDacData = 0x3C9;
inline constexpr std::uint16_t kInputStatus = 0x3DA;   // bit 3 set in the vertical retrace

// The MPU-401 MIDI interface.
inline constexpr std::uint16_t kMpuData = 0x330;
inline constexpr std::uint16_t kMpuStatus = 0x331;   // status read, command written

// The AdLib card's YM3812.
inline constexpr std::uint16_t kAdlibAddress = 0x388;   // register number written, status read
inline constexpr std::uint16_t kAdlibData = 0x389;      // register value written

}   // namespace pc
