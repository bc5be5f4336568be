#include "formats/dro.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "formats/input_file.h"
#include "formats/output_file.h"
#include "platform/adlib_card.h"
#include "platform/ym3812.h"

namespace host {

namespace {

constexpr char kMagic[8] = {'D', 'B', 'R', 'A', 'W', 'O', 'P', 'L'};
constexpr std::size_t kHeaderSize = 26;   // up to the codemap
constexpr std::size_t kPairCountAt = 12;
constexpr std::size_t kLengthMsAt = 16;
// Larger files are not captures of a song (an hour of dense music is a few MB).
constexpr std::uint64_t kMaxFileSize = 256ull * 1024 * 1024;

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

}   // namespace

// ---- reading -------------------------------------------------------------------

namespace {

// Where the reader takes its bytes from: a block in memory or a file read
// as it streams, so that reading a file holds no more than its register
// list.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Fills n bytes; false when fewer are left.
  virtual bool take(std::uint8_t* out, std::size_t n) = 0;
  // Goes back to `offset` bytes from the start.
  virtual bool restart(std::size_t offset) = 0;
};

class MemorySource : public ByteSource {
 public:
  MemorySource(const std::uint8_t* data, std::size_t size) : start_(data), size_(size), data_(data), left_(size) {}
  bool restart(std::size_t offset) override {
    if (offset > size_) return false;
    data_ = start_ + offset;
    left_ = size_ - offset;
    return true;
  }
  bool take(std::uint8_t* out, std::size_t n) override {
    if (n > left_) return false;
    std::memcpy(out, data_, n);
    data_ += n;
    left_ -= n;
    return true;
  }

 private:
  const std::uint8_t* start_;
  std::size_t size_;
  const std::uint8_t* data_;
  std::size_t left_;
};

class FileSource : public ByteSource {
 public:
  explicit FileSource(std::FILE* file) : file_(file), origin_(std::ftell(file)) {}
  bool restart(std::size_t offset) override {
    return origin_ >= 0 && std::fseek(file_, origin_ + static_cast<long>(offset), SEEK_SET) == 0;
  }
  bool take(std::uint8_t* out, std::size_t n) override { return std::fread(out, 1, n, file_) == n; }
  bool failed() const { return std::ferror(file_) != 0; }

 private:
  std::FILE* file_;
  long origin_;
};

// The whole reader, for a source of `size` bytes.
std::string parseDroFrom(ByteSource& in, std::uint64_t size, DroCapture& out) {
  out = DroCapture{};
  std::uint8_t head[kHeaderSize];
  if (size < 12 || !in.take(head, 12) || std::memcmp(head, kMagic, 8) != 0)
    return "not a DRO file (no DBRAWOPL signature)";
  const unsigned major = get16(head + 8), minor = get16(head + 10);
  if (major == 0 && minor == 1) return "DRO version 0.1 is not supported, only 2.0";
  if (major != 2 || minor != 0)
    return "unsupported DRO version " + std::to_string(major) + "." + std::to_string(minor) + ", only 2.0";
  if (size < kHeaderSize || !in.take(head + 12, kHeaderSize - 12)) return "truncated DRO header";
  const std::uint32_t pairs = get32(head + kPairCountAt);
  const std::uint32_t lengthMs = get32(head + kLengthMsAt);
  const unsigned hardware = head[20], format = head[21], compression = head[22];
  const std::uint8_t shortCode = head[23], longCode = head[24];
  const std::size_t mapSize = head[25];
  if (hardware != 0) return "not an OPL2 capture (hardware type " + std::to_string(hardware) + ")";
  if (format != 0) return "unsupported DRO data format " + std::to_string(format);
  if (compression != 0) return "compressed DRO data is not supported";
  if (shortCode == longCode) return "the short and long delay codes are the same";
  if (mapSize > 128) return "codemap of " + std::to_string(mapSize) + " entries (at most 128)";
  std::uint8_t map[128];
  if (size < kHeaderSize + mapSize || !in.take(map, mapSize)) return "truncated DRO codemap";
  const std::uint64_t available = (size - kHeaderSize - mapSize) / 2;
  if (pairs > available)
    return "truncated: the header promises " + std::to_string(pairs) + " register pairs, the file holds " +
           std::to_string(available);

  // Two passes over the pairs: the first checks them and counts the
  // register writes, the second keeps them in a list of just that size.
  DroCapture c;
  c.lengthMs = lengthMs;
  std::uint8_t block[8192];
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1 && !in.restart(kHeaderSize + mapSize)) return "read failed";
    std::uint64_t timeMs = 0, count = 0;
    for (std::uint32_t i = 0; i < pairs;) {
      const std::uint32_t n = std::min<std::uint32_t>(pairs - i, sizeof block / 2);
      if (!in.take(block, 2 * static_cast<std::size_t>(n))) return "read failed";
      for (const std::uint8_t* p = block; p < block + 2 * n; p += 2, ++i) {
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
        } else if (pass == 0) {
          ++count;
        } else {
          c.writes.push_back({static_cast<std::uint32_t>(timeMs), map[index], value});
        }
        if (timeMs > 0xFFFFFFFFu) return "the capture's delays add up past 2^32 ms";
      }
    }
    if (pass == 0) c.writes.reserve(static_cast<std::size_t>(count));
    c.delaysMs = static_cast<std::uint32_t>(timeMs);
  }
  out = std::move(c);
  return {};
}

}   // namespace

std::string parseDro(const std::uint8_t* data, std::size_t size, DroCapture& out) {
  MemorySource source(data, size);
  return parseDroFrom(source, size, out);
}

std::string readDro(std::FILE* file, std::uint64_t size, DroCapture& out) {
  FileSource source(file);
  const std::string err = parseDroFrom(source, size, out);
  if (!err.empty() && source.failed()) return std::strerror(EIO);
  return err;
}

std::string readDro(const std::string& path, DroCapture& out) {
  out = DroCapture{};
  InputFile in;
  if (!in.open(path, kMaxFileSize, "a DRO capture")) return in.reason();
  return readDro(in.stream(), in.size(), out);
}

// ---- writing -------------------------------------------------------------------

DroWriter::~DroWriter() {
  if (file_ != nullptr) close(origin_ + static_cast<pc::Nanos>(nowMs_) * 1000000);
}

void DroWriter::fail(const std::string& what) {
  if (error_.empty()) error_ = outputName(path_) + ": " + what;
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

void DroWriter::failSystem() { fail(std::strerror(errno != 0 ? errno : EIO)); }

bool DroWriter::open(const std::string& path, pc::Nanos origin) {
  if (file_ != nullptr) close(origin_ + static_cast<pc::Nanos>(nowMs_) * 1000000);
  path_ = path;
  origin_ = origin;
  nowMs_ = 0;
  pairs_ = 0;
  patchedMs_ = 0;
  error_.clear();
  std::memset(indexOf_, 0, sizeof indexOf_);
  const std::vector<std::uint8_t> map = codemap();
  for (std::size_t i = 0; i < map.size(); ++i) indexOf_[map[i]] = static_cast<std::uint8_t>(i + 1);

  errno = 0;
  std::string reason;
  file_ = openOutputStream(path, reason);
  if (file_ == nullptr) {
    fail(reason);
    return false;
  }
  struct stat st {};
  seekable_ = ::fstat(::fileno(file_), &st) == 0 && S_ISREG(st.st_mode);
  std::uint8_t header[kHeaderSize] = {};
  std::memcpy(header, kMagic, 8);
  header[8] = 2;    // version 2.0
  header[20] = 0;   // OPL2
  header[21] = 0;   // interleaved pairs
  header[22] = 0;   // no compression
  header[23] = kShortDelayCode;
  header[24] = kLongDelayCode;
  header[25] = static_cast<std::uint8_t>(map.size());
  if (std::fwrite(header, 1, kHeaderSize, file_) != kHeaderSize ||
      std::fwrite(map.data(), 1, map.size(), file_) != map.size())
    failSystem();
  return error_.empty();
}

void DroWriter::putPair(std::uint8_t a, std::uint8_t b) {
  if (file_ == nullptr) return;
  const std::uint8_t pair[2] = {a, b};
  if (pairs_ == 0xFFFFFFFFu) {
    fail("too many register writes for one DRO file");
    return;
  }
  if (std::fwrite(pair, 1, 2, file_) != 2) return failSystem();
  ++pairs_;
}

bool DroWriter::patchCounts() {
  // The seek writes out what the stream holds, so the counts never name
  // more pairs than the file has.
  std::uint8_t counts[8];
  put32(counts, static_cast<std::uint32_t>(pairs_));
  put32(counts + 4, nowMs_);
  if (std::fseek(file_, static_cast<long>(kPairCountAt), SEEK_SET) != 0 ||
      std::fwrite(counts, 1, sizeof counts, file_) != sizeof counts || std::fseek(file_, 0, SEEK_END) != 0) {
    failSystem();
    return false;
  }
  patchedMs_ = nowMs_;
  return true;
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
  // Every second of the capture the header's counts are brought up to
  // date, so a process that is killed leaves a file that plays up to then.
  if (file_ != nullptr && seekable_ && nowMs_ - patchedMs_ >= 1000) patchCounts();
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

void DroWriter::passTime(pc::Nanos time) {
  if (file_ == nullptr || !seekable_) return;
  // Only after a second without writes: while the chip is written to, the
  // delays stay as the writes make them.
  const pc::Nanos ms = (time - origin_) / 1000000;
  if (ms >= nowMs_ + 1000 && ms <= 0xFFFFFFFFLL) delayTo(static_cast<std::uint32_t>(ms));
}

bool DroWriter::close(pc::Nanos endTime) {
  if (file_ == nullptr) return error_.empty();
  const pc::Nanos ms = std::clamp<pc::Nanos>((endTime - origin_) / 1000000, 0, 0xFFFFFFFFLL);
  if (static_cast<std::uint32_t>(ms) > nowMs_) delayTo(static_cast<std::uint32_t>(ms));
  if (file_ == nullptr) return false;
  // A pipe or device keeps the counts of 0 it got first (it cannot seek).
  if (seekable_ && !patchCounts()) return false;
  errno = 0;
  if (std::fflush(file_) != 0 || std::ferror(file_) != 0) {
    failSystem();
    return false;
  }
  std::FILE* f = file_;
  file_ = nullptr;
  if (std::fclose(f) != 0) fail(std::strerror(errno != 0 ? errno : EIO));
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

}   // namespace host
