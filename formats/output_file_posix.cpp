// Output files on POSIX systems: the steps formats/output_file.cpp builds
// on, and the helpers that open descriptors and compare names.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "formats/output_file.h"
#include "formats/output_file_system.h"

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

// A stream onto an open descriptor (or -1, with errno set).
std::string streamOn(int fd, std::FILE*& file) {
  if (fd < 0) return reasonOf(errno);
  file = ::fdopen(fd, "wb");
  if (file == nullptr) {
    const int e = errno;
    ::close(fd);
    return reasonOf(e);
  }
  return {};
}

}   // namespace

std::string output_system::openStandardOutput(std::FILE*& file) {
  return streamOn(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0), file);
}

std::string output_system::open(const std::string& name, Opened& out) {
  // What the name is once every link is followed. /proc's links to pipes
  // and terminals (/dev/stdout, /dev/fd/N) are followed by stat but do not
  // name a path, so the kind comes from stat and the path from the links.
  struct stat st {};
  const bool exists = ::stat(name.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return reasonOf(errno);
  if (exists && S_ISDIR(st.st_mode)) return reasonOf(EISDIR);

  bool replace = !exists || S_ISREG(st.st_mode);
  std::string target;
  if (replace) {
    if (!followLinks(name, target)) return reasonOf(errno);
    struct stat at {};
    const bool targetExists = ::stat(target.c_str(), &at) == 0;
    if (exists) {
      // A regular file that is not where the links lead (an open file
      // reached through /proc): written straight into, like a device.
      if (!targetExists || at.st_dev != st.st_dev || at.st_ino != st.st_ino) replace = false;
    } else if (targetExists) {
      return reasonOf(EEXIST);   // appeared meanwhile
    }
  }

  if (!replace) {
    std::string reason;
    const int fd = openOutputDescriptor(name, O_WRONLY | (exists && S_ISREG(st.st_mode) ? O_TRUNC : 0), reason);
    if (fd < 0) return reason;
    return streamOn(fd, out.file);
  }

  // A file the user may not write is not replaced behind their back (a
  // rename would need only the folder's permission).
  if (exists && ::access(target.c_str(), W_OK) != 0) return reasonOf(errno);
  std::string temp;
  const int fd = makeTemporary(target, temp);
  if (fd < 0) return reasonOf(errno);
  if (exists) {
    // The replacement keeps the old file's permissions (and, for root, its
    // owner), as an edit in place would.
    (void)::fchmod(fd, st.st_mode & 07777);
    // Keeping the owner is done where it can be; a file of another owner
    // that cannot keep it is still written.
    if (::geteuid() == 0 && ::fchown(fd, st.st_uid, st.st_gid) != 0) errno = 0;
  }
  const std::string reason = streamOn(fd, out.file);
  if (!reason.empty()) {
    ::unlink(temp.c_str());
    return reason;
  }
  out.target = target;
  out.temp = temp;
  return {};
}

std::string output_system::replace(const std::string& temp, const std::string& target) {
  return std::rename(temp.c_str(), target.c_str()) == 0 ? std::string() : reasonOf(errno);
}

std::string output_system::makeScratch(std::string& path) {
  const char* tmp = std::getenv("TMPDIR");
  path = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/walk13-XXXXXX";
  const int fd = ::mkstemp(path.data());
  if (fd < 0) return "cannot make a scratch file: " + reasonOf(errno);
  ::close(fd);
  return {};
}

void removeStaleTemporaries(const std::string& folder, const std::string& base) {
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
}

int openOutputDescriptor(const std::string& path, int flags, std::string& reason) {
  if (path == "-") {
    const int fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) reason = reasonOf(errno);
    return fd;
  }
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

}   // namespace host
