// A second stack for the program: the core's frontend calls it once a
// frame, but the program keeps its own frame loop. The program runs on a
// stack of its own and hands control back at each flip (yield); the next
// call of the frontend goes on from there (resume). Contexts on Linux,
// fibers on Windows; one thread, no locks.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace host::libretro {

class Coroutine {
 public:
  // The body runs on a stack of stackBytes, from the first resume() on.
  Coroutine(std::function<void()> body, std::size_t stackBytes);
  // A coroutine is destroyed finished or never started: its stack is
  // freed without unwinding it.
  ~Coroutine();
  Coroutine(const Coroutine&) = delete;
  Coroutine& operator=(const Coroutine&) = delete;

  // Runs the body until it yields or returns. False once it has returned
  // (an exception that leaves the body ends it as well).
  bool resume();
  // From inside the body: back to the resume() that ran it.
  void yield();
  bool finished() const { return finished_; }
  bool running() const { return running_; }

  struct Context;   // the system's side

 private:
  void run();

  std::function<void()> body_;
  std::unique_ptr<Context> context_;
  bool started_ = false;
  bool running_ = false;
  bool finished_ = false;

  friend struct Context;
};

}   // namespace host::libretro
