// The program's plot phase, as the benchmarks time it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "chaos/chaosgame.h"
#include "main/machine.h"
#include "main/sequence/sequencefile.h"
#include "main/titleline.h"

namespace bench {

// On the graphics layer already started: the file opened, its title line
// read, its body plotted on `threads` threads, decoded as the program
// decodes it. A file that does not open ends the benchmark. Returns the
// pieces the threads put on the screen.
inline std::uint64_t plotfile(const std::string& path, unsigned threads) {
  static cgr::SequenceFile fp;  // holds the read buffer
  static char buffer[cgr::titlestore];
  if (!fp.open(path.c_str(), cgr::machinereadoptions())) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::int16_t i = 0;
  cgr::readtitleline(fp, buffer, i);
  cgr::ChaosState point;
  cgr::PlotOptions options = cgr::machineplotoptions();
  options.threads = threads;
  return cgr::plotsequence(fp, point, options);
}

}  // namespace bench
