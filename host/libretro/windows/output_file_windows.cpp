// Output files on Windows, for the core built there: the steps
// formats/output_file.cpp builds on. A file is written under a temporary
// name beside its target and put in its place whole when it is committed,
// as on the other systems. Windows has no links to follow and no devices
// to write straight into but the console.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "formats/output_file.h"
#include "formats/output_file_system.h"

namespace host {

namespace {
std::string reasonOf(int error) { return std::strerror(error); }
}   // namespace

std::string output_system::openStandardOutput(std::FILE*& file) {
  // A copy of the descriptor, in binary mode: the bytes go out as written.
  const int fd = ::_dup(::_fileno(stdout));
  if (fd >= 0 && ::_setmode(fd, _O_BINARY) != -1 && (file = ::_fdopen(fd, "wb")) != nullptr) return {};
  const int e = errno;
  if (fd >= 0) ::_close(fd);
  return reasonOf(e);
}

std::string output_system::open(const std::string& name, Opened& out) {
  static unsigned counter = 0;
  const std::string temp = name + ".tmp-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(counter++);
  out.file = std::fopen(temp.c_str(), "wb");
  if (out.file == nullptr) return reasonOf(errno);
  out.temp = temp;
  out.target = name;
  return {};
}

std::string output_system::replace(const std::string& temp, const std::string& target) {
  return ::MoveFileExA(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) ? std::string() : reasonOf(EACCES);
}

// Only standard output is written straight into, and no writer by name
// writes there.
std::string output_system::makeScratch(std::string&) { return "cannot be written by name"; }

// The core's temporaries are "NAME.tmp-PID-N" beside the target, and a
// process that is gone is not looked for here: none is removed.
void removeStaleTemporaries(const std::string&, const std::string&) {}

std::FILE* openOutputStream(const std::string& path, std::string& reason) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) reason = reasonOf(errno);
  return file;
}

bool sameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  if (std::filesystem::exists(a, ec) && std::filesystem::exists(b, ec)) return std::filesystem::equivalent(a, b, ec);
  const auto place = [](const std::string& name) {
    std::error_code e;
    return std::filesystem::weakly_canonical(std::filesystem::absolute(name, e), e).lexically_normal();
  };
  return place(a) == place(b);
}

}   // namespace host
