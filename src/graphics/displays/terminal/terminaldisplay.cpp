// The terminal as the display, where no desktop window opens and standard
// output is a terminal: over SSH, on a server's console.
//
// Finding out what it shows. On the terminal's own device, in a mode that
// echoes nothing, we ask once: kitty graphics, the pixel sizes where the
// window size leaves them out, the device attributes last. The answer to
// those ends the wait; a terminal that answers nothing costs one time-out.
// Inside tmux or screen nothing is asked: the multiplexer may answer for
// itself and pass images on badly, and the picture is half-blocks.
//
// Where it goes. The dialogue is the terminal's own text. Once the reply is
// read and the screen blanked, the picture goes below it: the lines it needs
// made by scrolling, its top-left cell saved (ESC 7), every frame drawn from
// there and the cursor left on the line below. The picture and the dialogue
// stay in the terminal's history when the program ends.
//
// The pace. Frames go out through a descriptor of our own for the terminal,
// non-blocking, so standard input and output keep their modes and the plot
// never waits on the link. At most four frames a second, none when nothing
// changed; while a frame is still going out, no other is made: the next is
// made from the screen as it is once the link is free, so a newer picture
// replaces any that would have waited. The last picture goes out whole
// before the closing key is read.
#include "graphics/displays/terminal/terminaldisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>

#include "graphics/displays/terminal/terminalanswers.h"
#include "graphics/graphics.h"
#include "graphics/titletext.h"
#include "graphics/tty/terminalmodes.h"

namespace graphics {
namespace {

// All the answers, or the time-out: a few hundred milliseconds.
constexpr int answerms = 400;
// More than any terminal answers; past it, the rest is no answer.
constexpr std::size_t answerbytes = 4096;
// Four frames a second at most.
constexpr int framems = 250;

TerminalStats stats;

double seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool samedevice(int a, int b) {
  struct stat sa {};
  struct stat sb {};
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && S_ISCHR(sa.st_mode) &&
         sa.st_rdev == sb.st_rdev;
}

bool multiplexed() {
  const char* tmux = std::getenv("TMUX");
  const char* term = std::getenv("TERM");
  const std::string t = term ? term : "";
  return (tmux != nullptr && tmux[0] != 0) || t.rfind("screen", 0) == 0 || t.rfind("tmux", 0) == 0;
}

class TerminalDisplay final : public Display {
 public:
  ~TerminalDisplay() override { close(); }

  bool open(const Palette& palette) override;
  void present(const Framebuffer& framebuffer) override;
  void presentwhole(const Framebuffer& framebuffer) override;
  bool pollkeys(KeyQueue& keys, int timeoutms) override;
  void close() override;
  bool haskeyboard() const override { return false; }
  std::string failure() const override { return failure_; }
  void settitle(const std::string& title) override { title_ = printabletitle(title); }
  std::string lost() const override { return lost_; }
  bool consoleistext() const override { return true; }
  TypedAhead typedahead() override { return std::exchange(typed_, {}); }

 private:
  int openterminal();
  void ask(bool stdinhere, bool echoing);
  void startrenderer();
  // Makes the next frame's bytes; false when nothing changed.
  bool makeframe(const Framebuffer& framebuffer);
  // Writes what the terminal takes now.
  void pump();
  // Writes everything, waiting on the terminal as long as it takes.
  void flush();
  void fail(int error);
  std::string park() const;

  int fd_ = -1;
  Palette palette_{};
  TerminalSize size_;
  TerminalProtocol protocol_ = TerminalProtocol::halfblocks;
  TerminalAnswers answers_;
  PicturePlace place_;
  std::unique_ptr<TerminalRenderer> renderer_;
  std::uint32_t imageid_ = 1;
  // The frame going out: out_[sent_, end).
  std::string out_;
  std::size_t sent_ = 0;
  bool placed_ = false;
  std::int64_t lastframems_ = 0;
  std::string title_ = "cgr";
  std::string titlesent_;
  bool failed_ = false;
  std::string failure_ = "it did not open";
  std::string lost_;
  TypedAhead typed_;
};

int TerminalDisplay::openterminal() {
  // The terminal's own device, opened again: a descriptor of our own whose
  // non-blocking mode touches no one else's.
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd >= 0 && !samedevice(fd, STDOUT_FILENO)) {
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
  return fd;
}

bool TerminalDisplay::open(const Palette& palette) {
  close();
  if (!::isatty(STDOUT_FILENO)) {
    // As with `ssh host cgr`: ssh -t gives the program the terminal.
    failure_ = "standard output is not a terminal (over SSH, ssh -t gives it one)";
    return false;
  }
  const char* term = std::getenv("TERM");
  if (term == nullptr || term[0] == 0 || std::strcmp(term, "dumb") == 0) {
    failure_ = "standard output is a terminal that cannot move its cursor (TERM is " +
               std::string(term && term[0] ? term : "not set") + ")";
    return false;
  }
  fd_ = openterminal();
  if (fd_ < 0) {
    failure_ = std::string("the terminal could not be opened (") + std::strerror(errno) + ")";
    return false;
  }
  palette_ = palette;
  failed_ = false;
  lost_.clear();
  placed_ = false;
  out_.clear();
  sent_ = 0;
  titlesent_.clear();
  stats = TerminalStats{};

  winsize ws{};
  if (::ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    size_.columns = ws.ws_col;
    size_.rows = ws.ws_row;
    if (ws.ws_xpixel > 0 && ws.ws_ypixel > 0) {
      size_.cellwidth = ws.ws_xpixel / ws.ws_col;
      size_.cellheight = ws.ws_ypixel / ws.ws_row;
    }
  }

  // The mode comes back on every way out, and the screen's ending with it.
  // Standard input on another terminal keeps its own mode: this one is then
  // not asked, as only one terminal's mode is kept.
  const bool stdinterminal = ::isatty(STDIN_FILENO);
  const bool stdinhere = stdinterminal && samedevice(STDIN_FILENO, fd_);
  const bool modekept = stdinterminal ? terminalsavemode() && stdinhere : terminalsavemodeof(fd_);
  termios mode{};
  const bool echoing = ::tcgetattr(fd_, &mode) == 0 && (mode.c_lflag & ECHO) != 0;
  if (modekept && !multiplexed()) ask(stdinhere, echoing);

  if (answers_.kitty) {
    protocol_ = TerminalProtocol::kitty;
  } else if (answers_.sixel) {
    protocol_ = TerminalProtocol::sixel;
  } else {
    protocol_ = TerminalProtocol::halfblocks;
  }
  // An image id of this run's own: a later run's picture must not replace
  // this one in the terminal's history.
  std::random_device random;
  imageid_ = (random() & 0x7FFFFFFFu) | 1u;
  startrenderer();

  // The terminal's own title kept for the end; ours meanwhile.
  out_ = "\x1b[22;2t";
  flush();
  return !failed_;
}

void TerminalDisplay::ask(bool stdinhere, bool echoing) {
  terminalanswermode();
  // What was typed before the questions went out: the terminal echoed it.
  std::string before;
  char buffer[512];
  for (ssize_t n; before.size() < answerbytes && (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
    before.append(buffer, static_cast<std::size_t>(n));
  }
  out_.assign(askkitty);
  if (size_.cellwidth == 0) {
    out_ += asktextpixels;
    out_ += askcellpixels;
  }
  out_ += askattributes;
  flush();
  std::string received;
  const std::int64_t until = monotonicms() + answerms;
  while (!failed_ && received.size() < answerbytes) {
    answers_ = parseterminalanswers(received);
    if (answers_.attributes) break;
    const std::int64_t left = until - monotonicms();
    if (left <= 0) break;
    pollfd p{fd_, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n > 0) {
      received.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      break;
    }
  }
  answers_ = parseterminalanswers(received);
  terminalrestore();

  if (size_.cellwidth == 0) {
    if (answers_.cellwidth > 0 && answers_.cellheight > 0) {
      size_.cellwidth = answers_.cellwidth;
      size_.cellheight = answers_.cellheight;
    } else if (answers_.textwidth > 0 && answers_.textheight > 0) {
      size_.cellwidth = answers_.textwidth / size_.columns;
      size_.cellheight = answers_.textheight / size_.rows;
    }
  }
  // Keys typed meanwhile begin the reply, where the reply is read from
  // this terminal; only those after the questions still need their echo.
  if (stdinhere) {
    typed_.keys = before + answers_.typed;
    typed_.echoed = echoing ? before.size() : std::string::npos;
  }
}

void TerminalDisplay::startrenderer() {
  place_ = placepicture(protocol_, size_);
  if (protocol_ == TerminalProtocol::kitty) {
    renderer_ = makekittyrenderer(palette_, place_, imageid_);
  } else if (protocol_ == TerminalProtocol::sixel) {
    // Without the cell's height in pixels, or where libsixel does not
    // start, half-blocks.
    renderer_ = makesixelrenderer(palette_, place_, size_.cellheight);
  } else {
    renderer_.reset();
  }
  if (!renderer_) {
    protocol_ = TerminalProtocol::halfblocks;
    place_ = placepicture(protocol_, size_);
    renderer_ = makehalfblockrenderer(palette_, place_);
  }
  stats.protocol = protocol_;
  stats.place = place_;
}

std::string TerminalDisplay::park() const {
  return "\x1b"
         "8\x1b[" +
         std::to_string(place_.rows) + "B\r";
}

bool TerminalDisplay::makeframe(const Framebuffer& framebuffer) {
  out_.clear();
  sent_ = 0;
  if (!placed_) {
    // The lines the picture needs, made by scrolling where the screen ends;
    // its top-left cell saved.
    out_ += '\r';
    out_.append(static_cast<std::size_t>(place_.rows), '\n');
    out_ += "\x1b[" + std::to_string(place_.rows) +
            "A\x1b"
            "7";
  }
  if (title_ != titlesent_) {
    out_ += "\x1b]2;" + title_ + "\x1b\\";
    titlesent_ = title_;
  }
  const double t0 = seconds();
  const bool changed = renderer_->frame(framebuffer, out_);
  stats.encodeseconds += seconds() - t0;
  if (!changed && out_.empty()) return false;
  if (changed) ++stats.frames;
  placed_ = true;
  out_ += park();
  stats.bytes += out_.size();
  // Should the program end before the frame is out, the terminal is taken
  // out of any sequence it is in, and the cursor to the line below.
  terminalsetending(fd_, std::string(renderer_->cut()) + park() + "\x1b[0m");
  return true;
}

void TerminalDisplay::pump() {
  if (terminalresumed()) {
    // Stopped and continued: what was half sent was ended, and the screen
    // may have moved meanwhile. Nothing more of it goes out; the picture
    // goes again, below the cursor.
    out_.clear();
    sent_ = 0;
    placed_ = false;
    terminalsetending(fd_, "");
    startrenderer();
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
    terminalsetending(fd_, placed_ ? park() + "\x1b[0m" : "");
  }
}

void TerminalDisplay::flush() {
  for (pump(); !failed_ && sent_ < out_.size(); pump()) {
    pollfd p{fd_, POLLOUT, 0};
    if (::poll(&p, 1, -1) < 0 && errno != EINTR) fail(errno);
  }
}

void TerminalDisplay::fail(int error) {
  failed_ = true;
  lost_ = std::string("the terminal took no more output (") + std::strerror(error) + ")";
  out_.clear();
  sent_ = 0;
  terminalsetending(-1, "");
}

void TerminalDisplay::present(const Framebuffer& framebuffer) {
  if (fd_ < 0) return;
  pump();
  if (failed_ || sent_ < out_.size()) return;
  const std::int64_t now = monotonicms();
  if (placed_ && now - lastframems_ < framems) return;
  if (makeframe(framebuffer)) {
    lastframems_ = now;
    pump();
  }
}

void TerminalDisplay::presentwhole(const Framebuffer& framebuffer) {
  if (fd_ < 0) return;
  const double t0 = seconds();
  // A stop while it goes out drops it: then it is made again, placed anew.
  do {
    flush();
    if (failed_) return;
    if (makeframe(framebuffer)) lastframems_ = monotonicms();
    flush();
  } while (!failed_ && !placed_);
  stats.wholeseconds = seconds() - t0;
}

bool TerminalDisplay::pollkeys(KeyQueue&, int timeoutms) {
  // No keys of its own: they come on standard input. A wait passes with
  // the frame going out meanwhile.
  if (fd_ >= 0 && timeoutms != 0) {
    pollfd p{fd_, POLLOUT, 0};
    const bool sending = !failed_ && sent_ < out_.size();
    ::poll(sending ? &p : nullptr, sending ? 1 : 0, timeoutms < 0 ? framems : timeoutms);
    pump();
  }
  return !failed_;
}

void TerminalDisplay::close() {
  if (fd_ < 0) return;
  if (!failed_) {
    flush();
    // The terminal's title back as it was.
    out_ = "\x1b[23;2t";
    flush();
  }
  terminalsetending(-1, "");
  ::close(fd_);
  fd_ = -1;
  renderer_.reset();
}

}  // namespace

TerminalStats terminalstats() { return stats; }

std::unique_ptr<Display> maketerminaldisplay() { return std::make_unique<TerminalDisplay>(); }

}  // namespace graphics
