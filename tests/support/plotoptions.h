// How the tests plot where a test sets nothing else: on every core the
// machine has, pieces of the program's size.
#pragma once

#include "chaos/chaosgame.h"
#include "support/options.h"

inline cgr::PlotOptions testplotoptions() {
  cgr::PlotOptions options;
  options.threads = testcores();
  return options;
}
