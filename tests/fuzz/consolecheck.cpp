// The reply at the prompt, against its rules read byte by byte: as it comes
// when the terminal's answers are all in, and edited by the console while
// they may still come.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/checks.h"
#include "fuzz/checksupport.h"
#include "graphics/console/console.h"
#include "graphics/console/consolestate.h"
#include "graphics/displays/memory/memorydisplay.h"
#include "graphics/state.h"
#include "graphics/tty/answerfilter.h"

namespace fuzzcheck {
namespace {

constexpr std::size_t limit = 16;

// What the reply's rules make of standard input's bytes.
struct Reply {
  graphics::LineRead result = graphics::LineRead::ended;
  std::string line;
  int key = 0;  // what getch gives afterwards
};

// The reply's rules, byte by byte: up to the first line feed, carriage
// returns dropped, a Ctrl-Z ends the input for good; past the limit or
// with a zero byte the name is too long; nothing at all, and the input
// ended. The next byte after the line feed is the key; at the end, with
// no keyboard, the key is 0.
Reply rules(std::string_view data) {
  Reply r;
  bool any = false;
  bool toolong = false;
  bool live = true;
  std::size_t k = 0;
  for (; k < data.size(); ++k) {
    const auto c = static_cast<std::uint8_t>(data[k]);
    if (c == '\n') {
      any = true;
      ++k;
      break;
    }
    if (c == 0x1A) {
      live = false;
      break;
    }
    if (c == '\r') continue;
    any = true;
    if (c == 0 || r.line.size() == limit) {
      toolong = true;
    } else {
      r.line += static_cast<char>(c);
    }
  }
  r.result = !any      ? graphics::LineRead::ended
             : toolong ? graphics::LineRead::toolong
                       : graphics::LineRead::ok;
  r.key = live && k < data.size() ? static_cast<std::uint8_t>(data[k]) : 0;
  return r;
}

bool continuation(char c) { return (static_cast<std::uint8_t>(c) & 0xC0) == 0x80; }

void eraseone(std::string& line) {
  while (!line.empty()) {
    const char c = line.back();
    line.pop_back();
    if (!continuation(c)) return;
  }
}

bool wordcharacter(char c) {
  const auto u = static_cast<std::uint8_t>(c);
  return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_' ||
         u >= 0x80;
}

// The same bytes while the terminal may still answer: its answers taken
// out up to the device attributes' answer, a sequence under way at the
// end cut short; the keys then edited as a terminal edits a line (DEL and
// Backspace, Ctrl-U, Ctrl-W, Ctrl-D at the start, Enter, 4096 bytes at
// most), the edited line and the keys after it under the reply's rules.
Reply edited(std::string_view data) {
  std::string keys;
  graphics::AnswerFilter filter;
  bool pending = true;
  std::size_t k = 0;
  for (; k < data.size() && pending; ++k) {
    filter.take(data.substr(k, 1), keys, [&pending](const graphics::AnswerFilter::Answer& a) {
      if (a.introducer == '[' && a.first == '?' && a.final == 'c') pending = false;
    });
  }
  if (pending) {
    filter.pause(keys);
  } else {
    filter.release(keys);
    keys.append(data.substr(k));
  }
  std::string line;
  for (k = 0; k < keys.size(); ++k) {
    const auto c = static_cast<std::uint8_t>(keys[k]);
    if (c == '\r' || c == '\n') {
      return rules(line + '\n' + keys.substr(k + 1));
    }
    if (c == 0x04) {
      if (line.empty()) return Reply{};
    } else if (c == 0x7f || c == 0x08) {
      eraseone(line);
    } else if (c == 0x15) {
      line.clear();
    } else if (c == 0x17) {
      bool word = false;
      while (!line.empty()) {
        std::size_t first = line.size() - 1;
        while (first > 0 && continuation(line[first])) --first;
        if (wordcharacter(line[first])) {
          word = true;
        } else if (word) {
          break;
        }
        eraseone(line);
      }
    } else if (line.size() < 4096) {
      line += static_cast<char>(c);
    }
  }
  return rules(line);
}

// The reply the console reads from the bytes, answers pending or not.
Reply read(const std::uint8_t* data, std::size_t size, bool pending) {
  // Standard input: a file in memory holding the bytes.
  static const int input = [] {
    const int fd = ::memfd_create("stdin", 0);
    if (fd < 0 || ::dup2(fd, STDIN_FILENO) < 0) std::abort();
    return fd;
  }();
  if (::ftruncate(input, 0) != 0 ||
      (size > 0 && ::pwrite(input, data, size, 0) != static_cast<ssize_t>(size)) ||
      ::lseek(STDIN_FILENO, 0, SEEK_SET) != 0) {
    std::abort();
  }
  freshscreen();
  graphics::resetconsolestate();
  Reply r;
  if (pending) {
    static_cast<graphics::MemoryDisplay&>(*graphics::state.display).typed = {"", 0, true, ""};
    // The console's own echo goes nowhere here.
    static const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(nowhere, STDOUT_FILENO);
    r.result = graphics::consolereadline(r.line, limit);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
  } else {
    r.result = graphics::consolereadline(r.line, limit);
  }
  r.key = getch();
  return r;
}

std::string compare(const Reply& got, const Reply& expected, const std::string& how) {
  if (got.result != expected.result) return how + "the reply reads as another result";
  if (got.result == graphics::LineRead::ok && got.line != expected.line) {
    return how + "the reply is " + got.line;
  }
  if (got.key != expected.key) return how + "the key after the reply differs";
  return "";
}

}  // namespace

std::string consoleline(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string wrong = compare(read(data, size, false), rules(bytes), "");
  if (wrong.empty()) {
    wrong = compare(read(data, size, true), edited(bytes), "with answers pending, ");
  }
  return wrong;
}

}  // namespace fuzzcheck
