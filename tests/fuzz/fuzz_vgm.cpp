// The VGM capture reader of walk13-opl: whatever the file holds goes through
// host::readVgm and, when it is a capture, through host::renderVgm, as
// walk13-opl plays it, for its first 150 ms (a capture may last 27 hours;
// the sound of its start is what the chip makes of every register write the
// file can hold). A capture read is in time order; written again with the
// VGM writer and read back, every write to a register the chip decodes
// lands on the same chip sample, and the end too.
#include <cstdint>
#include <string>
#include <vector>

#include "formats/vgm.h"
#include "fuzz_support.h"
#include "platform/adlib_card.h"
#include "platform/ym3812.h"

namespace {
constexpr pc::Nanos kRenderNs = 150 * 1000000LL;
}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::writeFile("in.vgm", data, size);
  host::VgmCapture capture;
  const std::string error = host::readVgm(fuzz::workDir() + "/in.vgm", capture);
  if (!error.empty()) {
    FUZZ_CHECK(capture.writes.empty());
    FUZZ_CHECK(error.find('\n') == std::string::npos);
    return 0;
  }
  std::int64_t last = 0;
  for (const host::VgmWrite& w : capture.writes) {
    const std::int64_t sample = host::vgmChipSample({w.position, w.early});
    FUZZ_CHECK(sample >= last);
    FUZZ_CHECK(w.position <= capture.waitSamples);
    last = sample;
  }

  // The start of the sound.
  host::VgmCapture start = capture;
  start.writes.clear();
  for (const host::VgmWrite& w : capture.writes)
    if (host::vgmChipTime({w.position, w.early}) < kRenderNs) start.writes.push_back(w);
  const host::VgmPlace cut = host::vgmPlace(kRenderNs);
  if (host::vgmChipSample(capture.end()) > host::vgmChipSample(cut)) {
    start.totalSamples = static_cast<std::uint32_t>(cut.position);
    start.waitSamples = 0;
  }
  std::int64_t samples = 0;
  host::renderVgm(start, [&](const std::int16_t*, std::size_t n) { samples += static_cast<std::int64_t>(n); });
  FUZZ_CHECK(samples == host::vgmChipSample(start.end()));

  // Written again and read back.
  if (capture.writes.size() <= 100000) {
    const std::string path = fuzz::workDir() + "/again.vgm";
    host::VgmWriter writer;
    FUZZ_CHECK(writer.open(path, capture.title));
    std::vector<std::int64_t> kept;
    for (const host::VgmWrite& w : capture.writes) {
      const pc::Nanos t = host::vgmChipTime({w.position, w.early});
      writer.write(t, w.reg, w.value);
      if (pc::Ym3812::isRegister(w.reg)) kept.push_back(host::vgmChipSample({w.position, w.early}));
    }
    FUZZ_CHECK(writer.close(host::vgmChipTime(capture.end())));
    host::VgmCapture back;
    FUZZ_CHECK(host::readVgm(path, back).empty());
    FUZZ_CHECK(back.writes.size() == kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i)
      FUZZ_CHECK(host::vgmChipSample({back.writes[i].position, back.writes[i].early}) == kept[i]);
    FUZZ_CHECK(host::vgmChipSample(back.end()) == host::vgmChipSample(capture.end()));
  }
  return 0;
}
