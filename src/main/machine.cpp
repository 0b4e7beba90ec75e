#include "main/machine.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif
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

void sharemallocarena() {
  // glibc gives each thread that allocates a heap (an arena) of its own, up
  // to eight a core, and each reserves 64 MiB of address space: on fifteen
  // cores, the plot's threads and bzip2's alone reserve some 2 GiB, which a
  // limit on memory (ulimit -v) counts whole, so that a limit of a GiB runs
  // out with most of it unused. The threads allocate whole buffers (a
  // piece's, a block's), never a nucleotide's, so one heap shared by all
  // costs them no measurable wait. Other C libraries have no such arenas.
#if defined(__GLIBC__)
  ::mallopt(M_ARENA_MAX, 1);
#endif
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
