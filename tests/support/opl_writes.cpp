/*
 * Renders timed register writes straight through the chip emulation, alternating between
 * generating samples up to a write's time and applying it.
 */
#include "support/opl_writes.h"

#include "platform/adlib_card.h"
#include "platform/ym3812.h"
#include "support/test_support.h"

namespace testing_support {

std::vector<std::int16_t> renderDirect(const std::vector<TimedWrite>& writes, pc::Nanos end) {
  pc::Ym3812 chip;
  std::vector<std::int16_t> out;
  auto upTo = [&](pc::Nanos t) {
    // A count from time 0, not from the last write, so only the missing samples are generated;
    // writes must come in time order.
    const auto n = static_cast<std::size_t>(pc::AdlibCard::samplesBefore(t));
    if (n > out.size()) {
      const std::size_t at = out.size();
      out.resize(n);
      chip.generate(out.data() + at, n - at);
    }
  };
  for (const TimedWrite& w : writes) {
    upTo(w.time);
    chip.write(w.reg, w.value);
  }
  upTo(end);
  return out;
}

const std::string& oplTool() {
  static const std::string path = binaryPath("walk13-opl");
  return path;
}

}   // namespace testing_support
