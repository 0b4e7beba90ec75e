#include "main/machine.h"

#if defined(CGR_HAVE_SCHED_GETAFFINITY)
#include <sched.h>
#endif

#include <algorithm>
#include <thread>

namespace cgr {

unsigned machinecores() {
#if defined(CGR_HAVE_SCHED_GETAFFINITY)
  // The cores this program may run on, which taskset or a container may
  // have made fewer than the machine's.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
#endif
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
