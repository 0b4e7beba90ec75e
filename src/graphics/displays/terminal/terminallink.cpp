// The link to the terminal: its own descriptor, the bytes going out, and
// the screen's ending while they do.
#include "graphics/displays/terminal/terminallink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "graphics/hostcalls.h"
#include "graphics/tty/terminalmodes.h"

namespace graphics {

bool sameterminal(int a, int b) {
  struct stat sa {};
  struct stat sb {};
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && S_ISCHR(sa.st_mode) &&
         sa.st_rdev == sb.st_rdev;
}

bool TerminalLink::open() {
  close();
  // The terminal's own device, opened again: a descriptor of our own whose
  // non-blocking mode touches no one else's.
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd >= 0 && !sameterminal(fd, STDOUT_FILENO)) {
    ::close(fd);
    fd = -1;
  }
  if (fd < 0) {
    // Standard output on a terminal that is not this process's own.
    char name[256];
    if (::ttyname_r(STDOUT_FILENO, name, sizeof name) == 0) {
      fd = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    }
  }
  if (fd < 0) return false;
  fd_ = fd;
  failed_ = false;
  lost_.clear();
  out_.clear();
  sent_ = 0;
  settled_.clear();
  ending_.clear();
  final_.clear();
  return true;
}

void TerminalLink::close() {
  if (fd_ < 0) return;
  terminalsetending(-1, "");
  ending_.clear();
  final_.clear();
  ::close(fd_);
  fd_ = -1;
  out_.clear();
  sent_ = 0;
}

void TerminalLink::send(std::string& bytes) {
  out_.swap(bytes);
  bytes.clear();
  sent_ = 0;
}

void TerminalLink::sendframe(std::string& bytes, std::string_view cut, std::string settled) {
  send(bytes);
  settled_ = std::move(settled);
  setending(cut);
}

void TerminalLink::endwith(std::string bytes) {
  final_ = std::move(bytes);
  const std::string part = ending_;
  setending(part);
}

void TerminalLink::setending(std::string_view part) {
  ending_ = part;
  terminalsetending(fd_, ending_ + final_);
}

void TerminalLink::pump() {
  if (terminalresumed()) {
    // Stopped and continued: what was half sent was ended. Nothing more of
    // it goes out, and the screen needs no ending until the next frame.
    out_.clear();
    sent_ = 0;
    settled_.clear();
    // The stop wrote what every ending ends with, too.
    final_.clear();
    setending("");
    resumed_();
  }
  while (!failed_ && sent_ < out_.size()) {
    const ssize_t n = ::write(fd_, out_.data() + sent_, out_.size() - sent_);
    if (n > 0) {
      sent_ += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      return;
    } else {
      fail(n < 0 ? errno : EIO);
    }
  }
  if (!out_.empty() && sent_ == out_.size()) {
    out_.clear();
    sent_ = 0;
    setending(settled_);
  }
}

void TerminalLink::flush() {
  for (pump(); !failed_ && sent_ < out_.size(); pump()) {
    if (waitfor(fd_, true, -1) < 0 && errno != EINTR) fail(errno);
  }
}

void TerminalLink::wait(int timeoutms) {
  const bool going = !failed_ && sending();
  waitfor(going ? fd_ : -1, true, timeoutms);
  pump();
}

void TerminalLink::fail(int error) {
  failed_ = true;
  lost_ = std::string("the terminal took no more output (") + std::strerror(error) + ")";
  out_.clear();
  sent_ = 0;
  terminalsetending(-1, "");
  ending_.clear();
  final_.clear();
}

}  // namespace graphics
