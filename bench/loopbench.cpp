// cgrbench on the plot loop on one core, per nucleotide: its nanoseconds,
// its cycles at the clock /proc/cpuinfo gives (an estimate), and its
// instructions from the hardware counters where the machine has any; and
// valgrind's count (callgrind's Ir) of the instructions of a small plot
// run, less one of an empty body, which needs no counters.
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "graphics/displays/memory/memorydisplay.h"
#include "graphics/graphics.h"
#include "measures.h"
#include "plotbench.h"
#include "plotphase.h"
#include "timing.h"

namespace bench {

namespace {

// The nucleotides (A, C, G, T in either case) of a sequence file's body,
// after its title line.
std::uint64_t nucleotides(const std::string& path) {
  const int fd = openorfail(path);
  std::uint64_t count = 0;
  bool title = true;
  for (ssize_t n; (n = ::read(fd, readbuffer, sizeof readbuffer)) > 0;) {
    for (ssize_t i = 0; i < n; ++i) {
      const std::uint8_t c = readbuffer[i] & 0xdf;
      if (title) {
        title = readbuffer[i] != '\n';
      } else {
        count += c == 'A' || c == 'C' || c == 'G' || c == 'T';
      }
    }
  }
  ::close(fd);
  return count;
}

// A hardware counter of this thread and the threads it starts, or why
// there is none.
class Counter {
 public:
  explicit Counter(std::uint64_t config) {
    perf_event_attr attr{};
    attr.type = PERF_TYPE_HARDWARE;
    attr.size = sizeof attr;
    attr.config = config;
    attr.disabled = 1;
    attr.inherit = 1;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    fd_ = static_cast<int>(::syscall(SYS_perf_event_open, &attr, 0, -1, -1, PERF_FLAG_FD_CLOEXEC));
    if (fd_ < 0) why_ = std::strerror(errno);
  }
  ~Counter() {
    if (fd_ >= 0) ::close(fd_);
  }
  Counter(const Counter&) = delete;
  Counter& operator=(const Counter&) = delete;
  bool works() const { return fd_ >= 0; }
  const std::string& why() const { return why_; }
  void start() {
    if (fd_ < 0) return;
    ::ioctl(fd_, PERF_EVENT_IOC_RESET, 0);
    ::ioctl(fd_, PERF_EVENT_IOC_ENABLE, 0);
  }
  std::uint64_t stop() {
    if (fd_ < 0) return 0;
    ::ioctl(fd_, PERF_EVENT_IOC_DISABLE, 0);
    std::uint64_t value = 0;
    if (::read(fd_, &value, sizeof value) != sizeof value) return 0;
    return value;
  }

 private:
  int fd_ = -1;
  std::string why_;
};

struct Counted {
  double seconds;
  std::uint64_t instructions;
  std::uint64_t cycles;
};

// The plot phase on one thread of the memory display, the counters on
// around the plot alone (not the graphics layer's start and end).
Counted countedplot(const std::string& path, const std::string& rundir, Counter& instructions,
                    Counter& cycles) {
  graphics::usedisplay(std::make_unique<graphics::MemoryDisplay>());
  int gd = 0;
  int gm = 0;
  initgraph(&gd, &gm, rundir.c_str());
  if (gd != vga) {
    std::fprintf(stderr, "cgrbench: no EGAVGA.BGI in %s\n", rundir.c_str());
    std::exit(1);
  }
  clearviewport();
  instructions.start();
  cycles.start();
  const double t0 = now();
  bench::plotfile(path, 1);
  graphics::presentnow();
  const double t = now() - t0;
  const std::uint64_t c = cycles.stop();
  const Counted counted{t, instructions.stop(), c};
  graphics::shutdown();
  return counted;
}

// The clock /proc/cpuinfo gives the first CPU, in MHz; 0 where it gives
// none (a virtual machine's is the host's nominal one, not a measure).
double cpumhz() {
  std::ifstream in("/proc/cpuinfo");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("cpu MHz", 0) == 0) return std::atof(line.c_str() + line.find(':') + 1);
  }
  return 0;
}

// A sequence file of the body's first `bytes` of another, under its title.
std::string headof(const Run& run, const std::string& from, std::uint64_t bytes,
                   const std::string& name) {
  const std::string path = run.o.data + "/" + name;
  if (!makewith("head -c " + std::to_string(bytes) + " " + from, path)) {
    std::fprintf(stderr, "cgrbench: %s not made\n", path.c_str());
    std::exit(1);
  }
  return path;
}

}  // namespace

// The plot loop on one core, per nucleotide.
void instructions(const Run& run) {
  const std::string& path = run.files.random.path;
  const std::string empty = headof(run, path, 8, "emptybody.fa");  // ">random\n"
  const std::uint64_t n = nucleotides(path);
  std::fprintf(stderr, "the plot loop on one core ...\n");
  Counter instructions(PERF_COUNT_HW_INSTRUCTIONS);
  Counter cycles(PERF_COUNT_HW_CPU_CYCLES);
  std::vector<double> ns, ipn, cpn;
  readfile(path);
  {
    const Pinned pinned(1);
    for (int r = 0; r < run.o.runs; ++r) {
      const Counted full = countedplot(path, run.rundir, instructions, cycles);
      const Counted none = countedplot(empty, run.rundir, instructions, cycles);
      ns.push_back((full.seconds - none.seconds) * 1e9 / static_cast<double>(n));
      ipn.push_back(static_cast<double>(full.instructions - none.instructions) /
                    static_cast<double>(n));
      cpn.push_back(static_cast<double>(full.cycles - none.cycles) / static_cast<double>(n));
    }
  }
  const double mhz = cpumhz();
  std::printf(
      "\nThe plot loop on one core (one thread pinned to one CPU, %s, %.0f MiB of random "
      "DNA, %llu nucleotides), per nucleotide, less a run on an empty body; medians of %d "
      "rounds.\n\n| measure | per nucleotide |\n|---|---|\n",
      run.files.random.name.c_str(), static_cast<double>(run.files.random.size) / (1 << 20),
      static_cast<unsigned long long>(n), run.o.runs);
  std::printf("| time | %.3f ns |\n", median(ns));
  if (cycles.works()) {
    std::printf("| cycles (hardware counter) | %.2f |\n", median(cpn));
  } else {
    std::printf("| cycles (hardware counter) | none here: perf_event_open says %s |\n",
                cycles.why().c_str());
  }
  if (mhz > 0) {
    std::printf("| cycles, an estimate: the time at %.0f MHz (/proc/cpuinfo) | %.2f |\n", mhz,
                median(ns) * mhz / 1e3);
  }
  if (instructions.works()) {
    std::printf("| instructions (hardware counter) | %.2f |\n", median(ipn));
    if (cycles.works()) std::printf("| instructions a cycle | %.2f |\n", median(ipn) / median(cpn));
  } else {
    std::printf(
        "| instructions (hardware counter) | none here: perf_event_open says %s (the "
        "callgrind part counts them) |\n",
        instructions.why().c_str());
  }
  std::fflush(stdout);
}

namespace {

// A function as callgrind_annotate names it ("file:function [object]"),
// without its file, object, return type, template arguments and
// parameters: cgr::fastloop::plotchunk.
std::string functionname(const std::string& line) {
  std::string f = line.substr(line.find(':') + 1);
  f = f.substr(0, f.rfind(" ["));
  std::string name;
  int depth = 0;
  for (const char c : f) {
    if (c == '<') {
      ++depth;
    } else if (c == '>') {
      --depth;
    } else if (depth == 0) {
      if (c == '(') break;
      if (c == ' ') {
        name.clear();
      } else {
        name.push_back(c);
      }
    }
  }
  return name;
}

// callgrind_annotate's count for each function (its own instructions,
// what it calls not among them), the lines of inlined code put together.
std::vector<std::pair<std::string, std::uint64_t>> byfunction(const std::string& out) {
  std::vector<std::pair<std::string, std::uint64_t>> counts;
  const std::string annotate = onpath("callgrind_annotate");
  if (annotate.empty()) return counts;
  std::FILE* p = ::popen((annotate + " --auto=no " + out + " 2>/dev/null").c_str(), "r");
  if (p == nullptr) return counts;
  char line[4096];
  while (std::fgets(line, sizeof line, p) != nullptr) {
    std::string l = line;
    std::size_t at = l.find_first_not_of(' ');
    if (at == std::string::npos || !std::isdigit(static_cast<unsigned char>(l[at]))) continue;
    std::uint64_t n = 0;
    for (; at < l.size() && (std::isdigit(static_cast<unsigned char>(l[at])) || l[at] == ',');
         ++at) {
      if (l[at] != ',') n = n * 10 + static_cast<std::uint64_t>(l[at] - '0');
    }
    const std::size_t close = l.find(')', at);
    if (close == std::string::npos || l.find("PROGRAM TOTALS") != std::string::npos) continue;
    const std::string name = functionname(l.substr(l.find_first_not_of(' ', close + 1)));
    bool found = false;
    for (auto& [f, count] : counts) {
      if (f == name) {
        count += n;
        found = true;
      }
    }
    if (!found) counts.emplace_back(name, n);
  }
  ::pclose(p);
  std::sort(counts.begin(), counts.end(),
            [](const auto& a, const auto& b) { return a.second > b.second; });
  return counts;
}

// callgrind's count of the instructions in plotsequence and what it calls,
// for one plot phase of path; 0 where valgrind did not run. functions:
// where given, the count of each function.
std::uint64_t callgrindcount(
    const std::string& valgrind, const std::string& self, const std::string& path,
    const std::string& rundir, const std::string& out,
    std::vector<std::pair<std::string, std::uint64_t>>* functions = nullptr) {
  const std::string command = valgrind + " --tool=callgrind -q --callgrind-out-file=" + out +
                              " --collect-atstart=no '--toggle-collect=cgr::plotsequence*' " +
                              self + " --plotonce " + path + " " + rundir;
  if (std::system((command + " > /dev/null").c_str()) != 0) return 0;
  std::ifstream in(out);
  std::uint64_t total = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("summary:", 0) == 0 || line.rfind("totals:", 0) == 0) {
      total = std::strtoull(line.c_str() + line.find(':') + 1, nullptr, 10);
    }
  }
  if (functions != nullptr) *functions = byfunction(out);
  std::remove(out.c_str());
  return total;
}

}  // namespace

// valgrind's count of the plot loop's instructions, per nucleotide.
void callgrind(const Run& run) {
  const std::string valgrind = onpath("valgrind");
  if (valgrind.empty()) {
    std::printf("\n| callgrind | no valgrind here |\n");
    return;
  }
  char self[4096];
  const ssize_t got = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (got <= 0) {
    std::printf("\n| callgrind | no /proc/self/exe |\n");
    return;
  }
  self[got] = 0;
  const std::uint64_t bytes = 32 << 20;
  const std::string path = headof(run, run.files.random.path, bytes, "random32m.fa");
  const std::string empty = headof(run, run.files.random.path, 8, "emptybody.fa");
  const std::uint64_t n = nucleotides(path);
  std::fprintf(stderr, "callgrind on the plot loop ...\n");
  const std::string out = run.o.data + "/callgrind.out";
  std::vector<std::pair<std::string, std::uint64_t>> functions;
  const std::uint64_t full = callgrindcount(valgrind, self, path, run.rundir, out, &functions);
  const std::uint64_t none = callgrindcount(valgrind, self, empty, run.rundir, out);
  std::printf(
      "\nvalgrind's count of the plot loop's instructions (callgrind's Ir in plotsequence and "
      "what it calls, one thread), %.0f MiB of random DNA (%llu nucleotides), less a run on an "
      "empty body.\n\n| measure | result |\n|---|---|\n",
      static_cast<double>(bytes) / (1 << 20), static_cast<unsigned long long>(n));
  if (full == 0) {
    std::printf("| Ir per nucleotide | valgrind did not run |\n");
    return;
  }
  std::printf("| Ir, the plot phase | %llu |\n", static_cast<unsigned long long>(full));
  std::printf("| Ir, the same on an empty body | %llu |\n", static_cast<unsigned long long>(none));
  std::printf("| Ir per nucleotide | %.3f |\n",
              static_cast<double>(full - none) / static_cast<double>(n));
  // The functions that take a hundredth of them or more, by their own
  // instructions.
  for (const auto& [name, count] : functions) {
    if (count * 100 < full) break;
    std::printf("| of which %s | %.3f per nucleotide (%.0f %%) |\n", name.c_str(),
                static_cast<double>(count) / static_cast<double>(n),
                100.0 * static_cast<double>(count) / static_cast<double>(full));
  }
  std::fflush(stdout);
}

int plotonce(int argc, char** argv) {
  if (argc != 4) return 2;
  graphics::usedisplay(std::make_unique<graphics::MemoryDisplay>());
  int gd = 0;
  int gm = 0;
  initgraph(&gd, &gm, argv[3]);
  if (gd != vga) return 1;
  bench::plotfile(argv[2], 1);
  graphics::shutdown();
  return 0;
}

}  // namespace bench
