/*
 * Opens a named file for reading and checks it through the descriptor it already holds, so the
 * file judged is the one later read. A stream is made only once type and size have passed, and a
 * refusal leaves a reason with no stream. The whole-file reader builds on this and also copes with
 * a file whose length changes between the size check and the reading.
 */
#include "formats/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host {

std::string notRegularReason(unsigned mode) {
  if (S_ISDIR(mode)) return std::strerror(EISDIR);
  if (S_ISFIFO(mode)) return "is a FIFO, not a regular file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a regular file";
#ifdef S_ISSOCK
  if (S_ISSOCK(mode)) return "is a socket, not a regular file";
#endif
  return "not a regular file";
}

bool InputFile::open(const std::string& name, std::uint64_t maxBytes, const std::string& what) {
  close();
  name_ = name;
  reason_.clear();
#ifdef _WIN32
  // Windows has no FIFOs to wait on.
  const int fd = ::open(name.c_str(), O_RDONLY | O_BINARY | O_NOINHERIT);
#else
  // Without O_NONBLOCK, opening a FIFO would wait for a writer.
  const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
#endif
  if (fd < 0) {
    reason_ = std::strerror(errno);
    return false;
  }
  struct stat st {};
  // Each failing branch sets reason_ and leaves file_ null, as close() left it above.
  if (::fstat(fd, &st) != 0) {
    reason_ = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    reason_ = notRegularReason(st.st_mode);
  } else if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
    reason_ = "too long for " + what + " (" + std::to_string(st.st_size) + " bytes; at most " +
              std::to_string(maxBytes) + ")";
#ifdef _WIN32
  } else if ((file_ = ::fdopen(fd, "rb")) == nullptr) {
#else
  } else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 || (file_ = ::fdopen(fd, "rb")) == nullptr) {
#endif
    reason_ = std::strerror(errno);
  }
  // Once fdopen succeeds the stream owns fd and fclose releases it, so fd is closed by hand only
  // here.
  if (file_ == nullptr) {
    ::close(fd);
    return false;
  }
  size_ = static_cast<std::uint64_t>(st.st_size);
  return true;
}

// May be called repeatedly; name_ and reason_ stay, so error() still works afterwards.
void InputFile::close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  size_ = 0;
}

std::string readInput(const std::string& name, std::uint64_t maxBytes, std::string& bytes, const std::string& what) {
  bytes.clear();
  InputFile in;
  if (!in.open(name, maxBytes, what)) return in.error();
  bytes.resize(static_cast<std::size_t>(in.size()));
  const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), in.stream());
  if (std::ferror(in.stream())) {
    bytes.clear();
    return name + ": " + std::strerror(EIO);
  }
  // A file that changed meanwhile: what was there, up to the limit.
  bytes.resize(got);
  // Fewer bytes than the size means the end was already met. Otherwise the file may have grown, or
  // report size 0 as many under /proc on Linux do, so read on to the end.
  if (got == in.size()) {
    char more[4096];
    std::size_t n;
    while ((n = std::fread(more, 1, sizeof more, in.stream())) > 0) {
      if (bytes.size() + n > maxBytes) return name + ": too long for " + what;
      bytes.append(more, n);
    }
  }
  return {};
}

}   // namespace host
