// How the tests read where a test sets nothing else: the decoders on every
// core the machine has, chunks of the program's size.
#pragma once

#include <algorithm>
#include <thread>

#include "main/stream/source.h"

inline unsigned testcores() { return std::max(1u, std::thread::hardware_concurrency()); }

inline cgr::ReadOptions testreadoptions() {
  cgr::ReadOptions options;
  options.decodethreads = testcores();
  return options;
}
