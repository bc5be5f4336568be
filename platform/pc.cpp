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
  if (m().stdoutSink) {
    m().stdoutSink(text);
  } else {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
  }
}

void writeErr(const std::string& text) {
  if (m().stderrSink) {
    m().stderrSink(text);
  } else {
    std::fputs(text.c_str(), stderr);
  }
}
}  // namespace

std::uint8_t inb(std::uint16_t port) { return m().in(port); }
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
  std::uint32_t& s = m().randState;
  s = s * 22695477u + 1u;
  return static_cast<int>((s >> 16) & 0x7FFF);
}

void srand(unsigned seed) { m().randState = seed; }

std::uint8_t biosDataByte(std::uint16_t offset) { return m().biosData()[offset & 0xFF]; }
void setBiosDataByte(std::uint16_t offset, std::uint8_t value) { m().biosData()[offset & 0xFF] = value; }

namespace bios {

void setVideoMode(std::uint8_t mode) {
  Machine& machine = m();
  machine.vga().setMode(mode & 0x7F);
  machine.biosData()[0x49] = mode & 0x7F;
  machine.biosData()[0x4A] = machine.vga().columns();
}

VideoMode getVideoMode() {
  Machine& machine = m();
  return {static_cast<std::uint8_t>(machine.vga().mode() & 0x7F), machine.vga().columns(), 0};
}

void setDacRegister(std::uint8_t index, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  auto& dac = m().vga().dac();
  dac[index * 3] = r & 0x3F;
  dac[index * 3 + 1] = g & 0x3F;
  dac[index * 3 + 2] = b & 0x3F;
}

void setDacBlock(std::uint16_t start, std::uint16_t count, const std::uint8_t* rgb) {
  // The BIOS walks the DAC's own index, which wraps past entry 255.
  auto& dac = m().vga().dac();
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t n = (start + i) & 0xFF;
    for (int c = 0; c < 3; ++c) dac[n * 3 + c] = rgb[i * 3 + c] & 0x3F;
  }
}

void getDacRegister(std::uint8_t index, std::uint8_t& r, std::uint8_t& g, std::uint8_t& b) {
  const auto& dac = m().vga().dac();
  r = dac[index * 3];
  g = dac[index * 3 + 1];
  b = dac[index * 3 + 2];
}

void getDacBlock(std::uint16_t start, std::uint16_t count, std::uint8_t* rgb) {
  const auto& dac = m().vga().dac();
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t n = (start + i) & 0xFF;
    for (int c = 0; c < 3; ++c) rgb[i * 3 + c] = dac[n * 3 + c];
  }
}

void greyScaleSum(std::uint16_t start, std::uint16_t count) {
  // The BIOS weighs red, green and blue 30 : 59 : 11.
  auto& dac = m().vga().dac();
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t n = (start + i) & 0xFF;
    const unsigned grey = (77u * dac[n * 3] + 151u * dac[n * 3 + 1] + 28u * dac[n * 3 + 2] + 0x80u) >> 8;
    dac[n * 3] = dac[n * 3 + 1] = dac[n * 3 + 2] = static_cast<std::uint8_t>(grey > 63 ? 63 : grey);
  }
}

void setAllPaletteRegisters(const std::uint8_t* regs17) {
  auto& a = m().vga().attributes();
  for (int i = 0; i < 17; ++i) a[i] = regs17[i];
}

void getAllPaletteRegisters(std::uint8_t* regs17) {
  const auto& a = m().vga().attributes();
  for (int i = 0; i < 17; ++i) regs17[i] = a[i];
}

std::uint16_t readKey() {
  Machine& machine = m();
  while (machine.biosKeyBuffer().empty()) machine.halt();
  const std::uint16_t k = machine.biosKeyBuffer().front();
  machine.biosKeyBuffer().pop_front();
  return k;
}

bool checkKey(std::uint16_t& key) {
  Machine& machine = m();
  machine.serviceInterrupts();
  if (machine.biosKeyBuffer().empty()) return false;
  key = machine.biosKeyBuffer().front();
  return true;
}

void setTypematic(std::uint8_t delayCode, std::uint8_t rateCode) {
  m().typematicDelay = delayCode & 3;
  m().typematicRate = rateCode & 0x1F;
}

std::uint16_t readKeyExtended() { return readKey(); }
bool checkKeyExtended(std::uint16_t& key) { return checkKey(key); }

}  // namespace bios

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
  const char* reason = std::strerror(errno);
  writeErr(std::string(text) + ": " + reason + "\n");
}

int getch() { return m().consoleInput ? m().consoleInput() : 13; }

void exitProgram(int status) { throw ProgramExit{status}; }

std::string resolvePath(const char* name) {
  if (name == nullptr) return {};
  std::string n = name;
  if (!n.empty() && n[0] == '/') return n;
  const std::string& dir = m().currentDirectory;
  if (dir.empty() || dir == ".") return n;
  return dir + "/" + n;
}

}  // namespace pc
