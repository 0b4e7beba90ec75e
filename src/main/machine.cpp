#include "main/machine.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace cgr {

unsigned machinecores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

ReadOptions machinereadoptions() {
  ReadOptions options;
  options.decodethreads = machinecores();
  return options;
}

PlotOptions machineplotoptions() {
  PlotOptions options;
  options.threads = machinecores();
  return options;
}

}  // namespace cgr
