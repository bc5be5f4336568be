// SHA-256 of a stream read at any moment: the digests `sha256sum` gives,
// whatever pieces the bytes came in and however often it was read.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "formats/sha256.h"

namespace {

std::string digest(const std::string& text) {
  formats::Sha256 h;
  h.update(text.data(), text.size());
  return h.hex();
}

TEST(Sha256, KnownDigests) {
  const struct {
    std::string text;
    const char* want;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) EXPECT_EQ(digest(c.text), c.want) << c.text.size() << " bytes";
}

// Byte i is (7i + 3) mod 256; the digests of its prefixes from sha256sum.
// The lengths lie about the block's ends, where the padding goes over.
TEST(Sha256, DigestReadMidStreamAndFedInPieces) {
  std::vector<std::uint8_t> bytes(200);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  const struct {
    std::size_t length;
    const char* want;
  } prefixes[] = {
      {55, "e7313d333c272e639f790978283f9eb392e843d0f29b7016828bb1daa4aac70b"},
      {56, "4324d65f3c103567f5589c710bc08f8523f929a9272e3af36fc968e52abc6c27"},
      {63, "81c80242132f230c3bd41b3e63bbcff16107339549214a99614ff26664625055"},
      {64, "39e3d7b6b5d075d37d053ad89b24b41bef4f3c29760c84447cab3f3be1882241"},
      {65, "aacca6ff74fdbb296d165a45cecfa04e5127bc008770fbbdd48006f2d2fae95e"},
      {119, "9ce7368e4daf32341631b492e80359dc9f594b48453cd0dd5bf0b19279cc177e"},
      {200, "2c7e18c942ef065b526a2d4e5546283749cd3ddfb51d8fc71f42717363685f46"},
  };
  for (std::size_t piece : {1, 3, 17, 64, 100}) {
    formats::Sha256 h;
    std::size_t at = 0;
    for (const auto& p : prefixes) {
      while (at < p.length) {
        const std::size_t n = std::min(piece, p.length - at);
        h.update(bytes.data() + at, n);
        at += n;
      }
      EXPECT_EQ(h.hex(), p.want) << p.length << " bytes in pieces of " << piece;
      EXPECT_EQ(h.byteCount(), p.length);
    }
  }
}

}   // namespace
