#include "main/text/titletext.h"

#include <string_view>

#include "main/text/utf8.h"

namespace graphics {

namespace {

// C0 controls, DEL, and the C1 controls U+0080..U+009F as two bytes,
// C2 80..C2 9F.
bool iscontrol(const Utf8Character& c) {
  return c.length == 1 ? (c.point < 0x20 || c.point == 0x7F) : (c.length == 2 && c.point < 0xA0);
}

// The bytes of text that are one printable character each, from at on.
std::size_t printablerun(std::string_view text, std::size_t at) {
  const std::size_t from = at;
  while (at < text.size()) {
    const Utf8Character c = decodeutf8(text.substr(at));
    if (!c.valid || iscontrol(c) || text[at] == '\'') break;
    at += c.length;
  }
  return at - from;
}

// One byte in $'...' as the shell writes it.
void appendescaped(std::string& out, unsigned char byte) {
  static constexpr char named[] = "abtnvfr";
  if (byte >= 7 && byte <= 13) {
    out += '\\';
    out += named[byte - 7];
    return;
  }
  out += '\\';
  out += static_cast<char>('0' + (byte >> 6));
  out += static_cast<char>('0' + ((byte >> 3) & 7));
  out += static_cast<char>('0' + (byte & 7));
}

}  // namespace

std::string quotedname(std::string_view name) {
  bool plain = true;
  for (std::size_t at = 0; plain && at < name.size();) {
    const Utf8Character c = decodeutf8(name.substr(at));
    plain = c.valid && !iscontrol(c);
    at += c.length;
  }
  if (plain) return std::string(name);
  std::string out;
  for (std::size_t at = 0; at < name.size();) {
    if (const std::size_t run = printablerun(name, at); run > 0) {
      out += '\'';
      out.append(name.substr(at, run));
      out += '\'';
      at += run;
    } else if (name[at] == '\'') {
      out += "\\'";
      ++at;
    } else {
      // The bytes up to the next printable character or quote, escaped.
      out += "$'";
      do {
        const Utf8Character c = decodeutf8(name.substr(at));
        const std::size_t n = c.valid ? c.length : 1;
        for (std::size_t k = 0; k < n; ++k)
          appendescaped(out, static_cast<unsigned char>(name[at + k]));
        at += n;
      } while (at < name.size() && name[at] != '\'' && printablerun(name, at) == 0);
      out += '\'';
    }
  }
  return out;
}

std::string printabletitle(const std::string& text) {
  std::string out;
  const std::string_view all(text);
  for (std::size_t at = 0; at < all.size();) {
    const Utf8Character c = decodeutf8(all.substr(at));
    if (!c.valid || iscontrol(c)) {
      out += '?';
      ++at;
      continue;
    }
    out.append(all.substr(at, c.length));
    at += c.length;
  }
  return out;
}

}  // namespace graphics
