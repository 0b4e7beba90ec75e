#include "graphics/console/lineediting.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "graphics/console/consolestate.h"
#include "graphics/console/consoletext.h"
#include "graphics/tty/terminalmodes.h"
#include "main/text/writeall.h"

namespace graphics {
namespace {

// As a terminal's own line holds: past it, characters typed are dropped.
constexpr std::size_t linebound = 4096;

struct OwnLine {
  LineKeys keys;
  // The line, and for each of its bytes how many cells its echo took (0
  // for the rest of a UTF-8 character, and where the terminal showed it).
  std::string bytes;
  std::string cells;
  // Of the keys still to come, how many the terminal has shown already.
  std::size_t shownahead = 0;
};

OwnLine line;
// What the keys taken at once echo.
std::string echo;

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// A word's character, as a terminal's word erase tells them: letters,
// digits, the underscore, and every character beyond ASCII.
bool wordcharacter(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
         c >= 0x80;
}

// The last character off the line, and its echo off the screen.
void eraseone() {
  while (!line.bytes.empty()) {
    const unsigned char c = line.bytes.back();
    for (char k = line.cells.back(); k > 0; --k) echo += "\b \b";
    line.bytes.pop_back();
    line.cells.pop_back();
    if (!continuation(c)) break;
  }
}

// Back over what is no word's, then over the word before it.
void eraseword() {
  bool word = false;
  while (!line.bytes.empty()) {
    std::size_t first = line.bytes.size() - 1;
    while (first > 0 && continuation(line.bytes[first])) --first;
    if (wordcharacter(line.bytes[first])) {
      word = true;
    } else if (word) {
      return;
    }
    eraseone();
  }
}

void type(char c, bool shown) {
  if (line.bytes.size() >= linebound) return;
  const auto u = static_cast<unsigned char>(c);
  line.bytes += c;
  if (shown || !line.keys.echo) {
    line.cells += '\0';
  } else if (u < 0x20 || u == 0x7f) {
    // As the terminal echoes a control character: ^X, so that an Esc
    // starts no sequence on the screen.
    echo += '^';
    echo += static_cast<char>(u ^ 0x40);
    line.cells += '\2';
  } else {
    echo += c;
    line.cells += continuation(u) ? '\0' : '\1';
  }
}

bool is(unsigned char c, unsigned char key) { return key != 0 && c == key; }

// The buffer from inpos on replaced by text, then what followed inpos.
void putbefore(const std::string& text) {
  ConsoleState& console = consolestate;
  const std::string rest(console.input.begin() + static_cast<std::ptrdiff_t>(console.inpos),
                         console.input.begin() + static_cast<std::ptrdiff_t>(console.inend));
  const std::string all = text + rest;
  const std::size_t n = std::min(all.size(), console.input.size());
  std::memcpy(console.input.data(), all.data(), n);
  console.inpos = 0;
  console.inend = n;
}

}  // namespace

void beginownediting(const TypedAhead& ahead) {
  ConsoleState& console = consolestate;
  line = OwnLine{};
  line.keys = terminallinekeys();
  line.shownahead = std::min(ahead.echoed, ahead.keys.size());
  const std::size_t n = std::min(ahead.keys.size(), console.input.size() - console.inend);
  std::memcpy(console.input.data() + console.inend, ahead.keys.data(), n);
  console.inend += n;
  console.ownediting = true;
  awaitanswers(ahead.answerbegun);
}

void editinput() {
  ConsoleState& console = consolestate;
  if (!console.ownediting) return;
  echo.clear();
  enum class End { none, enter, input } end = End::none;
  while (end == End::none && console.inpos < console.inend) {
    const auto c = static_cast<unsigned char>(console.input[console.inpos++]);
    const bool shown = line.shownahead > 0;
    if (shown) --line.shownahead;
    if (c == '\r' || c == '\n') {
      if (!shown && line.keys.echo) echo += "\r\n";
      end = End::enter;
    } else if (is(c, line.keys.end)) {
      // Only at the start of the line; elsewhere it hands the line so far
      // to the reader, which here has it already.
      if (line.bytes.empty()) end = End::input;
    } else if (is(c, line.keys.erase) || c == 0x7f || c == 0x08) {
      // Backspace as either code, as the keys typed ahead take it.
      eraseone();
    } else if (is(c, line.keys.kill)) {
      while (!line.bytes.empty()) eraseone();
    } else if (is(c, line.keys.worderase)) {
      eraseword();
    } else {
      type(static_cast<char>(c), shown);
    }
  }
  if (!echo.empty()) writeall(STDOUT_FILENO, echo);
  if (end == End::input) {
    console.stdinlive = false;
    console.inpos = console.inend = 0;
    console.ownediting = false;
  } else if (end == End::enter) {
    putbefore(line.bytes + '\n');
    console.ownediting = false;
  } else if (!console.stdinlive) {
    // Standard input ended in the middle of the line: the line as it is.
    console.inpos = console.inend = 0;
    putbefore(line.bytes);
    console.ownediting = false;
  } else {
    console.inpos = console.inend = 0;
  }
}

}  // namespace graphics
