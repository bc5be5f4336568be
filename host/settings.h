// The values each user setting takes, one rule per setting: the command
// line, the window's settings file, the web page's URL parameters and the
// libretro core's options all read a value through these, so what one of
// them refuses the others refuse too.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace host::settings {

// A whole number from low to high.
struct WholeRange {
  long low, high;
};

inline constexpr WholeRange kScale{1, 16};        // the window: N times 320 x 240
inline constexpr WholeRange kWidth{320, 16384};   // the window's inner size in pixels
inline constexpr WholeRange kHeight{240, 16384};
inline constexpr WholeRange kPosition{-65536, 65536};   // its place on the desktop
inline constexpr WholeRange kVolume{0, 100};            // per cent

// Flips per second of machine time. A flip every 100 s is the slowest that
// means anything (and keeps a flip's time in range); beyond 100,000 a
// second, "max" (no limit, read as 0) is the value to use.
inline constexpr double kMinSpeed = 0.01, kMaxSpeed = 100000;

// Each gives the value a text stands for, or nothing when it is not one of
// the setting's values (surrounding blanks included).
std::optional<long> parseWhole(std::string_view text, WholeRange range);
// on / off, yes / no, true / false, 1 / 0.
std::optional<bool> parseOnOff(std::string_view text);
// A number from kMinSpeed to kMaxSpeed, or "max" for 0.
std::optional<double> parseSpeed(std::string_view text);

// The music card: "fm" (the AdLib card) or "mpu" (the MIDI interface).
std::optional<std::string> parseMusic(std::string_view text);

// What a setting takes, for messages: "a whole number from 1 to 16".
std::string describe(WholeRange range);
inline constexpr const char* kSpeedValues = "a number of flips per second from 0.01 to 100000, or max";
inline constexpr const char* kOnOffValues = "on or off";
inline constexpr const char* kMusicValues = "fm or mpu";

}   // namespace host::settings
