// Output files on Windows, for the core built there: a file is written
// under a temporary name beside its target and put in its place whole when
// it is committed, as on the other systems. Windows has no links to follow
// and no devices to write straight into but the console.
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "formats/output_file.h"

namespace host {

namespace {
std::string reasonOf(int error) { return std::strerror(error); }
}   // namespace

OutputFile::~OutputFile() { discard(); }

bool OutputFile::open(const std::string& name, bool dashIsStdout) {
  discard();
  name_ = name;
  target_.clear();
  temp_.clear();
  error_.clear();
  if (name.empty()) return fail(reasonOf(ENOENT));
  if (dashIsStdout && name == "-") {
    name_ = "standard output";
    file_ = stdout;
    return true;
  }
  static unsigned counter = 0;
  target_ = name;
  temp_ = name + ".tmp-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(counter++);
  file_ = std::fopen(temp_.c_str(), "wb");
  if (file_ == nullptr) {
    temp_.clear();
    return fail(reasonOf(errno));
  }
  return true;
}

void OutputFile::closeStream() {
  if (file_ != nullptr && file_ != stdout) std::fclose(file_);
  file_ = nullptr;
}

void OutputFile::discard() {
  closeStream();
  if (!temp_.empty()) std::remove(temp_.c_str());
  temp_.clear();
}

bool OutputFile::adopt(int) { return false; }

bool OutputFile::fail(const std::string& reason) {
  if (error_.empty()) error_ = name_ + ": " + reason;
  discard();
  return false;
}

bool OutputFile::commit() {
  if (!error_.empty()) {
    discard();
    return false;
  }
  if (file_ != nullptr) {
    if (std::fflush(file_) != 0 || std::ferror(file_)) return fail(reasonOf(EIO));
    std::FILE* f = file_;
    file_ = nullptr;
    if (f != stdout && std::fclose(f) != 0) return fail(reasonOf(errno));
  }
  if (!temp_.empty()) {
    if (!::MoveFileExA(temp_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING)) return fail(reasonOf(EACCES));
    temp_.clear();
  }
  return true;
}

bool OutputFile::writeByName(const std::function<std::string(const std::string& path)>& make) {
  if (!error_.empty()) return false;
  if (!replacesTarget()) return fail("cannot be written by name");
  closeStream();
  const std::string reason = make(temp_);
  if (!reason.empty()) return fail(reason);
  return commit();
}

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

std::string writeOutput(const std::string& name, const std::string& bytes, bool dashIsStdout) {
  OutputFile out;
  if (out.open(name, dashIsStdout)) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), out.stream()) != bytes.size()) out.fail(reasonOf(errno));
    else out.commit();
  }
  return out.error();
}

}   // namespace host
