// Threads that take no signals: the signals that end or stop the program
// are all handled on the main thread, where the terminal is given back.
//
// Each thread starts on a stack of the size its starter asks for: the
// system's default is 8 MiB of address space a thread, which a limit on the
// program's memory (ulimit -v) counts whole, fifteen times on fifteen cores.
// A thread that cannot start (no memory for its stack, too many threads) is
// no thread, never an exception: whoever starts threads does the work on
// those that started, or on its own thread when none did.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace cgr {

// A thread started by startquietthread, or none. Waited for when it goes,
// unless left to end with the program.
class QuietThread {
 public:
  QuietThread() = default;
  QuietThread(QuietThread&& other) noexcept;
  QuietThread& operator=(QuietThread&& other) noexcept;
  ~QuietThread();

  // Whether the thread started (and is neither waited for nor left yet).
  bool started() const { return started_; }
  void join();
  // Leaves the thread to end with the program.
  void detach();

  // What starts a thread, as pthread_create does: pthread_create itself, or
  // a test's own, which may refuse some. Returns the one before.
  using Starter = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static Starter setstarter(Starter starter);

  // Starts run(argument) with every signal blocked, on a stack of
  // stackbytes (at least the system's least); a thread that did not start
  // when it could not.
  static QuietThread start(void* (*run)(void*), void* argument, std::size_t stackbytes);

 private:
  pthread_t thread_{};
  bool started_ = false;
};

// Starts function on a thread of its own, on a stack of stackbytes: the
// deepest the thread goes, with room to spare (measured, for each kind of
// thread, where it is started). Where the thread does not start, the
// function is destroyed unrun: what it holds that the caller needs again,
// the caller keeps a share of.
template <typename Function>
QuietThread startquietthread(Function&& function, std::size_t stackbytes) {
  using Held = std::decay_t<Function>;
  std::unique_ptr<Held> held;
  try {
    held = std::make_unique<Held>(std::forward<Function>(function));
  } catch (const std::bad_alloc&) {
    return {};
  }
  QuietThread thread = QuietThread::start(
      [](void* p) -> void* {
        const std::unique_ptr<Held> f(static_cast<Held*>(p));
        (*f)();
        return nullptr;
      },
      held.get(), stackbytes);
  if (thread.started()) static_cast<void>(held.release());
  return thread;
}

}  // namespace cgr
