// The window's settings file: whatever the file holds goes through
// host::readConfig as the window reads it. A file that is accepted holds
// settings in their ranges, and written out with formatConfig and read
// again it gives the same settings. A refused one is named by one line
// that says where (or that it is no text file at all), with the defaults.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "host/config_file.h"
#include "host/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::writeFile("walk13.conf", data, size);
  const std::string path = fuzz::workDir() + "/walk13.conf";
  host::WindowConfig config;
  const std::string error = host::readConfig(path, config);
  if (!error.empty()) {
    FUZZ_CHECK(error.find('\n') == std::string::npos);
    FUZZ_CHECK(error.find("line ") != std::string::npos || error.find("not a text file") != std::string::npos ||
               error.find("too large") != std::string::npos);
    FUZZ_CHECK(config == host::WindowConfig{});
    return 0;
  }
  namespace s = host::settings;
  FUZZ_CHECK(config.scale >= s::kScale.low && config.scale <= s::kScale.high);
  FUZZ_CHECK(config.volume >= s::kVolume.low && config.volume <= s::kVolume.high);
  FUZZ_CHECK(config.speed == 0 || (config.speed >= s::kMinSpeed && config.speed <= s::kMaxSpeed));
  FUZZ_CHECK(config.music == "fm" || config.music == "mpu");
  FUZZ_CHECK(!config.width || (*config.width >= s::kWidth.low && *config.width <= s::kWidth.high));
  FUZZ_CHECK(!config.height || (*config.height >= s::kHeight.low && *config.height <= s::kHeight.high));
  // The file as the window writes it back keeps every setting it writes
  // (size and place only in pairs, the speed to six figures).
  host::WindowConfig again;
  FUZZ_CHECK(host::parseConfig("again", host::formatConfig(config), again).empty());
  FUZZ_CHECK(again.scale == config.scale && again.volume == config.volume && again.sound == config.sound &&
             again.fullscreen == config.fullscreen && again.music == config.music);
  FUZZ_CHECK((again.speed == 0) == (config.speed == 0));
  if (config.width && config.height) FUZZ_CHECK(again.width == config.width && again.height == config.height);
  if (config.x && config.y) FUZZ_CHECK(again.x == config.x && again.y == config.y);
  return 0;
}
