#include "host/key_script.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "formats/output_file.h"
#include "formats/quote.h"

namespace host {

namespace {
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}   // namespace

std::string parseKeyScript(const std::string& text, KeyScript& out) {
  out.lines.clear();
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::string where = "line " + std::to_string(number) + ": ";
    if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string word;
    if (!(words >> word)) continue;   // blank or comment only
    KeyLine entry;
    if (word.size() > 18 && std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return where + "flip number " + quoteInput(word) + " is too large";
    for (char c : word)
      if (!std::isdigit(static_cast<unsigned char>(c))) return where + quoteInput(word) + " is not a flip number";
    entry.flip = std::stoull(word);
    while (words >> word) {
      if (word.size() != 2 || hexDigit(word[0]) < 0 || hexDigit(word[1]) < 0)
        return where + quoteInput(word) + " is not a byte of two hex digits";
      entry.bytes.push_back(static_cast<std::uint8_t>(hexDigit(word[0]) * 16 + hexDigit(word[1])));
    }
    if (entry.bytes.empty()) return where + "flip " + std::to_string(entry.flip) + " has no bytes";
    out.lines.push_back(std::move(entry));
  }
  return {};
}

std::string loadKeyScript(const std::string& path, KeyScript& out) {
  // A pipe is a normal source (process substitution); it is read to its
  // end, up to a size no key script comes near.
#ifdef _WIN32
  const int fd = ::open(path.c_str(), O_RDONLY | O_BINARY | O_NOINHERIT);
#else
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
#endif
  if (fd < 0) return "cannot read key script " + path + ": " + std::strerror(errno);
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return "cannot read key script " + path + ": " + std::strerror(EISDIR);
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int e = errno;
      ::close(fd);
      return "cannot read key script " + path + ": " + std::strerror(e);
    }
    if (n == 0) break;
    if (text.size() + static_cast<std::size_t>(n) > kMaxKeyScriptBytes) {
      ::close(fd);
      return "key script " + path + " is longer than 64 MiB";
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // Editors may start a UTF-8 file with a byte-order mark.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  const std::string error = parseKeyScript(text, out);
  return error.empty() ? error : path + ": " + error;
}

std::string formatKeyScript(const KeyScript& script) {
  static const char* digits = "0123456789ABCDEF";
  std::string text;
  for (const KeyLine& line : script.lines) {
    text += std::to_string(line.flip);
    for (std::uint8_t b : line.bytes) {
      text += ' ';
      text += digits[b >> 4];
      text += digits[b & 15];
    }
    text += '\n';
  }
  return text;
}

KeyScriptWriter::~KeyScriptWriter() { close(); }

bool KeyScriptWriter::open(const std::string& path) {
  close();
  error_.clear();
  path_ = path;
  std::string reason;
  file_ = openOutputStream(path, reason);
  if (file_ == nullptr) {
    error_ = path_ + ": " + reason;
    return false;
  }
  // Unbuffered: a line that cannot be written leaves nothing behind in the
  // stream to go out later, past the cut made in fail().
  std::setvbuf(file_, nullptr, _IONBF, 0);
  whole_ = 0;
  return true;
}

bool KeyScriptWriter::write(const KeyLine& line) {
  if (file_ == nullptr) return error_.empty();
  const std::string text = formatKeyScript(KeyScript{{line}});
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() || std::fflush(file_) != 0) return fail();
  whole_ += text.size();
  return true;
}

bool KeyScriptWriter::close() {
  if (file_ == nullptr) return error_.empty();
  std::FILE* f = file_;
  file_ = nullptr;
  errno = 0;
  if (std::fclose(f) != 0 && error_.empty()) error_ = path_ + ": " + std::strerror(errno != 0 ? errno : EIO);
  return error_.empty();
}

bool KeyScriptWriter::fail() {
  const int e = errno != 0 ? errno : EIO;
  if (error_.empty()) error_ = path_ + ": " + std::strerror(e);
  if (file_ != nullptr) {
    // A file holds whole lines only, so that it replays up to the failure:
    // the part of a line that did fit is cut off again.
    struct stat st {};
    if (::fstat(::fileno(file_), &st) == 0 && S_ISREG(st.st_mode)) {
      const int cut = ::ftruncate(::fileno(file_), static_cast<off_t>(whole_));
      (void)cut;   // should the cut fail too, the failure reported is still the first
    }
    std::fclose(file_);
  }
  file_ = nullptr;
  return false;
}

}   // namespace host
