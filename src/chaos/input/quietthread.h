// Threads that take no signals: the signals that end or stop the program
// are all handled on the main thread, where the terminal is given back.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <thread>
#include <utility>

namespace cgr {

template <typename Function>
std::thread startquietthread(Function&& function) {
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  // The new thread starts with the mask of the one that starts it.
  std::thread thread(std::forward<Function>(function));
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return thread;
}

}  // namespace cgr
