// Inputs opened the way a careful Unix tool opens them: only a regular file
// is read. A folder, FIFO, device or socket is refused at once (a FIFO is
// never waited on), and a file longer than its reader takes is refused
// before any of it is read. Failures read "NAME: reason", with the name as
// the user gave it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace host {

class InputFile {
 public:
  InputFile() = default;
  ~InputFile() { close(); }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // `what` names the kind of file in the message for one that is too long
  // ("a DRO capture"). False on failure, with error() saying why.
  bool open(const std::string& name, std::uint64_t maxBytes, const std::string& what = "this file");
  void close();
  std::FILE* stream() const { return file_; }
  std::uint64_t size() const { return size_; }
  const std::string& name() const { return name_; }
  const std::string& reason() const { return reason_; }   // the failure alone
  std::string error() const { return name_ + ": " + reason_; }

 private:
  std::string name_;
  std::string reason_;
  std::FILE* file_ = nullptr;
  std::uint64_t size_ = 0;
};

// Reads a whole input into `bytes`. Returns an empty string on success,
// else "NAME: reason".
std::string readInput(const std::string& name, std::uint64_t maxBytes, std::string& bytes,
                      const std::string& what = "this file");

// The reason a file of this mode is not read, for the kinds that are not
// regular files ("is a directory", "is a FIFO, not a regular file", ...).
std::string notRegularReason(unsigned mode);

}   // namespace host
