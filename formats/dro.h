// DOSBox Raw OPL (DRO) captures, version 2.0, for the one OPL2 chip of an
// AdLib card: a writer that records register writes with their times as
// the program makes them, a reader, and a renderer through our YM3812.
//
// The file: "DBRAWOPL", version words 2 and 0, the number of byte pairs in
// the song data, the length in milliseconds, hardware type (0 = OPL2),
// data format (0 = interleaved), compression (0 = none), the short and the
// long delay code, the codemap's size and the codemap, then the pairs. A
// pair whose first byte is the short delay code waits (value + 1) ms, the
// long delay code (value + 1) x 256 ms; any other first byte is an index
// into the codemap, which names the register the value goes to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/pc.h"

namespace host {

struct DroWrite {
  std::uint32_t timeMs = 0;
  std::uint8_t reg = 0;
  std::uint8_t value = 0;
  bool operator==(const DroWrite&) const = default;
};

struct DroCapture {
  std::uint32_t lengthMs = 0;     // as the header gives it
  std::uint32_t delaysMs = 0;     // all the delays of the data added up
  std::vector<DroWrite> writes;   // in file order, times never decreasing
  // The end of the sound: the header's length, or the end of the data's
  // delays if that is later.
  std::uint32_t endMs() const { return lengthMs > delaysMs ? lengthMs : delaysMs; }
};

// Each returns an empty string on success, else a one-line reason; `out` is
// complete only on success. Never reads outside the data.
std::string parseDro(const std::uint8_t* data, std::size_t size, DroCapture& out);
// A file is read as it streams: memory stays near the size of its register
// list. Only a regular file of at most 256 MiB is read (a FIFO or a device
// is refused at once). The second form reads an open file of `size` bytes
// from its current position.
std::string readDro(const std::string& path, DroCapture& out);
std::string readDro(std::FILE* file, std::uint64_t size, DroCapture& out);

// Records register writes as a DRO 2.0 file, streaming; the header's counts
// are patched every second of the capture and when the file is closed (in
// a file that can seek: a pipe keeps counts of 0).
//
// The codemap is fixed: every register the YM3812 decodes, in increasing
// order (123 of them, within the format's 7-bit index). Writes to numbers
// the chip does not decode change nothing on the chip and are not recorded.
// Times are machine nanoseconds, counted in whole milliseconds from the
// origin given to open().
class DroWriter {
 public:
  static constexpr std::uint8_t kShortDelayCode = 0x7E;
  static constexpr std::uint8_t kLongDelayCode = 0x7F;

  DroWriter() = default;
  ~DroWriter();   // closes at the last write's time if still open
  DroWriter(const DroWriter&) = delete;
  DroWriter& operator=(const DroWriter&) = delete;

  bool open(const std::string& path, pc::Nanos origin = 0);
  void write(pc::Nanos time, std::uint8_t reg, std::uint8_t value);
  // Machine time has come to `time` (each flip says so): through a silence
  // that writes nothing to the chip (the music paused), the header is
  // still brought up to date every second.
  void passTime(pc::Nanos time);
  // Ends the capture at endTime (a trailing delay keeps the sound after the
  // last write), patches the header and closes.
  bool close(pc::Nanos endTime);

  bool isOpen() const { return file_ != nullptr; }
  const std::string& error() const { return error_; }   // the first failure

 private:
  void putPair(std::uint8_t a, std::uint8_t b);
  void delayTo(std::uint32_t ms);
  void fail(const std::string& what);   // also closes the file
  void failSystem();                    // fail() with errno's reason
  bool patchCounts();

  std::FILE* file_ = nullptr;
  std::string path_;
  pc::Nanos origin_ = 0;
  std::uint32_t nowMs_ = 0;
  std::uint64_t pairs_ = 0;
  std::uint32_t patchedMs_ = 0;
  bool seekable_ = false;
  std::uint8_t indexOf_[256] = {};   // register -> codemap index + 1
  std::string error_;
};

// Plays a capture through an AdLib card from power-on and hands the samples
// to the sink, up to the capture's end.
void renderDro(const DroCapture& capture, const std::function<void(const std::int16_t*, std::size_t)>& sink);

}   // namespace host
