// Key scripts: one line per flip that has input, "FLIP BYTE [BYTE ...]",
// FLIP a decimal flip number, each BYTE two hex digits (48 C8). '#' starts a
// comment; blank lines are allowed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

struct KeyLine {
  std::uint64_t flip = 0;
  std::vector<std::uint8_t> bytes;
};

struct KeyScript {
  std::vector<KeyLine> lines;   // in file order
};

// Parses a script's text. Returns an empty string on success, else a
// one-line reason naming the line ("line 3: ...").
std::string parseKeyScript(const std::string& text, KeyScript& out);
std::string loadKeyScript(const std::string& path, KeyScript& out);
// The text of a script, in the form parseKeyScript reads.
std::string formatKeyScript(const KeyScript& script);

}  // namespace host
