// walk13-opl IN.dro OUT.wav: plays a DOSBox Raw OPL 2.0 capture of an OPL2
// chip through our YM3812 and writes the sound as a 16-bit mono WAV file at
// 49,716 Hz. The WAV is written beside its final name and renamed into
// place only when complete, so a failure leaves nothing half-written.
#include <cstdint>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "host/dro.h"
#include "host/wav_writer.h"
#include "platform/adlib_card.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: walk13-opl IN.dro OUT.wav\n");
    return 2;
  }
  const std::string in = argv[1], out = argv[2];

  host::DroCapture capture;
  const std::string err = host::readDro(in, capture);
  if (!err.empty()) {
    std::fprintf(stderr, "walk13-opl: %s: %s\n", in.c_str(), err.c_str());
    return 2;
  }

  // A WAV file's sizes are 32-bit: it holds at most (4 GiB - 36) / 2 samples,
  // about 12 hours. A capture that lasts longer (its header alone may say
  // 2^32 ms) is refused at once, not rendered for days into a file that
  // could never be finished.
  constexpr std::int64_t kMaxWavSamples = (0xFFFFFFFFll - 36) / 2;
  if (pc::AdlibCard::samplesBefore(static_cast<pc::Nanos>(capture.endMs()) * 1000000) > kMaxWavSamples) {
    std::fprintf(stderr, "walk13-opl: %s: the capture lasts %u ms, longer than a WAV file can hold\n", in.c_str(),
                 static_cast<unsigned>(capture.endMs()));
    return 2;
  }

  const std::string temp = out + ".part-" + std::to_string(::getpid());
  host::WavWriter wav;
  bool ok = wav.open(temp);
  if (ok) {
    host::renderDro(capture, [&](const std::int16_t* s, std::size_t n) {
      if (ok) ok = wav.write(s, n);
    });
    ok = ok && wav.close();
  }
  if (!ok) {
    // The writer names the file it was writing; name the one asked for.
    std::string why = wav.error();
    if (why.compare(0, temp.size(), temp) == 0) why = out + why.substr(temp.size());
    std::fprintf(stderr, "walk13-opl: %s\n", why.c_str());
    std::remove(temp.c_str());
    return 2;
  }
  if (std::rename(temp.c_str(), out.c_str()) != 0) {
    std::perror(("walk13-opl: " + out).c_str());
    std::remove(temp.c_str());
    return 2;
  }
  return 0;
}
