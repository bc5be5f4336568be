#include "timer/timer_service.h"

namespace timer_service {

volatile std::uint16_t chainEveryTick = 0;
volatile std::uint16_t divisor = 0;
volatile std::uint16_t accumulator = 0;
volatile std::int16_t countdown = 0;
volatile std::uint8_t busy = 0;
pc::Isr previousHandler = nullptr;

void resetState() {
  chainEveryTick = 0;
  divisor = 0;
  accumulator = 0;
  countdown = 0;
  busy = 0;
  previousHandler = nullptr;
}

void programChannel0(std::uint16_t value) {
  // The three bytes go out with interrupts held off, so that a tick routine
  // that changes the rate cannot come between the low and the high byte.
  const pc::Flags flags = pc::saveFlags();
  pc::disableInterrupts();
  pc::outb(pc::kPitControl, 0x36);   // channel 0, low byte then high byte, mode 3, binary
  pc::outb(pc::kPitChannel0, static_cast<std::uint8_t>(value & 0xFF));
  pc::outb(pc::kPitChannel0, static_cast<std::uint8_t>(value >> 8));
  pc::restoreFlags(flags);
}

void installHandler(pc::Isr handler) {
  programChannel0(0);
  chainEveryTick = 1;
  divisor = 0;
  accumulator = 0;
  busy = 0;
  // countdown keeps its value: 0 at program start, so that without a
  // setCountdown the first call comes after a full wrap of the counter.
  previousHandler = pc::getVector(8);
  pc::setVector(8, handler);
}

}   // namespace timer_service

void TimerService::remove() {
  timer_service::programChannel0(0);
  // Only a vector that was saved goes back: a null vector would stop the
  // system clock for good.
  if (timer_service::previousHandler != nullptr) pc::setVector(8, timer_service::previousHandler);
}

void TimerService::setRate(std::uint16_t divisor) {
  const pc::Flags flags = pc::saveFlags();
  pc::disableInterrupts();
  timer_service::divisor = divisor;
  timer_service::chainEveryTick = divisor == 0 ? 1 : 0;
  timer_service::programChannel0(divisor);
  pc::restoreFlags(flags);
}

void TimerService::setCountdown(std::uint16_t n) {
  const pc::Flags flags = pc::saveFlags();
  pc::disableInterrupts();
  timer_service::countdown =
      static_cast<std::int16_t>(n);   // 16-bit: n above 32,767 reads as negative, counts the same
  pc::restoreFlags(flags);
}

void TimerService::setInterruptsEnabled(int flag) {
  if (flag != 0) pc::enableInterrupts();
  else pc::disableInterrupts();
}
