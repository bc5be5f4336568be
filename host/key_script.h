// Key scripts: one line per flip that has input, "FLIP BYTE [BYTE ...]",
// FLIP a decimal flip number, each BYTE two hex digits (48 C8). '#' starts a
// comment; blank lines are allowed.
#pragma once

#include <cstdint>
#include <cstdio>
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
// Reads a script from a file or a pipe (a folder is refused, and so is
// more than kMaxKeyScriptBytes); a UTF-8 byte-order mark at its start is
// skipped.
std::string loadKeyScript(const std::string& path, KeyScript& out);
inline constexpr std::size_t kMaxKeyScriptBytes = 64u << 20;
// The text of a script, in the form parseKeyScript reads.
std::string formatKeyScript(const KeyScript& script);

// Writes a key script as a session goes, one line at a time, each flushed
// at once: a run that is killed loses at most the line being written.
class KeyScriptWriter {
 public:
  KeyScriptWriter() = default;
  ~KeyScriptWriter();
  KeyScriptWriter(const KeyScriptWriter&) = delete;
  KeyScriptWriter& operator=(const KeyScriptWriter&) = delete;

  // Each returns false on a failure, and error() says "PATH: reason";
  // after a failure the writer is closed, and a file it wrote holds only
  // the whole lines written before it.
  bool open(const std::string& path);
  bool write(const KeyLine& line);
  bool close();

  bool isOpen() const { return file_ != nullptr; }
  const std::string& error() const { return error_; }   // the first failure

 private:
  bool fail();

  std::FILE* file_ = nullptr;
  std::string path_;
  std::string error_;
  std::uint64_t whole_ = 0;   // bytes of the whole lines written
};

}   // namespace host
