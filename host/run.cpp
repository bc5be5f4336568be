#include "host/run.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "app/data_files.h"
#include "app/main_program.h"
#include "formats/output_file.h"
#include "formats/sha256.h"
#include "host/key_script.h"
#include "platform/file.h"

namespace host {

namespace {

std::atomic<int> g_stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

extern "C" void onStopSignal(int sig) { g_stopSignal.store(sig); }

// SIGINT and SIGTERM end the run through the program's own shutdown (the
// hooks press Esc), so every output is closed whole. The handler is reset
// by its first signal: a second Ctrl+C ends the process at once. A signal
// the process was started with ignored (a background job's SIGINT) stays
// ignored.
#ifdef _WIN32
// Windows has plain signal() only.
class StopSignals {
 public:
  StopSignals() {
    g_stopSignal.store(0);
    oldInt_ = std::signal(SIGINT, onStopSignal);
    oldTerm_ = std::signal(SIGTERM, onStopSignal);
  }
  ~StopSignals() {
    std::signal(SIGINT, oldInt_);
    std::signal(SIGTERM, oldTerm_);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  void (*oldInt_)(int) = SIG_DFL;
  void (*oldTerm_)(int) = SIG_DFL;
};
#else
class StopSignals {
 public:
  StopSignals() {
    g_stopSignal.store(0);
    catchSignal(SIGINT, oldInt_);
    catchSignal(SIGTERM, oldTerm_);
  }
  ~StopSignals() {
    ::sigaction(SIGINT, &oldInt_, nullptr);
    ::sigaction(SIGTERM, &oldTerm_, nullptr);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  static void catchSignal(int sig, struct sigaction& old) {
    ::sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) return;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    ::sigaction(sig, &action, nullptr);
  }

  struct sigaction oldInt_ {};
  struct sigaction oldTerm_ {};
};
#endif

// The capture folder is made when missing, like mkdir: its parent must
// exist (a typing error does not grow a tree of folders).
std::string checkCaptureDir(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) {
#ifdef _WIN32
    if (errno != ENOENT || ::mkdir(dir.c_str()) != 0)
#else
    if (errno != ENOENT || ::mkdir(dir.c_str(), 0777) != 0)
#endif
      return "capture folder " + dir + " cannot be made: " + std::strerror(errno);
  } else if (!S_ISDIR(st.st_mode)) {
    return "capture folder " + dir + " is not a folder";
  }
#ifdef _WIN32
  if (::access(dir.c_str(), W_OK) != 0)
#else
  if (::access(dir.c_str(), W_OK | X_OK) != 0)
#endif
    return "capture folder " + dir + " cannot be written: " + std::strerror(errno);
  return {};
}

std::string prepareSession(const LaunchOptions& options, SessionSettings& settings) {
  // A headless run ends by --frames or with its key script; without
  // either it would run for ever with nothing to see.
  if (options.headless && !options.frames && options.keysFile.empty())
    return "--headless needs --frames N or --keys FILE (a headless run has no other end)";
  if (!options.keysFile.empty())
    if (std::string error = loadKeyScript(options.keysFile, settings.keys); !error.empty()) return error;
  if (!options.captureDir.empty())
    if (std::string error = checkCaptureDir(options.captureDir); !error.empty()) return error;
  settings.captureAt.insert(options.captureAt.begin(), options.captureAt.end());
  settings.captureDir = options.captureDir;
  if (options.frames) {
    settings.escEnabled = true;
    settings.escAfterFlip = *options.frames;
  }
  return {};
}

class HeadlessRunHost : public Host {
 public:
  explicit HeadlessRunHost(double frameMs) : period_(static_cast<pc::Nanos>(std::llround(frameMs * 1e6))) {}
  std::unique_ptr<SessionHost> start(SessionSettings settings, MachineRig&) override {
    return std::make_unique<HeadlessHost>(std::move(settings), period_);
  }
  bool unattended() const override { return true; }
  pc::Nanos refreshPeriod() const override { return period_; }

 private:
  pc::Nanos period_;
};

// Two outputs with one name would interleave their bytes, and an output
// named as the key script would overwrite it before it is read.
std::string checkDistinctFiles(const LaunchOptions& options) {
  struct Named {
    const char* option;
    std::string name;
  };
  std::vector<Named> files;
  if (!options.keysFile.empty()) files.push_back({"--keys", options.keysFile});
  if (!options.recordKeys.empty()) files.push_back({"--record-keys", options.recordKeys});
  if (!options.wavFile.empty()) files.push_back({"--wav", options.wavFile});
  if (!options.droFile.empty()) files.push_back({"--dro", options.droFile});
  if (!options.vgmFile.empty()) files.push_back({"--vgm", options.vgmFile});
  if (!options.videoFile.empty()) files.push_back({"--video", options.videoFile});
  if (!options.midiFile.empty()) files.push_back({"--midi", options.midiFile});
  if (!options.soundFont.empty()) files.push_back({"--soundfont", options.soundFont});
  if (!options.captureDir.empty())
    for (std::uint64_t flip : options.captureAt)
      files.push_back({"--capture-at", options.captureDir + "/" + captureFileName(flip)});
  for (std::size_t i = 0; i < files.size(); ++i)
    for (std::size_t j = i + 1; j < files.size(); ++j)
      if (std::string(files[i].option) != files[j].option &&
          sameFile(files[i].name == "-" ? "/dev/stdout" : files[i].name,
                   files[j].name == "-" ? "/dev/stdout" : files[j].name))
        return std::string(files[i].option) + " and " + files[j].option + " name the same file " + files[j].name;
  return {};
}

// A missing data file never stops the program (its part shows or plays
// what it can), but the user hears of it once. The files are looked for as
// the program opens them, in the machine's current directory (or its
// folder in memory); only regular files count.
void noteMissingDataFiles(const std::string& dataDir, const Host& host) {
  std::string missing;
  int count = 0;
  for (const char* name : kDataFiles) {
    if (pc::FileStream(name, "rb").isOpen()) continue;
    missing += (count++ == 0 ? "" : ", ") + std::string(name);
  }
  if (count > 0)
    host.say("data folder " + dataDir + " lacks " + missing + " (the program goes on without " +
             (count == 1 ? "it" : "them") + ")");
}

// True when an output goes to this process's standard output: by "-",
// /dev/stdout, or another name of the same pipe or file.
bool anOutputIsStandardOutput(const LaunchOptions& options) {
  struct stat out {};
  if (::fstat(STDOUT_FILENO, &out) != 0) return false;
  for (const std::string* name : {&options.wavFile, &options.droFile, &options.vgmFile, &options.midiFile,
                                  &options.videoFile, &options.recordKeys}) {
    struct stat st {};
    if (*name == "-" ||
        (!name->empty() && ::stat(name->c_str(), &st) == 0 && st.st_dev == out.st_dev && st.st_ino == out.st_ino))
      return true;
  }
  return false;
}

// The options of this run that a recording keeps: those that change what
// is seen or heard.
KeyScriptOptions recordedOptions(const LaunchOptions& options, pc::Nanos framePeriod) {
  KeyScriptOptions recorded;
  recorded.recorded = true;
  recorded.music = options.music.empty() ? "fm" : options.music;
  recorded.noFm = options.noFm;
  recorded.memory = options.memory;
  recorded.framePeriod = framePeriod;
  return recorded;
}

// The SHA-256 of a file: one the machine reads (a data file, by its name
// in the data folder) or one the host reads (by its path). Empty when it
// cannot be read.
std::string machineFileSha256(const std::string& name) {
  pc::FileStream file(name.c_str(), "rb");
  if (!file.isOpen()) return {};
  formats::Sha256 sha;
  std::vector<std::uint8_t> block(1 << 16);
  for (std::size_t n; (n = file.read(block.data(), block.size())) > 0;) sha.update(block.data(), n);
  return sha.hex();
}

std::string hostFileSha256(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return {};
  formats::Sha256 sha;
  std::vector<std::uint8_t> block(1 << 20);
  for (std::size_t n; (n = std::fread(block.data(), 1, block.size(), file)) > 0;) sha.update(block.data(), n);
  const bool read = std::ferror(file) == 0;
  std::fclose(file);
  return read ? sha.hex() : std::string();
}

// The files this run reads that change what is seen or heard, known by
// their bytes: the synthesizer's SoundFont, when it plays, and the data
// files. They are read again only for a recording, or for a script that
// names them (a SoundFont may be a hundred megabytes).
void addReadFiles(KeyScriptOptions& run, const KeyScriptOptions& script, bool recording, const MachineRig& rig) {
  const std::string& font = rig.soundFontPath();
  if (!font.empty() && (recording || script.soundFont))
    if (std::string sha = hostFileSha256(font); !sha.empty()) run.soundFont = RecordedFile{sha, recordableName(font)};
  if (recording || !script.dataFiles.empty())
    for (const char* name : kDataFiles) run.dataFiles.push_back({machineFileSha256(name), name});
}

// A script that says what run it recorded is replayed by the options this
// run was given (they decide which program runs, and a card may be chosen
// on purpose); where they differ, one line says what the recording had.
void noteOtherOptions(const std::string& path, const KeyScriptOptions& had, const KeyScriptOptions& has,
                      const Host& host) {
  if (!had.recorded) return;
  std::string theirs, ours;
  const auto add = [&](const std::string& a, const std::string& b) {
    theirs += (theirs.empty() ? "" : " ") + a;
    ours += (ours.empty() ? "" : " ") + b;
  };
  const auto memory = [](const std::optional<std::uint32_t>& m) {
    return m ? "--memory " + std::to_string(*m) : std::string("the usual memory");
  };
  const auto period = [](std::int64_t ns) {
    KeyScriptOptions o;
    o.recorded = true;
    o.framePeriod = ns;
    std::string text = formatKeyScriptOptions(o);
    text = text.substr(text.find("--frame-ms"));
    return text.substr(0, text.find('\n'));
  };
  if (had.music != has.music) add("--music " + had.music, "--music " + has.music);
  if (had.noFm != has.noFm) add(had.noFm ? "--no-fm" : "the FM card", has.noFm ? "--no-fm" : "the FM card");
  if (had.memory != has.memory) add(memory(had.memory), memory(has.memory));
  if (had.framePeriod != has.framePeriod) add(period(had.framePeriod), period(has.framePeriod));
  // A file by its name and the start of its digest, enough to tell two apart.
  const auto file = [](const RecordedFile& f) {
    return f.name + " [" + (f.sha256.empty() ? std::string("missing") : "sha256 " + f.sha256.substr(0, 12)) + "]";
  };
  // Files count only where both runs read them: the SoundFont only when a
  // synthesizer played in both, a data file only when this program has it.
  if (had.soundFont && has.soundFont && had.soundFont->sha256 != has.soundFont->sha256)
    add("--soundfont " + file(*had.soundFont), "--soundfont " + file(*has.soundFont));
  std::string theirFiles, ourFiles;
  int changed = 0;
  for (const RecordedFile& f : had.dataFiles) {
    const auto same = std::find_if(has.dataFiles.begin(), has.dataFiles.end(),
                                   [&](const RecordedFile& g) { return g.name == f.name; });
    if (same == has.dataFiles.end() || same->sha256 == f.sha256) continue;
    theirFiles += (changed ? ", " : "") + file(f);
    ourFiles += (changed++ ? ", " : "") + file(*same);
  }
  if (changed > 0) {
    const std::string kind = changed == 1 ? "the data file " : "the data files ";
    add(kind + theirFiles, kind + ourFiles);
  }
  if (theirs.empty()) return;
  host.say(path + " was recorded with " + theirs + " (this run: " + ours +
           "), so the replay may look or sound other than the recorded run");
}

}   // namespace

void Host::say(const std::string& line) const { std::fprintf(stderr, "walk13: %s\n", line.c_str()); }

std::unique_ptr<Host> makeHeadlessHost(const LaunchOptions& options) {
  return std::make_unique<HeadlessRunHost>(options.frameMs);
}

int runOnce(const LaunchOptions& options, const std::string& dataDir, Host& host) {
  SessionSettings settings;
  if (const std::string error = prepareSession(options, settings); !error.empty()) {
    host.say(error);
    return 2;
  }
  // A script the host brought, when the options name none.
  const KeyScript* own = options.keysFile.empty() ? host.keyScript() : nullptr;
  if (own != nullptr) settings.keys = *own;
  const std::string scriptName = own != nullptr ? host.keyScriptName() : options.keysFile;
  if (const std::string error = checkDistinctFiles(options); !error.empty()) {
    host.say(error);
    return 2;
  }
  if (const std::string error = host.open(options); !error.empty()) {
    host.say(error);
    return 2;
  }

  // The outputs, opened before the program starts.
  KeyScriptWriter record;
  if (!options.recordKeys.empty()) {
    if (!record.open(options.recordKeys)) {
      host.say("cannot write key recording " + record.error());
      return 2;
    }
    settings.record = &record;
  }
  LaunchOptions machineOptions = options;
  host.completeOptions(machineOptions);
  MachineSetup setup = machineSetupFor(machineOptions);
  setup.refreshPeriod = host.refreshPeriod();
  MachineRig rig(setup, dataDir);
  // The program's console text ("Adlib Driver Installed!") goes to standard
  // error when standard output carries a file, so the file stays whole.
  if (anOutputIsStandardOutput(options))
    rig.machine().dos().stdoutSink = [](const std::string& text) {
      std::fputs(text.c_str(), stderr);
      std::fflush(stderr);
    };
  if (const std::string error = rig.open(); !error.empty()) {
    host.say(error);
    return 2;
  }

  if (host.unattended()) {
    settings.escWhenWaiting = true;
    settings.escAfterScript = !options.frames.has_value();
  }
  // A signal, or a sound capture or key recording that can no longer be
  // written, ends the run through the program's shutdown.
  settings.stop = [&rig, &record] {
    return g_stopSignal.load() != 0 || !rig.error().empty() || !record.error().empty();
  };
  int status = 0;
  int stoppedBy = 0;
  {
    const KeyScriptOptions scriptOptions = settings.keys.options;
    const bool timedScript = std::any_of(settings.keys.lines.begin(), settings.keys.lines.end(),
                                         [](const KeyLine& line) { return line.at.has_value(); });
    const std::unique_ptr<SessionHost> hooks = host.start(std::move(settings), rig);
    KeyScriptOptions runOptions = recordedOptions(machineOptions, hooks->pacedPeriod());
    addReadFiles(runOptions, scriptOptions, record.isOpen(), rig);
    noteOtherOptions(scriptName, scriptOptions, runOptions, host);
    // A recording first says what run it is.
    if (record.isOpen()) record.writeOptions(runOptions);
    noteMissingDataFiles(dataDir, host);
    // A recording (--video, or one the window starts) takes every flip.
    hooks->onFlip = [&rig, &session = *hooks](pc::Machine&) { rig.flipShown(session.shownAt()); };
    std::optional<StopSignals> signals;
    if (host.catchesStopSignals()) signals.emplace();
    rig.machine().setHooks(hooks.get());
    status = runSystem();
    rig.machine().setHooks(nullptr);
    host.stop(rig);
    if (timedScript && hooks->lateLines() > 0)
      host.say(scriptName + ": " + std::to_string(hooks->lateLines()) +
               (hooks->lateLines() == 1 ? " line came" : " lines came") +
               " after its machine time had passed, so the run went otherwise than recorded");
    stoppedBy = g_stopSignal.load();

    // Every output is closed, and each failure is one line.
    bool failed = false;
    for (const std::string& error : hooks->captureErrors()) {
      host.say(error);
      failed = true;
    }
    // A capture asked for and never made is an output that failed.
    if (const std::vector<std::uint64_t> missed = hooks->capturesNotReached(); !missed.empty()) {
      std::string list;
      for (std::size_t i = 0; i < missed.size() && i < 8; ++i) list += (i ? "," : "") + std::to_string(missed[i]);
      if (missed.size() > 8) list += ",... (" + std::to_string(missed.size()) + " flips)";
      host.say(std::string(missed.size() > 1 ? "no captures of flips " : "no capture of flip ") + list +
               ": the run ended after flip " + std::to_string(hooks->flips()));
      failed = true;
    }
    if (const std::string error = rig.close(); !error.empty()) {
      host.say(error);
      failed = true;
    }
    if (!record.close()) {
      host.say("cannot write key recording " + record.error());
      failed = true;
    }
    if (failed && status == 0) status = 2;
  }
  if (stoppedBy != 0) return 128 + stoppedBy;
  return status;
}

}   // namespace host
