#include "chaos/input/quietthread.h"

#include <limits.h>
#include <signal.h>

#include <algorithm>
#include <atomic>

namespace cgr {
namespace {

std::atomic<QuietThread::Starter> starter{::pthread_create};

// Under the sanitizers every frame is several times larger, and the
// sanitizers reserve terabytes of address space anyway: the system's own
// stack size there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool ownstacks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool ownstacks = false;
#else
constexpr bool ownstacks = true;
#endif
#else
constexpr bool ownstacks = true;
#endif

}  // namespace

QuietThread::QuietThread(QuietThread&& other) noexcept
    : thread_(other.thread_), started_(std::exchange(other.started_, false)) {}

QuietThread& QuietThread::operator=(QuietThread&& other) noexcept {
  if (this != &other) {
    if (started_) join();
    thread_ = other.thread_;
    started_ = std::exchange(other.started_, false);
  }
  return *this;
}

QuietThread::~QuietThread() {
  if (started_) join();
}

void QuietThread::join() {
  if (!started_) return;
  ::pthread_join(thread_, nullptr);
  started_ = false;
}

void QuietThread::detach() {
  if (!started_) return;
  ::pthread_detach(thread_);
  started_ = false;
}

QuietThread::Starter QuietThread::setstarter(Starter s) { return starter.exchange(s); }

QuietThread QuietThread::start(void* (*run)(void*), void* argument, std::size_t stackbytes) {
  QuietThread thread;
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) != 0) return thread;
  if (ownstacks) {
    ::pthread_attr_setstacksize(&attributes, std::max<std::size_t>(stackbytes, PTHREAD_STACK_MIN));
  }
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  // The new thread starts with the mask of the one that starts it.
  thread.started_ = starter.load()(&thread.thread_, &attributes, run, argument) == 0;
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  ::pthread_attr_destroy(&attributes);
  return thread;
}

}  // namespace cgr
