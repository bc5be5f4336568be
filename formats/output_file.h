// Outputs opened the way a careful Unix tool opens them.
//
// The name the user gave decides how the bytes get there:
// - a regular file, or a name that does not exist yet: the bytes go into a
//   temporary file beside it, which replaces it only when everything was
//   written (so a failure leaves the old file, or nothing, in place); a
//   file that is replaced keeps its permission bits;
// - a symbolic link (or a chain of them) to a regular file or to nothing:
//   the same, at the link's final target, so the link itself stays;
// - anything else (a character device, a FIFO, a socket, /dev/stdout, a
//   link to one of those): written straight into it, never renamed over;
// - "-" when the caller allows it: standard output.
// A folder is refused. Every failure, on opening, writing, flushing,
// closing or renaming, is reported as "NAME: reason" with the name as the
// user gave it, never the temporary one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace host {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();   // an output not committed is discarded
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // False on failure, with error() saying why; nothing is made then.
  bool open(const std::string& name, bool dashIsStdout = false);
  std::FILE* stream() const { return file_; }
  // True when the bytes go to a temporary file that replaces the target at
  // commit(); false when they go straight into a device, pipe or standard
  // output (which cannot seek back, and keeps whatever reached it).
  bool replacesTarget() const { return !temp_.empty(); }
  const std::string& name() const { return name_; }

  // Flushes and closes, checking each step, then renames a temporary file
  // onto the target. False on any failure (the temporary file is removed).
  bool commit();
  // Closes and removes the temporary file, if any.
  void discard();
  // Records a failure the caller noticed (a short fwrite, say) and discards
  // the output; returns false.
  bool fail(const std::string& reason);
  // The first failure, "NAME: reason"; empty when there was none.
  const std::string& error() const { return error_; }

  // For writers that make a whole file by name (libpng, the engine's own
  // writers): `make` writes the file at the path it is given and returns an
  // empty string, or the reason it could not. For a regular target that
  // path is the temporary file; for any other a scratch file in the
  // temporary folder, whose bytes are then copied into the target. Then
  // the output is committed.
  bool writeByName(const std::function<std::string(const std::string& path)>& make);

 private:
  void closeStream();

  std::string name_;     // as given
  std::string target_;   // what the temporary file is renamed onto
  std::string temp_;     // empty when writing straight into the target
  std::FILE* file_ = nullptr;
  std::string error_;
};

// A FIFO that no process reads yet is refused at once, as an output, rather
// than waited on for ever: the run that would write it cannot start its
// reader. This is the reason given.
inline constexpr const char* kNoFifoReader = "a FIFO that no process reads (start its reader first)";

// ::open(path, flags, 0666) for an output, with close-on-exec, except that
// a FIFO with no reader fails at once (kNoFifoReader); one with a reader is
// written as usual, blocking. "-" is standard output (a descriptor of its
// own). On failure returns -1 with `reason` set.
int openOutputDescriptor(const std::string& path, int flags, std::string& reason);
// std::fopen(path, "wb") the same way: null on failure, with `reason` set.
std::FILE* openOutputStream(const std::string& path, std::string& reason);

// Removes the temporary files that outputs named `name` left in `folder`
// when their process was killed: ".NAME.tmp-PID-N" (digits for PID and N)
// of a process that is gone; those of a running process stay. An output
// does this itself before it makes its own temporary file.
void removeStaleTemporaries(const std::string& folder, const std::string& name);

// An output's name as the user is told it: "standard output" for "-", the
// name as given for any other.
inline std::string outputName(const std::string& name) { return name == "-" ? "standard output" : name; }

// Whether two names lead to one file: once every symbolic link is followed
// (a link to a file not yet made included), the same file, or the same
// path the file would be made at. A character device (/dev/null) may take
// any number of outputs, so it is never the same as anything.
bool sameFile(const std::string& a, const std::string& b);

// The same for a whole output held in memory: writes it to `name` the
// careful way. Returns an empty string on success, else "NAME: reason".
std::string writeOutput(const std::string& name, const std::string& bytes, bool dashIsStdout = false);

}   // namespace host
