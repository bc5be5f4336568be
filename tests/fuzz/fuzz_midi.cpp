// The song ("d.mid"): whatever the file holds goes through MidiPlayer::load
// and MidiPlayer::play as the program starts it (FM card detected, timer
// hooked, repeating without end) and plays for 3,000 timer interrupts, with
// P pressed twice in between; then the same song plays once more, twice
// over, through the MIDI port. Every tick runs in the timer interrupt as in
// the program. At the end the timer is unhooked, the song unloaded and the
// card silenced.
//
// The card here is the YM3812 itself behind the two ports, written at once,
// and made to produce a few samples every 64 interrupts rather than every
// sample of the machine's time: a slow song would otherwise cost minutes of
// sound per input. The chip's own rendering of any register values a file
// can lead to is fuzzed through the DRO harness.
#include <cstdint>

#include "fuzz_support.h"
#include "music/fm_driver.h"
#include "music/midi_player.h"
#include "platform/machine.h"
#include "platform/mpu401.h"
#include "platform/ym3812.h"
#include "timer/timer_service.h"

namespace {

class ChipCard : public pc::PortDevice {
 public:
  explicit ChipCard(pc::Machine& m) { m.plugIn(*this); }

  pc::PortRange ports() const override { return {pc::kAdlibAddress, pc::kAdlibData}; }
  std::uint8_t portRead(std::uint16_t port, pc::Nanos) override {
    if (port != pc::kAdlibAddress) return 0xFF;
    // While timer 1 runs unmasked, time passes for it at every status read
    // (the driver's detection polls the status until it has overflowed).
    const std::uint8_t control = chip.registerValue(4);
    if ((control & 0x01) != 0 && (control & 0x40) == 0) render(1);
    return chip.readStatus();
  }
  void portWrite(std::uint16_t port, std::uint8_t value, pc::Nanos) override {
    if (port == pc::kAdlibAddress) address_ = value;
    else if (port == pc::kAdlibData) chip.write(address_, value);
  }
  void render(std::size_t n) {
    std::int16_t samples[64];
    chip.generate(samples, n < 64 ? n : 64);
  }
  bool anyKeyOn() const {
    for (int ch = 0; ch < 9; ++ch)
      if (chip.registerValue(static_cast<std::uint8_t>(0xB0 + ch)) & 0x20) return true;
    return (chip.registerValue(0xBD) & 0x1F) != 0;
  }

  pc::Ym3812 chip;

 private:
  std::uint8_t address_ = 0;
};

// Lets `n` timer interrupts pass, the program halting between them.
void run(pc::Machine& machine, ChipCard& card, std::uint64_t n) {
  const std::uint64_t target = machine.pit().interruptsRaised() + n;
  for (std::uint64_t halts = 0; machine.pit().interruptsRaised() < target; ++halts) {
    FUZZ_CHECK(halts < 4 * n + 100);
    pc::halt();
    if ((machine.pit().interruptsRaised() & 63) == 0) card.render(16);
  }
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::writeFile("d.mid", data, size);
  fuzz::Session session;
  pc::Machine& machine = session.machine();
  {
    ChipCard card(machine);
    pc::Mpu401 port;
    machine.plugIn(port);
    const pc::Isr clock = machine.vector(8);
    MidiSong song;

    // As the program starts the music.
    FUZZ_CHECK(FmDriver::detectAndInit() == 1);
    MidiPlayer::selectOutput(1);
    MidiPlayer::installTimer();
    const int loaded = MidiPlayer::load(song, "d.mid");
    FUZZ_CHECK(loaded == 0 || (song && song.size() == size));
    MidiPlayer::play(song, -1);
    run(machine, card, 2000);
    MidiPlayer::pauseToggle(song);
    // A pause silences every voice.
    FUZZ_CHECK(midi_player::state.playState != midi_player::kPaused || !card.anyKeyOn());
    run(machine, card, 50);
    MidiPlayer::pauseToggle(song);
    run(machine, card, 1000);
    if (!song) {
      // Nothing loaded: nothing sounds and the timer keeps its rate.
      FUZZ_CHECK(!card.anyKeyOn());
      FUZZ_CHECK(timer_service::divisor == 0);
    }
    MidiPlayer::removeTimer();
    FUZZ_CHECK(machine.vector(8) == clock);
    FUZZ_CHECK(timer_service::divisor == 0);

    // The same song through the MIDI port, twice over.
    MidiPlayer::selectOutput(2);
    MidiPlayer::installTimer();
    MidiPlayer::play(song, 2);
    run(machine, card, 2000);
    MidiPlayer::pauseToggle(song);
    run(machine, card, 20);
    MidiPlayer::pauseToggle(song);
    run(machine, card, 1000);
    MidiPlayer::removeTimer();
    FUZZ_CHECK(machine.vector(8) == clock);

    // Shutdown as the program does it.
    MidiPlayer::unload(song);
    FUZZ_CHECK(!song);
    FmDriver::detectAndInit();
    FUZZ_CHECK(!card.anyKeyOn());
  }
  session.expectNoLeak();
  return 0;
}
