// A freshly started program: every module-wide global of the engine back
// where the program finds it at start, on a virtual PC of its own. Tests,
// fuzz harnesses, benchmarks, tools and hosts all make their machine here,
// so a new global has this one place to be reset and none can forget it.
#pragma once

#include <memory>

#include "platform/machine.h"

// Every module-wide global as at program start: the page references (at
// the current machine's VGA memory) and the clip window, the camera, the
// terrain's frame values, the girl's walk, the keyboard tables, the timer,
// the FM driver, the MIDI player and port, and the text statics. The text
// statics are forgotten, not freed: the machine whose heap held them may be
// gone.
void resetProgramState();

// A fresh machine, current while the object lives, with the program state
// reset on it. Going, it forgets whatever the program state still holds of
// the machine's memory (the page references, the text statics).
class FreshProgram {
 public:
  explicit FreshProgram(pc::MachineConfig config = {});
  ~FreshProgram();
  FreshProgram(const FreshProgram&) = delete;
  FreshProgram& operator=(const FreshProgram&) = delete;

  pc::Machine& machine() { return *machine_; }
  const pc::Machine& machine() const { return *machine_; }

 private:
  std::unique_ptr<pc::Machine> machine_;
};
