/*
 * Turns the command line into a LaunchOptions and holds the help text that describes it.
 * parseLaunchOptions walks argv once, splits off a value joined by '=', and checks each option's
 * value before storing it. Range and choice checks shared with the settings live in
 * host/settings.h, and plain counts go through parseUnsigned. Rules that involve two options wait
 * until the whole line is read, so the order of options does not matter to them. The first problem
 * found ends the parse with one line of text, and an empty string means success.
 */
#include "host/options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "formats/quote.h"
#include "host/input/shortcuts.h"
#include "host/settings.h"

namespace host {

namespace {

// Reads a decimal number from 0 to max and writes value only on success, so a caller's variable is
// untouched by bad text. Twenty characters are enough for the largest 64-bit value,
// 18446744073709551615. The digit test comes before strtoull because that function would also take
// leading spaces and a sign, and turns "-1" into a huge number.
bool parseUnsigned(const std::string& text, std::uint64_t max, std::uint64_t& value) {
  if (text.empty() || text.size() > 20) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  // strtoull reports overflow through errno and never clears it, so an old error would otherwise
  // be taken for this one. A 20-digit text such as 99999999999999999999 passes the length test and
  // is caught here.
  errno = 0;
  const unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
  if (errno != 0 || v > max) return false;
  value = v;
  return true;
}

}   // namespace

// Adjacent literals join into one, and the part on shortcuts comes from shortcutHelp(). The
// defaults and ranges are written out by hand: 14.2857, for example, is LaunchOptions::frameMs,
// 1000 / 70. A change to one of them in the code has to be made here too.
std::string usageText() {
  return "Usage: walk13 [OPTION]...\n"
         "A real-time 3D walk-through on a virtual VGA PC.\n"
         "\n"
         "  --data DIR            where the data files are (default: the installed data)\n"
         "  --headless            no window and no sound device; machine time is virtual\n"
         "                        (needs --frames or --keys, which end the run)\n"
         "  --frames N            press Esc after flip N (and at every later flip or halt)\n"
         "  --keys FILE           feed a key script: lines of 'FLIP [@SECONDS] [BYTE ...]' (a\n"
         "                        file or a pipe), each no earlier than its machine time;\n"
         "                        headless, its end or a wait it cannot answer presses Esc\n"
         "  --record-keys FILE    write every byte sent to the keyboard as a key script, with\n"
         "                        its machine time and the run's options\n"
         "  --capture-at LIST     write the screen after these flips (comma-separated) ...\n"
         "  --capture-dir DIR     ... as DIR/frame-NNNNNN.png (DIR is made if its parent exists)\n"
         "  --memory BYTES        free far-heap bytes when the program starts\n"
         "  --frame-ms MS         headless: machine time a frame takes (default 14.2857)\n"
         "  --no-fm               no AdLib card in the machine\n"
         "  --music fm|mpu        the music card: the AdLib FM card (default), or a General\n"
         "                        MIDI synthesizer behind an MPU-401 MIDI interface\n"
         "  --soundfont FILE      the synthesizer's SoundFont (default: Debian's\n"
         "                        fluid-soundfont-gm, else timgm6mb-soundfont)\n"
         "  --midi FILE           write the bytes sent to the MIDI interface as a MIDI file\n"
         "  --midi-out CLIENT:PORT  send them to an ALSA sequencer port as well\n"
         "  --wav FILE            write the sound (AdLib card and synthesizer) as a WAV file\n"
         "  --dro FILE            write the AdLib register writes as a DOSBox Raw OPL capture\n"
         "  --vgm FILE            write the AdLib register writes as a VGM capture, sample-exact\n"
         "                        (any one of these outputs may be -, standard output)\n"
         "  --video FILE          record the run as a video: every flip a frame, the card's sound\n"
         "                        as its sound track; FILE.mkv lossless (ZMBV, FLAC), FILE.mp4\n"
         "                        for sharing (H.264, AAC)\n"
         "  --video-scale N|WxH   video picture: N times 320 x 200, or W x H; either way shown\n"
         "                        4:3 (default: .mkv 320 x 200, .mp4 4 times: 1280 x 800)\n"
         "  --scale N             window: N times 320 x 240 (default 960 x 720)\n"
         "  --fullscreen          window: start in fullscreen (Alt+Enter toggles)\n"
         "  --speed N|max         window: at most N flips per second, 0.01 to 100000 (default 70,\n"
         "                        the VGA's refresh)\n"
         "  --no-sound            window: no audio device\n"
         "  --no-config           window: neither read nor write the settings file\n"
         "  --help                show this help and exit\n"
         "  --version             show the version and exit\n"
         "Options take their value as --opt VALUE or --opt=VALUE.\n"
         "\n"
         "Exit status: 0 after Esc; 1 when a frame page cannot be allocated; 2 for bad\n"
         "input, no display, or an output that could not be written; 3 when too little\n"
         "memory is free; 128 + N after signal N (SIGINT, SIGTERM) ended the run.\n"
         "\n"
         "Keys: cursor keys walk and turn, End/PgDn strafe, 1/2/3 pitch, -/= height,\n"
         "I/J/K/M move, ,/. zoom, 5 reset, F fire, P pause music, F1 help, Esc quit.\n"
         "\n" +
         shortcutHelp() +
         "\n"
         "Screenshots go to $WALK13_SCREENSHOT_DIR, else ~/Pictures/walk13; video recordings\n"
         "to $WALK13_VIDEO_DIR, else ~/Videos/walk13. The window's\n"
         "size, place, fullscreen, speed, sound and volume are remembered in\n"
         "$XDG_CONFIG_HOME/walk13/walk13.conf (else ~/.config/walk13/walk13.conf);\n"
         "options on the command line override it for one run.\n";
}

// Starts from a fresh LaunchOptions, so nothing survives from an earlier parse. After an error,
// out holds what was read before it and is not fit for a run. A repeated option replaces its
// earlier value, except --capture-at, which adds to the list. --help and --version only set flags:
// parsing goes on, and a later bad option is still an error.
std::string parseLaunchOptions(int argc, char** argv, LaunchOptions& out) {
  out = {};
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // --opt=value as well as --opt value, as GNU-style tools take them.
    std::optional<std::string> inlineValue;
    // Only the first '=' splits, and only after a leading "--": "--wav=a=b" becomes the option
    // "--wav" with the value "a=b", while "-h=1" stays whole and ends as an unknown option.
    if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      inlineValue = arg.substr(eq + 1);
      arg.erase(eq);
    }
    // Set as soon as a branch asks for a value, which lets the check at the end of the loop tell
    // options with a value from plain flags.
    bool valueTaken = false;
    // Fetches the current option's value, the joined one first, else the next argument, and steps
    // i past it so that the loop does not read it as an option. The next argument is taken as it
    // stands, even when it begins with dashes. False means that the command line ended; a joined
    // value may be empty, as in "--wav=", so callers that need text test for that themselves.
    auto value = [&](std::string& v) -> bool {
      valueTaken = true;
      if (inlineValue) {
        v = *inlineValue;
        return true;
      }
      if (i + 1 >= argc) return false;
      v = argv[++i];
      return true;
    };
    std::string v;
    if (arg == "--help" || arg == "-h") {
      out.help = true;
    } else if (arg == "--version") {
      out.version = true;
    } else if (arg == "--headless") {
      out.headless = true;
    } else if (arg == "--no-fm") {
      out.noFm = true;
    } else if (arg == "--fullscreen") {
      out.fullscreen = true;
    } else if (arg == "--no-sound") {
      out.noSound = true;
    } else if (arg == "--no-config") {
      out.noConfig = true;
    } else if (arg == "--data" || arg == "--keys" || arg == "--capture-dir" || arg == "--wav" || arg == "--dro" ||
               arg == "--vgm" || arg == "--record-keys" || arg == "--video" || arg == "--soundfont" ||
               arg == "--midi") {
      // An empty name is refused because an empty string in LaunchOptions means that the option
      // was not given.
      if (!value(v) || v.empty()) return arg + " needs a file or folder name";
      if (arg == "--data") out.dataDir = v;
      if (arg == "--keys") out.keysFile = v;
      if (arg == "--capture-dir") out.captureDir = v;
      if (arg == "--wav") out.wavFile = v;
      if (arg == "--dro") out.droFile = v;
      if (arg == "--vgm") out.vgmFile = v;
      if (arg == "--record-keys") out.recordKeys = v;
      if (arg == "--video") out.videoFile = v;
      if (arg == "--soundfont") out.soundFont = v;
      if (arg == "--midi") out.midiFile = v;
    } else if (arg == "--music") {
      // A missing value and an unknown one both end as nullopt and share one message.
      const auto music = value(v) ? settings::parseMusic(v) : std::nullopt;
      if (!music) return std::string("--music needs ") + settings::kMusicValues;
      out.music = *music;
    } else if (arg == "--midi-out") {
      if (!value(v) || v.empty()) return "--midi-out needs an ALSA sequencer port, CLIENT:PORT (see aconnect -l)";
      out.midiOut = v;
    } else if (arg == "--video-scale") {
      if (!value(v)) return "--video-scale needs a whole number or WxH";
      if (std::string error = parseVideoScale(v, out.videoSize); !error.empty()) return error;
    } else if (arg == "--frames") {
      std::uint64_t n = 0;
      // The limit is 2 to the 40th, 1099511627776. Zero is accepted here, unlike in --capture-at.
      if (!value(v) || !parseUnsigned(v, 1ull << 40, n)) return "--frames needs a whole number of flips";
      out.frames = n;
    } else if (arg == "--memory") {
      std::uint64_t n = 0;
      // The limit is the largest 32-bit value, so the cast below loses nothing.
      if (!value(v) || !parseUnsigned(v, 0xFFFFFFFFull, n)) return "--memory needs a number of bytes up to 4294967295";
      out.memory = static_cast<std::uint32_t>(n);
    } else if (arg == "--scale") {
      // The same kScale goes to the check and to the message, so the range told to the user is the
      // range applied.
      const auto n = value(v) ? settings::parseWhole(v, settings::kScale) : std::nullopt;
      if (!n) return "--scale needs " + settings::describe(settings::kScale);
      out.scale = static_cast<int>(*n);
    } else if (arg == "--speed") {
      if (!value(v)) return arg + " needs a number";
      const auto d = settings::parseSpeed(v);
      if (!d) return std::string("--speed needs ") + settings::kSpeedValues + " (not " + quoteInput(v) + ")";
      out.speed = *d;
    } else if (arg == "--frame-ms") {
      if (!value(v)) return arg + " needs a number";
      char* end = nullptr;
      const double d = std::strtod(v.c_str(), &end);
      // The whole text must be a number: for "14.2ms" strtod stops at the 'm', and end does not
      // point at the terminator. Empty text needs its own test because there end does point at the
      // terminator. isfinite refuses "inf" and "nan"; a NaN would slip through the range test
      // below, since both of its comparisons are false.
      const bool number = !v.empty() && end != nullptr && *end == '\0' && std::isfinite(d);
      if (!number || d < 0.001 || d > 1e6)
        return "--frame-ms needs a number of milliseconds from 0.001 to 1000000 (not " + quoteInput(v) + ")";
      out.frameMs = d;
    } else if (arg == "--capture-at") {
      if (!value(v)) return "--capture-at needs a list of flip numbers";
      std::size_t start = 0;
      // The test is <= so that an empty last item is still looked at: in "3," the comma is at 1,
      // start becomes 2, the size of the text, and the empty item is refused. An empty list fails
      // the same way. For "5,70" the items are "5" and then, from start 2, "70", where no further
      // comma ends the loop.
      while (start <= v.size()) {
        const std::size_t comma = v.find(',', start);
        const std::string item = v.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        std::uint64_t n = 0;
        if (!parseUnsigned(item, 1ull << 40, n) || n == 0)
          return "--capture-at: " + quoteInput(item) + " is not a flip number (flips count from 1)";
        // Numbers are kept in the order given, duplicates included.
        out.captureAt.push_back(n);
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    } else {
      // Quotes argv[i], not arg, so the message shows the argument as typed, with any "=value"
      // part. No branch has asked for a value here, so i still points at it.
      return "unknown option " + quoteInput(argv[i]) + " (see walk13 --help)";
    }
    // Catches a value joined to a flag, such as "--headless=1", which would otherwise be dropped
    // without a word.
    if (inlineValue && !valueTaken) return arg + " takes no value";
  }
  // Each of the two is useless alone: the list says when to write a picture and the folder says
  // where.
  if (!out.captureAt.empty() && out.captureDir.empty()) return "--capture-at needs --capture-dir";
  if (out.captureAt.empty() && !out.captureDir.empty()) return "--capture-dir needs --capture-at";
  // "-" names standard output, which can take one output of a run. A video
  // needs a file: its kind follows its name, and its index is written last.
  const std::pair<const char*, std::string*> outputs[] = {{"--wav", &out.wavFile},
                                                          {"--dro", &out.droFile},
                                                          {"--vgm", &out.vgmFile},
                                                          {"--midi", &out.midiFile},
                                                          {"--record-keys", &out.recordKeys}};
  // Remembers the first option found to name "-", so that a second one can be reported together
  // with it. "--dro - --wav -" gives "--wav and --dro both name standard output", in the order of
  // the table and not of the command line.
  const char* toStdout = nullptr;
  for (const auto& [option, name] : outputs) {
    if (*name != "-") continue;
    if (toStdout != nullptr)
      return std::string(toStdout) + " and " + option + " both name standard output (-), which takes one output";
    toStdout = option;
  }
  if (out.videoFile == "-") return "--video needs a file name ending in .mkv or .mp4, not standard output";
  return {};
}

}   // namespace host
