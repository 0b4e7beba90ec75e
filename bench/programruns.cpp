#include "programruns.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "measures.h"
#include "timing.h"

namespace bench {

namespace {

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

}  // namespace

// A child forked from this process starts with this process's resident
// memory, which its peak then counts even after it has exec'd another
// program: the whole program is started, and measured, from a fresh copy of
// the benchmark instead (cgrbench --launch), small, which writes back what
// runprogram or runonterminal found. changes: the environment it and the
// program get.
ProgramRun measured(const std::string& program, const std::string& rundir, const std::string& path,
                    bool onterminal, const Changes& changes, unsigned cores) {
  Environment env(changes);
  const cpu_set_t cpus = firstcpus(cores);
  int back[2];
  if (::pipe2(back, O_CLOEXEC) != 0) {
    std::perror("pipe");
    std::exit(1);
  }
  const char* kind = onterminal ? "terminal" : "pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (cores != 0 && ::sched_setaffinity(0, sizeof cpus, &cpus) != 0) ::_exit(126);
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

int launch(int argc, char** argv) {
  if (argc != 6) return 2;
  const bool onterminal = std::strcmp(argv[2], "terminal") == 0;
  const ProgramRun r =
      onterminal ? runonterminal(argv[3], argv[4], argv[5]) : runprogram(argv[3], argv[4], argv[5]);
  std::printf("%.6f %ld %d\n", r.seconds, r.maxrsskib, r.status);
  return 0;
}

}  // namespace bench
