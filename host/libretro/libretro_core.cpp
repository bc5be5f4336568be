// The libretro core: walk13 as a frontend such as RetroArch plays it. The
// frontend calls retro_run once a frame; each call is a call of the run
// (core_run.h) with the keys that came since the last one, and hands over
// the visible page through the DAC and the sound of the call. Saved states
// are described in core_session.h. A key script as content replays a
// recorded walk from a fresh start; the player's keys take over where it
// ends.
#include <libretro.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "formats/png_io.h"
#include "host/config_file.h"
#include "host/input/input_layer.h"
#include "host/key_script.h"
#include "host/libretro/core_session.h"
#include "host/libretro/retro_input.h"
#include "platform/adlib_card.h"

#ifndef WALK13_VERSION
#define WALK13_VERSION "0"
#endif

namespace host::libretro {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;

retro_environment_t g_environment = nullptr;
retro_video_refresh_t g_video = nullptr;
retro_audio_sample_t g_audioSample = nullptr;
retro_audio_sample_batch_t g_audioBatch = nullptr;
retro_input_poll_t g_inputPoll = nullptr;
retro_input_state_t g_inputState = nullptr;
retro_log_printf_t g_log = nullptr;

std::unique_ptr<CoreSession> g_session;
bool g_xrgb = true;              // else RGB565
bool g_keyboardEvents = false;   // the frontend calls our keyboard callback
bool g_endSeen = false;          // the program's end was seen (and the frontend told)
// The content: a key script replayed from the start, and its file name.
std::shared_ptr<const KeyScript> g_script;
std::string g_scriptName;
bool g_replaying = false;      // the script has lines to go
pc::Nanos g_silentUntil = 0;   // after the end: the machine time the silence handed over reaches
// The keyboard and the RetroPad, through the input layer of every host; the
// core has no shortcuts of its own (the frontend's hotkeys are its own).
KeyBindings g_bindings;
std::unique_ptr<InputLayer> g_input;
std::vector<std::uint32_t> g_frame32;   // the last frame handed over
std::vector<std::uint16_t> g_frame16;
std::vector<std::int16_t> g_stereo;
std::vector<bool> g_keyDown;   // by frontend key code, when polled

void logLine(retro_log_level level, const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (g_log != nullptr) g_log(level, "walk13: %s\n", line);
  else std::fprintf(stderr, "walk13: %s\n", line);
}

// A line on the frontend's screen for a few seconds (and in its log).
void notify(const std::string& text, retro_log_level level) {
  logLine(level, "%s", text.c_str());
  static std::string shown;   // the frontend may keep the pointer until it copies the text
  shown = text;
  retro_message message{shown.c_str(), 5 * 70};
  if (g_environment != nullptr) g_environment(RETRO_ENVIRONMENT_SET_MESSAGE, &message);
}

// ---- options: music on or off, and the card in the machine
constexpr const char* kMusicKey = "walk13_music";
constexpr const char* kCardKey = "walk13_card";
constexpr const char* kRecordKey = "walk13_record_keys";

retro_core_option_v2_definition g_optionDefinitions[] = {
    {kMusicKey,
     "Music",
     nullptr,
     "On: the FM card's music is heard. Off: silence (the program plays on unheard).",
     nullptr,
     nullptr,
     {{"enabled", "On"}, {"disabled", "Off"}, {nullptr, nullptr}},
     "enabled"},
    // More cards go here as values (the FM card is "adlib").
    {kCardKey,
     "Music card",
     nullptr,
     "The card the music plays on: the AdLib FM card, none, or a MIDI interface sending the music to the "
     "frontend's MIDI output (Settings > Audio > MIDI; without one the FM card plays). Takes effect when the "
     "program restarts.",
     nullptr,
     nullptr,
     {{"adlib", "AdLib (FM)"}, {"none", "None"}, {"mpu", "MIDI output"}, {nullptr, nullptr}},
     "adlib"},
    {kRecordKey,
     "Record keys",
     nullptr,
     "On: from the next start of the program (Restart, or content loaded) every key it gets is written with its "
     "machine time as a key script, walk13-NNNN.keys in the frontend's save folder, which replays the run: as this "
     "core's content, or walk13 --headless --keys FILE. Each start, and each state loaded, begins a new file.",
     nullptr,
     nullptr,
     {{"disabled", "Off"}, {"enabled", "On"}, {nullptr, nullptr}},
     "disabled"},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {{nullptr, nullptr}}, nullptr},
};
retro_core_options_v2 g_options = {nullptr, g_optionDefinitions};
retro_variable g_variables[] = {
    {kMusicKey, "Music; enabled|disabled"},
    {kCardKey, "Music card (on restart); adlib|none|mpu"},
    {kRecordKey, "Record keys (on restart); disabled|enabled"},
    {nullptr, nullptr},
};

std::string option(const char* key, const char* fallback) {
  retro_variable v{key, nullptr};
  if (g_environment != nullptr && g_environment(RETRO_ENVIRONMENT_GET_VARIABLE, &v) && v.value != nullptr)
    return v.value;
  return fallback;
}
bool musicOn() { return option(kMusicKey, "enabled") != "disabled"; }
bool cardIn() { return option(kCardKey, "adlib") != "none"; }

// The data: a walk13 folder in the frontend's system directory, when there
// is one, as the launcher's --data; else the built-in files.
std::string dataFolder() {
  const char* system = nullptr;
  if (g_environment == nullptr || !g_environment(RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY, &system) ||
      system == nullptr || *system == '\0')
    return {};
  const std::string dir = std::string(system) + "/walk13";
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  return dir;
}

// Key recordings go in the frontend's save folder (its system folder when
// it has none).
std::string recordFolder() {
  for (const unsigned which : {RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY, RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY}) {
    const char* dir = nullptr;
    if (g_environment != nullptr && g_environment(which, &dir) && dir != nullptr && *dir != '\0') return dir;
  }
  return {};
}

// The frontend's MIDI interface, when the MIDI card is chosen and the
// frontend has an output enabled; each byte goes with the microseconds
// since the one before, counted from the machine times so that no rounding
// builds up.
retro_midi_interface g_midi{};
bool g_midiOn = false;

RunSettings runSettings() {
  RunSettings settings{cardIn(), dataFolder(), {},
                       g_script, g_scriptName, [](const std::string& line) { notify(line, RETRO_LOG_WARN); },
                       {}};
  if (option(kRecordKey, "disabled") == "enabled") {
    settings.recordDir = recordFolder();
    if (settings.recordDir.empty()) notify("cannot record keys: the frontend has no save folder", RETRO_LOG_WARN);
  }
  g_midiOn = false;
  if (option(kCardKey, "adlib") != "mpu") return settings;
  if (!g_environment(RETRO_ENVIRONMENT_GET_MIDI_INTERFACE, &g_midi) || g_midi.output_enabled == nullptr ||
      g_midi.write == nullptr || !g_midi.output_enabled()) {
    logLine(RETRO_LOG_WARN,
            "the music card is the MIDI interface, but the frontend has no MIDI output enabled "
            "(Settings > Audio > MIDI); the FM card plays");
    return settings;
  }
  g_midiOn = true;
  auto last = std::make_shared<std::int64_t>(-1);
  settings.midiOut = [last](pc::Nanos time, std::uint8_t byte) {
    const std::int64_t micros = (time + 500) / 1000;
    const std::int64_t delta = *last < 0 ? 0 : std::clamp<std::int64_t>(micros - *last, 0, 0xFFFFFFFF);
    *last = micros;
    g_midi.write(byte, static_cast<std::uint32_t>(delta));
  };
  return settings;
}

// ---- input
// The user's own keys: the [keys] section of a walk13.conf in the
// frontend's system directory, the window's settings file.
KeyBindings keyBindings() {
  const char* system = nullptr;
  if (g_environment == nullptr || !g_environment(RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY, &system) ||
      system == nullptr || *system == '\0')
    return {};
  WindowConfig config;
  const std::string error = readConfig(std::string(system) + "/walk13.conf", config);
  if (!error.empty()) logLine(RETRO_LOG_WARN, "%s (the program's own keys are used)", error.c_str());
  return config.keys;
}

// Nothing held, nothing waiting: at the start of a run and after a state
// is loaded.
void freshInput() {
  g_input = std::make_unique<InputLayer>();
  g_input->setBindings(g_bindings);
  g_keyDown.clear();
}

unsigned keyMods(std::uint16_t mods) {
  return ((mods & RETROKMOD_CTRL) != 0 ? kModCtrl : 0u) | ((mods & RETROKMOD_ALT) != 0 ? kModAlt : 0u) |
         ((mods & RETROKMOD_META) != 0 ? kModMeta : 0u);
}

void RETRO_CALLCONV onKey(bool down, unsigned keycode, std::uint32_t, std::uint16_t mods) {
  // The frontend's own repeat of a held key comes as more presses; the
  // layer repeats held keys itself and passes over those.
  if (const unsigned usage = usageForRetroKey(keycode); usage != 0 && g_input != nullptr)
    g_input->key(usage, down, false, keyMods(mods));
}

std::int16_t inputState(unsigned device, unsigned index, unsigned id) {
  return g_inputState != nullptr ? g_inputState(0, device, index, id) : 0;
}

void pollInput() {
  if (g_inputPoll != nullptr) g_inputPoll();
  if (g_inputState == nullptr || g_input == nullptr) return;
  if (!g_keyboardEvents) {
    // A frontend without keyboard events: the keys' state, frame by frame.
    g_keyDown.resize(RETROK_LAST, false);
    for (unsigned k = 1; k < RETROK_LAST; ++k) {
      const unsigned usage = usageForRetroKey(k);
      if (usage == 0) continue;
      const bool down = inputState(RETRO_DEVICE_KEYBOARD, 0, k) != 0;
      if (down != g_keyDown[k]) g_input->key(usage, down, false, 0);
      g_keyDown[k] = down;
    }
  }
  // The RetroPad, looked at afresh each frame: buttons, sticks, and the
  // triggers, as far in as either their analog value or their button says.
  for (const RetroButton& b : padButtons()) {
    const bool down = inputState(RETRO_DEVICE_JOYPAD, 0, b.id) != 0;
    if (b.input == PadInput::LeftTrigger || b.input == PadInput::RightTrigger) {
      const double analog = inputState(RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_BUTTON, b.id) / 32767.0;
      g_input->padAxis(0, b.input == PadInput::LeftTrigger ? PadAxis::LeftTrigger : PadAxis::RightTrigger,
                       down ? 1.0 : analog);
    } else {
      g_input->padButton(0, static_cast<PadButton>(b.input), down);
    }
  }
  for (const RetroAxis& a : padAxes())
    g_input->padAxis(0, a.axis, inputState(RETRO_DEVICE_ANALOG, a.index, a.id) / 32768.0);
}

// The bytes for the program in this call: what the layer has for the
// machine time where the program stands, with the repeat the program's
// machine has set.
std::vector<std::uint8_t> takeKeys() {
  std::vector<std::uint8_t> keys;
  CoreRun& run = g_session->run();
  if (pc::Machine* m = run.machine(); m != nullptr && g_input != nullptr) {
    g_input->setTypematic(m->bios().typematicDelay, m->bios().typematicRate);
    g_input->take(run.callEnd(), keys);
  }
  return keys;
}

// ---- picture and sound
// The frame handed over is the visible page through the DAC. It is made
// again only where it changed: each colour through a table of the 256 DAC
// entries, rebuilt when the DAC changes, and each row only when its bytes
// differ from the page last converted. The same buffer is handed over every
// call, also while the program waits and nothing changes. (Not NULL, "the
// same frame again": RetroArch's screenshots of such a frame come out
// wrong.)
struct FrameCache {
  bool valid = false;   // page and dac are what g_frame32 / g_frame16 show
  std::array<std::uint8_t, kWidth * kHeight> page{};
  std::array<std::uint8_t, 3 * 256> dac{};
  std::array<std::uint32_t, 256> xrgb{};
  std::array<std::uint16_t, 256> rgb565{};
};
FrameCache g_cache;

void makeFrame(pc::Machine& m) {
  const std::uint8_t* dac = m.vga().dac().data();
  const std::uint8_t* page = m.vga().memory();
  const bool dacChanged = !g_cache.valid || std::memcmp(dac, g_cache.dac.data(), g_cache.dac.size()) != 0;
  if (dacChanged) {
    std::memcpy(g_cache.dac.data(), dac, g_cache.dac.size());
    for (int n = 0; n < 256; ++n) {
      const std::uint32_t r = dacTo8(dac[n * 3]), g = dacTo8(dac[n * 3 + 1]), b = dacTo8(dac[n * 3 + 2]);
      g_cache.xrgb[n] = (r << 16) | (g << 8) | b;
      g_cache.rgb565[n] = static_cast<std::uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
    }
  }
  for (int y = 0; y < kHeight; ++y) {
    const std::uint8_t* row = page + y * kWidth;
    std::uint8_t* seen = g_cache.page.data() + y * kWidth;
    if (!dacChanged && std::memcmp(row, seen, kWidth) == 0) continue;
    std::memcpy(seen, row, kWidth);
    if (g_xrgb) {
      std::uint32_t* out = g_frame32.data() + y * kWidth;
      for (int x = 0; x < kWidth; ++x) out[x] = g_cache.xrgb[row[x]];
    } else {
      std::uint16_t* out = g_frame16.data() + y * kWidth;
      for (int x = 0; x < kWidth; ++x) out[x] = g_cache.rgb565[row[x]];
    }
  }
  g_cache.valid = true;
}

void handOverFrame() {
  if (g_video == nullptr) return;
  if (g_xrgb) g_video(g_frame32.data(), kWidth, kHeight, kWidth * sizeof(std::uint32_t));
  else g_video(g_frame16.data(), kWidth, kHeight, kWidth * sizeof(std::uint16_t));
}

void handOverSound(std::vector<std::int16_t>& mono) {
  // The card's own samples at its own rate, which the core announces: the
  // frontend resamples them once, to its sound device.
  g_stereo.resize(mono.size() * 2);
  for (std::size_t i = 0; i < mono.size(); ++i) g_stereo[2 * i] = g_stereo[2 * i + 1] = mono[i];
  std::size_t done = 0;
  while (done < mono.size() && g_audioBatch != nullptr) {
    const std::size_t n = g_audioBatch(g_stereo.data() + 2 * done, mono.size() - done);
    if (n == 0) break;
    done += n;
  }
  mono.clear();
}

// Where this run's keys are recorded, once for each run.
void noteRecording() {
  const CoreRun& run = g_session->run();
  if (!run.recording().empty()) notify("recording keys to " + run.recording(), RETRO_LOG_INFO);
  else if (!run.recordingError().empty()) notify("cannot record keys: " + run.recordingError(), RETRO_LOG_WARN);
}

void startSession() {
  g_bindings = keyBindings();
  freshInput();
  g_frame32.assign(kWidth * kHeight, 0);
  g_frame16.assign(kWidth * kHeight, 0);
  g_cache.valid = false;
  g_endSeen = false;
  if (g_session == nullptr) g_session = std::make_unique<CoreSession>(runSettings());
  else g_session->restart(runSettings());
  g_session->setMusic(musicOn());
  g_replaying = g_session->run().replaying();
  noteRecording();
}

// The content: a key script, as the launcher's --keys reads one. A file
// that is not one is refused with the line at fault, on the frontend's
// screen and in its log.
bool loadScript(const retro_game_info& game) {
  const std::string path = game.path != nullptr ? game.path : "";
  const std::string name = path.empty() ? "the key script" : path.substr(path.find_last_of("/\\") + 1);
  auto script = std::make_shared<KeyScript>();
  std::string error;
  if (game.data == nullptr) error = loadKeyScript(path, *script);
  else if (game.size > kMaxKeyScriptBytes) error = name + " is longer than 64 MiB";
  else if (error = parseKeyScript(std::string(static_cast<const char*>(game.data), game.size), *script); !error.empty())
    error = name + ": " + error;
  if (!error.empty()) {
    notify("not a key script, " + error, RETRO_LOG_ERROR);
    return false;
  }
  g_script = std::move(script);
  g_scriptName = name;
  return true;
}

// The sound of a call once the program has ended: a frame period of
// silence, so the frontend keeps its pace.
void handOverSilence(std::vector<std::int16_t>& mono) {
  const pc::Nanos from = std::max(g_silentUntil, g_session->run().callEnd());
  g_silentUntil = from + kFramePeriod;
  mono.assign(
      static_cast<std::size_t>(pc::AdlibCard::samplesBefore(g_silentUntil) - pc::AdlibCard::samplesBefore(from)), 0);
}

}   // namespace
}   // namespace host::libretro

using namespace host::libretro;

extern "C" {

RETRO_API unsigned retro_api_version(void) { return RETRO_API_VERSION; }

RETRO_API void retro_set_environment(retro_environment_t cb) {
  g_environment = cb;
  bool noGame = true;
  cb(RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME, &noGame);
  unsigned version = 0;
  if (cb(RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION, &version) && version >= 2)
    cb(RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2, &g_options);
  else cb(RETRO_ENVIRONMENT_SET_VARIABLES, g_variables);
}
RETRO_API void retro_set_video_refresh(retro_video_refresh_t cb) { g_video = cb; }
RETRO_API void retro_set_audio_sample(retro_audio_sample_t cb) { g_audioSample = cb; }
RETRO_API void retro_set_audio_sample_batch(retro_audio_sample_batch_t cb) { g_audioBatch = cb; }
RETRO_API void retro_set_input_poll(retro_input_poll_t cb) { g_inputPoll = cb; }
RETRO_API void retro_set_input_state(retro_input_state_t cb) { g_inputState = cb; }

RETRO_API void retro_init(void) {
  retro_log_callback log{};
  if (g_environment != nullptr && g_environment(RETRO_ENVIRONMENT_GET_LOG_INTERFACE, &log)) g_log = log.log;
}

RETRO_API void retro_deinit(void) { g_session.reset(); }

RETRO_API void retro_get_system_info(retro_system_info* info) {
  std::memset(info, 0, sizeof *info);
  info->library_name = "walk13";
  info->library_version = WALK13_VERSION;
  info->valid_extensions = "keys|txt";   // key scripts; no content runs the program as it starts
  info->need_fullpath = false;
  info->block_extract = true;
}

RETRO_API void retro_get_system_av_info(retro_system_av_info* info) {
  std::memset(info, 0, sizeof *info);
  info->geometry.base_width = kWidth;
  info->geometry.base_height = kHeight;
  info->geometry.max_width = kWidth;
  info->geometry.max_height = kHeight;
  info->geometry.aspect_ratio = 4.0f / 3.0f;
  info->timing.fps = 1e9 / static_cast<double>(kFramePeriod);
  info->timing.sample_rate =
      static_cast<double>(pc::Ym3812::kMasterClockHz) / static_cast<double>(pc::Ym3812::kClocksPerSample);
}

RETRO_API void retro_set_controller_port_device(unsigned, unsigned) {}

RETRO_API void retro_reset(void) {
  if (g_session != nullptr) startSession();
}

RETRO_API void retro_run(void) {
  if (g_session == nullptr) return;
  bool updated = false;
  if (g_environment(RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE, &updated) && updated) g_session->setMusic(musicOn());
  pollInput();
  CoreRun& run = g_session->run();
  const bool ended = run.ended();
  if (g_session->step(takeKeys())) {
    if (pc::Machine* m = run.machine(); m != nullptr) makeFrame(*m);
  }
  if (g_replaying && !run.replaying()) {
    // The script's last line has gone: from the next call on the keys are
    // the player's, none of them held (what was pressed during the replay
    // never reached the program).
    g_replaying = false;
    freshInput();
    if (!run.ended()) notify(g_scriptName + " has ended: the keys are yours", RETRO_LOG_INFO);
  }
  if (run.ended() && !g_endSeen) {
    g_endSeen = true;
    g_silentUntil = run.callEnd();
    if (run.endedByScript()) {
      // The recording's own Esc ended the program, as it ended the run
      // recorded: its last picture stays, and Restart plays it again.
      notify(g_scriptName + " ended the program: Restart plays it again", RETRO_LOG_INFO);
    } else {
      // Esc ended the program, as everywhere: the frontend is asked to close.
      logLine(RETRO_LOG_INFO, "the program ended (status %d)", run.status());
      g_environment(RETRO_ENVIRONMENT_SHUTDOWN, nullptr);
    }
  }
  handOverFrame();
  if (ended) handOverSilence(run.sound());
  handOverSound(run.sound());
  if (g_midiOn && g_midi.flush != nullptr) g_midi.flush();
}

RETRO_API size_t retro_serialize_size(void) { return g_session != nullptr ? g_session->stateSize() : 0; }
RETRO_API bool retro_serialize(void* data, size_t size) {
  return g_session != nullptr && g_session->saveState(data, size);
}
RETRO_API bool retro_unserialize(const void* data, size_t size) {
  if (g_session == nullptr || !g_session->loadState(data, size)) return false;
  freshInput();
  g_replaying = g_session->run().replaying();
  g_endSeen = g_session->ended();
  noteRecording();
  if (pc::Machine* m = g_session->run().machine(); m != nullptr) makeFrame(*m);
  return true;
}

RETRO_API void retro_cheat_reset(void) {}
RETRO_API void retro_cheat_set(unsigned, bool, const char*) {}

RETRO_API bool retro_load_game(const retro_game_info* game) {
  g_script.reset();
  g_scriptName.clear();
  if (game != nullptr && (game->data != nullptr || game->path != nullptr) && !loadScript(*game)) return false;
  retro_pixel_format format = RETRO_PIXEL_FORMAT_XRGB8888;
  g_xrgb = g_environment(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &format);
  if (!g_xrgb) {
    format = RETRO_PIXEL_FORMAT_RGB565;
    if (!g_environment(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &format)) return false;
  }
  retro_keyboard_callback keyboard{onKey};
  g_keyboardEvents = g_environment(RETRO_ENVIRONMENT_SET_KEYBOARD_CALLBACK, &keyboard);
  std::vector<retro_input_descriptor> descriptors;
  for (const RetroButton& b : padButtons()) descriptors.push_back({0, RETRO_DEVICE_JOYPAD, 0, b.id, b.action});
  for (const RetroAxis& a : padAxes())
    descriptors.push_back({0, RETRO_DEVICE_ANALOG, a.index, a.id, a.description.c_str()});
  descriptors.push_back({0, 0, 0, 0, nullptr});
  g_environment(RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS, descriptors.data());
  // A state's size grows with the keys of the run.
  std::uint64_t quirks = RETRO_SERIALIZATION_QUIRK_CORE_VARIABLE_SIZE;
  g_environment(RETRO_ENVIRONMENT_SET_SERIALIZATION_QUIRKS, &quirks);
  const RunSettings settings = runSettings();
  if (!settings.dataDir.empty()) logLine(RETRO_LOG_INFO, "data from %s", settings.dataDir.c_str());
  startSession();
  if (g_script != nullptr) notify("replaying " + g_scriptName + ": your keys take over when it ends", RETRO_LOG_INFO);
  return true;
}

RETRO_API bool retro_load_game_special(unsigned, const retro_game_info*, size_t) { return false; }
RETRO_API void retro_unload_game(void) {
  g_session.reset();
  g_script.reset();
}
RETRO_API unsigned retro_get_region(void) { return RETRO_REGION_NTSC; }
RETRO_API void* retro_get_memory_data(unsigned) { return nullptr; }
RETRO_API size_t retro_get_memory_size(unsigned) { return 0; }

}   // extern "C"
