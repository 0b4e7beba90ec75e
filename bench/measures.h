// What cgrbench's parts measure with: the read alone, the simplest honest
// plot, cgr's own plot phase on a display of choice, and the tools around
// them (the shell's commands timed, the files made once).
#pragma once

#include <sched.h>

#include <cstdint>
#include <string>

namespace bench {

// A picture's digest, to tell one set of pixels from another.
std::uint64_t digest(const std::uint8_t* bytes, std::size_t n);

// The file opened for reading; one that does not open ends the benchmark.
int openorfail(const std::string& path);

// The 1 MiB that every read of the benchmark reads into.
extern std::uint8_t readbuffer[1 << 20];

// Seconds to read the whole file and throw it away.
double readfile(const std::string& path);

struct Plotted {
  double seconds;
  std::uint64_t picture;
};

// The simplest honest plot: 1 MiB reads, a 256-entry table, two integers
// and one store per nucleotide into a 640 x 480 array of its own.
Plotted baseline(const std::string& path);

enum class Screen { memory, window, timedwindow };

// What the presentations of the last timed window run took.
extern int windowpresents;
extern double windowpresentseconds;

// cgr's plot phase, on the memory display; on the desktop window; or on the
// window with its presentations timed. seconds < 0 when that display did
// not start.
Plotted plotphase(const std::string& path, const std::string& rundir, Screen screen,
                  unsigned threads = 1);

// The plot phase on one thread pinned to one CPU, with whatever threads the
// reader starts: the program on one core.
Plotted plotoncore(const std::string& path, const std::string& rundir);

double mbps(std::uint64_t bytes, double seconds);

// The CPUs the benchmark was started on, as the kernel gave them before any
// part pinned a thread; and the first `cores` of them (all of them for 0 or
// more than there are).
const cpu_set_t& benchcpus();
cpu_set_t firstcpus(unsigned cores);

// While it lives, the calling thread runs on the first `cores` of the
// benchmark's CPUs, and so does every thread it starts meanwhile: the
// program's own counts (machinecores(), from the affinity) see those.
class Pinned {
 public:
  explicit Pinned(unsigned cores);
  ~Pinned();
  Pinned(const Pinned&) = delete;
  Pinned& operator=(const Pinned&) = delete;

 private:
  cpu_set_t before_;
};

// Seconds a shell command takes, its output thrown away; < 0 when it failed.
// With cores, the shell and what it runs are pinned to the first `cores`
// of the benchmark's CPUs.
double timecommand(const std::string& command, unsigned cores = 0);

// Where a command is on PATH (a name with a slash: itself, where it runs);
// empty where there is none.
std::string onpath(const std::string& name);

// Makes path from source with a shell command (as a temporary file first),
// unless it is there.
bool makewith(const std::string& command, const std::string& path);

// The file's size; 0 where there is none.
std::uint64_t sizeof_(const std::string& path);

bool exists(const std::string& path);

}  // namespace bench
