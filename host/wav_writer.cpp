/*
 * Writes 16-bit mono samples to a WAV file whose length isn't known in advance. open puts down a
 * header with a data size of zero, write appends and counts samples, and close goes back to the
 * start to write the header again with the real size. A non-null file_ means open; a failure
 * closes it and leaves the reason in error_, which later calls to write and close report as false.
 */
#include "host/wav_writer.h"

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
  // The RIFF size leaves out its own first eight bytes: 2000 bytes of data give 2036.
  put32(h + 4, dataBytes + static_cast<std::uint32_t>(kHeaderSize - 8));
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put32(h + 16, 16);          // fmt chunk size
  put16(h + 20, 1);           // PCM
  put16(h + 22, 1);           // mono
  put32(h + 24, rate);
  put32(h + 28, rate * 2);    // bytes per second
  put16(h + 32, 2);           // bytes per frame
  put16(h + 34, 16);          // bits per sample
  std::memcpy(h + 36, "data", 4);
  put32(h + 40, dataBytes);
}

}  // namespace

std::array<std::uint8_t, 44> wavHeader(std::uint32_t sampleRate, std::uint32_t dataBytes) {
  std::array<std::uint8_t, 44> header{};
  makeHeader(header.data(), sampleRate, dataBytes);
  return header;
}

WavWriter::~WavWriter() {
  if (file_ != nullptr) close();
}

bool WavWriter::fail(const std::string& what) {
  error_ = path_ + ": " + what;
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  return false;
}

bool WavWriter::open(const std::string& path, std::uint32_t sampleRate) {
  // A file still open gets its final header before its state is replaced.
  if (file_ != nullptr) close();
  path_ = path;
  rate_ = sampleRate;
  samples_ = 0;
  error_.clear();
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) return fail(std::strerror(errno));
  std::uint8_t header[kHeaderSize];
  makeHeader(header, rate_, 0);
  if (std::fwrite(header, 1, kHeaderSize, file_) != kHeaderSize) return fail("write failed");
  return true;
}

bool WavWriter::write(const std::int16_t* samples, std::size_t count) {
  if (file_ == nullptr) {
    if (error_.empty()) error_ = "not open";
    return false;
  }
  // Tested before anything is written, and it keeps the 32-bit cast of the size in close exact.
  if ((samples_ + count) * 2 > kMaxDataBytes) return fail("too long for a WAV file");
  // Little-endian 16-bit samples, converted in small pieces.
  std::uint8_t buf[4096];
  std::size_t done = 0;
  while (done < count) {
    // The buffer holds 2048 samples, so 5000 go out as 2048, 2048 and 904.
    const std::size_t n = std::min<std::size_t>(count - done, sizeof buf / 2);
    for (std::size_t i = 0; i < n; ++i) put16(buf + 2 * i, static_cast<std::uint16_t>(samples[done + i]));
    if (std::fwrite(buf, 2, n, file_) != n) return fail("write failed");
    done += n;
  }
  samples_ += count;
  return true;
}

bool WavWriter::close() {
  if (file_ == nullptr) return error_.empty();
  std::uint8_t header[kHeaderSize];
  makeHeader(header, rate_, static_cast<std::uint32_t>(samples_ * 2));
  if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(header, 1, kHeaderSize, file_) != kHeaderSize)
    return fail("write failed");
  // fclose writes out what is still buffered, so a full disk may show up only here.
  const bool ok = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!ok) error_ = path_ + ": write failed";
  return ok;
}

}  // namespace host
