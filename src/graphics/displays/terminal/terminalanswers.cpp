#include "graphics/displays/terminal/terminalanswers.h"

#include <array>

namespace graphics {
namespace {

constexpr char esc = 0x1b;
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
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    if (bytes[i] != esc) {
      a.typed += bytes[i++];
      continue;
    }
    // An Esc with nothing after it yet.
    if (i + 1 == n) break;
    const char kind = bytes[i + 1];
    if (kind == '[') {
      // Parameter bytes, intermediate bytes, one final byte.
      std::size_t j = i + 2;
      while (j < n && bytes[j] >= 0x20 && bytes[j] <= 0x3f) ++j;
      if (j == n) break;
      const char final = bytes[j];
      if (final < 0x40 || final > 0x7e) {
        // No control sequence after all: the bytes are keys.
        a.typed.append(bytes.substr(i, j - i));
        i = j;
        continue;
      }
      const std::string_view params = bytes.substr(i + 2, j - i - 2);
      const bool privatemarker = !params.empty() && params[0] >= 0x3c && params[0] <= 0x3f;
      bool sixel = false;
      if (final == 'c' && attributes(params, sixel)) {
        a.attributes = true;
        a.sixel = sixel;
      } else if (final == 't' && !privatemarker) {
        windowreport(params, a);
      } else if (!privatemarker) {
        // A key: a cursor or function key typed ahead.
        a.typed.append(bytes.substr(i, j + 1 - i));
      }
      i = j + 1;
      continue;
    }
    if (kind == '_' || kind == 'P' || kind == ']' || kind == '^' || kind == 'X') {
      // A string up to the string terminator ESC \ (or BEL, for OSC).
      std::size_t j = i + 2;
      std::size_t end = n;
      std::size_t next = n;
      bool cancelled = false;
      for (; j < n; ++j) {
        if (bytes[j] == esc) {
          if (j + 1 == n) break;
          if (bytes[j + 1] == '\\') {
            end = j;
            next = j + 2;
          } else {
            // An Esc that starts anything else cancels the string, as a
            // terminal's parser does, and begins a sequence of its own.
            cancelled = true;
          }
          break;
        }
        if (bytes[j] == 0x07 && kind == ']') {
          end = j;
          next = j + 1;
          break;
        }
      }
      if (cancelled) {
        i = j;
        continue;
      }
      if (end == n) break;
      if (kind == '_') graphicsanswer(bytes.substr(i + 2, end - i - 2), a);
      i = next;
      continue;
    }
    // Esc and a key at once: Alt with that key.
    a.typed.append(bytes.substr(i, 2));
    i += 2;
  }
  return a;
}

}  // namespace graphics
