/*
 * Carries one output from opening to its final place. open() gets a stream from output_system, and
 * for a replaceable target also a temporary path; the caller then writes to stream() and calls
 * commit(), or lets writeByName() do both. The first failure stays in error_, and until the next
 * open() clears it commit() and writeByName() return false. An empty temp_ marks bytes that go
 * straight into the target.
 */
#include "formats/output_file.h"

#include <cerrno>
#include <cstring>

#include "formats/output_file_system.h"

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
    const std::string reason = output_system::openStandardOutput(file_);
    return reason.empty() || fail(reason);
  }

  output_system::Opened opened;
  const std::string reason = output_system::open(name, opened);
  if (!reason.empty()) return fail(reason);
  file_ = opened.file;
  temp_ = opened.temp;
  target_ = opened.target;
  return true;
}

void OutputFile::closeStream() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

void OutputFile::discard() {
  closeStream();
  if (!temp_.empty()) std::remove(temp_.c_str());
  temp_.clear();
}

bool OutputFile::fail(const std::string& reason) {
  // The reason is already text by the time discard() runs, so its fclose and remove cannot change
  // the errno it came from.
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
    if (std::fflush(file_) != 0) return fail(reasonOf(errno));
    if (std::ferror(file_)) return fail(reasonOf(EIO));
    std::FILE* f = file_;
    // Cleared before fclose, since the stream is gone even when fclose fails; otherwise fail()
    // would close it again through discard().
    file_ = nullptr;
    if (std::fclose(f) != 0) return fail(reasonOf(errno));
  }
  if (!temp_.empty()) {
    const std::string reason = output_system::replace(temp_, target_);
    if (!reason.empty()) return fail(reason);
    // Forgotten once renamed, or the next discard() would try to remove that path.
    temp_.clear();
  }
  return true;
}

bool OutputFile::writeByName(const std::function<std::string(const std::string& path)>& make) {
  if (!error_.empty()) return false;
  // A writer's reason may name the file it wrote: name the user's instead.
  auto own = [&](std::string reason, const std::string& path) {
    for (std::size_t at; !path.empty() && (at = reason.find(path)) != std::string::npos;)
      reason.replace(at, path.size(), name_);
    // fail() puts "NAME: " in front, so a reason already starting with it loses it here instead of
    // showing it twice.
    if (reason.compare(0, name_.size() + 2, name_ + ": ") == 0) reason.erase(0, name_.size() + 2);
    return reason;
  };
  if (replacesTarget()) {
    // make writes the temporary file by its path, so the stream held on it is closed first;
    // commit() then skips to the rename.
    closeStream();
    const std::string reason = make(temp_);
    if (!reason.empty()) return fail(own(reason, temp_));
    return commit();
  }
  std::string scratch;
  std::string reason = output_system::makeScratch(scratch);
  if (!reason.empty()) return fail(reason);
  reason = make(scratch);
  if (reason.empty()) {
    std::FILE* in = std::fopen(scratch.c_str(), "rb");
    if (in == nullptr) {
      reason = reasonOf(errno);
    } else {
      char buffer[65536];
      std::size_t n;
      while (reason.empty() && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
        if (std::fwrite(buffer, 1, n, file_) != n) reason = reasonOf(errno);
      if (reason.empty() && std::ferror(in)) reason = "cannot read back the scratch file";
      std::fclose(in);
    }
  } else {
    reason = own(reason, scratch);
  }
  // Removed on success and failure alike, before either return.
  std::remove(scratch.c_str());
  if (!reason.empty()) return fail(reason);
  return commit();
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
