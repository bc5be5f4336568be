#include "host/libretro/core_session.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <type_traits>

#include "host/libretro/built_in_data.h"
#include "platform/ym3812.h"

#ifndef WALK13_VERSION
#define WALK13_VERSION "0"
#endif

namespace host::libretro {

namespace {

// The chip's state is copied as it lies in memory: it holds only numbers.
static_assert(std::is_trivially_copyable_v<pc::Ym3812>);

constexpr char kMagic[4] = {'W', '1', '3', 'S'};
constexpr std::uint32_t kFormat = 2;   // 2: the key script's fingerprint

// The data files a run reads, as one number: a state replays only on the
// data it was made with.
std::uint64_t dataFingerprint(const std::string& dataDir) {
  std::uint64_t h = 14695981039346656037ull;
  auto mix = [&h](const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  };
  static const char* const kNames[] = {"d.dmp", "d.pal",    "back2.spr", "dgirl.spr", "fire0001.act",
                                       "d.mid", "help.doc", "oeng.fnt",  "ohan.fnt",  "opil.fnt"};
  for (const char* name : kNames) {
    mix(reinterpret_cast<const std::uint8_t*>(name), std::strlen(name) + 1);
    if (dataDir.empty()) {
      const auto& folder = builtInData();
      if (const auto f = folder.find(std::string_view(name)); f != folder.end())
        mix(f->second.data(), f->second.size());
      continue;
    }
    std::ifstream in(dataDir + "/" + name, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    mix(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
  return h;
}

// The key script a run replays, as one number (0: none): a state replays
// only with the script it was made with.
std::uint64_t scriptFingerprint(const std::shared_ptr<const host::KeyScript>& script) {
  if (script == nullptr) return 0;
  const std::string text = host::formatKeyScript(*script);
  std::uint64_t h = 14695981039346656037ull;
  for (const char c : text) h = (h ^ static_cast<std::uint8_t>(c)) * 1099511628211ull;
  return h == 0 ? 1 : h;
}

class Writer {
 public:
  void bytes(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    out.insert(out.end(), b, b + n);
  }
  void u8(std::uint8_t v) { out.push_back(v); }
  void u32(std::uint32_t v) { little(v); }
  void u64(std::uint64_t v) { little(v); }
  void text(const std::string& s) {
    u32(static_cast<std::uint32_t>(s.size()));
    bytes(s.data(), s.size());
  }
  std::vector<std::uint8_t> out;

 private:
  // a state's numbers are little-endian whatever the machine's order
  template <typename T>
  void little(T v) {
    for (std::size_t i = 0; i < sizeof v; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
};

class Reader {
 public:
  Reader(const void* data, std::size_t size) : p_(static_cast<const std::uint8_t*>(data)), left_(size) {}
  bool bytes(void* to, std::size_t n) {
    if (n > left_) return false;
    std::memcpy(to, p_, n);
    p_ += n;
    left_ -= n;
    return true;
  }
  bool u8(std::uint8_t& v) { return bytes(&v, 1); }
  bool u32(std::uint32_t& v) { return little(v); }
  bool u64(std::uint64_t& v) { return little(v); }
  bool text(std::string& s) {
    std::uint32_t n = 0;
    if (!u32(n) || n > left_) return false;
    s.assign(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    left_ -= n;
    return true;
  }
  std::size_t left() const { return left_; }

 private:
  template <typename T>
  bool little(T& v) {
    std::uint8_t b[sizeof v];
    if (!bytes(b, sizeof b)) return false;
    v = 0;
    for (std::size_t i = 0; i < sizeof v; ++i) v |= static_cast<T>(T{b[i]} << (8 * i));
    return true;
  }
  const std::uint8_t* p_;
  std::size_t left_;
};

struct State {
  std::string version;
  bool card = false;
  std::string dataDir;
  std::uint64_t fingerprint = 0;
  std::uint64_t script = 0;
  std::uint64_t calls = 0;
  std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> keys;
  std::vector<std::uint8_t> chip;
};

}   // namespace

CoreSession::CoreSession(RunSettings settings) : run_(std::make_unique<CoreRun>(std::move(settings))) {}

bool CoreSession::step(const std::vector<std::uint8_t>& keyBytes) {
  if (run_->ended()) return false;
  // The keys of a call during a replay never reach the program (CoreRun).
  if (!keyBytes.empty() && !run_->replaying()) keys_.push_back({run_->calls() + 1, keyBytes});
  return run_->step(keyBytes);
}

void CoreSession::restart(RunSettings settings) {
  run_->setQuiet(true);   // what it would say as it ends belongs to a run no one goes on with
  run_.reset();           // one program at a time: the old one ends first
  keys_.clear();
  run_ = std::make_unique<CoreRun>(std::move(settings));
  run_->setHeard(music_);
}

void CoreSession::setMusic(bool on) {
  music_ = on;
  run_->setHeard(on);
}

std::vector<std::uint8_t> CoreSession::chipBytes() const {
  std::vector<std::uint8_t> bytes;
  if (pc::AdlibCard* c = run_->card(); c != nullptr) {
    bytes.resize(sizeof(pc::Ym3812));
    std::memcpy(bytes.data(), &c->chip(), sizeof(pc::Ym3812));
  }
  return bytes;
}

std::size_t CoreSession::stateSize() const {
  std::size_t n = 4 + 4 + 4 + std::strlen(WALK13_VERSION) + 1 + 4 + run_->settings().dataDir.size() + 8 + 8 + 8 + 4;
  for (const CallKeys& k : keys_) n += 8 + 4 + k.bytes.size();
  return n + 4 + (run_->card() != nullptr ? sizeof(pc::Ym3812) : 0);
}

bool CoreSession::saveState(void* data, std::size_t size) const {
  Writer w;
  w.bytes(kMagic, 4);
  w.u32(kFormat);
  w.text(WALK13_VERSION);
  // the cards: bit 0 the AdLib card, bit 1 the MIDI interface (a run with
  // the frontend's MIDI output)
  w.u8(static_cast<std::uint8_t>((run_->settings().card ? 1 : 0) | (run_->settings().midiOut ? 2 : 0)));
  w.text(run_->settings().dataDir);
  w.u64(dataFingerprint(run_->settings().dataDir));
  w.u64(scriptFingerprint(run_->settings().script));
  w.u64(run_->calls());
  w.u32(static_cast<std::uint32_t>(keys_.size()));
  for (const CallKeys& k : keys_) {
    w.u64(k.call);
    w.u32(static_cast<std::uint32_t>(k.bytes.size()));
    w.bytes(k.bytes.data(), k.bytes.size());
  }
  const std::vector<std::uint8_t> chip = chipBytes();
  w.u32(static_cast<std::uint32_t>(chip.size()));
  w.bytes(chip.data(), chip.size());
  if (w.out.size() > size) return false;
  std::memcpy(data, w.out.data(), w.out.size());
  std::memset(static_cast<std::uint8_t*>(data) + w.out.size(), 0, size - w.out.size());
  return true;
}

bool CoreSession::loadState(const void* data, std::size_t size) {
  // Everything is read and checked before the run is touched.
  Reader r(data, size);
  State s;
  char magic[4];
  std::uint32_t format = 0;
  std::uint8_t card = 0;
  std::uint32_t count = 0;
  if (!r.bytes(magic, 4) || std::memcmp(magic, kMagic, 4) != 0 || !r.u32(format) || format != kFormat ||
      !r.text(s.version) || s.version != WALK13_VERSION || !r.u8(card) || card > 3 || !r.text(s.dataDir) ||
      !r.u64(s.fingerprint) || !r.u64(s.script) || !r.u64(s.calls) || !r.u32(count))
    return false;
  s.card = (card & 1) != 0;
  // The MIDI interface is in the machine only with the frontend's MIDI
  // output: a state of the other kind would replay another machine.
  if (((card & 2) != 0) != static_cast<bool>(run_->settings().midiOut)) return false;
  std::uint64_t lastCall = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint64_t call = 0;
    std::uint32_t n = 0;
    if (!r.u64(call) || !r.u32(n) || n > r.left() || call <= lastCall || call > s.calls) return false;
    std::vector<std::uint8_t> bytes(n);
    if (!r.bytes(bytes.data(), n)) return false;
    s.keys.emplace_back(call, std::move(bytes));
    lastCall = call;
  }
  std::uint32_t chipSize = 0;
  // A run that has ended has no chip left to save.
  if (!r.u32(chipSize) || (chipSize != 0 && (!s.card || chipSize != sizeof(pc::Ym3812)))) return false;
  s.chip.resize(chipSize);
  if (!r.bytes(s.chip.data(), chipSize)) return false;
  if (s.fingerprint != dataFingerprint(s.dataDir)) return false;
  // A state of a replay loads only where the same script is loaded, and a
  // state of a run without one only where none is.
  if (s.script != scriptFingerprint(run_->settings().script)) return false;

  // The program afresh, its calls again with their keys, unheard and
  // without pictures.
  RunSettings settings = run_->settings();
  settings.card = s.card;
  settings.dataDir = s.dataDir;
  restart(std::move(settings));
  run_->setHeard(false);
  run_->setQuiet(true);   // what the run said, it said when the state's calls first ran
  std::size_t next = 0;
  const std::vector<std::uint8_t> none;
  for (std::uint64_t call = 1; call <= s.calls && !run_->ended(); ++call) {
    const bool hasKeys = next < s.keys.size() && s.keys[next].first == call;
    const std::vector<std::uint8_t>& bytes = hasKeys ? s.keys[next++].second : none;
    if (hasKeys) keys_.push_back({call, bytes});
    run_->step(bytes);
  }
  run_->sound().clear();
  if (pc::AdlibCard* c = run_->card(); c != nullptr && !s.chip.empty()) {
    const pc::Ym3812::Kernel kernel = c->chip().kernel();   // this processor's loop
    std::memcpy(static_cast<void*>(&c->chip()), s.chip.data(), sizeof(pc::Ym3812));
    c->chip().setKernel(kernel);
  }
  run_->setHeard(music_);
  run_->setQuiet(false);
  return true;
}

}   // namespace host::libretro
