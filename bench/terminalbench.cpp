// cgrterminalbench: what the terminal display costs the plot, over the
// memory display, on a 2 GB genome.
//
// usage: cgrterminalbench [--data FOLDER] [--runs N] [--only kitty,sixel,halfblocks]
//
// For each kind of picture, the plot phase (readtitleline and plotsequence,
// as cgrbench measures it) runs in a child process whose standard output and
// controlling terminal are a pseudo-terminal. This process plays the
// terminal at the other end: it answers the display's questions as a kitty
// terminal, a sixel terminal (CSI ? 62 ; 4 c) or one that speaks neither, at
// 120 x 40 cells of 10 x 20 pixels, and reads what comes either as fast as
// it is written or at 1 MB/s, as a slow link would. The same plot phase on
// the memory display, in rounds with the others, is the reference. Then the
// last picture is sent whole, as before the closing key, and timed.
//
// Reported per kind and link: the plot phase against the memory display's
// (medians), the frames sent, their bytes and encoding time, and the time
// the final whole frame took to go out. A random genome fills its square
// within the first megabytes, so after the first frames little changes; the
// worst case, a frame that changed everywhere at every presentation, is
// measured apart on each renderer.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "benchfiles.h"
#include "graphics/displays/memory/memorydisplay.h"
#include "graphics/displays/terminal/terminaldisplay.h"
#include "graphics/fonts/files.h"
#include "graphics/graphics.h"
#include "plotphase.h"
#include "timing.h"

namespace {

using bench::median;
using bench::now;

// What the child reports.
struct Result {
  double plotseconds = 0;
  double finalseconds = 0;
  int frames = 0;
  unsigned long long bytes = 0;
  double encodeseconds = 0;
  int protocol = -1;
};

// The plot phase on whichever display initgraph is given; with the final
// whole presentation timed apart.
Result plotphase(const std::string& path, const std::string& rundir,
                 std::unique_ptr<graphics::Display> display) {
  graphics::usedisplay(std::move(display));
  int gd = 0;
  int gm = 0;
  initgraph(&gd, &gm, rundir.c_str());
  if (gd != vga) {
    std::fprintf(stderr, "cgrterminalbench: the display did not start (%d)\n", gd);
    std::exit(1);
  }
  // As after the dialogue: the reply read, the screen blanked, the picture
  // shown from then on.
  graphics::state.replied = true;
  clearviewport();
  Result r;
  const double t0 = now();
  bench::plotfile(path, cgr::machinecores());
  r.plotseconds = now() - t0;
  const double t1 = now();
  graphics::presentwhole();
  r.finalseconds = now() - t1;
  const graphics::TerminalStats s = graphics::terminalstats();
  r.frames = s.frames;
  r.bytes = s.bytes;
  r.encodeseconds = s.encodeseconds;
  r.protocol = static_cast<int>(s.protocol);
  graphics::shutdown();
  return r;
}

enum class Kind { kitty, sixel, halfblocks };
const char* nameof(Kind k) {
  return k == Kind::kitty ? "kitty" : k == Kind::sixel ? "sixel" : "half-blocks";
}

// The terminal's answers to the questions, as each kind of terminal gives
// them.
std::string answers(Kind k, const std::string& asked) {
  std::string out;
  if (k == Kind::kitty && asked.find("\x1b_Gi=31,") != std::string::npos) {
    out += "\x1b_Gi=31;OK\x1b\\";
  }
  if (asked.find("\x1b[14t") != std::string::npos) out += "\x1b[4;800;1200t";
  if (asked.find("\x1b[16t") != std::string::npos) out += "\x1b[6;20;10t";
  out += k == Kind::sixel ? "\x1b[?62;4c" : "\x1b[?62;c";
  return out;
}

// Plays the terminal on master until the child ends: answers once, then
// reads all it is sent, at bytespersecond (0: as fast as it comes).
void playterminal(int master, pid_t child, Kind kind, double bytespersecond) {
  std::string asked;
  bool answered = false;
  char buffer[4096];
  const double start = now();
  double taken = 0;
  for (;;) {
    if (bytespersecond > 0) {
      // Never ahead of the link's pace.
      const double due = start + taken / bytespersecond;
      const double wait = due - now();
      if (wait > 0) ::usleep(static_cast<useconds_t>(wait * 1e6));
    }
    pollfd p{master, POLLIN, 0};
    const int ready = ::poll(&p, 1, 50);
    if (ready > 0) {
      const std::size_t want = bytespersecond > 0 ? 1024 : sizeof buffer;
      const ssize_t n = ::read(master, buffer, want);
      if (n <= 0) break;
      taken += static_cast<double>(n);
      if (!answered) {
        asked.append(buffer, static_cast<std::size_t>(n));
        if (asked.find("\x1b[c") != std::string::npos) {
          const std::string reply = answers(kind, asked);
          if (::write(master, reply.data(), reply.size()) < 0) std::perror("write");
          answered = true;
        }
      }
      continue;
    }
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == child) {
      // What it wrote last, then the end.
      while (::read(master, buffer, sizeof buffer) > 0) {
      }
      return;
    }
  }
  ::waitpid(child, nullptr, 0);
}

Result terminalrun(const std::string& path, const std::string& rundir, Kind kind,
                   double bytespersecond) {
  int master = -1;
  int slave = -1;
  winsize ws{};
  ws.ws_col = 120;
  ws.ws_row = 40;
  // A sixel terminal that tells its pixels only when asked.
  ws.ws_xpixel = kind == Kind::sixel ? 0 : 1200;
  ws.ws_ypixel = kind == Kind::sixel ? 0 : 800;
  if (::openpty(&master, &slave, nullptr, nullptr, &ws) != 0) {
    std::perror("openpty");
    std::exit(1);
  }
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    std::perror("pipe");
    std::exit(1);
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(master);
    ::close(report[0]);
    ::setsid();
    ::ioctl(slave, TIOCSCTTY, 0);
    ::dup2(slave, STDIN_FILENO);
    ::dup2(slave, STDOUT_FILENO);
    ::close(slave);
    ::setenv("TERM", "xterm-256color", 1);
    ::unsetenv("TMUX");
    const Result r = plotphase(path, rundir, graphics::maketerminaldisplay());
    if (::write(report[1], &r, sizeof r) != sizeof r) ::_exit(1);
    ::_exit(0);
  }
  ::close(slave);
  ::close(report[1]);
  playterminal(master, pid, kind, bytespersecond);
  Result r;
  if (::read(report[0], &r, sizeof r) != sizeof r) {
    std::fprintf(stderr, "cgrterminalbench: the %s run reported nothing\n", nameof(kind));
    std::exit(1);
  }
  ::close(report[0]);
  ::close(master);
  return r;
}

// Seconds and bytes of one frame that changed everywhere, median of 20.
void worstframe(Kind kind, double& seconds, double& bytes) {
  graphics::Palette palette{};
  for (std::size_t i = 0; i < palette.size(); ++i) {
    palette[i] = 0x111111u * static_cast<unsigned>(i);
  }
  const graphics::TerminalProtocol protocol =
      kind == Kind::kitty   ? graphics::TerminalProtocol::kitty
      : kind == Kind::sixel ? graphics::TerminalProtocol::sixel
                            : graphics::TerminalProtocol::halfblocks;
  const graphics::PicturePlace place = graphics::placepicture(protocol, {120, 40, 10, 20});
  std::unique_ptr<graphics::TerminalRenderer> renderer =
      kind == Kind::kitty   ? graphics::makekittyrenderer(palette, place, 1)
      : kind == Kind::sixel ? graphics::makesixelrenderer(palette, place, 20)
                            : graphics::makehalfblockrenderer(palette, place);
  // Random halves of the pixels white, a new half each frame: nothing for
  // zlib to find, and every half cell's mean moves.
  static graphics::Framebuffer frames[2];
  std::uint64_t state = 12345;
  for (graphics::Framebuffer& f : frames) {
    for (std::uint8_t& p : f.pixels) {
      state = state * 6364136223846793005u + 1442695040888963407u;
      p = (state >> 33) & 1 ? 15 : 0;
    }
  }
  std::vector<double> times;
  std::vector<double> sizes;
  std::string out;
  for (int i = 0; i < 21; ++i) {
    out.clear();
    const double t0 = now();
    renderer->frame(frames[i % 2], i > 0 ? &frames[(i + 1) % 2] : nullptr, out);
    if (i > 0) {
      times.push_back(now() - t0);
      sizes.push_back(static_cast<double>(out.size()));
    }
  }
  seconds = median(times);
  bytes = median(sizes);
}

}  // namespace

int main(int argc, char** argv) {
  std::string data = "/tmp/cgrbench";
  int runs = 3;
  std::vector<Kind> kinds = {Kind::kitty, Kind::sixel, Kind::halfblocks};
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--data") {
      data = argv[i + 1];
    } else if (flag == "--runs") {
      runs = std::max(1, std::atoi(argv[i + 1]));
    } else if (flag == "--only") {
      const std::string only = argv[i + 1];
      kinds.clear();
      for (const Kind k : {Kind::kitty, Kind::sixel, Kind::halfblocks}) {
        const std::string n = k == Kind::halfblocks ? "halfblocks" : nameof(k);
        if (only.find(n) != std::string::npos) kinds.push_back(k);
      }
    } else {
      std::fprintf(stderr,
                   "usage: cgrterminalbench [--data FOLDER] [--runs N] "
                   "[--only kitty,sixel,halfblocks]\n");
      return 2;
    }
  }
  const std::string& rundir = graphics::executablefolder();
  if (rundir.empty()) return 1;
  const bench::BenchFile genome = bench::makegenome2g(data);

  std::printf("%s, %.1f GB; plot phase medians of %d runs\n\n", genome.path.c_str(),
              static_cast<double>(genome.size) / 1e9, runs);
  std::printf(
      "| picture | link | plot, memory display | plot, terminal | terminal / memory | frames | "
      "bytes sent | encoding, in all | final whole frame |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|\n");
  std::fflush(stdout);
  for (const Kind kind : kinds) {
    for (const double rate : {0.0, 1e6}) {
      std::vector<double> memory, terminal, ratios, finals, encode, frames, bytes;
      for (int r = 0; r < runs; ++r) {
        std::fprintf(stderr, "%s, %s link, run %d ...\n", nameof(kind),
                     rate > 0 ? "1 MB/s" : "fast", r + 1);
        const Result m =
            plotphase(genome.path, rundir, std::make_unique<graphics::MemoryDisplay>());
        const Result t = terminalrun(genome.path, rundir, kind, rate);
        if (t.protocol != static_cast<int>(kind)) {
          std::fprintf(stderr, "cgrterminalbench: the display chose another picture (%d)\n",
                       t.protocol);
          return 1;
        }
        memory.push_back(m.plotseconds);
        terminal.push_back(t.plotseconds);
        ratios.push_back(t.plotseconds / m.plotseconds);
        finals.push_back(t.finalseconds);
        encode.push_back(t.encodeseconds);
        frames.push_back(t.frames);
        bytes.push_back(static_cast<double>(t.bytes));
      }
      std::printf("| %s | %s | %.2f s | %.2f s | %+.1f %% | %.0f | %.0f kB | %.1f ms | %.0f ms |\n",
                  nameof(kind), rate > 0 ? "1 MB/s" : "as fast as written", median(memory),
                  median(terminal), 100 * (median(ratios) - 1), median(frames), median(bytes) / 1e3,
                  1e3 * median(encode), 1e3 * median(finals));
      std::fflush(stdout);
    }
  }

  std::printf(
      "\n| picture | a frame that changed everywhere: encoding | its bytes | "
      "at 4 frames a second |\n|---|---|---|---|\n");
  for (const Kind kind : kinds) {
    double seconds = 0;
    double bytes = 0;
    worstframe(kind, seconds, bytes);
    std::printf("| %s | %.1f ms | %.0f kB | %.1f %% of the plot's time, %.0f kB/s |\n",
                nameof(kind), 1e3 * seconds, bytes / 1e3, 100 * 4 * seconds, 4 * bytes / 1e3);
  }
  return 0;
}
