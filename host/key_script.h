// Key scripts: one line per flip that has input, "FLIP [@TIME] [BYTE ...]",
// FLIP a decimal flip number, TIME the machine time in seconds (up to nine
// decimals) and each BYTE two hex digits (48 C8); a line has a byte or a
// time or both. Before the first such line, lines that start with "--"
// give the options of the recorded run that change what is seen or heard
// (--music fm, --no-fm, --memory BYTES, --frame-ms MS) and the files it
// read that do: "--soundfont SHA256 NAME" for the synthesizer's SoundFont
// and "--data-file SHA256|missing NAME" for each data file, each file
// known by the SHA-256 of its bytes (NAME only tells the user which).
// '#' starts a comment; blank lines are allowed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace host {

struct KeyLine {
  std::uint64_t flip = 0;
  std::vector<std::uint8_t> bytes;
  // The machine time (ns) at which the bytes went to the keyboard; with no
  // bytes, the time the flip's page showed from. None: as soon as a replay
  // reaches the flip or the wait.
  std::optional<std::int64_t> at;
};

// A file a recorded run read, known by what it holds.
struct RecordedFile {
  std::string sha256;   // 64 lower-case hex digits; empty: the file was missing
  std::string name;     // what the user knows it by (a data file: its name in the data folder)
  bool operator==(const RecordedFile&) const = default;
};

// The options of the run a script recorded, those that change what is seen
// or heard. A script that has option lines states all of them (what it
// leaves out had its default); one without says nothing of its run.
struct KeyScriptOptions {
  bool recorded = false;
  std::string music = "fm";   // the music card: fm or mpu
  bool noFm = false;
  std::optional<std::uint32_t> memory;
  // The frame period the flips without a time follow: each shows a period
  // after the one before, or as soon as its frame is done when later.
  std::int64_t framePeriod = 14285714;
  // The SoundFont the synthesizer played with (none: no synthesizer played).
  std::optional<RecordedFile> soundFont;
  // The data files the run read, in the order given.
  std::vector<RecordedFile> dataFiles;
};

struct KeyScript {
  std::vector<KeyLine> lines;   // in file order
  KeyScriptOptions options;
};

// Parses a script's text (a UTF-8 byte-order mark at its start is
// skipped). Returns an empty string on success, else a one-line reason
// naming the line ("line 3: ...").
std::string parseKeyScript(const std::string& text, KeyScript& out);
// Reads a script from a file or a pipe (a folder is refused, and so is
// more than kMaxKeyScriptBytes).
std::string loadKeyScript(const std::string& path, KeyScript& out);
inline constexpr std::size_t kMaxKeyScriptBytes = 64u << 20;
// The text of a script, in the form parseKeyScript reads.
std::string formatKeyScript(const KeyScript& script);
// The option lines of a script (none when !options.recorded).
std::string formatKeyScriptOptions(const KeyScriptOptions& options);
// A file name as an option line can hold it: its last part, with what a
// line cannot keep ('#', control characters) as '?'.
std::string recordableName(const std::string& path);
// A machine time as a script writes it: seconds with nine decimals.
std::string formatMachineTime(std::int64_t nanos);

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
  bool writeOptions(const KeyScriptOptions& options);   // before the first line
  bool write(const KeyLine& line);
  bool close();

  bool isOpen() const { return file_ != nullptr; }
  const std::string& error() const { return error_; }   // the first failure

 private:
  bool fail();
  bool writeText(const std::string& text);

  std::FILE* file_ = nullptr;
  std::string path_;
  std::string error_;
  std::uint64_t whole_ = 0;   // bytes of the whole lines written
};

}   // namespace host
