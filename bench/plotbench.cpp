// cgrbench: how fast cgr draws a genome, against what the machine allows.
//
// usage: cgrbench [--data FOLDER] [--runs N] [--program PATH] [--ecoli PATH]
//                 [--lambda PATH]
//                 [--only files,threads,compressed,gzip,formats,ecoli,program,window,startup]
//
// For each generated sequence file it measures, in rounds, so that a noisy
// machine slows all three alike:
//   read      the file read in 1 MiB blocks and thrown away: the ceiling;
//   baseline  the simplest honest plot: 1 MiB reads, a 256-entry table, two
//             integers and one store per nucleotide into a 640 x 480 array;
//   plot      cgr's own plot phase on one thread: readtitleline and
//             plotsequence on the graphics layer started on a memory display,
//             ticks included.
// Then the plot phase on 1, 2, 4, 8, 14 and all threads on 1 GiB of random
// DNA and 1 GiB of a picture that is mostly black, against the same; then
// that random DNA as gzip and as BGZF: the plot phase against zcat, bgzip
// -dc -@N and isa-l's inflating alone (all to /dev/null), on the same data.
// Then one gzip member (GNU gzip -6) of that random DNA and of 1 GiB of a
// genome-like text (genome2g.fa's first GiB) plotted by threads against
// zcat, igzip -d and pigz -dc, and the random DNA as many small members
// (its BGZF blocks as plain members) against zcat. Then the random DNA as
// xz (xz -T0 -6, in blocks), zstd (zstd -3) and bzip2 (bzip2 -9): the plot
// phase on one thread and on all against xz -dc -T0, zstd -dc and
// bzip2 -dc alone, and the whole program's time and peak memory on each.
// Then the E. coli genome's plot phase; and the whole program, build/cgr, on
// a 1 MiB file, a 256 MiB one and one past 4 GiB: its time and peak resident
// memory (it needs a display: run the benchmark under xvfb-run -a -s
// '-screen 0 640x480x24'). Then the desktop window, on X servers of the
// benchmark's own (Xvfb): at scale 1 (a 640 x 480 screen) and at four times
// (a 4K screen, 3840 x 2160, whose window is 2560 x 1920), drawn on the
// window's own surface, through SDL's software renderer and through its
// OpenGL renderer (SDL_RENDER_DRIVER, which the window then follows): the
// plot phase on it against the memory display, its presentations, and one
// of a frame that changed everywhere. Last, the start of the whole program
// and its end on lambda.fa (the name typed on standard input, a key at the
// end), on the 640 x 480 screen with each picture, and on a pseudo-terminal
// with no desktop (the terminal display's half-blocks): its time and peak
// resident memory.
//
// Rates are in MB/s (10^6 bytes) of the file, medians over the rounds; the
// plot / baseline ratio is the median of each round's own ratio.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "benchfiles.h"
#include "graphics/displays/window/windowdisplay.h"
#include "graphics/files.h"
#include "graphics/graphics.h"
#include "graphics/memorydisplay.h"
#include "main/machine.h"
#include "main/stream/gzipdecoder.h"
#include "plotphase.h"
#include "timing.h"

namespace {

using bench::BenchFile;

using bench::median;
using bench::now;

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

// Seconds to read the whole file and throw it away.
double readfile(const std::string& path) {
  const int fd = openorfail(path);
  const double t0 = now();
  while (::read(fd, readbuffer, sizeof readbuffer) > 0) {
  }
  const double t = now() - t0;
  ::close(fd);
  return t;
}

struct Plotted {
  double seconds;
  std::uint64_t picture;
};

// A display in front of another that counts its presentations and the time
// they take.
class TimedDisplay final : public graphics::Display {
 public:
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

enum class Screen { memory, window, timedwindow };

// The simplest honest plot loop, with its own table and screen.
struct Entry {
  unsigned a;
  unsigned b;
  bool nucleotide;
};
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
      if (lf == nullptr) continue;
      i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(lf) - readbuffer) + 1;
      title = false;
    }
    for (; i < static_cast<std::size_t>(n); ++i) {
      const Entry e = baselinetable[readbuffer[i]];
      if (e.nucleotide) {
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

// What the presentations of the last timed window run took.
int windowpresents = 0;
double windowpresentseconds = 0;

// cgr's plot phase, on the memory display; on the desktop window; or on the
// window with its presentations timed. seconds < 0 when that display did
// not start.
Plotted plotphase(const std::string& path, const std::string& rundir, Screen screen,
                  unsigned threads = 1) {
  if (screen == Screen::memory) {
    graphics::usedisplay(std::make_unique<graphics::MemoryDisplay>());
  } else if (screen == Screen::window) {
    graphics::usedisplay(graphics::makewindowdisplay());
  } else {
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
  graphics::shutdown();
  return p;
}

// Seconds a window takes to show a frame unlike the one before it.
double changingframe() {
  const std::unique_ptr<graphics::Display> window = graphics::makewindowdisplay();
  graphics::Palette palette{};
  for (std::size_t i = 0; i < palette.size(); ++i)
    palette[i] = 0x111111u * static_cast<unsigned>(i);
  if (!window->open(palette)) return 0;
  static graphics::Framebuffer frames[2];
  for (std::size_t i = 0; i < frames[0].pixels.size(); ++i) {
    frames[i % 2].pixels[i] = 15;
  }
  graphics::KeyQueue keys;
  constexpr int shown = 40;
  std::vector<double> seconds;
  for (int i = 0; i < shown; ++i) {
    const double t0 = now();
    window->present(frames[i % 2]);
    seconds.push_back(now() - t0);
    window->pollkeys(keys, 0);
  }
  window->close();
  return median(seconds);
}

struct ProgramRun {
  double seconds;
  long maxrsskib;
  int status;
};

// Changes to the environment for a program the benchmark starts: a name
// and its value, or null to take the name away.
using Changes = std::vector<std::pair<std::string, const char*>>;

// The benchmark's own environment with changes made, as execve takes it
// (made before the fork: the child only execs).
class Environment {
 public:
  explicit Environment(const Changes& changes) {
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const std::string name = entry.substr(0, entry.find('='));
      const bool changed = std::any_of(changes.begin(), changes.end(),
                                       [&name](const auto& c) { return c.first == name; });
      if (!changed) entries_.push_back(entry);
    }
    for (const auto& [name, value] : changes) {
      if (value != nullptr) entries_.push_back(name + "=" + value);
    }
    for (std::string& entry : entries_) pointers_.push_back(entry.data());
    pointers_.push_back(nullptr);
  }
  char** get() { return pointers_.data(); }

 private:
  std::vector<std::string> entries_;
  std::vector<char*> pointers_;
};

// The whole program: the file's name on standard input, then one key, which
// waits until the picture is done.
ProgramRun runprogram(const std::string& program, const std::string& rundir,
                      const std::string& path) {
  int in[2];
  if (::pipe2(in, O_CLOEXEC) != 0) {
    std::perror("pipe");
    std::exit(1);
  }
  const double t0 = now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(in[0], 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    if (::chdir(rundir.c_str()) == 0) ::execl(program.c_str(), program.c_str(), nullptr);
    ::_exit(127);
  }
  ::close(in[0]);
  const std::string input = path + "\nx";
  if (::write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
    std::perror("write");
  }
  ::close(in[1]);
  int status = 0;
  rusage ru{};
  ::wait4(pid, &status, 0, &ru);
  return {now() - t0, ru.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// The whole program on a pseudo-terminal of 120 x 40 cells, with no desktop
// to open a window on, so that the terminal display draws: this process
// plays a terminal that speaks neither kitty's graphics nor sixel (it
// answers the display's question for its attributes at once), types the
// file's name at the prompt, and a key once the picture is done.
ProgramRun runonterminal(const std::string& program, const std::string& rundir,
                         const std::string& path) {
  Environment env({{"DISPLAY", nullptr},
                   {"WAYLAND_DISPLAY", nullptr},
                   {"WAYLAND_SOCKET", nullptr},
                   {"TMUX", nullptr},
                   {"STY", nullptr},
                   {"TERM", "xterm"}});
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    std::perror("posix_openpt");
    std::exit(1);
  }
  const std::string slavename = ::ptsname(master);
  const winsize size{40, 120, 0, 0};
  const double t0 = now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    const int slave = ::open(slavename.c_str(), O_RDWR);
    const int null = ::open("/dev/null", O_WRONLY);
    ::ioctl(slave, TIOCSCTTY, 0);
    ::ioctl(slave, TIOCSWINSZ, &size);
    ::dup2(slave, 0);
    ::dup2(slave, 1);
    ::dup2(null, 2);
    char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
    if (::chdir(rundir.c_str()) == 0) ::execve(program.c_str(), argv, env.get());
    ::_exit(127);
  }
  std::string seen;
  bool answered = false;
  bool named = false;
  bool keyed = false;
  const auto say = [master](const std::string& text) {
    if (::write(master, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      std::perror("write");
    }
  };
  char buffer[65536];
  for (const double until = now() + 60;;) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) {
      if (now() < until) continue;
      ::kill(pid, SIGKILL);  // a run that never ends is no run
      break;
    }
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // the program has ended, and the terminal's other end with it
    seen.append(buffer, static_cast<std::size_t>(n));
    if (!answered && seen.find("\x1b[c") != std::string::npos) {
      say("\x1b[?62;c");
      answered = true;
    } else if (answered && !named && seen.find("file name:") != std::string::npos) {
      say(path + "\r");
      named = true;
    } else if (named && !keyed && seen.find(" - done\x1b\\") != std::string::npos) {
      say("x");
      keyed = true;
    }
    // Looked for in what came since, and in the end of what came before,
    // where a sequence may have begun.
    if (seen.size() > 64) seen.erase(0, seen.size() - 64);
  }
  int status = 0;
  rusage ru{};
  ::wait4(pid, &status, 0, &ru);
  ::close(master);
  return {now() - t0, ru.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// A child forked from this process starts with this process's resident
// memory, which its peak then counts even after it has exec'd another
// program: the whole program is started, and measured, from a fresh copy of
// the benchmark instead (cgrbench --launch), small, which writes back what
// runprogram or runonterminal found. changes: the environment it and the
// program get.
ProgramRun measured(const std::string& program, const std::string& rundir, const std::string& path,
                    bool onterminal, const Changes& changes = {}) {
  Environment env(changes);
  int back[2];
  if (::pipe2(back, O_CLOEXEC) != 0) {
    std::perror("pipe");
    std::exit(1);
  }
  const char* kind = onterminal ? "terminal" : "pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(back[1], 1);
    char* const argv[] = {const_cast<char*>("cgrbench"),
                          const_cast<char*>("--launch"),
                          const_cast<char*>(kind),
                          const_cast<char*>(program.c_str()),
                          const_cast<char*>(rundir.c_str()),
                          const_cast<char*>(path.c_str()),
                          nullptr};
    ::execve("/proc/self/exe", argv, env.get());
    ::_exit(127);
  }
  ::close(back[1]);
  std::string said;
  char buffer[256];
  for (ssize_t n; (n = ::read(back[0], buffer, sizeof buffer)) > 0;) {
    said.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(back[0]);
  ::waitpid(pid, nullptr, 0);
  ProgramRun r{0, 0, -1};
  if (std::sscanf(said.c_str(), "%lf %ld %d", &r.seconds, &r.maxrsskib, &r.status) != 3) {
    r.status = -1;
  }
  return r;
}

// cgrbench --launch pipe|terminal PROGRAM RUNDIR PATH: what measured()
// starts.
int launch(int argc, char** argv) {
  if (argc != 6) return 2;
  const bool onterminal = std::strcmp(argv[2], "terminal") == 0;
  const ProgramRun r =
      onterminal ? runonterminal(argv[3], argv[4], argv[5]) : runprogram(argv[3], argv[4], argv[5]);
  std::printf("%.6f %ld %d\n", r.seconds, r.maxrsskib, r.status);
  return 0;
}

// An X server of the benchmark's own (Xvfb), at a screen size of its own,
// on a display number it picks itself: DISPLAY names it while it lives.
class XvfbServer {
 public:
  XvfbServer(int width, int height) {
    int numberpipe[2];
    if (::pipe2(numberpipe, O_CLOEXEC) != 0) return;
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    pid_ = ::fork();
    if (pid_ == 0) {
      const int fd = ::dup(numberpipe[1]);  // without O_CLOEXEC
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      char fdtext[16];
      std::snprintf(fdtext, sizeof fdtext, "%d", fd);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fdtext, "-screen", "0", screen.c_str(), "-nolisten",
               "tcp", "-noreset", nullptr);
      ::_exit(127);
    }
    ::close(numberpipe[1]);
    // Xvfb writes its display number once it takes clients.
    std::string number;
    for (const double until = now() + 10; pid_ > 0 && now() < until;) {
      pollfd p{numberpipe[0], POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char c = 0;
      if (::read(numberpipe[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    ::close(numberpipe[0]);
    if (number.empty()) {
      stop();
      return;
    }
    const char* old = std::getenv("DISPLAY");
    if (old != nullptr) olddisplay_ = old;
    hadone_ = old != nullptr;
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
  }
  ~XvfbServer() {
    if (pid_ <= 0) return;
    stop();
    if (hadone_) {
      ::setenv("DISPLAY", olddisplay_.c_str(), 1);
    } else {
      ::unsetenv("DISPLAY");
    }
  }
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;
  bool started() const { return pid_ > 0; }

 private:
  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }

  pid_t pid_ = -1;
  bool hadone_ = false;
  std::string olddisplay_;
};

// How the window draws its picture: on its own surface, unless
// SDL_RENDER_DRIVER names one of SDL's renderers, which it then takes.
struct Picture {
  const char* name;
  const char* renderer;  // SDL_RENDER_DRIVER, or null for none
};
constexpr std::array<Picture, 3> pictures{{{"its own surface", nullptr},
                                           {"SDL's software renderer", "software"},
                                           {"SDL's OpenGL renderer", "opengl"}}};

// The window of the benchmark's own process draws with picture from now on.
void drawwith(const Picture& picture) {
  if (picture.renderer != nullptr) {
    ::setenv("SDL_RENDER_DRIVER", picture.renderer, 1);
  } else {
    ::unsetenv("SDL_RENDER_DRIVER");
  }
}

double mbps(std::uint64_t bytes, double seconds) {
  return static_cast<double>(bytes) / seconds / 1e6;
}

// Seconds a shell command takes, its output thrown away; < 0 when it failed.
double timecommand(const std::string& command) {
  const double t0 = now();
  const int status = std::system((command + " > /dev/null").c_str());
  return status == 0 ? now() - t0 : -1;
}

// Makes path from source with a shell command (as a temporary file first),
// unless it is there.
bool makewith(const std::string& command, const std::string& path) {
  if (::access(path.c_str(), R_OK) == 0) return true;
  std::fprintf(stderr, "making %s\n", path.c_str());
  const std::string part = path + ".part";
  return std::system((command + " > " + part + " && mv " + part + " " + path).c_str()) == 0;
}

// Seconds isa-l takes to inflate a gzip file through the reader's own
// decoder, and the text's length.
double inflatealone(const std::string& path, std::uint64_t& text) {
  const int fd = openorfail(path);
  const double t0 = now();
  std::uint64_t at = 0;
  cgr::GzipDecoder decoder(
      [fd, &at](std::uint8_t* to, std::size_t n) -> long {
        const ssize_t got = ::pread(fd, to, n, static_cast<off_t>(at));
        if (got > 0) at += static_cast<std::uint64_t>(got);
        return static_cast<long>(got);
      },
      0);
  text = 0;
  for (long n; (n = decoder.read(readbuffer, sizeof readbuffer)) > 0;) text += n;
  const double t = now() - t0;
  ::close(fd);
  return t;
}

std::uint64_t sizeof_(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

struct Options {
  std::string data = "/tmp/cgrbench";
  int runs = 5;
  std::string program;
  std::string ecoli;
  std::string lambda;
  bool files = true;
  bool threads = true;
  bool compressed = true;
  bool gzipthreads = true;
  bool formats = true;
  bool ecolirun = true;
  bool window = true;
  bool wholeprogram = true;
  bool startup = true;
};

Options parse(int argc, char** argv) {
  Options o;
  if (!graphics::executablefolder().empty()) {
    o.program = graphics::joinpath(graphics::executablefolder(), "cgr");
  }
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--data") {
      o.data = argv[i + 1];
    } else if (flag == "--runs") {
      o.runs = std::max(1, std::atoi(argv[i + 1]));
    } else if (flag == "--program") {
      o.program = argv[i + 1];
    } else if (flag == "--ecoli") {
      o.ecoli = argv[i + 1];
    } else if (flag == "--lambda") {
      o.lambda = argv[i + 1];
    } else if (flag == "--only") {
      std::vector<std::string> parts(1);
      for (const char* c = argv[i + 1]; *c; ++c) {
        if (*c == ',') {
          parts.emplace_back();
        } else {
          parts.back().push_back(*c);
        }
      }
      const auto has = [&parts](const char* part) {
        return std::find(parts.begin(), parts.end(), part) != parts.end();
      };
      o.files = has("files");
      o.threads = has("threads");
      o.compressed = has("compressed");
      o.gzipthreads = has("gzip");
      o.formats = has("formats");
      o.ecolirun = has("ecoli");
      o.window = has("window");
      o.wholeprogram = has("program");
      o.startup = has("startup");
    } else {
      std::fprintf(stderr,
                   "usage: cgrbench [--data FOLDER] [--runs N] [--program PATH] "
                   "[--ecoli PATH] [--lambda PATH] "
                   "[--only files,threads,compressed,gzip,formats,ecoli,program,window,"
                   "startup]\n");
      std::exit(2);
    }
  }
  if (argc % 2 == 0) {
    std::fprintf(stderr, "cgrbench: %s wants a value\n", argv[argc - 1]);
    std::exit(2);
  }
  if (o.ecoli.empty()) o.ecoli = o.program.substr(0, o.program.rfind('/')) + "/ecoli.fa";
  if (o.lambda.empty()) o.lambda = o.program.substr(0, o.program.rfind('/')) + "/lambda.fa";
  return o;
}

bool exists(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }

// What every part of a run needs.
struct Run {
  Options o;
  std::string rundir;
  bench::BenchFiles files;
  unsigned cores = 1;
};

// The read, the baseline and the plot phase on one thread, for each of the
// 256 MiB files.
void plainfiles(const Run& run) {
  std::printf(
      "| file | size | read MB/s | baseline MB/s | plot MB/s, 1 thread | plot / baseline | same "
      "picture |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  for (const BenchFile* f : {&run.files.random, &run.files.mixed, &run.files.crlf}) {
    std::fprintf(stderr, "%s ...\n", f->name.c_str());
    readfile(f->path);  // into the page cache
    std::vector<double> reads, baselines, plots, ratios;
    bool same = true;
    for (int r = 0; r < run.o.runs; ++r) {
      reads.push_back(mbps(f->size, readfile(f->path)));
      const Plotted b = baseline(f->path);
      const Plotted p = plotphase(f->path, run.rundir, Screen::memory);
      if (p.seconds < 0) {
        std::fprintf(stderr, "cgrbench: no EGAVGA.BGI in %s\n", run.rundir.c_str());
        std::exit(1);
      }
      same = same && b.picture == p.picture;
      baselines.push_back(mbps(f->size, b.seconds));
      plots.push_back(mbps(f->size, p.seconds));
      ratios.push_back(b.seconds / p.seconds);
    }
    std::printf("| %s | %.0f MiB | %.0f | %.0f | %.0f | %.2f | %s |\n", f->name.c_str(),
                static_cast<double>(f->size) / (1 << 20), median(reads), median(baselines),
                median(plots), median(ratios), same ? "yes" : "NO");
    std::fflush(stdout);
  }
}

// The plot on several threads, against one.
void onthreads(const Run& run) {
  const unsigned cores = run.cores;
  std::vector<unsigned> counts = {1, 2, 4, 8, 14, cores};
  counts.erase(
      std::remove_if(counts.begin(), counts.end(), [cores](unsigned n) { return n > cores; }),
      counts.end());
  counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
  {
    std::printf(
        "\nThe plot phase on %u cores, MB/s by threads; speed-up against one thread in "
        "brackets.\n\n| file | size | read | baseline |",
        cores);
    for (const unsigned n : counts) std::printf(" %u |", n);
    std::printf(" same picture |\n|---|---|---|---|");
    for (std::size_t i = 0; i < counts.size(); ++i) std::printf("---|");
    std::printf("---|\n");
  }
  for (const BenchFile* f : {&run.files.bigrandom, &run.files.bigsparse}) {
    std::fprintf(stderr, "%s on threads ...\n", f->name.c_str());
    readfile(f->path);
    std::vector<double> reads, baselines;
    std::vector<std::vector<double>> rates(counts.size()), speedups(counts.size());
    bool same = true;
    std::uint64_t picture = 0;
    for (int r = 0; r < run.o.runs; ++r) {
      reads.push_back(mbps(f->size, readfile(f->path)));
      const Plotted b = baseline(f->path);
      baselines.push_back(mbps(f->size, b.seconds));
      picture = b.picture;
      double one = 0;
      for (std::size_t i = 0; i < counts.size(); ++i) {
        const Plotted p = plotphase(f->path, run.rundir, Screen::memory, counts[i]);
        same = same && p.picture == picture;
        if (counts[i] == 1) one = p.seconds;
        rates[i].push_back(mbps(f->size, p.seconds));
        speedups[i].push_back(one / p.seconds);
      }
    }
    std::printf("| %s | %.0f MiB | %.0f | %.0f |", f->name.c_str(),
                static_cast<double>(f->size) / (1 << 20), median(reads), median(baselines));
    for (std::size_t i = 0; i < counts.size(); ++i) {
      if (counts[i] == 1) {
        std::printf(" %.0f |", median(rates[i]));
      } else {
        std::printf(" %.0f (%.2f) |", median(rates[i]), median(speedups[i]));
      }
    }
    std::printf(" %s |\n", same ? "yes" : "NO");
    std::fflush(stdout);
  }
}

// Compressed: the same random DNA as one gzip member and as BGZF.
void compressed(const Run& run) {
  {
    const std::string& plain = run.files.bigrandom.path;
    const std::string gz = plain + ".gz";
    const std::string bgz = plain + ".bgz";
    const bool made = makewith("gzip -6 -c " + plain, gz) &&
                      makewith("bgzip -@" + std::to_string(run.cores) + " -c " + plain, bgz);
    if (!made) {
      std::printf("\n| compressed | no gzip or bgzip here (tabix) |\n");
    } else {
      std::printf(
          "\nThe same 1 GiB of random DNA compressed: MB/s of text, on %u cores.\n\n"
          "| file | size | zcat | bgzip -dc -@%u | isa-l inflate alone | plot, 1 thread | "
          "plot, 14 threads | plot, %u threads | same picture |\n"
          "|---|---|---|---|---|---|---|---|---|\n",
          run.cores, std::min(14u, run.cores), run.cores);
      const std::uint64_t text = run.files.bigrandom.size;
      const Plotted expected = baseline(plain);
      for (const std::string* f : {&gz, &bgz}) {
        std::fprintf(stderr, "%s ...\n", f->c_str());
        readfile(*f);
        std::vector<double> zcat, bgzip, alone, one, fourteen, all;
        bool same = true;
        for (int r = 0; r < run.o.runs; ++r) {
          zcat.push_back(mbps(text, timecommand("zcat " + *f)));
          bgzip.push_back(mbps(
              text,
              timecommand("bgzip -dc -@" + std::to_string(std::min(14u, run.cores)) + " " + *f)));
          std::uint64_t got = 0;
          alone.push_back(mbps(text, inflatealone(*f, got)));
          same = same && got == text;
          for (const auto& [threads, rates] : {std::pair<unsigned, std::vector<double>*>{1, &one},
                                               {std::min(14u, run.cores), &fourteen},
                                               {run.cores, &all}}) {
            const Plotted p = plotphase(*f, run.rundir, Screen::memory, threads);
            same = same && p.picture == expected.picture;
            rates->push_back(mbps(text, p.seconds));
          }
        }
        std::printf("| %s | %.0f MiB | %.0f | %.0f | %.0f | %.0f | %.0f | %.0f | %s |\n",
                    f->substr(f->rfind('/') + 1).c_str(),
                    static_cast<double>(sizeof_(*f)) / (1 << 20), median(zcat), median(bgzip),
                    median(alone), median(one), median(fourteen), median(all), same ? "yes" : "NO");
        std::fflush(stdout);
      }
    }
  }
}

// BGZF's blocks as plain gzip members, each header without its extra
// field: a file of many small members, which no reader can find without
// inflating the ones before.
bool unblock(const std::string& bgz, const std::string& path) {
  if (exists(path)) return true;
  std::fprintf(stderr, "making %s\n", path.c_str());
  std::FILE* in = std::fopen(bgz.c_str(), "rb");
  const std::string part = path + ".part";
  std::FILE* out = std::fopen(part.c_str(), "wb");
  if (in == nullptr || out == nullptr) return false;
  std::vector<std::uint8_t> block(1 << 16);
  bool ok = true;
  for (;;) {
    std::uint8_t header[18];
    if (std::fread(header, 1, sizeof header, in) != sizeof header) break;
    const std::size_t size = (header[16] | header[17] << 8) + 1u;
    if (size < 26 || std::fread(block.data(), 1, size - 18, in) != size - 18) {
      ok = false;
      break;
    }
    header[3] = 0;  // no FEXTRA
    std::fwrite(header, 1, 10, out);
    std::fwrite(block.data(), 1, size - 18, out);
  }
  std::fclose(in);
  ok = std::fclose(out) == 0 && ok;
  return ok && std::rename(part.c_str(), path.c_str()) == 0;
}

// One gzip member plotted by threads, against the inflaters alone; and the
// same text as many small members.
void gzipthreads(const Run& run) {
  const std::string& random = run.files.bigrandom.path;
  const std::string genome = run.o.data + "/genome1g.fa";
  const std::string members = random + ".members.gz";
  const bool made =
      makewith("gzip -6 -c " + random, random + ".gz") &&
      makewith("head -c 1073741824 " + run.o.data + "/genome2g.fa", genome) &&
      makewith("gzip -6 -c " + genome, genome + ".gz") &&
      makewith("bgzip -@" + std::to_string(run.cores) + " -c " + random, random + ".bgz") &&
      unblock(random + ".bgz", members);
  if (!made) {
    std::printf("\n| gzip by threads | no gzip, bgzip or genome2g.fa here |\n");
    return;
  }
  std::vector<unsigned> counts = {1, 2, 4, 8, 14};
  counts.erase(
      std::remove_if(counts.begin(), counts.end(), [&run](unsigned n) { return n > run.cores; }),
      counts.end());
  std::printf(
      "\nOne gzip member (GNU gzip -6) and many small members, MB/s of text; the plot phase "
      "by threads, in brackets its speed against igzip -d.\n\n"
      "| file | size | zcat | igzip -d | pigz -dc |");
  for (const unsigned n : counts) std::printf(" plot, %u |", n);
  std::printf(" same picture |\n|---|---|---|---|---|");
  for (std::size_t i = 0; i < counts.size(); ++i) std::printf("---|");
  std::printf("---|\n");
  struct File {
    std::string gz;
    std::string plain;
  };
  for (const File& f :
       {File{random + ".gz", random}, File{genome + ".gz", genome}, File{members, random}}) {
    std::fprintf(stderr, "%s by threads ...\n", f.gz.c_str());
    readfile(f.gz);
    const std::uint64_t text = sizeof_(f.plain);
    const Plotted expected = baseline(f.plain);
    std::vector<double> zcat, igzip, pigz;
    std::vector<std::vector<double>> rates(counts.size()), against(counts.size());
    bool same = true;
    for (int r = 0; r < run.o.runs; ++r) {
      zcat.push_back(mbps(text, timecommand("zcat " + f.gz)));
      const double isal = timecommand("igzip -dc " + f.gz);
      igzip.push_back(mbps(text, isal));
      pigz.push_back(mbps(text, timecommand("pigz -dc " + f.gz)));
      for (std::size_t i = 0; i < counts.size(); ++i) {
        const Plotted p = plotphase(f.gz, run.rundir, Screen::memory, counts[i]);
        same = same && p.picture == expected.picture;
        rates[i].push_back(mbps(text, p.seconds));
        against[i].push_back(isal / p.seconds);
      }
    }
    std::printf("| %s | %.0f MiB | %.0f | %.0f | %.0f |", f.gz.substr(f.gz.rfind('/') + 1).c_str(),
                static_cast<double>(sizeof_(f.gz)) / (1 << 20), median(zcat), median(igzip),
                median(pigz));
    for (std::size_t i = 0; i < counts.size(); ++i)
      std::printf(" %.0f (%.2f) |", median(rates[i]), median(against[i]));
    std::printf(" %s |\n", same ? "yes" : "NO");
    std::fflush(stdout);
  }
}

// The same random DNA as xz, zstd and bzip2: the plot phase against each
// format's own tool decoding it alone, to /dev/null.
void formats(const Run& run) {
  const std::string& plain = run.files.bigrandom.path;
  struct Format {
    const char* name;
    std::string path;
    std::string make;    // the compressing command, to standard output
    std::string decode;  // the tool's decoding alone
  };
  const Format formats[] = {
      {"xz -T0 -6", plain + ".xz", "xz -T0 -6 -c " + plain, "xz -dc -T0 "},
      {"zstd -3 -T0", plain + ".zst", "zstd -3 -T0 -q -c " + plain, "zstd -dc -q "},
      {"bzip2 -9", plain + ".bz2", "bzip2 -9 -c " + plain, "bzip2 -dc "},
  };
  std::printf(
      "\nThe same 1 GiB of random DNA as xz, zstd and bzip2: MB/s of text, on %u cores; "
      "plot / tool in brackets.\n\n"
      "| file | made with | size | tool alone | plot, 1 thread | plot, %u threads | same picture "
      "|\n"
      "|---|---|---|---|---|---|---|\n",
      run.cores, run.cores);
  const std::uint64_t text = run.files.bigrandom.size;
  // The whole program on each: its time and its peak memory, which stays
  // that of bounded buffers however long the file.
  std::vector<std::string> programrows;
  std::vector<std::string> paths = {plain};
  for (const Format& f : formats) {
    if (makewith(f.make, f.path)) paths.push_back(f.path);
  }
  for (const std::string& path : paths) {
    if (!exists(run.o.program)) break;
    readfile(path);
    const ProgramRun one = measured(run.o.program, run.rundir, path, false);
    char row[256];
    if (one.status != 'x') {
      std::snprintf(row, sizeof row,
                    "| whole program, %s | exit status %d: no display? run under xvfb-run |\n",
                    path.c_str(), one.status);
    } else {
      std::snprintf(row, sizeof row,
                    "| whole program, %s | %.2f s, %.0f MB/s of text, peak RSS %ld KiB |\n",
                    path.substr(path.rfind('/') + 1).c_str(), one.seconds, mbps(text, one.seconds),
                    one.maxrsskib);
    }
    programrows.push_back(row);
  }
  const Plotted expected = baseline(plain);
  for (const Format& f : formats) {
    if (!makewith(f.make, f.path)) {
      std::printf("| %s | no %s here |\n", f.path.c_str(), f.name);
      continue;
    }
    std::fprintf(stderr, "%s ...\n", f.path.c_str());
    readfile(f.path);
    std::vector<double> tool, one, all, oneratio, allratio;
    bool same = true;
    for (int r = 0; r < run.o.runs; ++r) {
      const double t = timecommand(f.decode + f.path);
      tool.push_back(mbps(text, t));
      const Plotted p1 = plotphase(f.path, run.rundir, Screen::memory, 1);
      const Plotted pn = plotphase(f.path, run.rundir, Screen::memory, run.cores);
      same = same && p1.picture == expected.picture && pn.picture == expected.picture;
      one.push_back(mbps(text, p1.seconds));
      all.push_back(mbps(text, pn.seconds));
      oneratio.push_back(t / p1.seconds);
      allratio.push_back(t / pn.seconds);
    }
    std::printf("| %s | %s | %.0f MiB | %.0f | %.0f (%.2f) | %.0f (%.2f) | %s |\n",
                f.path.substr(f.path.rfind('/') + 1).c_str(), f.name,
                static_cast<double>(sizeof_(f.path)) / (1 << 20), median(tool), median(one),
                median(oneratio), median(all), median(allratio), same ? "yes" : "NO");
    std::fflush(stdout);
  }
  for (const std::string& row : programrows) {
    std::printf("%s", row.c_str());
    std::fflush(stdout);
  }
}

void ecoli(const Run& run) {
  if (exists(run.o.ecoli)) {
    std::vector<double> ms;
    for (int r = 0; r < 4 * run.o.runs; ++r)
      ms.push_back(1e3 * plotphase(run.o.ecoli, run.rundir, Screen::memory).seconds);
    std::printf("| E. coli plot phase (%s) | %.1f ms |\n", run.o.ecoli.c_str(), median(ms));
  } else {
    std::printf("| E. coli plot phase | no %s |\n", run.o.ecoli.c_str());
  }
}

// The live view: the same plot phase on the desktop window, at scale 1 and
// at four times, with each picture.
void window(const Run& run) {
  std::printf(
      "\nThe window on Xvfb: the plot phase on it against the memory display, its "
      "presentations, and a frame that changed everywhere.\n\n"
      "| picture | scale | plot phase on the window, %s | against the memory display | "
      "presentations in that plot phase | a presentation of a frame that changed everywhere "
      "|\n|---|---|---|---|---|---|\n",
      run.files.random.name.c_str());
  struct Scale {
    int factor;
    int width;
    int height;
  };
  for (const Scale scale : {Scale{1, 640, 480}, Scale{4, 3840, 2160}}) {
    const XvfbServer x(scale.width, scale.height);
    for (const Picture& picture : pictures) {
      std::printf("| %s | x%d (%d x %d screen) |", picture.name, scale.factor, scale.width,
                  scale.height);
      if (!x.started()) {
        std::printf(" no Xvfb here |\n");
        continue;
      }
      std::fprintf(stderr, "the window, %s, x%d ...\n", picture.name, scale.factor);
      drawwith(picture);
      if (plotphase(run.files.small.path, run.rundir, Screen::window).seconds < 0) {
        std::printf(" no window |\n");
        continue;
      }
      std::vector<double> ratios, windowed;
      for (int r = 0; r < run.o.runs; ++r) {
        const double memory = plotphase(run.files.random.path, run.rundir, Screen::memory).seconds;
        const double window = plotphase(run.files.random.path, run.rundir, Screen::window).seconds;
        ratios.push_back(window / memory);
        windowed.push_back(mbps(run.files.random.size, window));
      }
      const double timed =
          plotphase(run.files.random.path, run.rundir, Screen::timedwindow).seconds;
      // A picture that has filled in changes little between presentations.
      // One that changes all over at every presentation is the worst case:
      // frames of every other pixel white, each the last one's opposite.
      const double each = changingframe();
      std::printf(
          " %.0f MB/s | %+.1f %% | %d in %.2f s, %.1f ms each, %.0f %% of it | %.1f ms, at most "
          "%.0f %% of a plot phase at one per %d ms |\n",
          median(windowed), 100 * (median(ratios) - 1), windowpresents, timed,
          1e3 * windowpresentseconds / windowpresents, 100 * windowpresentseconds / timed,
          1e3 * each, 100 * each / (1e-3 * graphics::presentintervalms),
          graphics::presentintervalms);
      std::fflush(stdout);
    }
  }
  drawwith(pictures[0]);
}

// The whole program's start and end on a small genome: the window's start
// with each picture, against the terminal display's.
void startup(const Run& run) {
  std::printf(
      "\nThe whole program on %s (the name typed on standard input, a key at the end): "
      "medians of %d runs, the largest peak.\n\n"
      "| display | start to end | peak RSS |\n|---|---|---|\n",
      run.o.lambda.substr(run.o.lambda.rfind('/') + 1).c_str(), 2 * run.o.runs + 1);
  if (!exists(run.o.program) || !exists(run.o.lambda)) {
    std::printf("| whole program | no %s or no %s |\n", run.o.program.c_str(),
                run.o.lambda.c_str());
    return;
  }
  const auto row = [&run](const std::string& what, const std::function<ProgramRun()>& once) {
    std::fprintf(stderr, "%s on %s ...\n", what.c_str(), run.o.lambda.c_str());
    std::vector<double> seconds;
    long rss = 0;
    for (int r = 0; r < 2 * run.o.runs + 1; ++r) {
      const ProgramRun one = once();
      if (one.status != 'x') {
        std::printf("| %s | exit status %d |\n", what.c_str(), one.status);
        return;
      }
      seconds.push_back(one.seconds);
      rss = std::max(rss, one.maxrsskib);
    }
    std::printf("| %s | %.3f s | %.1f MiB |\n", what.c_str(), median(seconds),
                static_cast<double>(rss) / 1024);
    std::fflush(stdout);
  };
  {
    const XvfbServer x(640, 480);
    for (const Picture& picture : pictures) {
      const std::string what = std::string("window (640 x 480 Xvfb), ") + picture.name;
      if (!x.started()) {
        std::printf("| %s | no Xvfb here |\n", what.c_str());
        continue;
      }
      row(what, [&run, &picture] {
        return measured(run.o.program, run.rundir, run.o.lambda, false,
                        {{"SDL_RENDER_DRIVER", picture.renderer}});
      });
    }
  }
  row("terminal display (half-blocks, 120 x 40 cells, no desktop)",
      [&run] { return measured(run.o.program, run.rundir, run.o.lambda, true); });
}

// The whole program, from the start to its closing key.
void wholeprogram(const Run& run) {
  if (!exists(run.o.program)) {
    std::printf("| whole program | no %s |\n", run.o.program.c_str());
    return;
  }
  for (const BenchFile* f : {&run.files.small, &run.files.random, &run.files.huge}) {
    std::fprintf(stderr, "%s %s ...\n", run.o.program.c_str(), f->name.c_str());
    readfile(f->path);
    std::vector<double> seconds;
    long rss = 0;
    int status = 0;
    for (int r = 0; r < (f == &run.files.huge ? 1 : 3); ++r) {
      const ProgramRun one = measured(run.o.program, run.rundir, f->path, false);
      seconds.push_back(one.seconds);
      rss = std::max(rss, one.maxrsskib);
      status = one.status;
    }
    if (status != 'x') {
      std::printf("| whole program, %s | exit status %d: no display? run under xvfb-run |\n",
                  f->name.c_str(), status);
      continue;
    }
    std::printf("| whole program, %s (%.0f MiB) | %.2f s, %.0f MB/s, peak RSS %ld KiB |\n",
                f->name.c_str(), static_cast<double>(f->size) / (1 << 20), median(seconds),
                mbps(f->size, median(seconds)), rss);
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--launch") == 0) return launch(argc, argv);
  Run run;
  run.o = parse(argc, argv);
  run.rundir = run.o.program.substr(0, run.o.program.rfind('/'));
  run.files = bench::makebenchfiles(run.o.data);
  run.cores = cgr::machinecores();
  if (run.o.files) plainfiles(run);
  if (run.o.threads) onthreads(run);
  if (run.o.compressed) compressed(run);
  if (run.o.gzipthreads) gzipthreads(run);
  if (run.o.formats) formats(run);
  std::printf("\n| measure | result |\n|---|---|\n");
  if (run.o.ecolirun) ecoli(run);
  std::fflush(stdout);
  if (run.o.wholeprogram) wholeprogram(run);
  if (run.o.window) window(run);
  if (run.o.startup) startup(run);
  return 0;
}
