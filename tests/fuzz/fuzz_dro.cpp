// The DRO capture reader of walk13-opl: whatever the file holds goes through
// host::readDro and, when it is a capture, through host::renderDro, as
// walk13-opl plays it, for its first 150 ms (a capture may last 2^32 ms;
// the sound of its start is what the chip makes of every register write
// the file can hold). A capture read is in time order; written again with
// the DRO writer and read back, it gives the same writes to every register
// the chip decodes.
#include <cstdint>
#include <string>
#include <vector>

#include "formats/dro.h"
#include "fuzz_support.h"
#include "platform/adlib_card.h"
#include "platform/ym3812.h"

namespace {
constexpr std::uint32_t kRenderMs = 150;
}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::writeFile("in.dro", data, size);
  host::DroCapture capture;
  const std::string error = host::readDro(fuzz::workDir() + "/in.dro", capture);
  if (!error.empty()) {
    FUZZ_CHECK(capture.writes.empty());
    FUZZ_CHECK(error.find('\n') == std::string::npos);
    return 0;
  }
  for (std::size_t i = 1; i < capture.writes.size(); ++i)
    FUZZ_CHECK(capture.writes[i - 1].timeMs <= capture.writes[i].timeMs);
  FUZZ_CHECK(capture.writes.empty() || capture.writes.back().timeMs <= capture.delaysMs);

  // The start of the sound.
  host::DroCapture start;
  start.lengthMs = capture.endMs() < kRenderMs ? capture.endMs() : kRenderMs;
  start.delaysMs = capture.delaysMs < kRenderMs ? capture.delaysMs : kRenderMs;
  for (const host::DroWrite& w : capture.writes)
    if (w.timeMs <= kRenderMs) start.writes.push_back(w);
  std::size_t samples = 0;
  host::renderDro(start, [&](const std::int16_t*, std::size_t n) { samples += n; });
  FUZZ_CHECK(static_cast<std::int64_t>(samples) ==
             pc::AdlibCard::samplesBefore(static_cast<pc::Nanos>(start.endMs()) * 1000000));

  // Written again and read back.
  if (capture.writes.size() <= 100000) {
    const std::string path = fuzz::workDir() + "/again.dro";
    host::DroWriter writer;
    FUZZ_CHECK(writer.open(path));
    std::vector<host::DroWrite> kept;
    for (const host::DroWrite& w : capture.writes) {
      writer.write(static_cast<pc::Nanos>(w.timeMs) * 1000000, w.reg, w.value);
      if (pc::Ym3812::isRegister(w.reg)) kept.push_back(w);
    }
    FUZZ_CHECK(writer.close(static_cast<pc::Nanos>(capture.endMs()) * 1000000));
    host::DroCapture back;
    FUZZ_CHECK(host::readDro(path, back).empty());
    FUZZ_CHECK(back.writes == kept);
    FUZZ_CHECK(back.endMs() == capture.endMs());
  }
  return 0;
}
