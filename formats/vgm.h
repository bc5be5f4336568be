// VGM captures of the AdLib card's YM3812: a writer that records register
// writes as the program makes them, a reader for YM3812 captures of any
// VGM version from 1.51 on, and a renderer through our YM3812.
//
// The file: a 128-byte header ("Vgm ", the offset of the end of the file,
// version 1.51, the offset of the GD3 tag, the total of samples, the offset
// of the data, and the YM3812's clock of 3,579,545 Hz at 0x50), the
// commands, and a GD3 tag of UTF-16 strings (track title, game, system,
// ...). Commands: 0x5A rr dd writes dd to register rr; 0x61 nn nn waits
// nnnn samples, 0x62 735, 0x63 882, 0x7n n + 1; 0x66 ends the data. Times
// count in samples of 44,100 Hz.
//
// Positions and the chip's samples: position k lies at k / 44,100 s, which
// a player rounds up to whole nanoseconds (vgmTime). The writer places each
// register write at the first position that a player puts on the chip
// sample the write fell on in the run, or on the next sample where no
// position falls on that one (there are 44,100 positions a second for
// 49,716 samples). Such a write is marked with a wait of 0 samples (0x61 00
// 00, which changes nothing for any player) just before it, and our own
// replay puts a marked write one chip sample before its position: replayed
// here, every write takes effect at the very sample it did in the run, and
// the sound ends at the very sample the run's did (the end command is
// marked the same way). Positions are worked out from the machine time of
// each write, never from the previous one, so no rounding builds up over a
// long run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "formats/output_file.h"
#include "platform/pc.h"

namespace host {

inline constexpr std::int64_t kVgmRate = 44100;
inline constexpr std::uint32_t kVgmYm3812Clock = 3579545;
// Larger files are not captures of a song (an hour of dense music is a few MB).
inline constexpr std::uint64_t kVgmMaxBytes = 256ull << 20;

// The time of VGM position k: k / 44,100 s, rounded up to whole ns.
pc::Nanos vgmTime(std::int64_t position);

// Where an event at machine time t goes: the first position whose time
// falls on or after the chip sample that t falls on, and whether that
// position's time falls on the next sample instead (the event is marked).
struct VgmPlace {
  std::int64_t position = 0;
  bool early = false;
  bool operator==(const VgmPlace&) const = default;
};
VgmPlace vgmPlace(pc::Nanos t);
// The chip sample a place stands for: the samples due by its position's
// time, one fewer for a marked place.
std::int64_t vgmChipSample(const VgmPlace& place);
// A machine time that falls on that chip sample (an event there takes
// effect on it).
pc::Nanos vgmChipTime(const VgmPlace& place);

struct VgmWrite {
  std::uint32_t position = 0;   // in samples of 44,100 Hz
  bool early = false;           // marked: one chip sample before the position
  std::uint8_t reg = 0;
  std::uint8_t value = 0;
  bool operator==(const VgmWrite&) const = default;
};

struct VgmCapture {
  std::uint32_t totalSamples = 0;   // as the header gives it
  std::uint32_t waitSamples = 0;    // all the waits of the data added up
  std::vector<VgmWrite> writes;     // in file order, positions never decreasing
  std::string title;                // the GD3 tag's track title (UTF-8), if any
  std::string game;                 // and its game name
  bool endEarly = false;            // the end command is marked
  // The end of the sound: the header's total, or the end of the data's
  // waits if that is later.
  VgmPlace end() const {
    if (totalSamples > waitSamples) return {totalSamples, false};
    return {waitSamples, endEarly};
  }
};

// True when the bytes start with the VGM signature.
bool isVgm(const std::uint8_t* data, std::size_t size);

// Each returns an empty string on success, else a one-line reason; `out` is
// complete only on success. Never reads outside the data.
std::string parseVgm(const std::uint8_t* data, std::size_t size, VgmCapture& out);
std::string readVgm(const std::string& path, VgmCapture& out);
// The same from an open file of `size` bytes, read from its current place.
std::string readVgm(std::FILE* file, std::uint64_t size, VgmCapture& out);

// Records register writes as a VGM 1.51 file. A file is written in place:
// every half second of sound the commands so far go out, with an end command
// and a header that counts them, so a process that is killed leaves a
// capture that plays to within a second of then; the GD3 tag comes at close. The
// writes are ordered so that the file is a whole capture at every moment. A pipe
// or device, which cannot seek back, gets the whole file at close (the
// commands wait in memory, four bytes or so a write).
//
// Writes to numbers the chip does not decode change nothing on the chip and
// are not recorded. Times are machine nanoseconds from the origin given to
// open().
class VgmWriter {
 public:
  VgmWriter() = default;
  ~VgmWriter();   // an open capture is discarded
  VgmWriter(const VgmWriter&) = delete;
  VgmWriter& operator=(const VgmWriter&) = delete;

  // `title` goes into the GD3 tag as the track's title, with "walk13" as
  // the game's name.
  bool open(const std::string& path, const std::string& title, pc::Nanos origin = 0);
  void write(pc::Nanos time, std::uint8_t reg, std::uint8_t value);
  // Machine time has come to `time` (each flip says so): through a silence
  // that writes nothing to the chip (the music paused), the file is still
  // brought up to date every half second.
  void passTime(pc::Nanos time);
  // Ends the capture at endTime, writes the file and closes.
  bool close(pc::Nanos endTime);
  // Closes without writing more: a file keeps what the last second gave it.
  void discard();

  bool isOpen() const { return open_; }
  const std::string& error() const { return error_; }   // the first failure

  // Called after each write that reaches a file (tests read the file at
  // every such moment, as a process killed there would leave it).
  void afterEachWrite(std::function<void()> call) { afterWrite_ = std::move(call); }

 private:
  // Waits up to the place, with its mark.
  void moveTo(const VgmPlace& place);
  void fail(const std::string& what);
  void failSystem();   // fail() with errno's reason
  // Writes the commands so far, an end command and the header counting them.
  bool flush();
  // Writes `tail` over the end command at dataEnd_ and a header that counts
  // it, with the tag at gd3At (0: none) and `total` samples, in an order
  // that leaves a whole capture in the file at every moment. Errno says why
  // it failed.
  bool extend(const std::string& tail, std::uint64_t gd3At, std::int64_t total);
  // Writes bytes at a place in the file and flushes them.
  bool put(std::uint64_t at, const std::string& bytes);
  static std::string header(std::uint64_t fileSize, std::uint64_t gd3At, std::int64_t total);

  std::string path_;
  std::FILE* file_ = nullptr;
  bool seekable_ = false;
  std::uint64_t dataEnd_ = 0;   // where the next commands go in the file
  std::int64_t flushed_ = 0;    // the position the file's header counts
  bool open_ = false;
  std::string title_;
  pc::Nanos origin_ = 0;
  std::int64_t position_ = 0;
  bool early_ = false;
  std::string commands_;
  std::string error_;
  std::function<void()> afterWrite_;
};

// The UTF-8 text of the first track-name event in the first track of a
// Standard MIDI File, or an empty string when it has none (or the file
// cannot be read).
std::string midiTrackName(const std::string& path);

// Plays a capture through an AdLib card from power-on and hands the samples
// to the sink, up to the capture's end: as many samples as
// vgmChipSample(capture.end()).
void renderVgm(const VgmCapture& capture, const std::function<void(const std::int16_t*, std::size_t)>& sink);

}   // namespace host
