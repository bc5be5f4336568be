#include "host/dro.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/adlib_card.h"
#include "platform/ym3812.h"

namespace host {

namespace {

constexpr char kMagic[8] = {'D', 'B', 'R', 'A', 'W', 'O', 'P', 'L'};
constexpr std::size_t kHeaderSize = 26;   // up to the codemap
constexpr std::size_t kPairCountAt = 12;
constexpr std::size_t kLengthMsAt = 16;
// Larger files are not captures of a song (an hour of dense music is a few MB).
constexpr long kMaxFileSize = 256L * 1024 * 1024;

std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::string hex(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", v);
  return buf;
}

std::vector<std::uint8_t> codemap() {
  std::vector<std::uint8_t> map;
  for (int r = 0; r < 256; ++r)
    if (pc::Ym3812::isRegister(static_cast<std::uint8_t>(r))) map.push_back(static_cast<std::uint8_t>(r));
  return map;
}

}  // namespace

// ---- reading -------------------------------------------------------------------

std::string parseDro(const std::uint8_t* data, std::size_t size, DroCapture& out) {
  out = DroCapture{};
  if (size < 12 || std::memcmp(data, kMagic, 8) != 0) return "not a DRO file (no DBRAWOPL signature)";
  const unsigned major = get16(data + 8), minor = get16(data + 10);
  if (major == 0 && minor == 1) return "DRO version 0.1 is not supported, only 2.0";
  if (major != 2 || minor != 0)
    return "unsupported DRO version " + std::to_string(major) + "." + std::to_string(minor) + ", only 2.0";
  if (size < kHeaderSize) return "truncated DRO header";
  const std::uint32_t pairs = get32(data + kPairCountAt);
  const std::uint32_t lengthMs = get32(data + kLengthMsAt);
  const unsigned hardware = data[20], format = data[21], compression = data[22];
  const std::uint8_t shortCode = data[23], longCode = data[24];
  const std::size_t mapSize = data[25];
  if (hardware != 0) return "not an OPL2 capture (hardware type " + std::to_string(hardware) + ")";
  if (format != 0) return "unsupported DRO data format " + std::to_string(format);
  if (compression != 0) return "compressed DRO data is not supported";
  if (shortCode == longCode) return "the short and long delay codes are the same";
  if (mapSize > 128) return "codemap of " + std::to_string(mapSize) + " entries (at most 128)";
  if (size < kHeaderSize + mapSize) return "truncated DRO codemap";
  const std::uint8_t* map = data + kHeaderSize;
  const std::uint64_t available = (size - kHeaderSize - mapSize) / 2;
  if (pairs > available)
    return "truncated: the header promises " + std::to_string(pairs) + " register pairs, the file holds " +
           std::to_string(available);

  DroCapture c;
  c.lengthMs = lengthMs;
  c.writes.reserve(pairs);
  const std::uint8_t* p = map + mapSize;
  std::uint64_t timeMs = 0;
  for (std::uint32_t i = 0; i < pairs; ++i, p += 2) {
    const std::uint8_t index = p[0], value = p[1];
    if (index == shortCode) {
      timeMs += value + 1u;
    } else if (index == longCode) {
      timeMs += (value + 1u) * 256u;
    } else if (index & 0x80) {
      return "register index " + hex(index) + " at pair " + std::to_string(i) +
             " is for a second chip, which an OPL2 capture does not have";
    } else if (index >= mapSize) {
      return "register index " + hex(index) + " at pair " + std::to_string(i) + " is outside the codemap";
    } else {
      c.writes.push_back({static_cast<std::uint32_t>(timeMs), map[index], value});
    }
    if (timeMs > 0xFFFFFFFFu) return "the capture's delays add up past 2^32 ms";
  }
  c.delaysMs = static_cast<std::uint32_t>(timeMs);
  out = std::move(c);
  return {};
}

std::string readDro(const std::string& path, DroCapture& out) {
  out = DroCapture{};
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return std::strerror(errno);
  std::string err;
  std::vector<std::uint8_t> bytes;
  long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
    err = "cannot read the file";
  } else if (size > kMaxFileSize) {
    err = "too large for a DRO capture (" + std::to_string(size) + " bytes)";
  } else {
    bytes.resize(static_cast<std::size_t>(size));
    if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) err = "read failed";
  }
  std::fclose(f);
  if (!err.empty()) return err;
  return parseDro(bytes.data(), bytes.size(), out);
}

// ---- writing -------------------------------------------------------------------

DroWriter::~DroWriter() {
  if (file_ != nullptr) close(origin_ + static_cast<pc::Nanos>(nowMs_) * 1000000);
}

void DroWriter::fail(const std::string& what) {
  if (error_.empty()) error_ = path_ + ": " + what;
}

bool DroWriter::open(const std::string& path, pc::Nanos origin) {
  if (file_ != nullptr) close(origin_ + static_cast<pc::Nanos>(nowMs_) * 1000000);
  path_ = path;
  origin_ = origin;
  nowMs_ = 0;
  pairs_ = 0;
  error_.clear();
  std::memset(indexOf_, 0, sizeof indexOf_);
  const std::vector<std::uint8_t> map = codemap();
  for (std::size_t i = 0; i < map.size(); ++i) indexOf_[map[i]] = static_cast<std::uint8_t>(i + 1);

  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) {
    fail(std::strerror(errno));
    return false;
  }
  std::uint8_t header[kHeaderSize] = {};
  std::memcpy(header, kMagic, 8);
  header[8] = 2;            // version 2.0
  header[20] = 0;           // OPL2
  header[21] = 0;           // interleaved pairs
  header[22] = 0;           // no compression
  header[23] = kShortDelayCode;
  header[24] = kLongDelayCode;
  header[25] = static_cast<std::uint8_t>(map.size());
  if (std::fwrite(header, 1, kHeaderSize, file_) != kHeaderSize ||
      std::fwrite(map.data(), 1, map.size(), file_) != map.size())
    fail("write failed");
  return error_.empty();
}

void DroWriter::putPair(std::uint8_t a, std::uint8_t b) {
  const std::uint8_t pair[2] = {a, b};
  if (pairs_ == 0xFFFFFFFFu) {
    fail("too many register writes for one DRO file");
    return;
  }
  if (std::fwrite(pair, 1, 2, file_) != 2) fail("write failed");
  ++pairs_;
}

void DroWriter::delayTo(std::uint32_t ms) {
  std::uint32_t d = ms - nowMs_;
  while (d >= 256) {
    const std::uint32_t blocks = std::min<std::uint32_t>(d / 256, 256);
    putPair(kLongDelayCode, static_cast<std::uint8_t>(blocks - 1));
    d -= blocks * 256;
  }
  if (d > 0) putPair(kShortDelayCode, static_cast<std::uint8_t>(d - 1));
  nowMs_ = ms;
}

void DroWriter::write(pc::Nanos time, std::uint8_t reg, std::uint8_t value) {
  if (file_ == nullptr || indexOf_[reg] == 0) return;
  // Whole milliseconds since the origin; a time before the last one (there
  // is none on a real run) is taken as the last one.
  const pc::Nanos ms = std::max<pc::Nanos>(0, (time - origin_) / 1000000);
  if (ms > 0xFFFFFFFFLL) {
    fail("the capture is longer than 2^32 ms");
    return;
  }
  if (static_cast<std::uint32_t>(ms) > nowMs_) delayTo(static_cast<std::uint32_t>(ms));
  putPair(static_cast<std::uint8_t>(indexOf_[reg] - 1), value);
}

bool DroWriter::close(pc::Nanos endTime) {
  if (file_ == nullptr) return error_.empty();
  const pc::Nanos ms = std::clamp<pc::Nanos>((endTime - origin_) / 1000000, 0, 0xFFFFFFFFLL);
  if (static_cast<std::uint32_t>(ms) > nowMs_) delayTo(static_cast<std::uint32_t>(ms));
  std::uint8_t counts[8];
  put32(counts, static_cast<std::uint32_t>(pairs_));
  put32(counts + 4, nowMs_);
  if (std::fseek(file_, static_cast<long>(kPairCountAt), SEEK_SET) != 0 ||
      std::fwrite(counts, 1, sizeof counts, file_) != sizeof counts)
    fail("write failed");
  if (std::fclose(file_) != 0) fail("write failed");
  file_ = nullptr;
  return error_.empty();
}

// ---- playing -------------------------------------------------------------------

void renderDro(const DroCapture& capture, const std::function<void(const std::int16_t*, std::size_t)>& sink) {
  pc::AdlibCard card;
  card.setSink(sink);
  for (const DroWrite& w : capture.writes)
    card.writeRegister(static_cast<pc::Nanos>(w.timeMs) * 1000000, w.reg, w.value);
  card.renderUntil(static_cast<pc::Nanos>(capture.endMs()) * 1000000);
}

}  // namespace host
