// SHA-256 (FIPS 180-4) over a stream of bytes, whose digest can be read at
// any moment while more bytes follow: the page says which sound it made so
// far in a form `sha256sum` gives for a WAV file's samples.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace formats {

class Sha256 {
 public:
  Sha256();
  void update(const void* data, std::size_t count);
  // The digest of every byte given so far, as 64 lower-case hex digits.
  // The stream goes on unchanged.
  std::string hex() const;
  std::uint64_t byteCount() const { return count_; }

 private:
  void block(const std::uint8_t* p);

  std::array<std::uint32_t, 8> h_;
  std::array<std::uint8_t, 64> buffer_{};
  std::uint64_t count_ = 0;
};

}   // namespace formats
