/*
 * Loads and stores the window settings as text, one "key = value" to a line. readConfig checks the
 * file and hands its text to parseConfig, which passes each line to takeSetting or, after the
 * [keys] header, to the key bindings. In the other direction writeConfig stores what formatConfig
 * produces. Errors travel back as strings, empty for success, and a failed read leaves the caller
 * with default settings.
 */
#include "host/config_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

#include "formats/output_file.h"
#include "host/settings.h"

namespace host {

namespace {

constexpr std::size_t kMaxFileBytes = 64 * 1024;   // a settings file is a few hundred bytes

// Returns a view into the same characters, so the text must outlive it. '\r' counts as blank,
// which lets files with CRLF line ends parse; '\n' is absent because lines are already split
// there.
std::string_view trimmed(std::string_view t) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; };
  while (!t.empty() && blank(t.front())) t.remove_prefix(1);
  while (!t.empty() && blank(t.back())) t.remove_suffix(1);
  return t;
}

// Takes one "key = value" setting; an empty string, or what is wrong.
std::string takeSetting(std::string_view key, std::string_view value, WindowConfig& c) {
  namespace s = host::settings;
  // The field is written only after the value has parsed within its range. It is taken as auto& so
  // that one helper serves plain numbers such as volume and optional ones such as width.
  const auto whole = [&](s::WholeRange range, auto& field) -> std::string {
    const auto v = s::parseWhole(value, range);
    if (!v)
      return "'" + std::string(value) + "' is not a value for " + std::string(key) + " (" + s::describe(range) + ")";
    field = static_cast<int>(*v);
    return {};
  };
  const auto onOff = [&](bool& field) -> std::string {
    const auto v = s::parseOnOff(value);
    if (!v) return "'" + std::string(value) + "' is not a value for " + std::string(key) + " (" + s::kOnOffValues + ")";
    field = *v;
    return {};
  };
  if (key == "scale") return whole(s::kScale, c.scale);
  if (key == "width") return whole(s::kWidth, c.width);
  if (key == "height") return whole(s::kHeight, c.height);
  if (key == "x") return whole(s::kPosition, c.x);
  if (key == "y") return whole(s::kPosition, c.y);
  if (key == "volume") return whole(s::kVolume, c.volume);
  if (key == "fullscreen") return onOff(c.fullscreen);
  if (key == "sound") return onOff(c.sound);
  if (key == "speed") {
    const auto v = s::parseSpeed(value);
    if (!v) return "'" + std::string(value) + "' is not a value for speed (" + s::kSpeedValues + ")";
    c.speed = *v;
    return {};
  }
  if (key == "music") {
    const auto v = s::parseMusic(value);
    if (!v) return "'" + std::string(value) + "' is not a value for music (" + s::kMusicValues + ")";
    c.music = *v;
    return {};
  }
  if (key == "soundfont") {
    c.soundFont = std::string(value);
    return {};
  }
  // A misspelt key is reported rather than silently ignored.
  return "unknown setting '" + std::string(key) + "'";
}

}   // namespace

// Only builds the path and touches no file. The result is empty when XDG_CONFIG_HOME is unset or
// relative and HOME is unset or empty.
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
  // Settings are gathered in c and copied to out after the last line, so an error halfway leaves
  // out at its defaults instead of half changed.
  out = WindowConfig{};
  if (text.find('\0') != std::string::npos) return name + ": not a text file";
  WindowConfig c;
  bool keys = false;   // in the [keys] section, which comes after the rest
  std::string_view rest = text;
  // Left in place, the mark would become part of the first line and spoil its key or section name.
  if (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);   // a UTF-8 byte-order mark
  // One setting a line, whatever its length; '#' or ';' starts a comment,
  // at the start of a line or after a blank.
  for (int line = 1; !rest.empty(); ++line) {
    const std::size_t newline = rest.find('\n');
    std::string_view body = rest.substr(0, newline);
    // With no newline left, npos makes body the whole remainder and this empties rest, so a last
    // line without a line end is still read.
    rest.remove_prefix(newline == std::string_view::npos ? rest.size() : newline + 1);
    // "volume = 50 # low" is cut before the '#', while "a#b" stays whole because no blank precedes
    // the mark.
    for (std::size_t at = 0; at < body.size(); ++at)
      if ((body[at] == '#' || body[at] == ';') && (at == 0 || body[at - 1] == ' ' || body[at - 1] == '\t')) {
        body = body.substr(0, at);
        break;
      }
    body = trimmed(body);
    // Blank and comment-only lines stop here but still count in line, so reported numbers match
    // the file. The test also guards body.front() below.
    if (body.empty()) continue;
    std::string error;
    // The first '=' divides the line, so a value may itself contain one.
    const std::size_t equals = body.find('=');
    // Section headers are tested before '=', so "[a=b]" is an unknown section and not a setting.
    // keys is never cleared: everything after the header is a binding.
    if (body == "[keys]") keys = true;
    else if (body.front() == '[') error = "unknown section " + std::string(body);
    else if (equals == std::string_view::npos || trimmed(body.substr(0, equals)).empty())
      error = "not a 'key = value' line";
    else if (keys) error = c.keys.bind(trimmed(body.substr(0, equals)), trimmed(body.substr(equals + 1)));
    else error = takeSetting(trimmed(body.substr(0, equals)), trimmed(body.substr(equals + 1)), c);
    if (!error.empty()) return name + ": line " + std::to_string(line) + ": " + error;
  }
  out = c;
  return {};
}

std::string readConfig(const std::string& path, WindowConfig& out) {
  out = WindowConfig{};
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  // No file is not an error: the defaults stand.
  if (status.type() == std::filesystem::file_type::not_found) return {};
  if (status.type() != std::filesystem::file_type::regular) return path + ": not a regular file";
  std::ifstream in(path, std::ios::binary);
  if (!in) return path + ": cannot be read (" + std::strerror(errno) + ")";
  // One byte beyond the limit is requested, so an oversized file shows without being read whole:
  // 65,536 bytes pass, a count of 65,537 is refused.
  std::string text(kMaxFileBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the buffer sets the fail and end flags in normal use, so only bad()
  // signals a read error.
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
  // Width and height are written as a pair or not at all, as are x and y below.
  if (c.width && c.height) o << "width = " << *c.width << "\nheight = " << *c.height << "\n";
  o << "# where the window was on the desktop\n";
  if (c.x && c.y) o << "x = " << *c.x << "\ny = " << *c.y << "\n";
  // %g drops trailing zeros and keeps six significant digits, so 60.0 is written as 60. A speed of
  // 0 is written as "max" instead.
  char speed[32];
  std::snprintf(speed, sizeof speed, "%g", c.speed);
  o << "# on or off (Alt+Enter)\n"
    << "fullscreen = " << (c.fullscreen ? "on" : "off") << "\n"
    << "# flips per second, or max\n"
    << "speed = " << (c.speed == 0 ? "max" : speed) << "\n"
    << "# on, or off to start muted (Ctrl+F10)\n"
    << "sound = " << (c.sound ? "on" : "off") << "\n"
    << "# 0 to 100 per cent (Ctrl+Minus, Ctrl+Plus)\n"
    << "volume = " << c.volume << "\n"
    << "# the music card: fm (the AdLib card), or mpu (a General MIDI synthesizer\n"
    << "# behind the MIDI interface) with its SoundFont (empty: the installed one)\n"
    << "music = " << c.music << "\n"
    << "soundfont = " << c.soundFont << "\n"
    << "\n"
       "# keys of your own: command = KEY, KEY (walk13(6) lists the commands and the\n"
       "# names of keys); a key given to a command sends that command's key\n";
  // The bindings must come last, since parseConfig reads every line after [keys] as one. With
  // none, a commented-out sample is written, which parses as nothing.
  const std::string keys = c.keys.format();
  o << (keys.empty() ? "# [keys]\n# walk_forward = W\n" : "[keys]\n" + keys);
  return o.str();
}

std::string writeConfig(const std::string& path, const WindowConfig& config) {
  std::error_code ec;
  // The directory may not exist yet when settings are first saved; passing ec keeps a failure here
  // from throwing.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  // Through a temporary file beside it, renamed into place; a link to the
  // file is written through and stays a link.
  return writeOutput(path, formatConfig(config));
}

}   // namespace host
