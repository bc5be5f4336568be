#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/machine.h"
#include "platform/pc.h"

namespace pc {

bool FileStream::open(const char* name, const char* mode) {
  close();
  if (name == nullptr || mode == nullptr) return false;
  text_ = std::strchr(mode, 'b') == nullptr;
  eof_ = false;
  std::string m = mode;
  if (text_) m += 'b';   // the translation is ours, whatever the host does
  if (const MemoryFolder* folder = Machine::exists() ? Machine::current().dos().memoryFolder : nullptr;
      folder != nullptr && name[0] != '/') {
    // The folder in memory is read-only: a name it lacks is a missing file.
    const auto found = folder->find(std::string_view(name));
    if (m[0] != 'r' || m.find('+') != std::string::npos) {
      errno = EROFS;
      return false;
    }
    if (found == folder->end()) {
      errno = ENOENT;
      return false;
    }
    memory_ = found->second.data();
    memorySize_ = found->second.size();
    memoryPos_ = 0;
    if (memory_ == nullptr) memory_ = reinterpret_cast<const std::uint8_t*>("");   // an empty file is open
    errno = 0;
    return true;
  }
  const std::string path = resolvePath(name);
  // A file opened leaves no system error behind: a later failure that is
  // not the system's (a file of the wrong kind) then gives no stale reason.
  if (m[0] != 'r') {
    file_ = std::fopen(path.c_str(), m.c_str());
    if (file_ != nullptr) errno = 0;
    return file_ != nullptr;
  }
  // Reading takes regular files only: a folder, FIFO or device in place of
  // a data file counts as a missing file, and opening a FIFO must not wait
  // for a writer, hence the non-blocking open.
#ifdef _WIN32
  // Windows has no FIFOs to wait on: the file's status says what it is.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  file_ = std::fopen(path.c_str(), m.c_str());
  if (file_ != nullptr) errno = 0;
  return file_ != nullptr;
#else
  const int fd =
      ::open(path.c_str(), (m.find('+') != std::string::npos ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 ||
      (file_ = ::fdopen(fd, m.c_str())) == nullptr) {
    ::close(fd);
    return false;
  }
  errno = 0;
  return true;
#endif
}

void FileStream::close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  memory_ = nullptr;
}

std::size_t FileStream::read(void* buffer, std::size_t bytes) {
  if (!isOpen()) return 0;
  if (!text_ && memory_ != nullptr) {
    const std::size_t n = std::min(bytes, memorySize_ - memoryPos_);
    std::memcpy(buffer, memory_ + memoryPos_, n);
    memoryPos_ += n;
    if (n < bytes) eof_ = true;
    return n;
  }
  if (!text_) {
    const std::size_t n = std::fread(buffer, 1, bytes, file_);
    if (n < bytes) eof_ = true;
    return n;
  }
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::size_t n = 0;
  while (n < bytes) {
    const int c = getByte();
    if (c < 0) break;
    out[n++] = static_cast<std::uint8_t>(c);
  }
  return n;
}

std::size_t FileStream::write(const void* buffer, std::size_t bytes) {
  if (file_ == nullptr) return 0;
  if (!text_) return std::fwrite(buffer, 1, bytes, file_);
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  std::size_t n = 0;
  for (; n < bytes; ++n)
    if (!putByte(in[n])) break;
  return n;
}

bool FileStream::readWord(std::uint16_t& word) {
  std::uint8_t b[2];
  if (read(b, 2) != 2) return false;
  word = static_cast<std::uint16_t>(b[0] | (b[1] << 8));
  return true;
}

bool FileStream::readSignedWord(std::int16_t& word) {
  std::uint16_t w;
  if (!readWord(w)) return false;
  word = static_cast<std::int16_t>(w);
  return true;
}

bool FileStream::writeWord(std::uint16_t word) {
  const std::uint8_t b[2] = {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8)};
  return write(b, 2) == 2;
}

int FileStream::nextByte() {
  if (memory_ != nullptr) return memoryPos_ < memorySize_ ? memory_[memoryPos_++] : -1;
  const int c = std::fgetc(file_);
  return c == EOF ? -1 : c;
}

int FileStream::getByte() {
  if (!isOpen() || eof_) return -1;
  for (;;) {
    const int c = nextByte();
    if (c < 0) {
      eof_ = true;
      return -1;
    }
    if (!text_) return c;
    if (c == '\r') continue;   // text mode drops carriage returns
    if (c == 26) {             // and ends at the DOS end-of-file mark
      eof_ = true;
      return -1;
    }
    return c;
  }
}

bool FileStream::putByte(std::uint8_t byte) {
  if (file_ == nullptr) return false;
  if (text_ && byte == '\n' && std::fputc('\r', file_) == EOF) return false;
  return std::fputc(byte, file_) != EOF;
}

std::uint64_t FileStream::length() {
  if (memory_ != nullptr) return memorySize_;
  if (file_ == nullptr) return 0;
  const off_t pos = ::ftello(file_);
  if (pos < 0 || ::fseeko(file_, 0, SEEK_END) != 0) return 0;
  const off_t end = ::ftello(file_);
  ::fseeko(file_, pos, SEEK_SET);
  return end < 0 ? 0 : static_cast<std::uint64_t>(end);
}

}   // namespace pc
