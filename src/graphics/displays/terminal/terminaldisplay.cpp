// The terminal as the display, where no desktop window opens and standard
// output is a terminal: over SSH, on a server's console.
//
// Finding out what it shows: the terminal is asked once, at open
// (terminalquestions.cpp). Inside tmux or screen nothing is asked, and the
// picture is half-blocks.
//
// Where it goes. The dialogue is the terminal's own text. Once the reply is
// read and the screen blanked, the picture goes below it: the lines it needs
// made by scrolling, its top-left cell saved (ESC 7), every frame drawn from
// there and the cursor left on the line below. The picture and the dialogue
// stay in the terminal's history when the program ends.
//
// The pace. Frames go out on a link of our own (terminallink.h), so the
// plot never waits on it. At most four frames a second, none when the
// screen is as it was at the last (lastframe.h); while a frame is still
// going out, no other is made: the next is made from the screen as it is
// once the link is free, so a newer picture replaces any that would have
// waited. The last picture goes out whole before the closing key is read.
#include "graphics/displays/terminal/terminaldisplay.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <utility>

#include "graphics/displays/terminal/lastframe.h"
#include "graphics/displays/terminal/terminalanswers.h"
#include "graphics/displays/terminal/terminallink.h"
#include "graphics/displays/terminal/terminalquestions.h"
#include "graphics/graphics.h"
#include "graphics/tty/terminalmodes.h"
#include "main/text/titletext.h"

namespace graphics {
namespace {

// Four frames a second at most.
constexpr int framems = 250;
// The terminal's title pushed on its stack and popped back: ours shows in
// between.
constexpr std::string_view keepstitle = "\x1b[22;2t";
constexpr std::string_view givestitleback = "\x1b[23;2t";

TerminalStats stats;

double seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

class TerminalDisplay final : public Display {
 public:
  TerminalDisplay() : link_([this] { restart(); }) {}
  ~TerminalDisplay() override { close(); }

  bool open(const Palette& palette) override;
  void present(const Framebuffer& framebuffer) override;
  void presentwhole(const Framebuffer& framebuffer) override;
  bool pollkeys(KeyQueue& keys, int timeoutms) override;
  void close() override;
  bool haskeyboard() const override { return false; }
  std::string failure() const override { return failure_; }
  void settitle(const std::string& title) override { title_ = printabletitle(title); }
  std::string lost() const override { return link_.lost(); }
  bool consoleistext() const override { return true; }
  TypedAhead typedahead() override { return std::exchange(typed_, {}); }

 private:
  // The renderer for protocol_, or half-blocks where that one does not
  // start; its first frame goes whole.
  void startrenderer();
  // After a stop and a continue: the picture goes again, whole, below the
  // cursor.
  void restart();
  // Makes the next frame and starts it going out; false when nothing
  // changed.
  bool makeframe(const Framebuffer& framebuffer);
  std::string park() const;
  // Keeps the terminal's title, to be given back by every way out.
  void keeptitle();

  TerminalLink link_;
  Palette palette_{};
  TerminalSize size_;
  TerminalProtocol protocol_ = TerminalProtocol::halfblocks;
  TerminalAnswers answers_;
  PicturePlace place_;
  std::unique_ptr<TerminalRenderer> renderer_;
  // The frame renderer_ last rendered; a new renderer starts without one.
  LastFrame last_;
  std::uint32_t imageid_ = 1;
  // The bytes of the frame being made.
  std::string frame_;
  bool placed_ = false;
  std::int64_t lastframems_ = 0;
  std::string title_ = "cgr";
  std::string titlesent_;
  // The terminal's own title is kept on its stack (until a stop gives it
  // back).
  bool titlekept_ = false;
  std::string failure_ = "it did not open";
  TypedAhead typed_;
};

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
  if (!link_.open()) {
    failure_ = std::string("the terminal could not be opened (") + std::strerror(errno) + ")";
    return false;
  }
  last_.make();
  palette_ = palette;
  placed_ = false;
  titlesent_.clear();
  stats = TerminalStats{};
  readwindowsize(link_.fd(), size_);

  // The mode comes back on every way out, and the screen's ending with it.
  // Standard input on another terminal keeps its own mode: this one is then
  // not asked, as only one terminal's mode is kept.
  const bool stdinterminal = ::isatty(STDIN_FILENO);
  const bool stdinhere = stdinterminal && sameterminal(STDIN_FILENO, link_.fd());
  const bool modekept =
      stdinterminal ? terminalsavemode() && stdinhere : terminalsavemodeof(link_.fd());
  if (modekept && !multiplexed()) answers_ = askterminal(link_, stdinhere, size_, typed_);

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

  keeptitle();
  return !link_.failed();
}

void TerminalDisplay::keeptitle() {
  frame_ = keepstitle;
  link_.send(frame_);
  link_.flush();
  if (link_.failed()) return;
  link_.endwith(std::string(givestitleback));
  titlekept_ = true;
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
  last_.forget();
  stats.protocol = protocol_;
  stats.place = place_;
}

void TerminalDisplay::restart() {
  // The stop gave the terminal its title back: it is kept again, and ours
  // sent, with the next frame.
  titlekept_ = false;
  titlesent_.clear();
  placed_ = false;
  startrenderer();
}

std::string TerminalDisplay::park() const {
  return "\x1b"
         "8\x1b[" +
         std::to_string(place_.rows) + "B\r";
}

bool TerminalDisplay::makeframe(const Framebuffer& framebuffer) {
  if (!titlekept_) {
    keeptitle();
    if (link_.failed()) return false;
  }
  frame_.clear();
  if (!placed_) {
    // The lines the picture needs, made by scrolling where the screen ends;
    // its top-left cell saved.
    frame_ += '\r';
    frame_.append(static_cast<std::size_t>(place_.rows), '\n');
    frame_ += "\x1b[" + std::to_string(place_.rows) +
              "A\x1b"
              "7";
  }
  if (title_ != titlesent_) {
    frame_ += "\x1b]2;" + title_ + "\x1b\\";
    titlesent_ = title_;
  }
  const double t0 = seconds();
  const bool changed = last_.render(*renderer_, framebuffer, frame_);
  stats.encodeseconds += seconds() - t0;
  if (!changed && frame_.empty()) return false;
  if (changed) ++stats.frames;
  placed_ = true;
  frame_ += park();
  stats.bytes += frame_.size();
  // Should the program end before the frame is out, the terminal is taken
  // out of any sequence it is in, and the cursor to the line below.
  link_.sendframe(frame_, std::string(renderer_->cut()) + park() + "\x1b[0m", park() + "\x1b[0m");
  return true;
}

void TerminalDisplay::present(const Framebuffer& framebuffer) {
  if (!link_.isopen()) return;
  link_.pump();
  if (link_.failed() || link_.sending()) return;
  const std::int64_t now = monotonicms();
  if (placed_ && now - lastframems_ < framems) return;
  if (makeframe(framebuffer)) {
    lastframems_ = now;
    link_.pump();
  }
}

void TerminalDisplay::presentwhole(const Framebuffer& framebuffer) {
  if (!link_.isopen()) return;
  const double t0 = seconds();
  // A stop while it goes out drops it: then it is made again, placed anew.
  do {
    link_.flush();
    if (link_.failed()) return;
    if (makeframe(framebuffer)) lastframems_ = monotonicms();
    link_.flush();
  } while (!link_.failed() && !placed_);
  stats.wholeseconds = seconds() - t0;
}

bool TerminalDisplay::pollkeys(KeyQueue&, int timeoutms) {
  // No keys of its own: they come on standard input. A wait passes with
  // the frame going out meanwhile.
  if (link_.isopen() && timeoutms != 0) link_.wait(timeoutms < 0 ? framems : timeoutms);
  return !link_.failed();
}

void TerminalDisplay::close() {
  if (!link_.isopen()) return;
  if (!link_.failed()) {
    link_.flush();
    // The terminal's title back as it was, where it was kept.
    if (titlekept_) {
      frame_ = givestitleback;
      link_.send(frame_);
      link_.flush();
    }
  }
  titlekept_ = false;
  link_.close();
  renderer_.reset();
}

}  // namespace

TerminalStats terminalstats() { return stats; }

std::unique_ptr<Display> maketerminaldisplay() { return std::make_unique<TerminalDisplay>(); }

}  // namespace graphics
