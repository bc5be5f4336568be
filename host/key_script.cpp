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

bool allDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "WHOLE[.FRACTION]" with at most `decimals` decimals, as a count of units
// of 10^-decimals, up to `max` whole ones; false for anything else.
bool parseFixed(const std::string& text, int decimals, std::uint64_t max, std::int64_t& out) {
  const std::size_t dot = text.find('.');
  const std::string whole = text.substr(0, dot);
  const std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
  if (!allDigits(whole) || whole.size() > 12 || (dot != std::string::npos && !allDigits(fraction)) ||
      fraction.size() > static_cast<std::size_t>(decimals))
    return false;
  const std::uint64_t w = std::stoull(whole);
  if (w > max) return false;
  std::int64_t scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  std::int64_t f = 0;
  for (int i = 0; i < decimals; ++i)
    f = f * 10 + (i < static_cast<int>(fraction.size()) ? fraction[static_cast<std::size_t>(i)] - '0' : 0);
  out = static_cast<std::int64_t>(w) * scale + f;
  return true;
}

std::string fixedText(std::int64_t units, int decimals) {
  std::int64_t scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  std::string fraction = std::to_string(units % scale);
  fraction.insert(0, static_cast<std::size_t>(decimals) - fraction.size(), '0');
  return std::to_string(units / scale) + "." + fraction;
}

// An option line: "--NAME [VALUE]", the first word already read.
std::string parseOption(const std::string& name, std::istringstream& words, KeyScriptOptions& options) {
  std::vector<std::string> values;
  for (std::string w; words >> w;) values.push_back(w);
  const auto one = [&](const char* what) -> std::string {
    return values.size() == 1 ? std::string() : name + " needs " + what;
  };
  options.recorded = true;
  if (name == "--music") {
    if (std::string e = one("fm or mpu"); !e.empty()) return e;
    if (values[0] != "fm" && values[0] != "mpu") return name + " needs fm or mpu (not " + quoteInput(values[0]) + ")";
    options.music = values[0];
  } else if (name == "--no-fm") {
    if (!values.empty()) return name + " takes no value";
    options.noFm = true;
  } else if (name == "--memory") {
    std::int64_t n = 0;
    if (!one("a number of bytes").empty() || !parseFixed(values[0], 0, 0xFFFFFFFFull, n) ||
        values[0].find('.') != std::string::npos)
      return name + " needs a number of bytes up to 4294967295";
    options.memory = static_cast<std::uint32_t>(n);
  } else if (name == "--frame-ms") {
    std::int64_t ns = 0;
    if (!one("milliseconds").empty() || !parseFixed(values[0], 6, 1000000, ns) || ns < 1000)
      return name + " needs milliseconds from 0.001 to 1000000, with at most six decimals";
    options.framePeriod = ns;
  } else if (name == "--soundfont" || name == "--data-file") {
    const bool data = name == "--data-file";
    const char* form = data ? " needs SHA256|missing NAME" : " needs SHA256 NAME";
    if (values.size() < 2) return name + form;
    RecordedFile file;
    if (!(data && values[0] == "missing")) {
      if (values[0].size() != 64 ||
          !std::all_of(values[0].begin(), values[0].end(), [](char c) { return hexDigit(c) >= 0; }))
        return name + form + " (" + quoteInput(values[0]) + " is not 64 hex digits)";
      file.sha256 = values[0];
      std::transform(file.sha256.begin(), file.sha256.end(), file.sha256.begin(),
                     [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    }
    for (std::size_t i = 1; i < values.size(); ++i) file.name += (i > 1 ? " " : "") + values[i];
    if (data) {
      // A name in the data folder, which a replay opens there.
      if (values.size() != 2 || file.name == "." || file.name == ".." ||
          file.name.find_first_of("/\\") != std::string::npos)
        return name + " needs a file name of the data folder (not " + quoteInput(file.name) + ")";
      for (const RecordedFile& other : options.dataFiles)
        if (other.name == file.name) return name + " " + quoteInput(file.name) + " is given twice";
      options.dataFiles.push_back(std::move(file));
    } else {
      options.soundFont = std::move(file);
    }
  } else {
    return quoteInput(name) + " is not an option a key script records";
  }
  return {};
}
}   // namespace

std::string formatMachineTime(std::int64_t nanos) { return fixedText(nanos, 9); }

std::string recordableName(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  for (char& c : name)
    if (c == '#' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  // Spaces at either end would not come back.
  const std::size_t first = name.find_first_not_of(' ');
  if (first == std::string::npos) return "?";
  return name.substr(first, name.find_last_not_of(' ') - first + 1);
}

std::string parseKeyScript(const std::string& text, KeyScript& out) {
  out = KeyScript{};
  // Editors may start a UTF-8 file with a byte-order mark.
  std::istringstream in(text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? text.substr(3) : text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::string where = "line " + std::to_string(number) + ": ";
    if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string word;
    if (!(words >> word)) continue;   // blank or comment only
    if (word.compare(0, 2, "--") == 0) {
      if (!out.lines.empty()) return where + "the run's options come before the first flip line";
      if (std::string error = parseOption(word, words, out.options); !error.empty()) return where + error;
      continue;
    }
    KeyLine entry;
    if (word.size() > 18 && allDigits(word)) return where + "flip number " + quoteInput(word) + " is too large";
    if (!allDigits(word)) return where + quoteInput(word) + " is not a flip number";
    entry.flip = std::stoull(word);
    bool first = true;
    while (words >> word) {
      if (first && word[0] == '@') {
        // Seconds up to 9e9 keep the time within a signed 64-bit count of ns.
        std::int64_t ns = 0;
        if (!parseFixed(word.substr(1), 9, 9000000000ull, ns))
          return where + quoteInput(word) + " is not a machine time (@SECONDS, up to nine decimals)";
        entry.at = ns;
        first = false;
        continue;
      }
      first = false;
      if (word.size() != 2 || hexDigit(word[0]) < 0 || hexDigit(word[1]) < 0)
        return where + quoteInput(word) + " is not a byte of two hex digits";
      entry.bytes.push_back(static_cast<std::uint8_t>(hexDigit(word[0]) * 16 + hexDigit(word[1])));
    }
    if (entry.bytes.empty() && !entry.at) return where + "flip " + std::to_string(entry.flip) + " has no bytes";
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
  const std::string error = parseKeyScript(text, out);
  return error.empty() ? error : path + ": " + error;
}

std::string formatKeyScriptOptions(const KeyScriptOptions& options) {
  if (!options.recorded) return {};
  std::string text = "--music " + options.music + "\n";
  if (options.noFm) text += "--no-fm\n";
  if (options.memory) text += "--memory " + std::to_string(*options.memory) + "\n";
  std::string ms = fixedText(options.framePeriod, 6);
  while (ms.back() == '0') ms.pop_back();
  if (ms.back() == '.') ms.pop_back();
  text += "--frame-ms " + ms + "\n";
  if (options.soundFont) text += "--soundfont " + options.soundFont->sha256 + " " + options.soundFont->name + "\n";
  for (const RecordedFile& file : options.dataFiles)
    text += "--data-file " + (file.sha256.empty() ? std::string("missing") : file.sha256) + " " + file.name + "\n";
  return text;
}

std::string formatKeyScript(const KeyScript& script) {
  static const char* digits = "0123456789ABCDEF";
  std::string text = formatKeyScriptOptions(script.options);
  for (const KeyLine& line : script.lines) {
    text += std::to_string(line.flip);
    if (line.at) text += " @" + formatMachineTime(*line.at);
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
    error_ = outputName(path_) + ": " + reason;
    return false;
  }
  // Unbuffered: a line that cannot be written leaves nothing behind in the
  // stream to go out later, past the cut made in fail().
  std::setvbuf(file_, nullptr, _IONBF, 0);
  whole_ = 0;
  return true;
}

bool KeyScriptWriter::writeOptions(const KeyScriptOptions& options) {
  // A line at a time, so that a failure keeps the whole lines before it.
  const std::string text = formatKeyScriptOptions(options);
  for (std::size_t at = 0, end; at < text.size(); at = end) {
    end = text.find('\n', at) + 1;
    if (!writeText(text.substr(at, end - at))) return false;
  }
  return true;
}

bool KeyScriptWriter::write(const KeyLine& line) { return writeText(formatKeyScript(KeyScript{{line}, {}})); }

bool KeyScriptWriter::writeText(const std::string& text) {
  if (file_ == nullptr) return error_.empty();
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() || std::fflush(file_) != 0) return fail();
  whole_ += text.size();
  return true;
}

bool KeyScriptWriter::close() {
  if (file_ == nullptr) return error_.empty();
  std::FILE* f = file_;
  file_ = nullptr;
  errno = 0;
  if (std::fclose(f) != 0 && error_.empty())
    error_ = outputName(path_) + ": " + std::strerror(errno != 0 ? errno : EIO);
  return error_.empty();
}

bool KeyScriptWriter::fail() {
  const int e = errno != 0 ? errno : EIO;
  if (error_.empty()) error_ = outputName(path_) + ": " + std::strerror(e);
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
