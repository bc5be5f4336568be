// The virtual PC as the engine sees it: ports, interrupt vectors and the
// interrupt flag, BIOS services, the far heap, files, console and clock.
//
// Engine modules talk to the machine only through these calls, the way DOS
// code talks to ports, vectors and BIOS services. Interrupts are delivered
// cooperatively: a raised IRQ is dispatched at the next call made here with
// interrupts enabled (a port access, an enable of the flag, a halt).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pc {

// An interrupt service routine. A vector holds one of these; "returning from
// the interrupt" is returning from the function.
using Isr = void (*)();

// Machine time in nanoseconds since power-on.
using Nanos = std::int64_t;
inline constexpr Nanos kNever = INT64_MAX;

// ---- ports ---------------------------------------------------------------
std::uint8_t inb(std::uint16_t port);
void outb(std::uint16_t port, std::uint8_t value);
// Reads the port `count` times in a row, as a delay loop does, and gives
// the last value read: the same time and the same interrupts as `count`
// calls of inb.
std::uint8_t inbRepeated(std::uint16_t port, unsigned count);

// ---- interrupts ----------------------------------------------------------
Isr getVector(std::uint8_t n);                 // DOS service 35h
void setVector(std::uint8_t n, Isr handler);   // DOS service 25h
// Runs a saved handler as an interrupt would (pushf; call far): the flags
// are saved and restored around it.
void callAsInterrupt(Isr handler);

void disableInterrupts();   // cli
void enableInterrupts();    // sti
bool interruptsEnabled();
using Flags = bool;           // only the interrupt flag has meaning here
Flags saveFlags();            // pushf
void restoreFlags(Flags f);   // popf
// Waits for the next interrupt (hlt with interrupts enabled). Returns after
// at least one interrupt was handled or the machine has moved on in time.
void halt();

// ---- clock ---------------------------------------------------------------
Nanos now();
void delayMs(unsigned ms);   // busy-waits machine time, interrupts run
std::uint32_t timeOfDaySeconds();

// ---- the standard library's pseudo-random numbers -------------------------
// A fixed 15-bit linear congruential generator, seeded 1 at power-on, so that
// every run of the program draws the same sequence.
int rand();
void srand(unsigned seed);
inline constexpr int kRandMax = 0x7FFF;

// ---- BIOS data area (segment 0x40) -----------------------------------------
std::uint8_t biosDataByte(std::uint16_t offset);
void setBiosDataByte(std::uint16_t offset, std::uint8_t value);
inline constexpr std::uint16_t kEquipmentByte = 0x10;
inline constexpr std::uint16_t kTickCount = 0x6C;   // 32-bit, little-endian

// ---- BIOS video services (int 10h) -----------------------------------------
namespace bios {
struct VideoMode {
  std::uint8_t mode;   // bit 7 cleared
  std::uint8_t columns;
  std::uint8_t page;
};
void setVideoMode(std::uint8_t mode);                                                         // AH=00h
VideoMode getVideoMode();                                                                     // AH=0Fh
void setDacRegister(std::uint8_t index, std::uint8_t r, std::uint8_t g, std::uint8_t b);      // 1010h
void setDacBlock(std::uint16_t start, std::uint16_t count, const std::uint8_t* rgb);          // 1012h
void getDacRegister(std::uint8_t index, std::uint8_t& r, std::uint8_t& g, std::uint8_t& b);   // 1015h
void getDacBlock(std::uint16_t start, std::uint16_t count, std::uint8_t* rgb);                // 1017h
void greyScaleSum(std::uint16_t start, std::uint16_t count);                                  // 101Bh
void setAllPaletteRegisters(const std::uint8_t* regs17);   // 1002h: 16 attribute registers + overscan
void getAllPaletteRegisters(std::uint8_t* regs17);         // 1009h

// ---- BIOS keyboard services (int 16h) --------------------------------------
std::uint16_t readKey();                                            // AH=00h: waits; scan code high, character low
bool checkKey(std::uint16_t& key);                                  // AH=01h: true if a keystroke waits (not removed)
void setTypematic(std::uint8_t delayCode, std::uint8_t rateCode);   // AH=03h, AL=05h
std::uint16_t readKeyExtended();                                    // AH=10h
bool checkKeyExtended(std::uint16_t& key);                          // AH=11h
}   // namespace bios

// ---- VGA memory ------------------------------------------------------------
// The 64 KiB window at segment 0xA000; its first 64,000 bytes are the
// visible page in mode 13h.
std::uint8_t* vgaMemory();
// The video memory's report that a whole page was moved to the screen. The
// host paces flips here (and a headless run advances machine time).
void pageFlipped();

// ---- far heap ---------------------------------------------------------------
// Blocks of up to 65,535 bytes; nullptr when the budget is short.
void* farMalloc(std::uint32_t size);
void farFree(void* block);
std::uint32_t farCoreLeft();   // bytes the budget has left

// ---- console ----------------------------------------------------------------
void puts(const char* text);   // text and a line end, to standard output
void printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void perror(const char* text);   // "text: system error text\n" to standard error; "text\n" when there is none
int getch();                     // direct console input without echo

// The program's exit (no return): unwinds to the launcher with the status.
[[noreturn]] void exitProgram(int status);
struct ProgramExit {
  int status;
};

// ---- environment -----------------------------------------------------------
// The value of an environment variable (names as DOS keeps them, in capital
// letters), or null when it is not set.
const char* getenv(const char* name);

// ---- files -------------------------------------------------------------------
// The DOS current directory: relative names are looked up in it.
std::string resolvePath(const char* name);

}   // namespace pc
