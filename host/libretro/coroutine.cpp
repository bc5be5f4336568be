/*
 * Moves one thread between its caller's stack and a second stack where the body runs, by fibers on
 * Windows and ucontext elsewhere. resume() saves the caller's place and enters the body's; yield()
 * does the reverse, so the next resume() goes on just after that switch. The first resume() lands
 * in Context::entry, which calls run(). When the body returns or throws, run() sets finished_ and
 * leaves for the latest caller.
 */
#include "host/libretro/coroutine.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <ucontext.h>
#endif

// AddressSanitizer keeps a shadow of each stack; it is told of every switch.
#if defined(__SANITIZE_ADDRESS__)
#define WALK13_ASAN_FIBERS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WALK13_ASAN_FIBERS 1
#endif
#endif
#ifdef WALK13_ASAN_FIBERS
#include <sanitizer/common_interface_defs.h>
#endif

namespace host::libretro {

struct Coroutine::Context {
#ifdef _WIN32
  LPVOID fiber = nullptr;
  LPVOID caller = nullptr;

  static VOID CALLBACK entry(LPVOID self) { static_cast<Coroutine*>(self)->run(); }
#else
  ucontext_t self{};
  ucontext_t caller{};
  std::unique_ptr<char[]> stack;   // left untouched until the program uses it
  std::size_t stackSize = 0;
  // The other side's stack, for the sanitizer.
  const void* callerBottom = nullptr;
  std::size_t callerSize = 0;

  // makecontext passes int-sized arguments, so the object's address comes in two halves:
  // 0x00007F1234567890 arrives as hi 0x7F12 and lo 0x34567890.
  static void entry(unsigned hi, unsigned lo) {
    auto* co = reinterpret_cast<Coroutine*>((static_cast<std::uintptr_t>(hi) << 32) | lo);
#ifdef WALK13_ASAN_FIBERS
    // First arrival here, so there is no saved fake stack to restore; the bounds of the stack just
    // left are kept for the switch back.
    __sanitizer_finish_switch_fiber(nullptr, &co->context_->callerBottom, &co->context_->callerSize);
#endif
    co->run();
  }
#endif
};

Coroutine::Coroutine(std::function<void()> body, std::size_t stackBytes)
    : body_(std::move(body)), context_(std::make_unique<Context>()) {
#ifdef _WIN32
  context_->fiber = ::CreateFiberEx(0, stackBytes, 0, &Context::entry, this);
  // With no fiber to enter, the coroutine counts as finished and resume() returns false without
  // switching.
  if (context_->fiber == nullptr) finished_ = true;
#else
  // Plain new leaves the bytes uninitialised; make_unique would zero them and so touch the whole
  // stack.
  context_->stack.reset(new char[stackBytes]);
  context_->stackSize = stackBytes;
  if (::getcontext(&context_->self) != 0) {
    finished_ = true;
    return;
  }
  context_->self.uc_stack.ss_sp = context_->stack.get();
  context_->self.uc_stack.ss_size = context_->stackSize;
  context_->self.uc_link = nullptr;   // run() never returns: it switches back itself
  const auto bits = reinterpret_cast<std::uintptr_t>(this);
  ::makecontext(&context_->self, reinterpret_cast<void (*)()>(&Context::entry), 2, static_cast<unsigned>(bits >> 32),
                static_cast<unsigned>(bits & 0xFFFFFFFFu));
#endif
}

Coroutine::~Coroutine() {
#ifdef _WIN32
  if (context_->fiber != nullptr) ::DeleteFiber(context_->fiber);
#endif
}

void Coroutine::run() {
  // The frames of resume() are on another stack, so an exception has to be caught here.
  try {
    body_();
  } catch (...) {
    std::fputs("walk13: the program's run ended by an exception\n", stderr);
  }
  finished_ = true;
  running_ = false;
  // Back to the last resume(), for good: this stack is never entered again.
#ifdef _WIN32
  ::SwitchToFiber(context_->caller);
#else
#ifdef WALK13_ASAN_FIBERS
  // The null first argument tells the sanitizer that this stack is done with, so its fake stack
  // can be released.
  __sanitizer_start_switch_fiber(nullptr, context_->callerBottom, context_->callerSize);
#endif
  ::setcontext(&context_->caller);
#endif
  std::abort();   // not reached
}

bool Coroutine::resume() {
  // Called from inside the running body, this does nothing and returns true.
  if (finished_ || running_) return !finished_;
  started_ = true;
  running_ = true;
#ifdef _WIN32
  // SwitchToFiber needs the calling thread to be a fiber itself.
  if (!::IsThreadAFiber()) ::ConvertThreadToFiber(nullptr);
  context_->caller = ::GetCurrentFiber();
  ::SwitchToFiber(context_->fiber);
#else
#ifdef WALK13_ASAN_FIBERS
  void* fakeStack = nullptr;
  __sanitizer_start_switch_fiber(&fakeStack, context_->stack.get(), context_->stackSize);
#endif
  ::swapcontext(&context_->caller, &context_->self);
#ifdef WALK13_ASAN_FIBERS
  __sanitizer_finish_switch_fiber(fakeStack, nullptr, nullptr);
#endif
#endif
  return !finished_;
}

void Coroutine::yield() {
  running_ = false;
#ifdef _WIN32
  ::SwitchToFiber(context_->caller);
#else
#ifdef WALK13_ASAN_FIBERS
  void* fakeStack = nullptr;
  __sanitizer_start_switch_fiber(&fakeStack, context_->callerBottom, context_->callerSize);
#endif
  ::swapcontext(&context_->self, &context_->caller);
#ifdef WALK13_ASAN_FIBERS
  // The bounds are taken again because the next resume() may come from a different stack.
  __sanitizer_finish_switch_fiber(fakeStack, &context_->callerBottom, &context_->callerSize);
#endif
#endif
  running_ = true;
}

}   // namespace host::libretro
