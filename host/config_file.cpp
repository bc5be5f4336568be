/*
 * Keeps the window settings in a small text file and turns them into a WindowConfig and back.
 * Reading runs from readConfig, which vets and loads the file, through parseConfig to onEntry,
 * which the ini library calls for each entry and which gathers results in a ParseState. Saving
 * runs from writeConfig through formatConfig, whose keys and spellings must stay ones that onEntry
 * accepts. Reading and writing report failure as a message, with an empty string for success.
 */
#include "host/config_file.h"

#include <ini.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace host {

namespace {

constexpr std::size_t kMaxFileBytes = 64 * 1024;   // a settings file is a few hundred bytes

struct ParseState {
  WindowConfig config;
  std::string error;   // the first thing wrong, without the line
};

// Accepts text only if strtol consumes it to the end, so "12px" and an empty value fail. On
// failure out keeps its old value.
bool wholeNumber(const char* text, long low, long high, int& out) {
  char* end = nullptr;
  // strtol reports overflow through errno but does not clear it on success, so an old error would
  // reject a good number.
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || v < low || v > high) return false;
  out = static_cast<int>(v);
  return true;
}

bool onOff(const char* text, bool& out) {
  const std::string t = text;
  if (t == "on" || t == "yes" || t == "true" || t == "1") out = true;
  else if (t == "off" || t == "no" || t == "false" || t == "0") out = false;
  else return false;
  return true;
}

// Returning 0 makes the parser report the entry's line as an error; 1 accepts it. A value that
// fails its check may still leave n in the config, which is harmless because parseConfig then
// discards the whole state.
int onEntry(void* user, const char* section, const char* name, const char* value) {
  auto& s = *static_cast<ParseState*>(user);
  WindowConfig& c = s.config;
  const std::string key = name;
  int n = 0;
  bool ok = true;
  if (*section != '\0') {
    s.error = "unknown section [" + std::string(section) + "]";
    return 0;
  }
  if (key == "scale") {
    ok = wholeNumber(value, 1, 16, c.scale);
  } else if (key == "width" || key == "height") {
    ok = wholeNumber(value, key == "width" ? 320 : 240, 16384, n);
    (key == "width" ? c.width : c.height) = n;
  } else if (key == "x" || key == "y") {
    ok = wholeNumber(value, -65536, 65536, n);
    (key == "x" ? c.x : c.y) = n;
  } else if (key == "fullscreen") {
    ok = onOff(value, c.fullscreen);
  } else if (key == "sound") {
    ok = onOff(value, c.sound);
  } else if (key == "volume") {
    ok = wholeNumber(value, 0, 100, c.volume);
  } else if (key == "speed") {
    if (std::strcmp(value, "max") == 0) {
      c.speed = 0;
    } else {
      char* end = nullptr;
      const double d = std::strtod(value, &end);
      // Zero is refused as a number because a stored 0 means "max"; strtod also accepts "inf" and
      // "nan", hence the finite test.
      ok = end != value && *end == '\0' && std::isfinite(d) && d > 0 && d <= 1e6;
      if (ok) c.speed = d;
    }
  } else {
    s.error = "unknown setting '" + key + "'";
    return 0;
  }
  if (!ok) s.error = "'" + std::string(value) + "' is not a value for " + key;
  return ok ? 1 : 0;
}

}   // namespace

std::string configPath() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  // The XDG rule: a relative XDG_CONFIG_HOME is ignored.
  if (xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') return {};
    base = std::string(home) + "/.config";
  }
  return base + "/walk13/walk13.conf";
}

std::string parseConfig(const std::string& name, const std::string& text, WindowConfig& out) {
  ParseState state;
  // c_str() would end at an embedded NUL and the rest would be dropped unnoticed, so such text is
  // turned away before parsing.
  const int line = text.find('\0') != std::string::npos ? -2 : ini_parse_string(text.c_str(), onEntry, &state);
  if (line == 0) {
    out = state.config;
    return {};
  }
  // One bad line costs all the settings: the caller gets defaults, never a half-applied file.
  out = WindowConfig{};
  if (line < 0) return name + ": not a text file";
  if (state.error.empty()) state.error = "not a 'key = value' line";
  return name + ": line " + std::to_string(line) + ": " + state.error;
}

std::string readConfig(const std::string& path, WindowConfig& out) {
  out = WindowConfig{};
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  // A missing file is no error; the defaults set above stand.
  if (status.type() == std::filesystem::file_type::not_found) return {};
  if (status.type() != std::filesystem::file_type::regular) return path + ": not a regular file";
  std::ifstream in(path, std::ios::binary);
  if (!in) return path + ": cannot be read (" + std::strerror(errno) + ")";
  // One byte over the limit tells a file of exactly 65536 bytes, which passes, from a longer one.
  std::string text(kMaxFileBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the buffer sets eof and fail, which is the normal case, so only bad()
  // counts.
  if (in.bad()) return path + ": cannot be read";
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > kMaxFileBytes) return path + ": too large for a settings file";
  return parseConfig(path, text, out);
}

std::string formatConfig(const WindowConfig& c) {
  std::ostringstream o;
  o << "# walk13's window settings, written when the window closes. Edit them\n"
       "# freely; options on the command line override them for one run.\n"
       "\n"
       "# the window's size: scale N is N times 320 x 240; width and height, when\n"
       "# given, are the size in pixels (the picture keeps its 4:3 shape inside)\n"
    << "scale = " << c.scale << "\n";
  // Written only as a pair; one without the other is left out.
  if (c.width && c.height) o << "width = " << *c.width << "\nheight = " << *c.height << "\n";
  o << "# where the window was on the desktop\n";
  if (c.x && c.y) o << "x = " << *c.x << "\ny = " << *c.y << "\n";
  char speed[32];
  std::snprintf(speed, sizeof speed, "%g", c.speed);
  o << "# on or off (Alt+Enter)\n"
    << "fullscreen = " << (c.fullscreen ? "on" : "off") << "\n"
    << "# flips per second, or max\n"
    << "speed = " << (c.speed == 0 ? "max" : speed) << "\n"
    << "# on, or off to start muted (Ctrl+F10)\n"
    << "sound = " << (c.sound ? "on" : "off") << "\n"
    << "# 0 to 100 per cent (Ctrl+Minus, Ctrl+Plus)\n"
    << "volume = " << c.volume << "\n";
  return o.str();
}

std::string writeConfig(const std::string& path, const WindowConfig& config) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  // The text goes to a temporary file in the same directory, so the rename replaces the old
  // settings in one step and a failed write leaves them intact.
  const std::string temp = path + ".part-" + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << formatConfig(config);
    // Pushes buffered text out so that a full disk shows in the test below; the block's end closes
    // the file before the rename.
    out.flush();
    if (!out) {
      fs::remove(temp, ec);
      return "cannot write " + temp;
    }
  }
  fs::rename(temp, path, ec);
  if (ec) {
    fs::remove(temp, ec);
    return "cannot write " + path + " (" + ec.message() + ")";
  }
  return {};
}

}   // namespace host
