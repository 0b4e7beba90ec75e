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
// before it; or past zlib's end, where isa-l (which inflates for the
// program) reads on through what zlib refuses and the reader's text holds
// all of zlib's: a block whose distance code is incomplete (zlib and gzip
// refuse it; where the block uses no distance, its text is whole and its
// member's check holds), or a distance back past the member's first byte
// (its text is not the member's, and the member's check fails, unless a
// Ctrl-Z in it ends the data first). `text` is the reader's text and
// zlibtext zlib's, under the text rules.
inline bool endsbeforethebreak(const ZlibMembers& zlib, const std::string& text,
                               const std::string& zlibtext) {
  if (zlib.text.find('\x1a') != std::string::npos) return true;
  return (zlib.refusal == "invalid distances set" ||
          zlib.refusal == "invalid distance too far back") &&
         text.size() >= zlibtext.size();
}

}  // namespace fuzzcheck
