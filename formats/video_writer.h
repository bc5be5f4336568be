// Video files of a run, through FFmpeg's libraries: every flip of the
// visible page becomes a frame, stamped with the machine time of the flip,
// and the AdLib card's samples become the sound track.
//
//   .mkv  ZMBV: the page's palette indices with its palette, each frame
//         deflated as its difference from the one before (lossless), with
//         FLAC at the card's own 49,716 Hz (lossless)
//   .mp4  H.264 (libx264, yuv420p) with AAC resampled to 48 kHz, for sharing
//
// The page is kept at its own size (.mkv) or enlarged with nearest-pixel
// sampling (.mp4, or as asked), and the 1:1.2 pixel shape of mode 13h is
// written as the sample aspect ratio, so players show 4:3.
// The stream is of variable frame rate: a frame lasts until the next flip.
//
// An .mp4 is written in fragments of half a second, each with its own
// index, so a run that is killed leaves a file that plays to its last
// fragment; a normal close then makes it a plain MP4 with the whole index
// ahead of the data ("fast start"), the same streams, stamps and lengths.
// Should that copy fail (a disk too full for it), the fragmented file stays.
//
// A build without the libraries keeps this interface: available() is false
// and open() says that video is not available.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/machine.h"

namespace host {

// The coded picture size of a recording and its sample aspect ratio. Width
// and height 0: the kind of file's own size, the page's 320 x 200 for the
// lossless .mkv (as it is, the pixel shape recorded: players enlarge it),
// 4 x that for the .mp4 (whose colour planes have half the resolution: at
// an even scale each 2 x 2 block of them lies within one page pixel).
struct VideoSize {
  int width = 0;
  int height = 0;
  int sarNum = 5;   // 320 x 200 shown as 4:3: each pixel is 5 wide to 6 high
  int sarDen = 6;
};

// "N" (1..16): the page N times in each direction; "WxH": that size, with
// the sample aspect ratio that shows it as 4:3. Returns an empty string on
// success, else what is wrong.
std::string parseVideoScale(const std::string& text, VideoSize& out);

// The sound and picture of a recording arrive in machine time; the file's
// clock starts at the recording's first sample. Frames and samples may come
// in any interleaving, each in its own order.
class VideoWriter {
 public:
  VideoWriter();
  ~VideoWriter();   // closes (finishing the file) if still open
  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;

  // Whether this build can write video at all.
  static bool available();
  // Checks a file name before a run: a known extension and its encoders.
  // Empty, or one line that names the file and the reason.
  static std::string check(const std::string& path);

  // Opens the file and writes its header. `origin` is the machine time of
  // the first sample that addSamples() will pass. `refresh`, when not 0, is
  // the period of the grid of retraces the pages show on: the .mp4's
  // picture then counts in refreshes, so that players which take it for a
  // stream of that rate give each frame a tick of its own. False on a
  // failure (error() says what).
  bool open(const std::string& path, const VideoSize& size, pc::Nanos origin = 0, pc::Nanos refresh = 0);

  // The visible page (64000 palette indices) with the DAC (768 six-bit
  // values), shown from machine time t on.
  bool addFrame(const std::uint8_t* page, const std::uint8_t* dac, pc::Nanos t);
  // The card's samples (49,716 a second), following the previous ones.
  bool addSamples(const std::int16_t* samples, std::size_t count);

  // Finishes the file at machine time `end`: the last frame lasts as long
  // as the one before it, but not beyond `end`; the sound goes on to `end`.
  // The encoders are drained and the container's index is written.
  // After a write error the file is still finished as far as it got.
  // Returns false if anything failed (error() says what).
  bool close(pc::Nanos end);

  // Whether close() leaves an .mp4 in its fragments, as it was recorded,
  // instead of making it a plain one (false unless said). Set before close().
  void keepFragments(bool keep);

  bool isOpen() const;
  std::uint64_t frames() const;   // frames handed to the encoder
  const std::string& error() const { return error_; }

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  std::string error_;
  bool keepFragments_ = false;
};

}   // namespace host
