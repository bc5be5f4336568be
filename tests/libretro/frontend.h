// A small libretro frontend for the tests: it loads a core from its file,
// makes the calls a frontend makes in the order it makes them (environment,
// init, system info, callbacks, load (with or without content), then a call of
// retro_run a frame), and keeps what the core hands over: the last frame,
// the sound, the environment calls it made. Plain C++ on dlopen or
// LoadLibrary, so that it also runs as a Windows program.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace retro_test {

class Frontend {
 public:
  Frontend() = default;
  ~Frontend();
  Frontend(const Frontend&) = delete;
  Frontend& operator=(const Frontend&) = delete;

  // Loads the core and starts it without content; systemDir is the
  // frontend's system directory. An error string, or empty.
  std::string start(const std::string& corePath, const std::string& systemDir,
                    const std::map<std::string, std::string>& options = {});
  // Content for start to load: the file's path and, unless the frontend
  // leaves the reading to the core, its bytes (call before start).
  void content(const std::string& path, bool withData = true) {
    contentPath_ = path;
    contentData_ = withData;
  }
  // The frontend's save folder (none unless set; call before start).
  void saveDirectory(const std::string& dir) { saveDir_ = dir; }
  // The lines the core logged and the messages it showed, in order.
  const std::vector<std::string>& logLines() const { return log_; }
  const std::vector<std::string>& messages() const { return messages_; }
  void logLine(const std::string& line) { log_.push_back(line); }
  // A frontend that takes only RGB565 pictures (call before start).
  void refuseXrgb8888() { refuseXrgb_ = true; }
  // One frame: retro_run.
  void run();
  void runFrames(int n) {
    for (int i = 0; i < n; ++i) run();
  }
  // A key through the core's keyboard callback (frontend key codes).
  void key(unsigned retroKey, bool down);
  // A joypad button held (RETRO_DEVICE_ID_JOYPAD_*) until released.
  void button(unsigned id, bool down);
  // An analog stick's axis or a trigger (RETRO_DEVICE_INDEX_ANALOG_*,
  // RETRO_DEVICE_ID_ANALOG_* or the button's id), held at `value`.
  void analog(unsigned index, unsigned id, std::int16_t value);
  // A core option's value; the core sees the change at its next frame.
  void setOption(const std::string& key, const std::string& value);
  void reset();
  std::vector<std::uint8_t> saveState();
  bool loadState(const std::vector<std::uint8_t>& state);

  // The last frame as 0xRRGGBB per pixel (from either pixel format).
  const std::vector<std::uint32_t>& frame() const { return frame_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // Every stereo sample pair handed over, left then right; with a sink,
  // the sound goes there instead, as it comes.
  std::vector<std::int16_t>& sound() { return sound_; }
  std::function<void(const std::int16_t* stereo, std::size_t frames)> soundSink;
  double fps() const { return fps_; }
  double sampleRate() const { return sampleRate_; }
  double aspect() const { return aspect_; }
  bool shutdownAsked() const { return shutdown_; }
  bool supportsNoGame() const { return noGame_; }
  bool keyboardCallback() const { return keyboard_ != nullptr; }
  const std::vector<std::string>& descriptors() const { return descriptors_; }
  const std::map<std::string, std::string>& options() const { return options_; }
  std::string libraryName() const { return libraryName_; }
  // A MIDI output the user has set up (call before start): every byte the
  // core writes to it, and the microseconds it gave with each.
  void offerMidiOutput() { midiOffered_ = true; }
  const std::vector<std::uint8_t>& midiBytes() const { return midiBytes_; }
  const std::vector<std::uint32_t>& midiDeltas() const { return midiDeltas_; }
  bool midiWrite(std::uint8_t byte, std::uint32_t delta) {
    midiBytes_.push_back(byte);
    midiDeltas_.push_back(delta);
    return true;
  }

  // The frontend the C callbacks reach.
  static Frontend* current;
  bool environment(unsigned cmd, void* data);
  void video(const void* data, unsigned width, unsigned height, std::size_t pitch);
  std::size_t audio(const std::int16_t* data, std::size_t frames);
  std::int16_t input(unsigned port, unsigned device, unsigned index, unsigned id);

 private:
  void* symbol(const char* name);

  void* library_ = nullptr;
  bool loaded_ = false;
  std::string systemDir_;
  std::map<std::string, std::string> options_;
  std::map<std::string, std::string> optionsWanted_;
  bool optionsUpdated_ = false;
  int pixelFormat_ = 0;   // RETRO_PIXEL_FORMAT_*
  bool refuseXrgb_ = false;
  void (*keyboard_)(bool, unsigned, std::uint32_t, std::uint16_t) = nullptr;
  std::set<unsigned> buttons_;
  std::map<std::pair<unsigned, unsigned>, std::int16_t> analog_;
  std::vector<std::uint32_t> frame_;
  int width_ = 0;
  int height_ = 0;
  std::vector<std::int16_t> sound_;
  double fps_ = 0;
  double sampleRate_ = 0;
  double aspect_ = 0;
  bool shutdown_ = false;
  bool noGame_ = false;
  std::vector<std::string> descriptors_;
  bool midiOffered_ = false;
  std::vector<std::uint8_t> midiBytes_;
  std::vector<std::uint32_t> midiDeltas_;
  std::string libraryName_;
  std::string saveDir_;
  std::string contentPath_;
  bool contentData_ = true;
  std::string contentBytes_;
  std::vector<std::string> log_;
  std::vector<std::string> messages_;
};

}   // namespace retro_test
