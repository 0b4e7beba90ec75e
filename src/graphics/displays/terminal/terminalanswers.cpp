#include "graphics/displays/terminal/terminalanswers.h"

#include <array>

#include "graphics/tty/answerfilter.h"

namespace graphics {
namespace {

// Larger numbers are held at this: no pixel size or attribute comes near it.
constexpr int numberbound = 99999;

bool digit(char c) { return c >= '0' && c <= '9'; }

// A parameter that is a whole number: digits only, at least one.
bool wholenumber(std::string_view p, int& value) {
  if (p.empty()) return false;
  value = 0;
  for (const char c : p) {
    if (!digit(c)) return false;
    value = value >= numberbound ? numberbound : value * 10 + (c - '0');
  }
  if (value > numberbound) value = numberbound;
  return true;
}

// Splits "a;b;c" into at most n fields; false when there are more.
template <std::size_t n>
bool fields(std::string_view p, std::array<std::string_view, n>& out, std::size_t& count) {
  count = 0;
  for (;;) {
    const std::size_t semicolon = p.find(';');
    if (count == n) return false;
    out[count++] = p.substr(0, semicolon);
    if (semicolon == std::string_view::npos) return true;
    p.remove_prefix(semicolon + 1);
  }
}

// CSI ? Pc ; Pc ... c: sixel where one of them is the whole number 4.
bool attributes(std::string_view params, bool& sixel) {
  if (params.empty() || params[0] != '?') return false;
  params.remove_prefix(1);
  for (const char c : params) {
    if (!digit(c) && c != ';') return false;
  }
  sixel = false;
  while (!params.empty()) {
    const std::size_t semicolon = params.find(';');
    int value = 0;
    if (wholenumber(params.substr(0, semicolon), value) && value == 4) sixel = true;
    if (semicolon == std::string_view::npos) break;
    params.remove_prefix(semicolon + 1);
  }
  return true;
}

// CSI 4 ; h ; w t (the text area) or CSI 6 ; h ; w t (one cell).
void windowreport(std::string_view params, TerminalAnswers& a) {
  std::array<std::string_view, 3> f;
  std::size_t count = 0;
  int what = 0;
  int height = 0;
  int width = 0;
  if (!fields(params, f, count) || count != 3 || !wholenumber(f[0], what) ||
      !wholenumber(f[1], height) || !wholenumber(f[2], width)) {
    return;
  }
  if (what == 4) {
    a.textheight = height;
    a.textwidth = width;
  } else if (what == 6) {
    a.cellheight = height;
    a.cellwidth = width;
  }
}

// The kitty answer to our query: G, keys, ';', a message; OK for id 31.
void graphicsanswer(std::string_view body, TerminalAnswers& a) {
  if (body.empty() || body[0] != 'G') return;
  body.remove_prefix(1);
  const std::size_t semicolon = body.find(';');
  if (semicolon == std::string_view::npos || body.substr(semicolon + 1) != "OK") return;
  std::string_view keys = body.substr(0, semicolon);
  while (!keys.empty()) {
    const std::size_t comma = keys.find(',');
    if (keys.substr(0, comma) == "i=31") a.kitty = true;
    if (comma == std::string_view::npos) break;
    keys.remove_prefix(comma + 1);
  }
}

}  // namespace

TerminalAnswers parseterminalanswers(std::string_view bytes) {
  TerminalAnswers a;
  AnswerFilter filter;
  filter.take(bytes, a.typed, [&a](const AnswerFilter::Answer& answer) {
    if (answer.toolong) return;
    bool sixel = false;
    if (answer.introducer == '[' && answer.final == 'c' && attributes(answer.body, sixel)) {
      a.attributes = true;
      a.sixel = sixel;
    } else if (answer.introducer == '[' && answer.final == 't') {
      windowreport(answer.body, a);
    } else if (answer.introducer == '_') {
      graphicsanswer(answer.body, a);
    }
  });
  a.unfinished = bytes.substr(bytes.size() - filter.begun());
  return a;
}

}  // namespace graphics
