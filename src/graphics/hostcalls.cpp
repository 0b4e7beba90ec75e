#include "graphics/hostcalls.h"

#include <poll.h>
#include <unistd.h>

#if !defined(CGR_HAVE_TTY_POLL)
#include <sys/select.h>
#endif

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdlib>

namespace graphics {

int waitfor(int fd, bool output, int timeoutms) {
#if !defined(CGR_HAVE_TTY_POLL)
  // select() waits on a terminal as on anything else, for descriptors below
  // FD_SETSIZE: the terminal's are (standard input and output, or one
  // opened at the start).
  if (fd < FD_SETSIZE) {
    fd_set set;
    FD_ZERO(&set);
    if (fd >= 0) FD_SET(fd, &set);
    timeval timeout{timeoutms / 1000, static_cast<suseconds_t>(timeoutms % 1000) * 1000};
    fd_set* in = fd >= 0 && !output ? &set : nullptr;
    fd_set* out = fd >= 0 && output ? &set : nullptr;
    return ::select(fd >= 0 ? fd + 1 : 0, in, out, nullptr, timeoutms < 0 ? nullptr : &timeout);
  }
#endif
  pollfd p{fd, static_cast<short>(output ? POLLOUT : POLLIN), 0};
  return ::poll(fd >= 0 ? &p : nullptr, fd >= 0 ? 1 : 0, timeoutms);
}

#if defined(CGR_HAVE_QUICK_EXIT)

void atquickexit(void (*f)()) {
  if (std::at_quick_exit(f) != 0) std::abort();
}

void quickexit(int status) { std::quick_exit(status); }

#else

namespace {

// Set before any constructor runs, as a part may register as the program
// starts.
constinit std::array<void (*)(), 8> quickexits{};
constinit std::size_t quickexitcount = 0;

}  // namespace

void atquickexit(void (*f)()) {
  // More than the list holds is the program's own fault, found at its start.
  if (quickexitcount == quickexits.size()) std::abort();
  quickexits[quickexitcount++] = f;
}

void quickexit(int status) {
  while (quickexitcount > 0) quickexits[--quickexitcount]();
  ::_exit(status);
}

#endif

}  // namespace graphics
