// The launcher's key script (--keys FILE): whatever the file holds goes
// through host::loadKeyScript as the launcher reads it. A script that is
// accepted has a byte or a machine time on every line; written out with
// formatKeyScript and read again it gives the same lines, times, options
// and recorded files. A refused one is named by one line that says where. The
// libretro core parses its content from memory: the same bytes give the
// same script there, or are refused for the same reason.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "host/key_script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::writeFile("keys.txt", data, size);
  const std::string path = fuzz::workDir() + "/keys.txt";
  host::KeyScript script;
  const std::string error = host::loadKeyScript(path, script);
  host::KeyScript direct;
  const std::string directError = host::parseKeyScript(std::string(reinterpret_cast<const char*>(data), size), direct);
  FUZZ_CHECK(error == (directError.empty() ? "" : path + ": " + directError));
  FUZZ_CHECK(host::formatKeyScript(direct) == host::formatKeyScript(script));
  if (!error.empty()) {
    FUZZ_CHECK(error.find('\n') == std::string::npos);
    FUZZ_CHECK(error.find("line ") != std::string::npos);
    return 0;
  }
  for (const host::KeyLine& line : script.lines) FUZZ_CHECK(!line.bytes.empty() || line.at.has_value());
  for (const host::KeyLine& line : script.lines) FUZZ_CHECK(!line.at || *line.at >= 0);
  host::KeyScript again;
  FUZZ_CHECK(host::parseKeyScript(host::formatKeyScript(script), again).empty());
  FUZZ_CHECK(again.lines.size() == script.lines.size());
  for (std::size_t i = 0; i < again.lines.size(); ++i) {
    FUZZ_CHECK(again.lines[i].flip == script.lines[i].flip);
    FUZZ_CHECK(again.lines[i].bytes == script.lines[i].bytes);
    FUZZ_CHECK(again.lines[i].at == script.lines[i].at);
  }
  const host::KeyScriptOptions &a = again.options, &b = script.options;
  FUZZ_CHECK(a.recorded == b.recorded);
  if (b.recorded)
    FUZZ_CHECK(a.music == b.music && a.noFm == b.noFm && a.memory == b.memory && a.framePeriod == b.framePeriod &&
               a.soundFont == b.soundFont && a.dataFiles == b.dataFiles);
  for (const host::RecordedFile& file : b.dataFiles)
    FUZZ_CHECK(!file.name.empty() && file.name.find('/') == std::string::npos);
  return 0;
}
