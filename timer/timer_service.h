// The reprogrammed system timer: channel 0 of the interval timer runs at
// the rate the music asks for (one interrupt per MIDI tick), while the
// interrupt-8 handler that was in place before, the system clock, is still
// called at its usual average rate of 1,193,182 / 65,536 (about 18.2) times
// a second. On every interrupt a countdown runs down; when it reaches 0 the
// handler calls the music's tick routine, which returns how many interrupts
// to wait before the next call.
#pragma once

#include <cstdint>

#include "platform/pc.h"
#include "platform/ports.h"

namespace timer_service {

// The state shared by the interrupt handler and the main program. The main
// program writes divisor, chainEveryTick and countdown only with interrupts
// disabled.
extern volatile std::uint16_t chainEveryTick;   // 1 while divisor is 0: every interrupt is passed on
extern volatile std::uint16_t divisor;          // channel-0 divisor; 0 stands for 65,536
extern volatile std::uint16_t accumulator;      // running sum of divisor, modulo 65,536
extern volatile std::int16_t countdown;         // interrupts left; below 0 while the tick runs late
extern volatile std::uint8_t busy;              // non-zero while the tick routine runs
extern pc::Isr previousHandler;                 // vector 8 as found at installation

inline constexpr std::uint32_t kInputClockHz = 1193182;

// A tick routine: returns the number of interrupts (at least 1) to wait
// before it is called again.
using TickRoutine = std::uint16_t (*)();

// The interrupt-8 handler with its tick routine fixed at compile time. The
// program's service always calls MidiPlayer::tick; tests build the same
// handler around routines of their own.
template <TickRoutine Tick>
void interruptHandler();

// Command byte 0x36 to the control port, then the divisor's low and high
// byte to channel 0.
void programChannel0(std::uint16_t value);

// The installation steps with a given handler (TimerService::install uses
// the handler of MidiPlayer::tick).
void installHandler(pc::Isr handler);

// Back to the state of a freshly started program.
void resetState();

}   // namespace timer_service

class TimerService {
 public:
  // Installs the handler of MidiPlayer::tick. It is defined beside the
  // player (music/midi_player.cpp): the timer knows nothing of what it clocks.
  static void install();
  static void remove();
  static void setRate(std::uint16_t divisor);
  static void setCountdown(std::uint16_t n);
  static void setInterruptsEnabled(int flag);
};

// ---- the handler ---------------------------------------------------------

namespace timer_service {

template <TickRoutine Tick>
void interruptHandler() {
  // Entered as an interrupt: interrupts are disabled.
  // The running sum; a wrap past 65,535 means the system clock is due.
  const std::uint32_t sum = static_cast<std::uint32_t>(accumulator) + divisor;
  accumulator = static_cast<std::uint16_t>(sum);   // modulo 65,536
  // The clock gets its interrupt (it acknowledges the controller itself),
  // or the controller is acknowledged here, before any tick work, so that a
  // long tick holds back neither other interrupts nor the clock.
  if (chainEveryTick != 0 || sum > 0xFFFF) {
    pc::callAsInterrupt(previousHandler);
  } else {
    pc::outb(pc::kPicCommand, pc::kEndOfInterrupt);
  }
  // The countdown; it is a 16-bit counter, so from 0 it wraps through all
  // 65,536 values before it reaches 0 again.
  countdown = static_cast<std::int16_t>(countdown - 1);
  if (countdown != 0) return;
  // Never twice at once: an interrupt that reaches 0 while the routine
  // runs (after a full wrap) just returns.
  if (busy != 0) return;
  // There is no stack or data segment to switch on this machine: the
  // routine runs on the interrupted code's stack with the program's data.
  // The routine is called with interrupts enabled; interrupts arriving
  // meanwhile add to the sum, reach the clock and drive the countdown below 0.
  // A routine that is late is called again at once, but only once in a
  // row: late again, it waits its n interrupts from then on. A song whose
  // every tick takes longer than its wait (events on every tick at the
  // fastest rate) then plays slower than written while the interrupted
  // program runs between the calls, instead of the handler calling the
  // routine for ever and the program never running again.
  bool calledAtOnce = false;
  for (;;) {
    busy = 1;
    pc::enableInterrupts();
    std::uint16_t n = Tick();
    pc::disableInterrupts();
    if (n == 0) n = 1;   // a wait of 0 would call the routine again forever
    busy = 0;
    // e: interrupts that arrived during the call (16-bit negation).
    const std::uint16_t e = static_cast<std::uint16_t>(-static_cast<std::uint16_t>(countdown));
    if (e >= n) {
      // Late: call again at once and forget the surplus; the music falls
      // behind rather than rushing to catch up.
      if (!calledAtOnce) {
        calledAtOnce = true;
        countdown = 0;
        continue;
      }
      countdown = static_cast<std::int16_t>(n);   // late twice in a row: n from now
      break;
    }
    countdown = static_cast<std::int16_t>(countdown + n);   // leaves n - e
    break;
  }
  // Returning is the iret: it restores the interrupted code's flags,
  // interrupts enabled.
}

}   // namespace timer_service
