/*
 * Runs ffprobe and ffmpeg on a video file and turns what they print into values a test can
 * compare. The three free functions wait for a whole run through runProgram and work on its
 * captured output. VideoFrames instead keeps one ffmpeg pipe open for its lifetime, and next()
 * takes one raw RGB frame at a time from it, so the decoded video need not fit in memory.
 */
#include "support/video_frames.h"

#include <algorithm>
#include <sstream>

#include "support/test_support.h"

namespace testing_support {

std::vector<double> videoFrameTimes(const std::string& file, std::string* error) {
  const RunResult probe = runProgram("/usr/bin/ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                          "packet=pts_time", "-of", "csv=p=0", file});
  if (error != nullptr)
    *error = probe.status == 0 ? "" : "ffprobe ended with status " + std::to_string(probe.status) + ": " + probe.err;
  std::vector<double> times;
  std::istringstream lines(probe.out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) times.push_back(std::stod(line));
  return times;
}

std::string ffmpegComplaints(const std::string& file) {
  const RunResult r = runProgram("/usr/bin/ffmpeg", {"-nostdin", "-v", "error", "-i", file, "-f", "null", "-"});
  // Its first lines tell; a faulty file can make thousands.
  std::size_t end = 0;
  // Without a further newline, find gives npos; min brings that down to the text's size, and the +
  // 1 then ends the loop. The substr below clips the extra one.
  for (int line = 0; line < 3 && end < r.err.size(); ++line) end = std::min(r.err.find('\n', end), r.err.size()) + 1;
  std::string said = r.err.substr(0, end);
  if (said.size() < r.err.size()) said += "...";
  return said + (r.status != 0 ? "(status " + std::to_string(r.status) + ")" : "");
}

std::string videoFrameChecksums(const std::string& file) {
  return runProgram("/usr/bin/ffmpeg", {"-v", "error", "-i", file, "-map", "0:v", "-f", "framemd5", "-"}).out;
}

VideoFrames::VideoFrames(const std::string& file, int width, int height)
    : size_(static_cast<std::size_t>(width) * height * 3) {
  pipe_ = ::popen(("ffmpeg -v error -i '" + file +
                   "' -map 0:v -fps_mode passthrough -sws_flags neighbor+accurate_rnd+full_chroma_int"
                   " -f rawvideo -pix_fmt rgb24 - 2>/dev/null")
                      .c_str(),
                  "r");
}

VideoFrames::~VideoFrames() {
  if (pipe_ != nullptr) ::pclose(pipe_);
}

bool VideoFrames::next(std::vector<std::uint8_t>& frame) {
  frame.resize(size_);
  // A short read means the stream ended, so whatever it left in `frame` is not a picture.
  return pipe_ != nullptr && std::fread(frame.data(), 1, size_, pipe_) == size_;
}

}   // namespace testing_support
