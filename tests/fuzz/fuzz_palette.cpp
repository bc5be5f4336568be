// The palette file ("d.pal"): whatever the file holds goes through
// Palette::load with the DAC programmed, as the program loads it after the
// mode set, and then through a fade and a level effect over what loaded.
// A whole palette (768 bytes or more) is taken as its first 768 bytes, lands
// in the main buffer and the working palette and, cut to 6 bits, in the DAC;
// a short or empty file changes neither the buffer nor the DAC.
#include <array>
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"
#include "gfx/palette.h"
#include "platform/machine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::writeFile("d.pal", data, size);
  fuzz::Session session;
  {
    std::array<std::uint8_t, 768> dacBefore = session.machine().vga().dac();
    Palette palette;
    const int loaded = palette.load("d.pal", nullptr, 1);
    const auto& dac = session.machine().vga().dac();
    FUZZ_CHECK(palette.data != nullptr);
    if (size >= kPaletteBytes) {
      FUZZ_CHECK(loaded == 1);
      FUZZ_CHECK(std::memcmp(palette.data.get(), data, kPaletteBytes) == 0);
      for (int i = 0; i < kPaletteBytes; ++i) FUZZ_CHECK(dac[i] == (data[i] & 0x3F));
    } else {
      FUZZ_CHECK(loaded == 0);
      FUZZ_CHECK(dac == dacBefore);
    }
    FUZZ_CHECK(std::memcmp(palette.working, palette.data.get(), kPaletteBytes) == 0);

    // Effects over the colours as loaded, whatever their values.
    palette.fadeIn(nullptr, 0, 256, 2);
    palette.setLevels(nullptr, 1, 0, 128, 128, 128, 3, 7, 9);
    palette.fadeTo(palette.working, 250, 20, 1);
  }
  session.expectNoLeak();
  return 0;
}
