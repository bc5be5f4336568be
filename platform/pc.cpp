// The engine-facing calls of the virtual PC, served by the current machine.
#include "platform/pc.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/machine.h"

namespace pc {

namespace {
Machine& m() { return Machine::current(); }

void writeOut(const std::string& text) {
  if (m().dos().stdoutSink) {
    m().dos().stdoutSink(text);
  } else {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
  }
}

void writeErr(const std::string& text) {
  if (m().dos().stderrSink) {
    m().dos().stderrSink(text);
  } else {
    std::fputs(text.c_str(), stderr);
  }
}
}   // namespace

std::uint8_t inb(std::uint16_t port) { return m().in(port); }
std::uint8_t inbRepeated(std::uint16_t port, unsigned count) { return m().inRepeated(port, count); }
void outb(std::uint16_t port, std::uint8_t value) { m().out(port, value); }

Isr getVector(std::uint8_t n) { return m().vector(n); }
void setVector(std::uint8_t n, Isr handler) { m().setVector(n, handler); }

void callAsInterrupt(Isr handler) {
  const bool saved = m().interruptFlag();
  if (handler != nullptr) handler();
  // iret pops the flags that the caller's pushf saved
  if (m().interruptFlag() != saved) m().setInterruptFlag(saved);
}

void disableInterrupts() { m().setInterruptFlag(false); }
void enableInterrupts() { m().setInterruptFlag(true); }
bool interruptsEnabled() { return m().interruptFlag(); }
Flags saveFlags() { return m().interruptFlag(); }
void restoreFlags(Flags f) { m().setInterruptFlag(f); }
void halt() { m().halt(); }

Nanos now() { return m().now(); }

void delayMs(unsigned ms) {
  Machine& machine = m();
  const Nanos target = machine.now() + static_cast<Nanos>(ms) * 1000000;
  if (machine.hooks() != nullptr) machine.hooks()->beforeTimeJump(machine, target);
  machine.advanceTo(target);
}

std::uint32_t timeOfDaySeconds() { return static_cast<std::uint32_t>(m().now() / 1000000000); }

int rand() {
  std::uint32_t& s = m().dos().randState;
  s = s * 22695477u + 1u;
  return static_cast<int>((s >> 16) & 0x7FFF);
}

void srand(unsigned seed) { m().dos().randState = seed; }

std::uint8_t biosDataByte(std::uint16_t offset) { return m().bios().data()[offset & 0xFF]; }
void setBiosDataByte(std::uint16_t offset, std::uint8_t value) { m().bios().data()[offset & 0xFF] = value; }

std::uint8_t* vgaMemory() { return m().vga().memory(); }
void pageFlipped() { m().notifyFlip(); }

void* farMalloc(std::uint32_t size) { return m().heap().allocate(size); }
void farFree(void* block) {
  if (block != nullptr && Machine::exists()) m().heap().release(block);
}
std::uint32_t farCoreLeft() { return m().heap().freeBytes(); }

void puts(const char* text) { writeOut(std::string(text) + "\n"); }

void printf(const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  writeOut(buffer);
}

void perror(const char* text) {
  // Only a system error has a reason to give.
  writeErr(std::string(text) + (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string()) + "\n");
}

int getch() { return m().dos().consoleInput ? m().dos().consoleInput() : 13; }

void exitProgram(int status) { throw ProgramExit{status}; }

const char* getenv(const char* name) {
  if (name == nullptr) return nullptr;
  const auto& env = m().dos().environment;
  const auto it = env.find(name);
  return it == env.end() ? nullptr : it->second.c_str();
}

std::string resolvePath(const char* name) {
  if (name == nullptr) return {};
  std::string n = name;
  if (!n.empty() && n[0] == '/') return n;
  const std::string& dir = m().dos().currentDirectory;
  if (dir.empty() || dir == ".") return n;
  return dir + "/" + n;
}

}   // namespace pc
