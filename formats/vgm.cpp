#include "formats/vgm.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#include "formats/input_file.h"
#include "platform/adlib_card.h"
#include "platform/ym3812.h"

namespace host {

namespace {

constexpr char kMagic[4] = {'V', 'g', 'm', ' '};
constexpr char kGd3Magic[4] = {'G', 'd', '3', ' '};
// How often a capture going to a file is brought up to date: a process
// killed at any moment leaves a file that plays to within this of then.
constexpr std::int64_t kFlushPositions = kVgmRate / 2;
constexpr std::size_t kHeaderSize = 0x80;   // a 1.51 header
constexpr std::size_t kEofAt = 0x04, kVersionAt = 0x08, kGd3At = 0x14, kTotalAt = 0x18, kDataAt = 0x34,
                      kYm3812At = 0x50;
constexpr std::uint32_t kVersion = 0x151;
constexpr std::uint32_t kDualChip = 0x40000000;

std::uint32_t get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void put32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

std::string hex(unsigned v, int digits = 2) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%0*X", digits, v);
  return buf;
}

std::string versionText(std::uint32_t bcd) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%X.%02X", bcd >> 8, bcd & 0xFF);
  return buf;
}

// UTF-8 to UTF-16LE, bytes that are not UTF-8 taken as Latin-1; no
// characters beyond the Basic Multilingual Plane are needed here, so such
// a character becomes U+FFFD.
void putUtf16(std::string& out, const std::string& text) {
  auto unit = [&out](unsigned u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  };
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    unsigned cp = b;
    std::size_t n = 1;
    if (b >= 0xC2 && b <= 0xDF) n = 2, cp = b & 0x1F;
    else if (b >= 0xE0 && b <= 0xEF) n = 3, cp = b & 0x0F;
    else if (b >= 0xF0 && b <= 0xF4) n = 4, cp = b & 0x07;
    bool ok = n == 1 || i + n <= text.size();
    for (std::size_t j = 1; ok && j < n; ++j) {
      const auto c = static_cast<unsigned char>(text[i + j]);
      ok = (c & 0xC0) == 0x80;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (!ok) n = 1, cp = b;
    unit(cp > 0xFFFF || (cp >= 0xD800 && cp <= 0xDFFF) ? 0xFFFD : cp);
    i += n;
  }
  unit(0);
}

// One UTF-16LE string of a GD3 tag, as UTF-8; false when it runs past the end.
bool getUtf16(const std::uint8_t*& p, const std::uint8_t* end, std::string& out) {
  out.clear();
  while (end - p >= 2) {
    unsigned u = p[0] | (p[1] << 8);
    p += 2;
    if (u == 0) return true;
    if (u >= 0xD800 && u <= 0xDFFF) u = 0xFFFD;   // pairs are not needed for a title
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return false;
}

}   // namespace

pc::Nanos vgmTime(std::int64_t position) {
  if (position <= 0) return 0;
  const __int128 scaled = static_cast<__int128>(position) * 1000000000;
  return static_cast<pc::Nanos>((scaled + kVgmRate - 1) / kVgmRate);
}

VgmPlace vgmPlace(pc::Nanos t) {
  const std::int64_t sample = pc::AdlibCard::samplesBefore(t);
  if (sample <= 0) return {};
  // From the nearest position below, a step or two either way.
  std::int64_t k = static_cast<std::int64_t>(static_cast<__int128>(t) * kVgmRate / 1000000000);
  while (pc::AdlibCard::samplesBefore(vgmTime(k)) < sample) ++k;
  while (k > 0 && pc::AdlibCard::samplesBefore(vgmTime(k - 1)) >= sample) --k;
  return {k, pc::AdlibCard::samplesBefore(vgmTime(k)) > sample};
}

std::int64_t vgmChipSample(const VgmPlace& place) {
  const std::int64_t sample = pc::AdlibCard::samplesBefore(vgmTime(place.position));
  return place.early && sample > 0 ? sample - 1 : sample;
}

pc::Nanos vgmChipTime(const VgmPlace& place) {
  // The time of the sample, rounded up, unless that is already past it.
  const std::int64_t sample = vgmChipSample(place);
  pc::Nanos t = pc::AdlibCard::sampleTime(sample);
  if (pc::AdlibCard::samplesBefore(t) > sample) --t;
  return t;
}

// ---- reading -------------------------------------------------------------------

bool isVgm(const std::uint8_t* data, std::size_t size) { return size >= 4 && std::memcmp(data, kMagic, 4) == 0; }

std::string parseVgm(const std::uint8_t* data, std::size_t size, VgmCapture& out) {
  out = VgmCapture{};
  if (!isVgm(data, size)) return "not a VGM file (no \"Vgm \" signature)";
  if (size < 0x40) return "truncated VGM header";
  const std::uint32_t version = get32(data + kVersionAt);
  if (version < kVersion)
    return "VGM version " + versionText(version) + " has no YM3812; only 1.51 and later are supported";
  const std::uint64_t fileEnd = static_cast<std::uint64_t>(get32(data + kEofAt)) + kEofAt;
  if (fileEnd > size)
    return "truncated: the header says the file has " + std::to_string(fileEnd) + " bytes, it has " +
           std::to_string(size);
  const std::uint32_t dataOffset = get32(data + kDataAt);
  const std::uint64_t dataStart = dataOffset == 0 ? 0x40 : static_cast<std::uint64_t>(dataOffset) + kDataAt;
  if (dataStart < kYm3812At + 4) return "no YM3812 in the capture (its header ends before the YM3812's clock)";
  if (dataStart > fileEnd) return "the data offset points past the end of the file";
  const std::uint32_t clockField = get32(data + kYm3812At);
  if (clockField == 0) return "no YM3812 in the capture (its clock is 0)";
  if (clockField & kDualChip) return "a capture of two YM3812 chips; only one is supported";
  const std::uint32_t clock = clockField & 0x3FFFFFFF;
  if (clock < kVgmYm3812Clock - kVgmYm3812Clock / 100 || clock > kVgmYm3812Clock + kVgmYm3812Clock / 100)
    return "a YM3812 clocked at " + std::to_string(clock) + " Hz; only 3579545 Hz (the AdLib's) is supported";

  VgmCapture c;
  c.totalSamples = get32(data + kTotalAt);
  std::uint64_t dataEnd = fileEnd;
  if (const std::uint32_t gd3 = get32(data + kGd3At); gd3 != 0) {
    const std::uint64_t at = static_cast<std::uint64_t>(gd3) + kGd3At;
    if (at < dataStart || at + 12 > fileEnd || std::memcmp(data + at, kGd3Magic, 4) != 0)
      return "the GD3 tag offset does not point to a GD3 tag";
    dataEnd = at;
    const std::uint8_t* p = data + at + 12;
    const std::uint8_t* end = data + std::min<std::uint64_t>(fileEnd, at + 12 + get32(data + at + 8));
    std::string ignored;
    // Track title and game, in English (a tag cut short keeps what it has).
    if (getUtf16(p, end, c.title) && getUtf16(p, end, ignored)) getUtf16(p, end, c.game);
  }

  const std::uint8_t* p = data + dataStart;
  const std::uint8_t* const end = data + dataEnd;
  std::uint64_t position = 0;
  bool ended = false;
  bool marked = false;   // a wait of 0 just before
  // A mark moves a write one chip sample back, but never before a write
  // already read: a file of other origin may mark a write that follows
  // others at its own position, and the sound stays in file order.
  std::int64_t lastSample = 0;
  const auto honoured = [&](bool mark) {
    return mark && vgmChipSample({static_cast<std::int64_t>(position), true}) >= lastSample;
  };
  while (!ended) {
    if (p >= end) return "cut short: the data has no end command (0x66)";
    const std::uint8_t command = *p;
    const auto offset = static_cast<unsigned>(p - data);
    std::size_t length = 1;
    std::uint64_t wait = 0;
    if (command == 0x5A) {
      length = 3;
    } else if (command == 0x61) {
      length = 3;
    } else if (command == 0x62) {
      wait = 735;
    } else if (command == 0x63) {
      wait = 882;
    } else if (command == 0x66) {
      ended = true;
    } else if (command >= 0x70 && command <= 0x7F) {
      wait = (command & 0x0Fu) + 1;
    } else {
      return "command " + hex(command) + " at offset " + hex(offset, 4) + " is not a YM3812 command";
    }
    if (static_cast<std::size_t>(end - p) < length)
      return "cut short: command " + hex(command) + " at offset " + hex(offset, 4) + " is incomplete";
    if (command == 0x5A) {
      const VgmWrite w{static_cast<std::uint32_t>(position), honoured(marked), p[1], p[2]};
      lastSample = vgmChipSample({w.position, w.early});
      c.writes.push_back(w);
    }
    if (command == 0x66) c.endEarly = honoured(marked);
    if (command == 0x61) wait = p[1] | (p[2] << 8);
    marked = command == 0x61 && wait == 0;
    position += wait;
    if (position > 0xFFFFFFFFu) return "the capture's waits add up past 2^32 samples";
    p += length;
  }
  c.waitSamples = static_cast<std::uint32_t>(position);
  out = std::move(c);
  return {};
}

std::string readVgm(std::FILE* file, std::uint64_t size, VgmCapture& out) {
  out = VgmCapture{};
  if (size > kVgmMaxBytes) return "too large for a VGM capture (" + std::to_string(size) + " bytes)";
  // The header points forwards and backwards (the tag at the end names the
  // end of the commands): the file is read whole.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size())
    return std::ferror(file) ? std::strerror(EIO) : "the file became shorter while it was read";
  return parseVgm(bytes.data(), bytes.size(), out);
}

std::string readVgm(const std::string& path, VgmCapture& out) {
  out = VgmCapture{};
  InputFile in;
  if (!in.open(path, kVgmMaxBytes, "a VGM capture")) return in.reason();
  return readVgm(in.stream(), in.size(), out);
}

// ---- writing -------------------------------------------------------------------

VgmWriter::~VgmWriter() { discard(); }

void VgmWriter::discard() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  open_ = false;
  commands_.clear();
}

void VgmWriter::fail(const std::string& what) {
  if (error_.empty()) error_ = what;
}

void VgmWriter::failSystem() { fail(outputName(path_) + ": " + std::strerror(errno != 0 ? errno : EIO)); }

std::string VgmWriter::header(std::uint64_t fileSize, std::uint64_t gd3At, std::int64_t total) {
  std::string h(kHeaderSize, '\0');
  std::memcpy(h.data(), kMagic, 4);
  put32(h, kEofAt, static_cast<std::uint32_t>(fileSize - kEofAt));
  put32(h, kVersionAt, kVersion);
  put32(h, kGd3At, gd3At == 0 ? 0 : static_cast<std::uint32_t>(gd3At - kGd3At));
  put32(h, kTotalAt, static_cast<std::uint32_t>(total));
  put32(h, kDataAt, static_cast<std::uint32_t>(kHeaderSize - kDataAt));
  put32(h, kYm3812At, kVgmYm3812Clock);
  return h;
}

bool VgmWriter::open(const std::string& path, const std::string& title, pc::Nanos origin) {
  discard();
  path_ = path;
  title_ = title;
  origin_ = origin;
  position_ = 0;
  early_ = false;
  dataEnd_ = kHeaderSize;
  flushed_ = 0;
  error_.clear();
  errno = 0;
  std::string reason;
  file_ = openOutputStream(path, reason);
  if (file_ == nullptr) {
    fail(outputName(path) + ": " + reason);
    return false;
  }
  struct stat st {};
  seekable_ = ::fstat(::fileno(file_), &st) == 0 && S_ISREG(st.st_mode);
  open_ = true;
  // A file starts as a capture of nothing, complete in itself, in one write.
  if (seekable_ && !put(0, header(kHeaderSize + 1, 0, 0) + '\x66')) {
    failSystem();
    discard();
  }
  return error_.empty();
}

bool VgmWriter::put(std::uint64_t at, const std::string& bytes) {
  errno = 0;
  if (std::fseek(file_, static_cast<long>(at), SEEK_SET) != 0 ||
      std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size() || std::fflush(file_) != 0)
    return false;
  if (afterWrite_) afterWrite_();
  return true;
}

bool VgmWriter::extend(const std::string& tail, std::uint64_t gd3At, std::int64_t total) {
  // The file holds the header, the data so far and an end command at
  // dataEnd_; `tail` replaces that end command and ends in one. Written in
  // this order, the file reads at every moment as a whole capture: before
  // the new data, or with it.
  // 1. All of the tail but its first byte, after the old end command, past
  //    the end of the file as its header counts it.
  // 2. A header that counts the tail (and names the tag, if any) but keeps
  //    the old total of samples: the data still ends at the old command.
  // 3. The tail's first byte over the old end command: the data now runs to
  //    the new one (a reader takes the data's end when it is later).
  // 4. The header with the new total.
  const std::uint64_t fileSize = dataEnd_ + tail.size();
  if ((tail.size() > 1 && !put(dataEnd_ + 1, tail.substr(1))) || !put(0, header(fileSize, gd3At, flushed_)) ||
      !put(dataEnd_, tail.substr(0, 1)) || !put(0, header(fileSize, gd3At, total)))
    return false;
  flushed_ = total;
  return true;
}

bool VgmWriter::flush() {
  // The commands so far and an end command, overwritten by the next flush.
  if (!extend(commands_ + '\x66', 0, position_)) {
    failSystem();
    discard();
    return false;
  }
  dataEnd_ += commands_.size();
  commands_.clear();
  return true;
}

void VgmWriter::moveTo(const VgmPlace& place) {
  std::int64_t d = place.position - position_;
  while (d > 0) {
    if (d == 735) {
      commands_ += '\x62';
      d = 0;
    } else if (d == 882) {
      commands_ += '\x63';
      d = 0;
    } else if (d <= 16) {
      commands_ += static_cast<char>(0x70 + d - 1);
      d = 0;
    } else {
      const std::int64_t n = std::min<std::int64_t>(d, 0xFFFF);
      commands_ += '\x61';
      commands_ += static_cast<char>(n & 0xFF);
      commands_ += static_cast<char>(n >> 8);
      d -= n;
    }
  }
  if (place.early) commands_.append("\x61\x00\x00", 3);
  position_ = place.position;
  early_ = place.early;
}

void VgmWriter::write(pc::Nanos time, std::uint8_t reg, std::uint8_t value) {
  if (!open_ || !pc::Ym3812::isRegister(reg)) return;
  VgmPlace place = vgmPlace(time - origin_);
  // A time before the last one (there is none on a real run) is taken as
  // the last one.
  if (vgmChipSample(place) < vgmChipSample({position_, early_})) place = {position_, early_};
  if (place.position > 0xFFFFFFFFLL) {
    fail(outputName(path_) + ": the capture is longer than 2^32 samples");
    return;
  }
  // Every half second of sound the file is brought up to date, before the
  // write that starts the next half second.
  if (seekable_ && error_.empty() && place.position - flushed_ >= kFlushPositions && !flush()) return;
  moveTo(place);
  commands_ += '\x5A';
  commands_ += static_cast<char>(reg);
  commands_ += static_cast<char>(value);
}

void VgmWriter::passTime(pc::Nanos time) {
  if (!open_ || !seekable_ || !error_.empty()) return;
  // Up to the position before the time's own: a write still to come at
  // that time keeps its place (and its mark).
  const std::int64_t before = vgmPlace(time - origin_).position - 1;
  if (before <= position_ || before - flushed_ < kFlushPositions) return;
  if (before > 0xFFFFFFFFLL) return;   // the next write says the capture is too long
  moveTo({before, false});
  flush();
}

bool VgmWriter::close(pc::Nanos endTime) {
  if (!open_) return error_.empty();
  VgmPlace end = vgmPlace(endTime - origin_);
  if (vgmChipSample(end) < vgmChipSample({position_, early_})) end = {position_, early_};
  if (end.position > 0xFFFFFFFFLL) fail(outputName(path_) + ": the capture is longer than 2^32 samples");
  if (!error_.empty()) {
    discard();
    return false;
  }
  moveTo(end);
  commands_ += '\x66';

  std::string gd3;
  for (const std::string& s :
       {title_, std::string{}, std::string{"walk13"}, std::string{}, std::string{"IBM PC with an AdLib card"},
        std::string{}, std::string{}, std::string{}, std::string{}, std::string{"walk13"}, std::string{}})
    putUtf16(gd3, s);
  std::string tail = std::move(commands_);
  commands_.clear();
  const std::uint64_t gd3At = dataEnd_ + tail.size();
  tail += std::string(kGd3Magic, 4);
  std::string words(8, '\0');
  put32(words, 0, 0x100);   // GD3 version 1.00
  put32(words, 4, static_cast<std::uint32_t>(gd3.size()));
  tail += words;
  tail += gd3;

  // A pipe or device gets the whole file now; a file gets the rest of its
  // data and the tag the way a flush goes.
  errno = 0;
  bool ok = true;
  if (seekable_) {
    ok = extend(tail, gd3At, end.position);
  } else {
    const std::string h = header(dataEnd_ + tail.size(), gd3At, end.position);
    ok = std::fwrite(h.data(), 1, h.size(), file_) == h.size() &&
         std::fwrite(tail.data(), 1, tail.size(), file_) == tail.size() && std::fflush(file_) == 0;
  }
  // The reason is the system's (a full device: "No space left on device").
  if (!ok || std::ferror(file_) != 0) {
    failSystem();
    discard();
    return false;
  }
  std::FILE* f = file_;
  file_ = nullptr;
  open_ = false;
  if (std::fclose(f) != 0) {
    failSystem();
    return false;
  }
  return true;
}

// ---- the song's name -------------------------------------------------------------

std::string midiTrackName(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return {};
  std::vector<std::uint8_t> b(65536);
  b.resize(std::fread(b.data(), 1, b.size(), f));
  std::fclose(f);
  auto be32 = [&b](std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
           static_cast<std::uint32_t>(b[at + 2]) << 8 | b[at + 3];
  };
  if (b.size() < 14 || std::memcmp(b.data(), "MThd", 4) != 0) return {};
  const std::uint64_t chunk = 8ull + be32(4);
  if (chunk + 8 > b.size() || std::memcmp(b.data() + chunk, "MTrk", 4) != 0) return {};
  std::size_t p = static_cast<std::size_t>(chunk + 8);
  const std::size_t end =
      static_cast<std::size_t>(std::min<std::uint64_t>(b.size(), p + std::uint64_t{be32(chunk + 4)}));
  auto number = [&](std::uint32_t& v) {
    v = 0;
    for (int i = 0; i < 4 && p < end; ++i) {
      const std::uint8_t c = b[p++];
      v = (v << 7) | (c & 0x7F);
      if (!(c & 0x80)) return true;
    }
    return false;
  };
  std::uint8_t status = 0;
  std::uint32_t v = 0;
  while (p < end && number(v) && p < end) {
    if (b[p] & 0x80) status = b[p++];
    if (status == 0xFF) {
      if (p >= end) return {};
      const std::uint8_t type = b[p++];
      if (!number(v) || v > end - p) return {};
      if (type == 0x03) return std::string(b.begin() + static_cast<long>(p), b.begin() + static_cast<long>(p + v));
      if (type == 0x2F) return {};
      p += v;
    } else if (status == 0xF0 || status == 0xF7) {
      if (!number(v) || v > end - p) return {};
      p += v;
    } else if (status >= 0x80) {
      p += (status & 0xE0) == 0xC0 ? 1 : 2;
    } else {
      return {};
    }
  }
  return {};
}

// ---- playing -------------------------------------------------------------------

void renderVgm(const VgmCapture& capture, const std::function<void(const std::int16_t*, std::size_t)>& sink) {
  pc::AdlibCard card;
  card.setSink(sink);
  for (const VgmWrite& w : capture.writes) card.writeRegister(vgmChipTime({w.position, w.early}), w.reg, w.value);
  card.renderUntil(vgmChipTime(capture.end()));
}

}   // namespace host
