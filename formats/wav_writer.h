// A streaming WAV writer for the FM card's output: 16-bit mono PCM at the
// chip's 49,716 Hz. The header goes out first with zero sizes and is patched
// with the true sizes every second of sound and when the file is closed (in
// a file that can seek: a pipe is given the largest size at once).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace host {

// The 44-byte header of a 16-bit mono PCM WAV file holding dataBytes of
// samples, for writers that know the length before the first sample (a
// pipe cannot be seeked back to patch it).
std::array<std::uint8_t, 44> wavHeader(std::uint32_t sampleRate, std::uint32_t dataBytes);

class WavWriter {
 public:
  static constexpr std::uint32_t kDefaultRate = 49716;

  WavWriter() = default;
  ~WavWriter();   // closes (patching the header) if still open
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Each returns true on success; on failure error() says why and the
  // writer is closed.
  bool open(const std::string& path, std::uint32_t sampleRate = kDefaultRate);
  bool write(const std::int16_t* samples, std::size_t count);
  bool close();

  // Test hook: the most data bytes a file may hold (the RIFF limit, just
  // under 4 GiB, unless lowered), so the refusal of a longer run can be
  // tried without writing 4 GiB.
  void setMaxDataBytes(std::uint64_t bytes);

  bool isOpen() const { return file_ != nullptr; }
  std::uint64_t samplesWritten() const { return samples_; }
  const std::string& error() const { return error_; }

 private:
  bool fail(const std::string& what);   // also closes the file
  bool failSystem();                    // fail() with errno's reason
  bool patchHeader();

  std::FILE* file_ = nullptr;
  std::string path_;
  std::uint32_t rate_ = kDefaultRate;
  std::uint64_t samples_ = 0;
  std::uint64_t patched_ = 0;   // samples the header counts
  std::uint64_t maxDataBytes_ = 0xFFFFFFFFull - 36;
  bool seekable_ = false;
  std::string error_;
};

}   // namespace host
