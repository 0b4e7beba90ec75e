/*
 * Times a plot of a sequence file in several ways, and holds the helpers that the timings share.
 * Each plot yields its seconds and a digest of the finished screen, so that runs can be compared
 * for speed and for the picture they drew. One path is a self-contained loop with its own table
 * and screen; the other sets up a display, runs the program's own plot and shuts the graphics down
 * again. The rest limits work to a number of CPUs, times shell commands, and finds programs or
 * makes input files. File reads share one static buffer, so they must not overlap.
 */
#include "measures.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "chaos/parallelplot.h"
#include "graphics/displays/memory/memorydisplay.h"
#include "graphics/displays/window/windowdisplay.h"
#include "graphics/graphics.h"
#include "plotphase.h"
#include "timing.h"

namespace bench {

// FNV-1a in 64 bits: xor first, then multiply, so the order of the bytes counts as well as their
// values. With n = 0 it returns the starting constant, not 0.
std::uint64_t digest(const std::uint8_t* bytes, std::size_t n) {
  std::uint64_t h = 0xcbf29ce484222325;
  for (std::size_t i = 0; i < n; ++i) h = (h ^ bytes[i]) * 0x100000001b3;
  return h;
}

int openorfail(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
  return fd;
}

alignas(64) std::uint8_t readbuffer[1 << 20];

// Drops the bytes it reads. Besides giving the bare cost of reading, a call before a timed plot
// leaves the file in the page cache as far as memory allows. Opening and closing are outside the
// time.
double readfile(const std::string& path) {
  const int fd = openorfail(path);
  const double t0 = now();
  while (::read(fd, readbuffer, sizeof readbuffer) > 0) {
  }
  const double t = now() - t0;
  ::close(fd);
  return t;
}

namespace {

// A display in front of another that counts its presentations and the time
// they take.
class TimedDisplay final : public graphics::Display {
 public:
  // Owns the display but only refers to the two tallies, which must outlive it. It adds to them
  // and never resets them.
  TimedDisplay(std::unique_ptr<graphics::Display> display, int& presents, double& seconds)
      : display_(std::move(display)), presents_(presents), seconds_(seconds) {}
  bool open(const graphics::Palette& palette) override { return display_->open(palette); }
  void present(const graphics::Framebuffer& framebuffer) override {
    const double t0 = now();
    display_->present(framebuffer);
    seconds_ += now() - t0;
    ++presents_;
  }
  bool pollkeys(graphics::KeyQueue& keys, int timeoutms) override {
    return display_->pollkeys(keys, timeoutms);
  }
  void close() override { display_->close(); }
  bool haskeyboard() const override { return display_->haskeyboard(); }

 private:
  std::unique_ptr<graphics::Display> display_;
  int& presents_;
  double& seconds_;
};

// The simplest honest plot loop, with its own table and screen.
struct Entry {
  unsigned a;
  unsigned b;
  bool nucleotide;
};
// Corner coordinates by byte, built at compile time: 75 or 425 on each axis. Bytes other than the
// eight letters keep nucleotide false, so newlines and the like don't move the point.
constexpr std::array<Entry, 256> baselinetable = [] {
  std::array<Entry, 256> t{};
  for (const char* c = "AaCcGgTt"; *c; ++c) {
    const bool right = *c == 'G' || *c == 'g' || *c == 'T' || *c == 't';
    const bool bottom = *c == 'A' || *c == 'a' || *c == 'T' || *c == 't';
    t[static_cast<unsigned char>(*c)] = {right ? 425u : 75u, bottom ? 425u : 75u, true};
  }
  return t;
}();
alignas(64) std::uint8_t baselinescreen[640 * 480];

}  // namespace

Plotted baseline(const std::string& path) {
  std::memset(baselinescreen, 0, sizeof baselinescreen);
  const int fd = openorfail(path);
  const double t0 = now();
  unsigned x = 250;
  unsigned y = 250;
  bool title = true;
  for (ssize_t n; (n = ::read(fd, readbuffer, sizeof readbuffer)) > 0;) {
    std::size_t i = 0;
    if (title) {
      const void* lf = std::memchr(readbuffer, '\n', static_cast<std::size_t>(n));
      // The title goes on past this chunk; title stays true and the next chunk is searched from
      // its start.
      if (lf == nullptr) continue;
      i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(lf) - readbuffer) + 1;
      title = false;
    }
    for (; i < static_cast<std::size_t>(n); ++i) {
      const Entry e = baselinetable[readbuffer[i]];
      if (e.nucleotide) {
        // Halfway to the corner, rounded down. From (250, 250) a G, with corner (425, 75), gives x
        // = 675 >> 1 = 337 and y = 325 >> 1 = 162, pixel 162 * 640 + 337 = 104017. Both
        // coordinates start between 75 and 425 and a halving keeps them there, so the index needs
        // no bounds check.
        x = (x + e.a) >> 1;
        y = (y + e.b) >> 1;
        baselinescreen[y * 640 + x] = 15;
      }
    }
  }
  const double t = now() - t0;
  ::close(fd);
  return {t, digest(baselinescreen, sizeof baselinescreen)};
}

int windowpresents = 0;
double windowpresentseconds = 0;

// Returns a time of -1 where initgraph doesn't come up in VGA mode. The clock covers the plot and
// the last presentation, not the set-up, the wait or the digest.
Plotted plotphase(const std::string& path, const std::string& rundir, Screen screen,
                  unsigned threads) {
  if (screen == Screen::memory) {
    graphics::usedisplay(std::make_unique<graphics::MemoryDisplay>());
  } else if (screen == Screen::window) {
    graphics::usedisplay(graphics::makewindowdisplay());
  } else {
    // The tallies are globals that outlast the display, so they start again from zero for each
    // timed run.
    windowpresents = 0;
    windowpresentseconds = 0;
    graphics::usedisplay(std::make_unique<TimedDisplay>(graphics::makewindowdisplay(),
                                                        windowpresents, windowpresentseconds));
  }
  int gd = 0;
  int gm = 0;
  initgraph(&gd, &gm, rundir.c_str());
  if (gd != vga) return {-1, 0};
  clearviewport();
  // As in the program, where the display has shown the prompt for a while
  // before the plot starts: a new window keeps the host's display busy for
  // a moment, on the cores the plot runs on.
  for (const double t = now(); now() - t < 0.3;) {
    graphics::keepalive();
    ::usleep(5000);
  }
  const double t0 = now();
  bench::plotfile(path, threads);
  graphics::presentnow();
  const double t = now() - t0;
  const Plotted p{t, digest(graphics::state.framebuffer.pixels.data(),
                            graphics::state.framebuffer.pixels.size())};
  // Comes after the digest, which reads the framebuffer of the graphics state.
  graphics::shutdown();
  return p;
}

Plotted plotoncore(const std::string& path, const std::string& rundir) {
  const Pinned pinned(1);
  return plotphase(path, rundir, Screen::memory, 1);
}

double mbps(std::uint64_t bytes, double seconds) {
  return static_cast<double>(bytes) / seconds / 1e6;
}

// The CPUs allowed at the first call, kept from then on. Pinned asks for them before it narrows
// the mask, so a later, wider pin still sees the full set.
const cpu_set_t& benchcpus() {
  static const cpu_set_t cpus = [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) CPU_SET(0, &set);
    return set;
  }();
  return cpus;
}

// The lowest-numbered allowed CPUs: with 2, 3, 6 and 7 allowed, cores = 2 gives 2 and 3. Zero
// means all of them, and so does a number above what is allowed.
cpu_set_t firstcpus(unsigned cores) {
  const cpu_set_t& all = benchcpus();
  if (cores == 0) return all;
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int cpu = 0; cpu < CPU_SETSIZE && static_cast<unsigned>(CPU_COUNT(&set)) < cores; ++cpu) {
    if (CPU_ISSET(cpu, &all)) CPU_SET(cpu, &set);
  }
  return set;
}

// Applies to the calling thread, and threads it starts afterwards inherit the mask. If the pin
// fails, that is reported and the run goes on unpinned.
Pinned::Pinned(unsigned cores) {
  CPU_ZERO(&before_);
  ::sched_getaffinity(0, sizeof before_, &before_);
  const cpu_set_t set = firstcpus(cores);
  if (::sched_setaffinity(0, sizeof set, &set) != 0) std::perror("sched_setaffinity");
}

Pinned::~Pinned() { ::sched_setaffinity(0, sizeof before_, &before_); }

// Seconds from before the fork to the command's end, the shell's start included; -1 if it can't be
// started, is killed or exits with anything but 0. The child pins itself, so the caller's own mask
// stays as it was.
double timecommand(const std::string& command, unsigned cores) {
  const std::string line = command + " > /dev/null";
  const cpu_set_t set = firstcpus(cores);
  const double t0 = now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (cores != 0 && ::sched_setaffinity(0, sizeof set, &set) != 0) ::_exit(126);
    ::execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? now() - t0 : -1;
}

// A name with a slash is checked as it stands, not searched for. An empty string means not found.
std::string onpath(const std::string& name) {
  if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : "";
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  for (std::size_t at = 0; at <= folders.size();) {
    const std::size_t end = std::min(folders.find(':', at), folders.size());
    const std::string candidate = folders.substr(at, end - at) + "/" + name;
    // end > at skips empty entries of PATH, as between the colons of "/usr/bin::/bin".
    if (end > at && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return "";
}

// A readable file at path is kept as it is, whatever the command. Otherwise the output goes to a
// .part file and gets its real name only once the command has succeeded.
bool makewith(const std::string& command, const std::string& path) {
  if (::access(path.c_str(), R_OK) == 0) return true;
  std::fprintf(stderr, "making %s\n", path.c_str());
  const std::string part = path + ".part";
  if (std::system((command + " > " + part + " && mv " + part + " " + path).c_str()) == 0)
    return true;
  // A file half made is no file to find the next time.
  ::unlink(part.c_str());
  return false;
}

// Zero stands for a file that can't be examined as well as for an empty one.
std::uint64_t sizeof_(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

bool exists(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }

}  // namespace bench
