#include "graphics/tty/terminalmodes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "graphics/hostcalls.h"

namespace graphics {
namespace {

// The terminal's mode as we found it; given back by every way out. Read by
// the signal handlers, so only plain globals. modefd is a descriptor of our
// own for the terminal, standard input's or a copy of another's.
termios savedmode{};
volatile std::sig_atomic_t modechanged = 0;
volatile std::sig_atomic_t modefd = -1;
bool saved = false;

// The screen's ending: written by the handlers, so set with the length
// cleared while the bytes change.
char ending[256];
volatile std::sig_atomic_t endinglength = 0;
volatile std::sig_atomic_t endingfd = -1;
volatile std::sig_atomic_t resumed = 0;
// How long a way out waits on a terminal that takes no more output.
constexpr int endingwaitms = 2000;

void writeending() {
  const int length = endinglength;
  const int fd = endingfd;
  if (length <= 0 || fd < 0) return;
  std::size_t done = 0;
  int waited = 0;
  while (done < static_cast<std::size_t>(length)) {
    const ssize_t n = ::write(fd, ending + done, static_cast<std::size_t>(length) - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && waited < endingwaitms) {
      waitfor(fd, true, 100);
      waited += 100;
      continue;
    }
    break;
  }
}

void restoremode() {
  if (modechanged) {
    ::tcsetattr(modefd, TCSANOW, &savedmode);
    modechanged = 0;
  }
}

// Every way out: the screen's ending, then the mode.
void restore() {
  writeending();
  endinglength = 0;
  restoremode();
}

// POSIX gives every signal a default action; these are the ones whose
// default does not end the process: ignored (CHLD, URG, WINCH), continue
// (CONT) and stop (STOP, TSTP, TTIN, TTOU). Every other signal the system
// has, the real-time ones included, ends it.
bool endsprocess(int sig) {
  switch (sig) {
    case SIGCHLD:
    case SIGURG:
    case SIGWINCH:
    case SIGCONT:
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
      return false;
    default:
      return true;
  }
}

// The highest signal number: the last real-time signal, or where the system
// has none, the last it numbers.
int lastsignal() {
#if defined(CGR_HAVE_SIGRTMAX)
  return SIGRTMAX;
#elif defined(NSIG)
  return NSIG - 1;
#else
  return 32;
#endif
}

void onfatalsignal(int sig) {
  // Only async-signal-safe calls here. The signal is blocked while this
  // runs; raised again under its default action, it ends the process as
  // soon as this returns.
  const int savederrno = errno;
  restore();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
  errno = savederrno;
}

void onstop(int sig) {
  const int savederrno = errno;
  const bool changed = modechanged != 0;
  termios current{};
  if (changed) ::tcgetattr(modefd, &current);
  writeending();
  // Written: until the program sets another, the screen needs none (what
  // was half sent is not sent on), and a way out after the continue must
  // not write it again.
  endinglength = 0;
  restoremode();
  // Stop now, the default way: the signal is blocked while its handler
  // runs, so it is let through here, or it would only come back to this
  // handler once it returns, and so on for ever.
  ::signal(sig, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, sig);
  ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  ::raise(sig);
  // Continued: take single-key input back up where it was, with a stop
  // that comes meanwhile held until this one is done.
  ::sigprocmask(SIG_BLOCK, &stop, nullptr);
  ::signal(sig, onstop);
  if (changed) {
    ::tcsetattr(modefd, TCSANOW, &current);
    modechanged = 1;
  }
  resumed = 1;
  errno = savederrno;
}

void installhandlers() {
  // A display lost ends the program by a quick exit (graphics::displaylost).
  std::atexit(restore);
  atquickexit(restore);
  for (int sig = 1; sig <= lastsignal(); ++sig) {
    if (!endsprocess(sig)) continue;
    struct sigaction action {};
    // A signal ignored from the start (nohup's SIGHUP) stays ignored; those
    // that cannot be caught (SIGKILL) or that the C library keeps for itself
    // refuse here.
    if (::sigaction(sig, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) continue;
    action = {};
    action.sa_handler = onfatalsignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
  }
  ::signal(SIGTSTP, onstop);
}

// The mode of the terminal on fd saved, to be restored on every way out
// through modefd.
bool savemode(int fd, int modefdtokeep) {
  if (!::isatty(fd) || ::tcgetattr(fd, &savedmode) != 0) return false;
  if (modefdtokeep < 0) return false;
  modefd = modefdtokeep;
  saved = true;
  installhandlers();
  return true;
}

// The saved mode without line editing and echo, without what more is
// switched off, reads returning after vmin bytes.
void setrawmode(tcflag_t iflagsoff, tcflag_t lflagsoff, cc_t vmin) {
  termios mode = savedmode;
  mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | lflagsoff);
  mode.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | iflagsoff);
  mode.c_cc[VMIN] = vmin;
  mode.c_cc[VTIME] = 0;
  ::tcsetattr(modefd, TCSANOW, &mode);
  modechanged = 1;
}

}  // namespace

bool terminalsavemode() {
  if (saved) return modefd == STDIN_FILENO;
  return savemode(STDIN_FILENO, STDIN_FILENO);
}

bool terminalsavemodeof(int fd) {
  if (saved || !::isatty(fd)) return false;
  // A descriptor of our own, open until the end, whatever fd becomes.
  const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (savemode(fd, own)) return true;
  if (own >= 0) ::close(own);
  return false;
}

void terminalanswermode() {
  if (saved) setrawmode(0, 0, 1);
}

LineKeys terminallinekeys() {
  LineKeys keys;
  if (!saved) return keys;
  const auto key = [](cc_t c) { return c == _POSIX_VDISABLE ? 0 : static_cast<unsigned char>(c); };
  keys.erase = key(savedmode.c_cc[VERASE]);
  keys.kill = key(savedmode.c_cc[VKILL]);
  keys.worderase = key(savedmode.c_cc[VWERASE]);
  keys.end = key(savedmode.c_cc[VEOF]);
  keys.echo = (savedmode.c_lflag & ECHO) != 0;
  return keys;
}

void terminalsetending(int fd, std::string_view bytes) {
  // Installed with the first mode saved; without one there is no handler
  // to write it, and the display's own close does.
  endinglength = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  const std::size_t n = std::min(bytes.size(), sizeof ending);
  std::memcpy(ending, bytes.data(), n);
  endingfd = fd;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  endinglength = static_cast<std::sig_atomic_t>(n);
}

bool terminalresumed() {
  if (!resumed) return false;
  resumed = 0;
  return true;
}

void terminalsinglekeys(bool ctrlcisakey) {
  if (!saved || modefd != STDIN_FILENO) return;
  // Ctrl-S and Ctrl-Q are keys like any other, not flow control.
  setrawmode(IXON, ctrlcisakey ? ISIG : 0, 1);
}

bool terminalsinglekeyson() { return modechanged != 0 && modefd == STDIN_FILENO; }

void terminalrestore() { restoremode(); }

}  // namespace graphics
