// Video files read back with ffmpeg and ffprobe, for the tests of
// recordings: the picture's frames as stored, their times, and their
// checksums.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace testing_support {

// The stored times of a video's picture frames in seconds (ffprobe's
// packet times), in the file's order. When ffprobe fails, `error` (when
// given) gets its status and what it said; else it is left empty.
std::vector<double> videoFrameTimes(const std::string& file, std::string* error = nullptr);

// What ffmpeg says decoding the whole file at its error level and default
// settings, as a user's `ffmpeg -i FILE ... ` would (its first three lines,
// and its status when not 0): empty for a file it reads without a fault.
std::string ffmpegComplaints(const std::string& file);

// Every picture frame's checksum with its time (ffmpeg's framemd5), a line
// a frame: two files with the same text show the same pictures at the same
// times.
std::string videoFrameChecksums(const std::string& file);

// Decodes a video's picture frame by frame as 8-bit RGB, every frame as
// stored (no frame-rate conversion); yuv is turned back into RGB exactly,
// without smoothing the colour planes.
class VideoFrames {
 public:
  VideoFrames(const std::string& file, int width, int height);
  ~VideoFrames();
  VideoFrames(const VideoFrames&) = delete;
  VideoFrames& operator=(const VideoFrames&) = delete;

  // The next frame, width x height x 3 bytes; false after the last.
  bool next(std::vector<std::uint8_t>& frame);

 private:
  std::FILE* pipe_ = nullptr;
  std::size_t size_;
};

}   // namespace testing_support
