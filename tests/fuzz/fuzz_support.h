// What every fuzz harness shares: a folder of its own per process, which
// the machine takes as its DOS current directory, a fresh virtual PC for
// every input with the engine's module-wide state back at program start,
// and the check, once the input's objects are gone, that every far-heap
// block came back (a block still out is a leak, and the run stops on it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/fresh_program.h"
#include "platform/machine.h"

namespace fuzz {

// The per-process folder (made on first use, removed at exit).
const std::string& workDir();
// Writes `size` bytes as workDir()/name.
void writeFile(const std::string& name, const std::uint8_t* data, std::size_t size);
void writeFile(const std::string& name, const std::vector<std::uint8_t>& bytes);
// A data file as the generator wrote it: from $WALK13_FUZZ_DATA, else from
// the data folder the fuzz build was configured with. Missing: the run stops.
std::vector<std::uint8_t> dataFile(const std::string& name);
// Copies a generated data file into workDir() under its own name.
void installDataFile(const std::string& name);

// Stops the run with a message; libFuzzer records the input as a crash.
[[noreturn]] void fail(const char* what);
#define FUZZ_CHECK(condition)                                    \
  do {                                                           \
    if (!(condition)) ::fuzz::fail("check failed: " #condition); \
  } while (0)

// A fresh program for one input (app/fresh_program.h): its machine current
// while it lives, every module-wide global as at program start, console
// output dropped, workDir() as its current directory.
class Session {
 public:
  explicit Session(std::uint32_t freeMemory = 600000);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  pc::Machine& machine() { return program_.machine(); }
  // Every far-heap block handed out since the session began has been freed.
  // Call it after the input's objects are destroyed.
  void expectNoLeak();

 private:
  FreshProgram program_;
};

// Presses a key (make and break of Space) whenever the program halts with
// nothing to do: a modal wait for a key ends at once.
class PressKeyWhenIdle : public pc::HostHooks {
 public:
  void beforeIdle(pc::Machine& machine) override;
  int idles = 0;
};

}   // namespace fuzz
