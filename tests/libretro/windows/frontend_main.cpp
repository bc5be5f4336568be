// The tests' frontend as a program of its own, for the core built for
// Windows (run under Wine): it loads the core, runs it for a number of
// frames with keys, and writes the frames asked for as binary PPM files
// and the sound as raw 16-bit stereo samples.
//
//   retro-frontend CORE FRAMES OUTDIR [--keys FILE] [--capture-at N,N,...]
//                  [--reload-at N] [--sound FILE] [--content FILE] [--option KEY=VALUE]
//
// A key file has lines "CALL KEYCODE 1|0": before that call of retro_run
// the key (a frontend key code) goes down (1) or up (0). --reload-at saves
// a state after call N and loads it back at once, and says how long the
// load took. The sound goes to OUTDIR/sound.raw, or to --sound FILE, as it
// comes. --content loads the file as the core's content (a key script),
// --option sets a core option (OUTDIR is also the system folder).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "libretro/frontend.h"

namespace {

struct KeyEvent {
  int call;
  unsigned key;
  bool down;
};

bool writePpm(const std::string& path, const retro_test::Frontend& fe) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  std::fprintf(f, "P6\n%d %d\n255\n", fe.width(), fe.height());
  for (std::uint32_t p : fe.frame()) {
    const unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                                  static_cast<unsigned char>(p)};
    std::fwrite(rgb, 1, 3, f);
  }
  return std::fclose(f) == 0;
}

}   // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: retro-frontend CORE FRAMES OUTDIR [--keys FILE] [--capture-at LIST] [--reload-at N]\n");
    return 2;
  }
  const std::string core = argv[1];
  const int frames = std::atoi(argv[2]);
  const std::string out = argv[3];
  std::vector<KeyEvent> keys;
  std::set<int> captureAt;
  int reloadAt = -1;
  std::string soundPath = out + "/sound.raw";
  std::string content;
  std::map<std::string, std::string> options;
  for (int i = 4; i + 1 < argc; i += 2) {
    const std::string opt = argv[i];
    if (opt == "--keys") {
      std::ifstream in(argv[i + 1]);
      KeyEvent e{};
      int down = 0;
      while (in >> e.call >> e.key >> down) {
        e.down = down != 0;
        keys.push_back(e);
      }
    } else if (opt == "--capture-at") {
      std::stringstream list(argv[i + 1]);
      for (std::string n; std::getline(list, n, ',');) captureAt.insert(std::atoi(n.c_str()));
    } else if (opt == "--reload-at") {
      reloadAt = std::atoi(argv[i + 1]);
    } else if (opt == "--sound") {
      soundPath = argv[i + 1];
    } else if (opt == "--content") {
      content = argv[i + 1];
    } else if (opt == "--option") {
      const std::string kv = argv[i + 1];
      options[kv.substr(0, kv.find('='))] = kv.find('=') == std::string::npos ? "" : kv.substr(kv.find('=') + 1);
    }
  }
  std::FILE* sound = std::fopen(soundPath.c_str(), "wb");
  if (sound == nullptr) {
    std::fprintf(stderr, "retro-frontend: cannot write %s\n", soundPath.c_str());
    return 1;
  }
  retro_test::Frontend fe;
  fe.soundSink = [sound](const std::int16_t* stereo, std::size_t pairs) {
    std::fwrite(stereo, sizeof(std::int16_t), 2 * pairs, sound);
  };
  if (!content.empty()) fe.content(content);
  if (const std::string error = fe.start(core, out, options); !error.empty()) {
    std::fprintf(stderr, "retro-frontend: %s\n", error.c_str());
    return 1;
  }
  for (int call = 1; call <= frames; ++call) {
    for (const KeyEvent& e : keys)
      if (e.call == call) fe.key(e.key, e.down);
    fe.run();
    if (captureAt.count(call) != 0) {
      char name[32];
      std::snprintf(name, sizeof name, "/frame-%06d.ppm", call);
      if (!writePpm(out + name, fe)) {
        std::fprintf(stderr, "retro-frontend: cannot write %s%s\n", out.c_str(), name);
        return 1;
      }
    }
    if (call == reloadAt) {
      const std::vector<std::uint8_t> state = fe.saveState();
      const auto start = std::chrono::steady_clock::now();
      const std::clock_t cpuStart = std::clock();
      if (state.empty() || !fe.loadState(state)) {
        std::fprintf(stderr, "retro-frontend: the state did not save and load\n");
        return 1;
      }
      const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
      const double cpuMs = 1000.0 * static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
      std::printf("state of %zu bytes after call %d loaded in %.1f ms (%.1f ms of CPU time)\n", state.size(), call,
                  took.count(), cpuMs);
    }
  }
  if (std::fclose(sound) != 0) return 1;
  std::printf("ran %d frames\n", frames);
  return 0;
}
