// The link to the terminal the picture goes to: a descriptor of our own
// for it, non-blocking, and the bytes going out on it.
//
// Standard input and output keep their modes, and the plot never waits on
// the link: what the terminal does not take now goes when it takes more.
// Should the program end or stop meanwhile, the terminal is sent the
// screen's ending (terminalsetending): what ends the bytes cut short, or
// what the screen needs once they are all out.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace graphics {

// Whether descriptors a and b are the same terminal device.
bool sameterminal(int a, int b);

class TerminalLink {
 public:
  // resumed is called when the program was stopped and continued: what
  // was half sent was ended then, and the screen may have moved.
  explicit TerminalLink(std::function<void()> resumed) : resumed_(std::move(resumed)) {}
  ~TerminalLink() { close(); }
  TerminalLink(const TerminalLink&) = delete;
  TerminalLink& operator=(const TerminalLink&) = delete;

  // The terminal of standard output, opened again; false, with errno set,
  // where it cannot be.
  bool open();
  // The ending cleared, the descriptor closed; anything unsent dropped.
  void close();
  bool isopen() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // The terminal took no more output: nothing goes out from then on.
  bool failed() const { return failed_; }
  // Why, for the user.
  const std::string& lost() const { return lost_; }
  // Bytes are still going out.
  bool sending() const { return sent_ < out_.size(); }

  // Starts sending bytes, left empty, when nothing is going out; the
  // ending stays what it was.
  void send(std::string& bytes);
  // The same for a frame: until it is all out the ending is cut, then
  // settled, until the next frame or a stop.
  void sendframe(std::string& bytes, std::string_view cut, std::string settled);
  // What every ending ends with from now on, after the frame's: what the
  // screen needs at any way out (the terminal's title given back). A stop
  // writes it too, and clears it: it is set again after the continue.
  void endwith(std::string bytes);

  // Writes what the terminal takes now.
  void pump();
  // Writes everything, waiting on the terminal as long as it takes.
  void flush();
  // Waits up to timeoutms, less once the terminal takes more of what goes
  // out, and writes what it takes.
  void wait(int timeoutms);

 private:
  void fail(int error);
  // The ending: part, then what every ending ends with.
  void setending(std::string_view part);

  std::function<void()> resumed_;
  int fd_ = -1;
  // What goes out: out_[sent_, end).
  std::string out_;
  std::size_t sent_ = 0;
  // The ending once all is out; the ending's part now; what every ending
  // ends with.
  std::string settled_;
  std::string ending_;
  std::string final_;
  bool failed_ = false;
  std::string lost_;
};

}  // namespace graphics
