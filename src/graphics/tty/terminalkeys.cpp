#include "graphics/tty/terminalkeys.h"

#include <algorithm>
#include <string_view>

#include "graphics/keycodes.h"
#include "main/text/utf8.h"

namespace graphics {
namespace {

// A key sequence's bytes follow each other this closely.
constexpr int sequencems = 30;

}  // namespace

int terminalkey(int c, const std::function<int(int)>& next, KeyQueue& keys) {
  if (c == 127) return 8;
  if (c == 0xC2 || c == 0xC3) {
    // U+0080..U+00FF in UTF-8: the code page's character, as the window
    // gives it. A byte that does not go on the character is a key itself.
    const int more = next(sequencems);
    if (more < 0) return c;
    const char bytes[] = {static_cast<char>(c), static_cast<char>(more)};
    const Utf8Character character = decodeutf8(std::string_view(bytes, 2));
    if (!character.valid) {
      keys.push(more);
      return c;
    }
    return character.point >= 0xA0 ? latin1tocp437[character.point - 0xA0] : 0;
  }
  if (c != 27) return c;
  const int introducer = next(sequencems);
  if (introducer < 0) return 27;
  if (introducer != '[' && introducer != 'O') {
    // Esc and a key at once is how a terminal sends Alt with that key.
    if (const int scan = altscancode(introducer); scan != 0) {
      keys.push(scan);
      return 0;
    }
    keys.push(introducer);
    return 27;
  }
  // A control sequence: parameters, then one final byte. The first
  // parameter names the key; those after it (the modifiers) do not matter.
  int parameter = 0;
  bool first = true;
  int final = -1;
  for (int b = next(sequencems); b >= 0; b = next(sequencems)) {
    if (b >= '0' && b <= '9') {
      if (first) parameter = std::min(parameter * 10 + (b - '0'), 1000);
      continue;
    }
    if (b == ';') {
      first = false;
      continue;
    }
    final = b;
    break;
  }
  struct Scan {
    int final;
    int parameter;  // -1: any
    int scan;
  };
  static constexpr Scan scans[] = {
      {'A', -1, scanup},     {'B', -1, scandown},   {'C', -1, scanright},  {'D', -1, scanleft},
      {'H', -1, scanhome},   {'F', -1, scanend},    {'P', -1, scanf1},     {'Q', -1, scanf1 + 1},
      {'R', -1, scanf1 + 2}, {'S', -1, scanf1 + 3}, {'~', 1, scanhome},    {'~', 2, scanins},
      {'~', 3, scandel},     {'~', 4, scanend},     {'~', 5, scanpgup},    {'~', 6, scanpgdn},
      {'~', 7, scanhome},    {'~', 8, scanend},     {'~', 11, scanf1},     {'~', 12, scanf1 + 1},
      {'~', 13, scanf1 + 2}, {'~', 14, scanf1 + 3}, {'~', 15, scanf1 + 4}, {'~', 17, scanf1 + 5},
      {'~', 18, scanf1 + 6}, {'~', 19, scanf1 + 7}, {'~', 20, scanf1 + 8}, {'~', 21, scanf1 + 9},
      {'~', 23, scanf11},    {'~', 24, scanf12},
  };
  for (const Scan& s : scans) {
    if (s.final == final && (s.parameter < 0 || s.parameter == parameter)) {
      keys.push(s.scan);
      return 0;
    }
  }
  return 0;
}

}  // namespace graphics
