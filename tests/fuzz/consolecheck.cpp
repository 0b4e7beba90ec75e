// The reply at the prompt, against its rules read byte by byte.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "fuzz/checks.h"
#include "fuzz/checksupport.h"
#include "graphics/console/console.h"

namespace fuzzcheck {

std::string consoleline(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t limit = 16;
  // The reply's rules, byte by byte: up to the first line feed, carriage
  // returns dropped, a Ctrl-Z ends the input for good; past the limit or
  // with a zero byte the name is too long; nothing at all, and the input
  // ended. The next byte after the line feed is the key; at the end, with
  // no keyboard, the key is 0.
  std::string line;
  bool any = false;
  bool toolong = false;
  bool ended = true;
  bool live = true;
  std::size_t k = 0;
  for (; k < size; ++k) {
    const std::uint8_t c = data[k];
    if (c == '\n') {
      any = true;
      ended = false;
      ++k;
      break;
    }
    if (c == 0x1A) {
      live = false;
      break;
    }
    if (c == '\r') continue;
    any = true;
    if (c == 0 || line.size() == limit) {
      toolong = true;
    } else {
      line += static_cast<char>(c);
    }
  }
  if (any) ended = false;
  const int key = live && k < size ? data[k] : 0;

  // Standard input: a file in memory holding the bytes.
  static const int input = [] {
    const int fd = ::memfd_create("stdin", 0);
    if (fd < 0 || ::dup2(fd, STDIN_FILENO) < 0) std::abort();
    return fd;
  }();
  if (::ftruncate(input, 0) != 0 ||
      (size > 0 && ::pwrite(input, data, size, 0) != static_cast<ssize_t>(size)) ||
      ::lseek(STDIN_FILENO, 0, SEEK_SET) != 0) {
    return "";
  }
  freshscreen();
  std::string got;
  const graphics::LineRead result = graphics::consolereadline(got, limit);
  const graphics::LineRead expected = ended     ? graphics::LineRead::ended
                                      : toolong ? graphics::LineRead::toolong
                                                : graphics::LineRead::ok;
  if (result != expected) return "the reply reads as another result";
  if (result == graphics::LineRead::ok && got != line) return "the reply is " + got;
  if (getch() != key) return "the key after the reply differs";
  return "";
}

}  // namespace fuzzcheck
