// What zlib reads of gzip data, member after member as gzip reads them
// (zero bytes after the last passed over), with zlib's reason where it
// stops short; and what the program may do otherwise where zlib stops.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzcheck {

struct ZlibMembers {
  std::string text;     // the text, up to where zlib stops
  bool whole = true;    // the data is members, and zero bytes after them
  std::string refusal;  // where not: zlib's reason, or "" for data cut short
};

inline ZlibMembers zlibmembers(const std::uint8_t* data, std::size_t size) {
  ZlibMembers m;
  for (std::size_t at = 0; at < size;) {
    if (at > 0 && std::all_of(data + at, data + size, [](std::uint8_t b) { return b == 0; })) break;
    z_stream z{};
    if (inflateInit2(&z, 15 + 16) != Z_OK) {
      m.whole = false;
      break;
    }
    z.next_in = const_cast<Bytef*>(data + at);
    z.avail_in = static_cast<uInt>(size - at);
    char buffer[1 << 16];
    int r = Z_OK;
    while (r == Z_OK) {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      r = inflate(&z, Z_NO_FLUSH);
      m.text.append(buffer, sizeof buffer - z.avail_out);
    }
    at += z.total_in;
    if (r != Z_STREAM_END) {
      m.whole = false;
      if (r == Z_DATA_ERROR && z.msg != nullptr) m.refusal = z.msg;
    }
    inflateEnd(&z);
    if (!m.whole) break;
  }
  return m;
}

// Where zlib stops short, the one-thread reader says where it broke, but
// where the data ends first without a break: at a Ctrl-Z in the text
// before it; or past zlib's end, the reader's text holding all of zlib's,
// where zlib refuses a member's deflate data. isa-l, which inflates for the
// program, takes some of what zlib (and gzip) refuse: a code that is
// incomplete or over-subscribed, a distance back past the member's first
// byte. It reads on, and gives a text of its own: a block's whole text
// where a code it took was not used (the member's check then holds), or
// garbage, which breaks at the member's check unless a Ctrl-Z in it ends
// the data first. Not so where zlib refuses a header or a member's check:
// both read the same text to there. `text` is the reader's text and
// zlibtext zlib's, under the text rules.
inline bool endsbeforethebreak(const ZlibMembers& zlib, const std::string& text,
                               const std::string& zlibtext) {
  if (zlib.text.find('\x1a') != std::string::npos) return true;
  const bool framed =
      zlib.refusal.empty() || zlib.refusal == "incorrect header check" ||
      zlib.refusal == "unknown compression method" || zlib.refusal == "unknown header flags set" ||
      zlib.refusal == "header crc mismatch" || zlib.refusal == "incorrect data check" ||
      zlib.refusal == "incorrect length check";
  return !framed && text.size() >= zlibtext.size();
}

}  // namespace fuzzcheck
