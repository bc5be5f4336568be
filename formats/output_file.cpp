#include "formats/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace host {

namespace {

std::string reasonOf(int error) { return std::strerror(error); }

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows a chain of symbolic links to the name at its end (which need not
// exist). Returns false with errno set when the chain is too long or a
// link cannot be read.
bool followLinks(const std::string& name, std::string& out) {
  std::string path = name;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      out = path;
      return true;
    }
    std::vector<char> buffer(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0) return false;
    if (static_cast<std::size_t>(n) >= buffer.size()) {   // grew meanwhile
      errno = ENAMETOOLONG;
      return false;
    }
    const std::string link(buffer.data(), static_cast<std::size_t>(n));
    path = (!link.empty() && link[0] == '/') ? link : directoryOf(path) + "/" + link;
  }
  errno = ELOOP;
  return false;
}

// Removes the temporary files for `base` that a process which is gone left
// beside it (a run that was killed): ".BASE.tmp-PID-N" with digits for PID
// and N, and no process PID. Those of a running process stay.
void removeStaleTemporaries(const std::string& folder, const std::string& base) {
#ifndef _WIN32
  const std::string prefix = "." + base + ".tmp-";
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string rest = name.substr(prefix.size());
    const std::size_t dash = rest.find('-');
    const auto digits = [](const std::string& t) {
      return !t.empty() && t.size() <= 9 && t.find_first_not_of("0123456789") == std::string::npos;
    };
    if (dash == std::string::npos || !digits(rest.substr(0, dash)) || !digits(rest.substr(dash + 1))) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(rest.substr(0, dash)));
    if (pid <= 0 || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(it->path().c_str());
  }
#else
  (void)folder;
  (void)base;
#endif
}

// A new, empty file beside `target`, hidden and unique to this process,
// with the given permission bits (as the umask allows for a new target).
int makeTemporary(const std::string& target, std::string& temp) {
  static unsigned counter = 0;
  std::string base = baseOf(target);
  if (base.size() > 200) base.resize(200);   // room for the suffix within NAME_MAX
  removeStaleTemporaries(directoryOf(target), base);
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = directoryOf(target) + "/." + base + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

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
    return adopt(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0));
  }

  // What the name is once every link is followed. /proc's links to pipes
  // and terminals (/dev/stdout, /dev/fd/N) are followed by stat but do not
  // name a path, so the kind comes from stat and the path from the links.
  struct stat st {};
  const bool exists = ::stat(name.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return fail(reasonOf(errno));
  if (exists && S_ISDIR(st.st_mode)) return fail(reasonOf(EISDIR));

  bool replace = !exists || S_ISREG(st.st_mode);
  std::string target;
  if (replace) {
    if (!followLinks(name, target)) return fail(reasonOf(errno));
    struct stat at {};
    const bool targetExists = ::stat(target.c_str(), &at) == 0;
    if (exists) {
      // A regular file that is not where the links lead (an open file
      // reached through /proc): written straight into, like a device.
      if (!targetExists || at.st_dev != st.st_dev || at.st_ino != st.st_ino) replace = false;
    } else if (targetExists) {
      return fail(reasonOf(EEXIST));   // appeared meanwhile
    }
  }

  if (!replace) {
    std::string reason;
    const int fd = openOutputDescriptor(name, O_WRONLY | (exists && S_ISREG(st.st_mode) ? O_TRUNC : 0), reason);
    if (fd < 0) return fail(reason);
    return adopt(fd);
  }

  // A file the user may not write is not replaced behind their back (a
  // rename would need only the folder's permission).
  if (exists && ::access(target.c_str(), W_OK) != 0) return fail(reasonOf(errno));
  std::string temp;
  const int fd = makeTemporary(target, temp);
  if (fd < 0) return fail(reasonOf(errno));
  if (exists) {
    // The replacement keeps the old file's permissions (and, for root, its
    // owner), as an edit in place would.
    (void)::fchmod(fd, st.st_mode & 07777);
    // Keeping the owner is done where it can be; a file of another owner
    // that cannot keep it is still written.
    if (::geteuid() == 0 && ::fchown(fd, st.st_uid, st.st_gid) != 0) errno = 0;
  }
  file_ = ::fdopen(fd, "wb");
  if (file_ == nullptr) {
    const int e = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return fail(reasonOf(e));
  }
  target_ = target;
  temp_ = temp;
  return true;
}

void OutputFile::closeStream() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

void OutputFile::discard() {
  closeStream();
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

bool OutputFile::adopt(int fd) {
  if (fd < 0) return fail(reasonOf(errno));
  file_ = ::fdopen(fd, "wb");
  if (file_ == nullptr) {
    const int e = errno;
    ::close(fd);
    return fail(reasonOf(e));
  }
  return true;
}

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
    if (std::fflush(file_) != 0) return fail(reasonOf(errno));
    if (std::ferror(file_)) return fail(reasonOf(EIO));
    std::FILE* f = file_;
    file_ = nullptr;
    if (std::fclose(f) != 0) return fail(reasonOf(errno));
  }
  if (!temp_.empty()) {
    if (std::rename(temp_.c_str(), target_.c_str()) != 0) return fail(reasonOf(errno));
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
    if (reason.compare(0, name_.size() + 2, name_ + ": ") == 0) reason.erase(0, name_.size() + 2);
    return reason;
  };
  if (replacesTarget()) {
    closeStream();
    const std::string reason = make(temp_);
    if (!reason.empty()) return fail(own(reason, temp_));
    return commit();
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string scratch = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/walk13-XXXXXX";
  const int fd = ::mkstemp(scratch.data());
  if (fd < 0) return fail("cannot make a scratch file: " + reasonOf(errno));
  ::close(fd);
  std::string reason = make(scratch);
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
  ::unlink(scratch.c_str());
  if (!reason.empty()) return fail(reason);
  return commit();
}

int openOutputDescriptor(const std::string& path, int flags, std::string& reason) {
  struct stat st {};
  const bool fifo = ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
  // Opened without waiting, a FIFO with no reader gives ENXIO at once.
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC | (fifo ? O_NONBLOCK : 0), 0666);
  if (fd < 0) {
    reason = fifo && errno == ENXIO ? kNoFifoReader : reasonOf(errno);
    return -1;
  }
  if (fifo) {
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
      reason = reasonOf(errno);
      ::close(fd);
      return -1;
    }
  }
  return fd;
}

std::FILE* openOutputStream(const std::string& path, std::string& reason) {
  const int fd = openOutputDescriptor(path, O_WRONLY | O_CREAT | O_TRUNC, reason);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) {
    reason = reasonOf(errno);
    ::close(fd);
  }
  return file;
}

namespace {

// Where a name leads: the file's device and inode when it exists, else the
// path it would be made at, lexically normal, with its folder resolved.
struct Place {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  bool device = false;
  std::string path;
};

Place placeOf(const std::string& name) {
  Place place;
  struct stat st {};
  if (::stat(name.c_str(), &st) == 0) {
    place.exists = true;
    place.dev = st.st_dev;
    place.ino = st.st_ino;
    place.device = S_ISCHR(st.st_mode);
    return place;
  }
  // A link to nothing: the file it makes is at the end of the chain.
  std::string target;
  if (!followLinks(name, target)) target = name;
  std::error_code ec;
  place.path = std::filesystem::weakly_canonical(std::filesystem::absolute(target, ec), ec).lexically_normal().string();
  return place;
}

}   // namespace

bool sameFile(const std::string& a, const std::string& b) {
  const Place pa = placeOf(a), pb = placeOf(b);
  if (pa.exists != pb.exists) return false;
  if (pa.exists) return pa.dev == pb.dev && pa.ino == pb.ino && !pa.device;
  return pa.path == pb.path;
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
