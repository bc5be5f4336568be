#include "formats/wav_writer.h"

#include "formats/output_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace host {

namespace {

constexpr std::size_t kHeaderSize = 44;
// The RIFF sizes are 32-bit: the data may not pass 4 GiB less the header.
constexpr std::uint64_t kMaxDataBytes = 0xFFFFFFFFull - (kHeaderSize - 8);

void put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void makeHeader(std::uint8_t* h, std::uint32_t rate, std::uint32_t dataBytes) {
  std::memcpy(h, "RIFF", 4);
  put32(h + 4, dataBytes + static_cast<std::uint32_t>(kHeaderSize - 8));
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put32(h + 16, 16);   // fmt chunk size
  put16(h + 20, 1);    // PCM
  put16(h + 22, 1);    // mono
  put32(h + 24, rate);
  put32(h + 28, rate * 2);   // bytes per second
  put16(h + 32, 2);          // bytes per frame
  put16(h + 34, 16);         // bits per sample
  std::memcpy(h + 36, "data", 4);
  put32(h + 40, dataBytes);
}

}   // namespace

std::array<std::uint8_t, 44> wavHeader(std::uint32_t sampleRate, std::uint32_t dataBytes) {
  std::array<std::uint8_t, 44> header{};
  makeHeader(header.data(), sampleRate, dataBytes);
  return header;
}

WavWriter::~WavWriter() {
  if (file_ != nullptr) close();
}

bool WavWriter::fail(const std::string& what) {
  error_ = outputName(path_) + ": " + what;
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  return false;
}

bool WavWriter::failSystem() { return fail(std::strerror(errno != 0 ? errno : EIO)); }

bool WavWriter::open(const std::string& path, std::uint32_t sampleRate) {
  if (file_ != nullptr) close();
  path_ = path;
  rate_ = sampleRate;
  samples_ = 0;
  patched_ = 0;
  error_.clear();
  errno = 0;
  std::string reason;
  file_ = openOutputStream(path, reason);
  if (file_ == nullptr) return fail(reason);
  struct stat st {};
  seekable_ = ::fstat(::fileno(file_), &st) == 0 && S_ISREG(st.st_mode);
  // A pipe or device cannot have its header patched later: it is told the
  // largest length, which players take as "up to the end of the stream".
  std::uint8_t header[kHeaderSize];
  makeHeader(header, rate_, seekable_ ? 0 : static_cast<std::uint32_t>(maxDataBytes_ & ~1ull));
  if (std::fwrite(header, 1, kHeaderSize, file_) != kHeaderSize) return failSystem();
  return true;
}

void WavWriter::setMaxDataBytes(std::uint64_t bytes) { maxDataBytes_ = std::min(bytes, kMaxDataBytes); }

bool WavWriter::patchHeader() {
  // The seek writes out what the stream holds first, so the header never
  // counts more samples than the file has.
  std::uint8_t header[kHeaderSize];
  makeHeader(header, rate_, static_cast<std::uint32_t>(samples_ * 2));
  if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(header, 1, kHeaderSize, file_) != kHeaderSize ||
      std::fseek(file_, 0, SEEK_END) != 0)
    return failSystem();
  patched_ = samples_;
  return true;
}

bool WavWriter::write(const std::int16_t* samples, std::size_t count) {
  if (file_ == nullptr) {
    if (error_.empty()) error_ = "not open";
    return false;
  }
  // What a RIFF file cannot hold is refused: the file keeps every whole
  // sample that fits and a header that counts them.
  const std::uint64_t room = (maxDataBytes_ - samples_ * 2) / 2;
  const bool tooLong = count > room;
  if (tooLong) count = static_cast<std::size_t>(room);
  // Little-endian 16-bit samples, converted in small pieces.
  std::uint8_t buf[4096];
  std::size_t done = 0;
  while (done < count) {
    const std::size_t n = std::min<std::size_t>(count - done, sizeof buf / 2);
    for (std::size_t i = 0; i < n; ++i) put16(buf + 2 * i, static_cast<std::uint16_t>(samples[done + i]));
    if (std::fwrite(buf, 2, n, file_) != n) return failSystem();
    done += n;
  }
  samples_ += count;
  if (tooLong) {
    const std::uint64_t seconds = samples_ / rate_;
    char length[64];
    std::snprintf(length, sizeof length, "%llu:%02llu:%02llu", static_cast<unsigned long long>(seconds / 3600),
                  static_cast<unsigned long long>(seconds / 60 % 60), static_cast<unsigned long long>(seconds % 60));
    const std::string path = path_;
    if (!close()) return false;
    error_ = outputName(path) + ": too long for a WAV file; it ends after " + length;
    return false;
  }
  // Every second of sound the header is brought up to date, so a process
  // that is killed leaves a file that plays up to then.
  if (seekable_ && samples_ - patched_ >= rate_) return patchHeader();
  return true;
}

bool WavWriter::close() {
  if (file_ == nullptr) return error_.empty();
  if (seekable_ && !patchHeader()) return false;
  errno = 0;
  if (std::fflush(file_) != 0 || std::ferror(file_) != 0) return failSystem();
  std::FILE* f = file_;
  file_ = nullptr;
  if (std::fclose(f) != 0) {
    error_ = outputName(path_) + ": " + std::strerror(errno != 0 ? errno : EIO);
    return false;
  }
  return true;
}

}   // namespace host
