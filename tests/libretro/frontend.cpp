/*
 * Drives a libretro core from test code: it loads the core's library at run time, looks up its
 * exported functions by name and answers the calls it makes back. The C callbacks carry no object,
 * so plain functions pass each one on to the Frontend in the static `current`, which start, run,
 * reset, the state calls and the destructor set before entering the core. During those calls the
 * core asks its environment questions, reads the held buttons and axes, and delivers picture,
 * sound, MIDI and log lines, which the object keeps. start comes first, since the other calls into
 * the core need the loaded library.
 */
#include "libretro/frontend.h"

#include <libretro.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace retro_test {

Frontend* Frontend::current = nullptr;

namespace {

bool RETRO_CALLCONV onEnvironment(unsigned cmd, void* data) { return Frontend::current->environment(cmd, data); }
void RETRO_CALLCONV onVideo(const void* data, unsigned w, unsigned h, size_t pitch) {
  Frontend::current->video(data, w, h, pitch);
}
// A single sample becomes a batch of one pair, so both of the core's sound paths end in the same
// store.
void RETRO_CALLCONV onAudioSample(int16_t left, int16_t right) {
  const int16_t pair[2] = {left, right};
  Frontend::current->audio(pair, 1);
}
size_t RETRO_CALLCONV onAudioBatch(const int16_t* data, size_t frames) {
  return Frontend::current->audio(data, frames);
}
// Nothing to poll: the test changes the held buttons and axes itself between frames, and
// onInputState reads them directly.
void RETRO_CALLCONV onInputPoll() {}
// Serves as both input_enabled and output_enabled. Input counts as enabled, but onMidiRead returns
// false, so no byte ever arrives from it.
bool RETRO_CALLCONV onMidiEnabled() { return true; }
bool RETRO_CALLCONV onMidiRead(uint8_t*) { return false; }
bool RETRO_CALLCONV onMidiWrite(uint8_t byte, uint32_t delta) { return Frontend::current->midiWrite(byte, delta); }
bool RETRO_CALLCONV onMidiFlush() { return true; }
int16_t RETRO_CALLCONV onInputState(unsigned port, unsigned device, unsigned index, unsigned id) {
  return Frontend::current->input(port, device, index, id);
}
// Text past 1023 characters is cut. The kept copy loses one trailing newline, so tests compare
// bare lines, while stderr gets the line as the core wrote it.
void RETRO_CALLCONV onLog(enum retro_log_level, const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::fputs(line, stderr);
  std::string kept(line);
  if (!kept.empty() && kept.back() == '\n') kept.pop_back();
  Frontend::current->logLine(kept);
}

// Turns a looked-up address into a function pointer by copying its bytes. Nothing checks F against
// the real function, so each use must spell out the exact libretro signature.
template <typename F>
F as(void* p) {
  F f;
  std::memcpy(&f, &p, sizeof f);
  return f;
}

}   // namespace

void* Frontend::symbol(const char* name) {
#ifdef _WIN32
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library_), name));
#else
  return ::dlsym(library_, name);
#endif
}

std::string Frontend::start(const std::string& corePath, const std::string& systemDir,
                            const std::map<std::string, std::string>& options) {
#ifdef _WIN32
  library_ = reinterpret_cast<void*>(::LoadLibraryA(corePath.c_str()));
  if (library_ == nullptr) return "cannot load " + corePath;
#else
  // RTLD_NOW resolves the core's undefined symbols here, so a missing one is an error string from
  // start and not a failure in mid-run. RTLD_LOCAL keeps the core's own symbols from being used to
  // resolve libraries loaded later.
  library_ = ::dlopen(corePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library_ == nullptr) return ::dlerror();
#endif
  // These three must be set before retro_set_environment: the core may call onEnvironment from
  // inside it, which needs `current`, the system directory and the wanted options.
  current = this;
  systemDir_ = systemDir;
  optionsWanted_ = options;
  if (as<unsigned (*)()>(symbol("retro_api_version"))() != RETRO_API_VERSION) return "wrong API version";
  as<void (*)(retro_environment_t)>(symbol("retro_set_environment"))(onEnvironment);
  as<void (*)()>(symbol("retro_init"))();
  retro_system_info info{};
  as<void (*)(retro_system_info*)>(symbol("retro_get_system_info"))(&info);
  libraryName_ = info.library_name != nullptr ? info.library_name : "";
  as<void (*)(retro_video_refresh_t)>(symbol("retro_set_video_refresh"))(onVideo);
  as<void (*)(retro_audio_sample_t)>(symbol("retro_set_audio_sample"))(onAudioSample);
  as<void (*)(retro_audio_sample_batch_t)>(symbol("retro_set_audio_sample_batch"))(onAudioBatch);
  as<void (*)(retro_input_poll_t)>(symbol("retro_set_input_poll"))(onInputPoll);
  as<void (*)(retro_input_state_t)>(symbol("retro_set_input_state"))(onInputState);
  // Path and bytes point into members, not locals, so they stay valid after start returns. Without
  // content, the core must already have announced through the environment call that it runs
  // without a game.
  retro_game_info game{};
  if (!contentPath_.empty()) {
    game.path = contentPath_.c_str();
    if (contentData_) {
      std::FILE* f = std::fopen(contentPath_.c_str(), "rb");
      if (f == nullptr) return "cannot read " + contentPath_;
      char buffer[65536];
      for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) contentBytes_.append(buffer, n);
      std::fclose(f);
      game.data = contentBytes_.data();
      game.size = contentBytes_.size();
    }
  } else if (!noGame_) {
    return "the core needs content";
  }
  if (!as<bool (*)(const retro_game_info*)>(symbol("retro_load_game"))(contentPath_.empty() ? nullptr : &game))
    return "retro_load_game failed";
  // Set only once the load has succeeded, so the destructor unloads a game only if there is one.
  // The picture and sound figures are asked for after this, as they may depend on the content.
  loaded_ = true;
  retro_system_av_info av{};
  as<void (*)(retro_system_av_info*)>(symbol("retro_get_system_av_info"))(&av);
  fps_ = av.timing.fps;
  sampleRate_ = av.timing.sample_rate;
  aspect_ = av.geometry.aspect_ratio;
  as<void (*)(unsigned, unsigned)>(symbol("retro_set_controller_port_device"))(0, RETRO_DEVICE_JOYPAD);
  return {};
}

// Takes the core down in the reverse of start's order: game, core, library. `current` is set first
// because the core may still log or make environment calls on its way out.
Frontend::~Frontend() {
  if (library_ == nullptr) return;
  current = this;
  if (loaded_) as<void (*)()>(symbol("retro_unload_game"))();
  as<void (*)()>(symbol("retro_deinit"))();
#ifdef _WIN32
  ::FreeLibrary(static_cast<HMODULE>(library_));
#else
  ::dlclose(library_);
#endif
  current = nullptr;
}

void Frontend::run() {
  current = this;
  as<void (*)()>(symbol("retro_run"))();
}

// Reaches the core at once, not at the next run. Before the core has registered a callback, the
// key is dropped.
void Frontend::key(unsigned retroKey, bool down) {
  if (keyboard_ != nullptr) keyboard_(down, retroKey, 0, 0);
}

void Frontend::button(unsigned id, bool down) {
  if (down) buttons_.insert(id);
  else buttons_.erase(id);
}

void Frontend::analog(unsigned index, unsigned id, std::int16_t value) { analog_[{index, id}] = value; }

void Frontend::setOption(const std::string& key, const std::string& value) {
  options_[key] = value;
  optionsUpdated_ = true;
}

void Frontend::reset() {
  current = this;
  as<void (*)()>(symbol("retro_reset"))();
}

// An empty vector means failure: the core gave a size of zero or refused to write its state.
std::vector<std::uint8_t> Frontend::saveState() {
  current = this;
  const std::size_t size = as<size_t (*)()>(symbol("retro_serialize_size"))();
  std::vector<std::uint8_t> state(size);
  if (size == 0 || !as<bool (*)(void*, size_t)>(symbol("retro_serialize"))(state.data(), state.size())) return {};
  return state;
}

bool Frontend::loadState(const std::vector<std::uint8_t>& state) {
  current = this;
  return as<bool (*)(const void*, size_t)>(symbol("retro_unserialize"))(state.data(), state.size());
}

bool Frontend::environment(unsigned cmd, void* data) {
  switch (cmd) {
    case RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME: noGame_ = *static_cast<const bool*>(data); return true;
    case RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION: *static_cast<unsigned*>(data) = 2; return true;
    case RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2: {
      const auto* opts = static_cast<const retro_core_options_v2*>(data);
      for (const retro_core_option_v2_definition* d = opts->definitions; d->key != nullptr; ++d)
        options_[d->key] = d->default_value != nullptr ? d->default_value : "";
      // The values given to start replace the core's defaults, so they are applied after the
      // defaults are filled in.
      for (const auto& [k, v] : optionsWanted_) options_[k] = v;
      return true;
    }
    case RETRO_ENVIRONMENT_GET_VARIABLE: {
      auto* var = static_cast<retro_variable*>(data);
      const auto found = options_.find(var->key);
      // The pointer is into the stored string, so it holds only until that option's value changes.
      var->value = found != options_.end() ? found->second.c_str() : nullptr;
      return found != options_.end();
    }
    case RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE:
      *static_cast<bool*>(data) = optionsUpdated_;
      // Reading clears the flag: several setOption calls between two questions are reported as one
      // update.
      optionsUpdated_ = false;
      return true;
    case RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY: *static_cast<const char**>(data) = systemDir_.c_str(); return true;
    case RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY:
      if (saveDir_.empty()) return false;
      *static_cast<const char**>(data) = saveDir_.c_str();
      return true;
    case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT: {
      const int format = *static_cast<const retro_pixel_format*>(data);
      // Refusing here lets the core ask again for RGB565, the only other format accepted.
      if (format == RETRO_PIXEL_FORMAT_XRGB8888 && refuseXrgb_) return false;
      if (format != RETRO_PIXEL_FORMAT_XRGB8888 && format != RETRO_PIXEL_FORMAT_RGB565) return false;
      pixelFormat_ = format;
      return true;
    }
    case RETRO_ENVIRONMENT_SET_KEYBOARD_CALLBACK:
      keyboard_ = static_cast<const retro_keyboard_callback*>(data)->callback;
      return true;
    case RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS:
      for (const auto* d = static_cast<const retro_input_descriptor*>(data); d->description != nullptr; ++d)
        descriptors_.push_back(d->description);
      return true;
    case RETRO_ENVIRONMENT_GET_LOG_INTERFACE: static_cast<retro_log_callback*>(data)->log = onLog; return true;
    case RETRO_ENVIRONMENT_GET_MIDI_INTERFACE:
      if (!midiOffered_) return false;
      {
        auto* midi = static_cast<retro_midi_interface*>(data);
        midi->input_enabled = onMidiEnabled;
        midi->output_enabled = onMidiEnabled;
        midi->read = onMidiRead;
        midi->write = onMidiWrite;
        midi->flush = onMidiFlush;
      }
      return true;
    case RETRO_ENVIRONMENT_SHUTDOWN: shutdown_ = true; return true;
    case RETRO_ENVIRONMENT_SET_MESSAGE: messages_.push_back(static_cast<const retro_message*>(data)->msg); return true;
    case RETRO_ENVIRONMENT_SET_SERIALIZATION_QUIRKS: return true;
    default: return false;
  }
}

void Frontend::video(const void* data, unsigned width, unsigned height, std::size_t pitch) {
  if (data == nullptr) return;   // the same frame again
  width_ = static_cast<int>(width);
  height_ = static_cast<int>(height);
  frame_.resize(static_cast<std::size_t>(width) * height);
  for (unsigned y = 0; y < height; ++y) {
    // pitch counts bytes and may exceed the visible row, so each row is found by pitch but stored
    // tightly packed by width.
    const auto* row = static_cast<const std::uint8_t*>(data) + y * pitch;
    std::uint32_t* out = frame_.data() + static_cast<std::size_t>(y) * width;
    if (pixelFormat_ == RETRO_PIXEL_FORMAT_XRGB8888) {
      std::memcpy(out, row, 4 * std::size_t{width});
      // The top byte carries no colour and may hold anything, so it is cleared to let frames
      // compare equal.
      for (unsigned x = 0; x < width; ++x) out[x] &= 0xFFFFFF;
      continue;
    }
    for (unsigned x = 0; x < width; ++x) {
      std::uint32_t rgb;
      {
        std::uint16_t p;
        std::memcpy(&p, row + 2 * x, 2);
        const unsigned r = (p >> 11) & 31, g = (p >> 5) & 63, b = p & 31;
        // The top bits are repeated at the bottom, so full intensity widens to 255: 31 gives 248 |
        // 7 = 255. The pixel 0x8410 has r 16, g 32, b 16, which become 132, 130, 132, stored as
        // 0x848284.
        rgb = ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
      }
      frame_[y * width + x] = rgb;
    }
  }
}

// A frame here is one left and right pair, hence 2 * frames values. Returning the full count tells
// the core that everything was taken.
std::size_t Frontend::audio(const std::int16_t* data, std::size_t frames) {
  if (soundSink) soundSink(data, frames);
  else sound_.insert(sound_.end(), data, data + 2 * frames);
  return frames;
}

// Only port 0 has a controller, and a control never set reads 0. Buttons and analog values are
// stored apart: a trigger held through button() still reads 0 as an analog axis.
std::int16_t Frontend::input(unsigned port, unsigned device, unsigned index, unsigned id) {
  if (port == 0 && device == RETRO_DEVICE_JOYPAD) return buttons_.count(id) != 0 ? 1 : 0;
  if (port == 0 && device == RETRO_DEVICE_ANALOG) {
    const auto found = analog_.find({index, id});
    return found != analog_.end() ? found->second : 0;
  }
  return 0;
}

}   // namespace retro_test
