/*
 * Runs an Xvfb child, reads its display number from a pipe and points DISPLAY at it until
 * destruction. A failed start leaves pid_ at -1 and DISPLAY untouched. The environment is
 * process-wide, so overlapping servers must be destroyed in reverse order.
 */
#include "xvfbserver.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "timing.h"

namespace bench {

XvfbServer::XvfbServer(int width, int height) {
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
  // Waits ten seconds at most; if exec fails, the child's exit closes the pipe, so read returns 0
  // and ends the wait early.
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
  // Tells an unset DISPLAY from an empty one, so the destructor can restore either.
  hadone_ = old != nullptr;
  ::setenv("DISPLAY", (":" + number).c_str(), 1);
}

XvfbServer::~XvfbServer() {
  if (pid_ <= 0) return;
  stop();
  if (hadone_) {
    ::setenv("DISPLAY", olddisplay_.c_str(), 1);
  } else {
    ::unsetenv("DISPLAY");
  }
}

void XvfbServer::stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  // Makes started() false and, after a failed start, keeps the destructor from touching DISPLAY.
  pid_ = -1;
}

void drawwith(const Picture& picture) {
  // Without the unset, an earlier picture's driver would carry over.
  if (picture.renderer != nullptr) {
    ::setenv("SDL_RENDER_DRIVER", picture.renderer, 1);
  } else {
    ::unsetenv("SDL_RENDER_DRIVER");
  }
}

}  // namespace bench
