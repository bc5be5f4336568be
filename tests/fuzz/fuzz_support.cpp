#include "fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#ifndef WALK13_FUZZ_DATA_DIR
#define WALK13_FUZZ_DATA_DIR "data"
#endif

namespace fuzz {

namespace {

std::string makeWorkDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "walk13-fuzz-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) fail("cannot make a temporary folder");
  static std::string removeAtExit;
  removeAtExit = pattern;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(removeAtExit, ec);
  });
  return pattern;
}

std::string dataDir() {
  if (const char* dir = std::getenv("WALK13_FUZZ_DATA"); dir != nullptr && *dir != 0) return dir;
  return WALK13_FUZZ_DATA_DIR;
}

}   // namespace

void fail(const char* what) {
  std::fprintf(stderr, "walk13 fuzz: %s\n", what);
  std::abort();
}

const std::string& workDir() {
  static const std::string dir = makeWorkDir();
  return dir;
}

void writeFile(const std::string& name, const std::uint8_t* data, std::size_t size) {
  const std::string path = workDir() + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) fail("cannot write an input file");
  if (size > 0 && std::fwrite(data, 1, size, f) != size) fail("cannot write an input file");
  std::fclose(f);
}

void writeFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  writeFile(name, bytes.data(), bytes.size());
}

std::vector<std::uint8_t> dataFile(const std::string& name) {
  const std::string path = dataDir() + "/" + name;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "walk13 fuzz: no data file %s (set WALK13_FUZZ_DATA to the generated data folder)\n",
                 path.c_str());
    std::abort();
  }
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void installDataFile(const std::string& name) {
  static std::vector<std::pair<std::string, std::vector<std::uint8_t>>> cache;
  for (const auto& [cached, bytes] : cache) {
    if (cached == name) {
      writeFile(name, bytes);
      return;
    }
  }
  cache.emplace_back(name, dataFile(name));
  writeFile(name, cache.back().second);
}

Session::Session(std::uint32_t freeMemory) : program_(pc::MachineConfig{freeMemory}) {
  machine().dos().stdoutSink = [](const std::string&) {};
  machine().dos().stderrSink = [](const std::string&) {};
  machine().dos().currentDirectory = workDir();
}

void Session::expectNoLeak() {
  if (machine().heap().liveBlocks() != 0) {
    std::fprintf(stderr, "walk13 fuzz: %zu far-heap blocks were not freed\n", machine().heap().liveBlocks());
    std::abort();
  }
}

void PressKeyWhenIdle::beforeIdle(pc::Machine& machine) {
  ++idles;
  if (idles > 1000) fail("the program waits for a key that never ends its wait");
  machine.pressByte(0x39);
  machine.pressByte(0xB9);
}

}   // namespace fuzz
