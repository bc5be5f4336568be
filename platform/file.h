// File streams as the DOS run-time offers them: byte mode and text mode
// (text mode drops carriage returns and ends at byte 26), block, word and
// byte reads and writes, file length and end-of-file. Relative names are
// looked up in the machine's current directory, or in its folder in memory
// when it has one (a host's built-in data). The stream closes itself.
// Only regular files are opened for reading: anything else (a folder, a
// FIFO, a device) fails to open as a missing file does, at once.
#pragma once

#include <cstdint>
#include <cstdio>

namespace pc {

class FileStream {
 public:
  FileStream() = default;
  // mode as fopen takes it: "rb", "wb", "r" (text), "w" (text)
  FileStream(const char* name, const char* mode) { open(name, mode); }
  ~FileStream() { close(); }
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;

  bool open(const char* name, const char* mode);
  void close();
  bool isOpen() const { return file_ != nullptr || memory_ != nullptr; }
  explicit operator bool() const { return isOpen(); }

  // Count of bytes (or items) read or written; a short count reports the end
  // of the file or an error.
  std::size_t read(void* buffer, std::size_t bytes);
  std::size_t write(const void* buffer, std::size_t bytes);
  bool readWord(std::uint16_t& word);   // 16-bit little-endian
  bool readSignedWord(std::int16_t& word);
  bool writeWord(std::uint16_t word);
  int getByte();   // -1 at the end; text mode translates
  bool putByte(std::uint8_t byte);
  std::uint64_t length();   // whole file, position kept
  bool eof() const { return eof_; }

 private:
  int nextByte();   // the next raw byte, -1 at the end

  std::FILE* file_ = nullptr;
  // A file of the memory folder: its bytes and the read position.
  const std::uint8_t* memory_ = nullptr;
  std::size_t memorySize_ = 0;
  std::size_t memoryPos_ = 0;
  bool text_ = false;
  bool eof_ = false;
};

}   // namespace pc
