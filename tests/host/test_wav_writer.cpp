// The streaming WAV writer: a valid 16-bit mono PCM file whose sizes are
// patched at close (and every second of sound on the way), whatever pieces
// the samples came in; a file too long for RIFF is refused whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "formats/wav_writer.h"
#include "support/test_support.h"

namespace {

using testing_support::TempDir;

std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24);
}
std::uint16_t u16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

TEST(WavWriter, HeaderAndSamplesInPieces) {
  TempDir dir;
  std::vector<std::int16_t> samples;
  for (int i = 0; i < 5000; ++i) samples.push_back(static_cast<std::int16_t>(i * 37 - 32768));
  samples.push_back(32767);
  samples.push_back(-1);
  host::WavWriter w;
  ASSERT_TRUE(w.open(dir.file("a.wav"))) << w.error();
  std::size_t at = 0;
  for (std::size_t piece : {0u, 1u, 2047u, 2048u, 2049u}) {   // across the writer's own buffer
    const std::size_t n = std::min(piece, samples.size() - at);
    ASSERT_TRUE(w.write(samples.data() + at, n));
    at += n;
  }
  ASSERT_TRUE(w.write(samples.data() + at, samples.size() - at));
  EXPECT_EQ(w.samplesWritten(), samples.size());
  ASSERT_TRUE(w.close()) << w.error();
  EXPECT_FALSE(w.isOpen());

  const auto b = testing_support::readBytes(dir.file("a.wav"));
  ASSERT_EQ(b.size(), 44 + 2 * samples.size());
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  EXPECT_EQ(u32(b, 4), b.size() - 8);
  EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(u32(b, 16), 16u);
  EXPECT_EQ(u16(b, 20), 1);   // PCM
  EXPECT_EQ(u16(b, 22), 1);   // mono
  EXPECT_EQ(u32(b, 24), 49716u);
  EXPECT_EQ(u32(b, 28), 49716u * 2);
  EXPECT_EQ(u16(b, 32), 2);
  EXPECT_EQ(u16(b, 34), 16);
  EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
  EXPECT_EQ(u32(b, 40), 2 * samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i)
    ASSERT_EQ(static_cast<std::int16_t>(u16(b, 44 + 2 * i)), samples[i]) << i;
}

TEST(WavWriter, EmptyFileAndCloseOnDestruction) {
  TempDir dir;
  {
    host::WavWriter w;
    ASSERT_TRUE(w.open(dir.file("empty.wav")));
  }
  auto b = testing_support::readBytes(dir.file("empty.wav"));
  ASSERT_EQ(b.size(), 44u);
  EXPECT_EQ(u32(b, 4), 36u);
  EXPECT_EQ(u32(b, 40), 0u);

  const std::int16_t s[3] = {1, 2, 3};
  {
    host::WavWriter w;
    ASSERT_TRUE(w.open(dir.file("three.wav"), 8000));
    ASSERT_TRUE(w.write(s, 3));
  }   // the destructor patches the header
  b = testing_support::readBytes(dir.file("three.wav"));
  ASSERT_EQ(b.size(), 50u);
  EXPECT_EQ(u32(b, 24), 8000u);
  EXPECT_EQ(u32(b, 40), 6u);
}

TEST(WavWriter, OpenFailureIsReported) {
  TempDir dir;
  host::WavWriter w;
  EXPECT_FALSE(w.open(dir.file("no/such/dir/x.wav")));
  EXPECT_NE(w.error().find("x.wav"), std::string::npos);
  EXPECT_NE(w.error().find("No such file"), std::string::npos);
  EXPECT_FALSE(w.isOpen());
  const std::int16_t s = 0;
  EXPECT_FALSE(w.write(&s, 1));
}

TEST(WavWriter, TheHeaderCountsEverySecondAlreadyWrittenWhileTheFileIsOpen) {
  TempDir dir;
  host::WavWriter w;
  ASSERT_TRUE(w.open(dir.file("live.wav"), 1000));
  const std::vector<std::int16_t> second(1000, 7);
  ASSERT_TRUE(w.write(second.data(), 999));
  for (int n = 0; n < 3; ++n) {
    ASSERT_TRUE(w.write(second.data(), second.size()));
    // What a killed process would leave: a header whose count the file holds.
    const auto b = testing_support::readBytes(dir.file("live.wav"));
    ASSERT_GE(b.size(), 44 + 2 * w.samplesWritten());
    ASSERT_EQ(u32(b, 40), 2 * w.samplesWritten()) << n;
    EXPECT_EQ(u32(b, 4), 36 + u32(b, 40));
  }
  ASSERT_TRUE(w.close());
}

TEST(WavWriter, DataBeyondWhatTheFileMayHoldEndsItAtTheLastWholeSample) {
  TempDir dir;
  host::WavWriter w;
  ASSERT_TRUE(w.open(dir.file("long.wav"), 10));
  w.setMaxDataBytes(1001);   // an odd limit: the last whole sample ends at 1000
  const std::vector<std::int16_t> samples(300, 5);
  ASSERT_TRUE(w.write(samples.data(), samples.size()));
  EXPECT_FALSE(w.write(samples.data(), samples.size()));
  EXPECT_FALSE(w.isOpen());
  EXPECT_EQ(w.error(), dir.file("long.wav") + ": too long for a WAV file; it ends after 0:00:50");
  EXPECT_FALSE(w.write(samples.data(), 1));
  const auto b = testing_support::readBytes(dir.file("long.wav"));
  ASSERT_EQ(b.size(), 44u + 1000u);
  EXPECT_EQ(u32(b, 40), 1000u);
  EXPECT_EQ(u32(b, 4), 1036u);
}

TEST(WavWriter, AFullDiskIsReportedWithTheSystemsReason) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  host::WavWriter w;
  ASSERT_TRUE(w.open("/dev/full"));   // buffered: the failure shows at a write or at close
  const std::vector<std::int16_t> samples(100000, 1);
  const bool wrote = w.write(samples.data(), samples.size());
  EXPECT_FALSE(wrote && w.close());
  EXPECT_EQ(w.error(), "/dev/full: No space left on device");
}

}   // namespace
