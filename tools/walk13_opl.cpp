// walk13-opl IN OUT.wav: plays a capture of an OPL2 chip's register writes
// (DOSBox Raw OPL 2.0, or VGM of a YM3812) through our YM3812 and writes
// the sound as a 16-bit mono WAV file at 49,716 Hz.
//
// The capture's format is told by its first bytes (see kFormats). Its
// length is known before any sound is made, so the WAV header goes out
// first with its final sizes and OUT may be anything one can write into:
// a file (written beside its name and renamed into place only when
// complete, so a failure leaves nothing half-written), "-" for standard
// output, a pipe or a device.
//
// Exit status: 0 when the WAV is written; 2 for a bad command line, an
// input that cannot be played (nothing is written then) or a WAV that
// cannot be written, as in the launcher.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formats/dro.h"
#include "formats/input_file.h"
#include "formats/output_file.h"
#include "formats/vgm.h"
#include "formats/wav_writer.h"
#include "platform/adlib_card.h"

#ifndef WALK13_VERSION
#define WALK13_VERSION "0"
#endif

namespace {

using SampleSink = std::function<void(const std::int16_t*, std::size_t)>;

// A capture ready to play: how long it lasts, known before any sound is
// made, and the rendering of its samples from a card at power-on.
struct Playable {
  std::uint64_t lengthMs = 0;
  std::int64_t samples = 0;
  std::function<void(const SampleSink&)> render;
};

// One capture format: the signature its files start with, the largest file
// its reader takes, and the reader, which returns an empty string or the
// reason the file cannot be played. The input is positioned at its start.
struct CaptureFormat {
  const char* name;
  std::string_view signature;
  std::uint64_t maxBytes;
  std::string (*read)(host::InputFile& in, Playable& out);
};

std::string readDroCapture(host::InputFile& in, Playable& out) {
  auto capture = std::make_shared<host::DroCapture>();
  const std::string err = host::readDro(in.stream(), in.size(), *capture);
  if (!err.empty()) return err;
  out.lengthMs = capture->endMs();
  out.samples = pc::AdlibCard::samplesBefore(static_cast<pc::Nanos>(capture->endMs()) * 1000000);
  out.render = [capture](const SampleSink& sink) { host::renderDro(*capture, sink); };
  return {};
}

std::string readVgmCapture(host::InputFile& in, Playable& out) {
  auto capture = std::make_shared<host::VgmCapture>();
  const std::string err = host::readVgm(in.stream(), in.size(), *capture);
  if (!err.empty()) return err;
  out.samples = host::vgmChipSample(capture->end());
  out.lengthMs = static_cast<std::uint64_t>(pc::AdlibCard::sampleTime(out.samples) / 1000000);
  out.render = [capture](const SampleSink& sink) { host::renderVgm(*capture, sink); };
  return {};
}

const CaptureFormat kFormats[] = {
    {"DRO", "DBRAWOPL", 256ull << 20, readDroCapture},
    {"VGM", "Vgm ", host::kVgmMaxBytes, readVgmCapture},
};

std::string usage() {
  return "usage: walk13-opl IN.dro|IN.vgm OUT.wav\n"
         "  plays an OPL2 capture (DOSBox Raw OPL 2.0, or VGM 1.51 or later of a YM3812)\n"
         "  through the emulated YM3812 and writes it as a 16-bit mono WAV at 49,716 Hz;\n"
         "  OUT may be - for standard output\n"
         "  walk13-opl --help | --version\n"
         "exit status: 0 done, 2 bad command line, input or output\n";
}

int fail(int status, const std::string& line) {
  std::fprintf(stderr, "walk13-opl: %s\n", line.c_str());
  return status;
}

// Opens the input, tells its format and reads it. Empty string on success.
std::string readCapture(const std::string& name, Playable& out) {
  std::uint64_t largest = 0;
  for (const CaptureFormat& f : kFormats) largest = std::max(largest, f.maxBytes);
  host::InputFile in;
  if (!in.open(name, largest, "a capture")) return in.error();
  char head[16] = {};
  const std::size_t got = std::fread(head, 1, sizeof head, in.stream());
  if (std::fseek(in.stream(), 0, SEEK_SET) != 0) return name + ": cannot read the file";
  const CaptureFormat* format = nullptr;
  for (const CaptureFormat& f : kFormats)
    if (std::string_view(head, got).substr(0, f.signature.size()) == f.signature) format = &f;
  if (format == nullptr) {
    std::string names, signatures;
    for (const CaptureFormat& f : kFormats) {
      names += (names.empty() ? "" : " or ") + std::string(f.name);
      signatures += (signatures.empty() ? "\"" : "\" or \"") + std::string(f.signature);
    }
    return name + ": not a " + names + " file (no " + signatures + "\" signature)";
  }
  if (in.size() > format->maxBytes)
    return name + ": too long for a " + format->name + " capture (" + std::to_string(in.size()) + " bytes; at most " +
           std::to_string(format->maxBytes) + ")";
  const std::string err = format->read(in, out);
  return err.empty() ? err : name + ": " + err;
}

}   // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  bool optionsDone = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (optionsDone || a == "-" || a.empty() || a[0] != '-') {
      files.push_back(a);
    } else if (a == "--") {
      optionsDone = true;
    } else if (a == "--help" || a == "-h") {
      std::fputs(usage().c_str(), stdout);
      return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    } else if (a == "--version") {
      std::printf("walk13-opl %s\n", WALK13_VERSION);
      return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    } else {
      std::fprintf(stderr, "walk13-opl: unknown option %s\n%s", a.c_str(), usage().c_str());
      return 2;
    }
  }
  if (files.size() != 2) {
    std::fputs(usage().c_str(), stderr);
    return 2;
  }
  const std::string& in = files[0];
  const std::string& out = files[1];
  if (out == "-" && ::isatty(STDOUT_FILENO))
    return fail(2, "standard output is a terminal: give a file name, or send it into a pipe");

  // The WAV would replace the capture it is made from.
  if (out != "-" && host::sameFile(in, out)) return fail(2, out + ": is the input file; give the WAV another name");

  Playable sound;
  const std::string err = readCapture(in, sound);
  if (!err.empty()) return fail(2, err);

  // A WAV file's sizes are 32-bit: it holds at most (4 GiB - 36) / 2 samples,
  // about 12 hours. A capture that lasts longer (its header alone may say
  // 2^32 ms) is refused at once, not rendered for days into a file that
  // could never be finished.
  constexpr std::int64_t kMaxWavSamples = (0xFFFFFFFFll - 36) / 2;
  if (sound.samples > kMaxWavSamples)
    return fail(2,
                in + ": the capture lasts " + std::to_string(sound.lengthMs) + " ms, longer than a WAV file can hold");

  host::OutputFile wav;
  if (!wav.open(out, true)) return fail(2, wav.error());
  const auto header = host::wavHeader(host::WavWriter::kDefaultRate, static_cast<std::uint32_t>(sound.samples * 2));
  if (std::fwrite(header.data(), 1, header.size(), wav.stream()) != header.size()) {
    wav.fail(std::strerror(errno));
    return fail(2, wav.error());
  }
  std::int64_t written = 0;
  sound.render([&](const std::int16_t* s, std::size_t n) {
    if (!wav.error().empty()) return;
    // Little-endian 16-bit samples, converted in small pieces.
    std::uint8_t bytes[8192];
    for (std::size_t done = 0; done < n;) {
      const std::size_t k = std::min(n - done, sizeof bytes / 2);
      for (std::size_t i = 0; i < k; ++i) {
        const auto v = static_cast<std::uint16_t>(s[done + i]);
        bytes[2 * i] = static_cast<std::uint8_t>(v);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
      }
      if (std::fwrite(bytes, 2, k, wav.stream()) != k) {
        wav.fail(std::strerror(errno));
        return;
      }
      done += k;
    }
    written += static_cast<std::int64_t>(n);
  });
  // The header promised this many samples; the renderer makes exactly them.
  if (wav.error().empty() && written != sound.samples)
    wav.fail("made " + std::to_string(written) + " samples, not the " + std::to_string(sound.samples) +
             " its header says");
  if (!wav.commit()) return fail(2, wav.error());
  return 0;
}
