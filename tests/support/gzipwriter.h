// gzip and BGZF made with zlib, and what zlib reads back from gzip data
// however it ends: the tests' own writer and reader, independent of the
// program's.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace gzipwriter {

// Deflates text with the given zlib window bits: 15 + 16 for a gzip
// member, -15 for raw deflate; at a level, with a strategy.
inline std::string deflated(const std::string& text, int windowbits, int level = 6,
                            int strategy = Z_DEFAULT_STRATEGY) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, windowbits, 8, strategy) != Z_OK)
    throw std::runtime_error("deflateInit2");
  std::string out(deflateBound(&z, static_cast<uLong>(text.size())) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

inline std::string member(const std::string& text, int level = 6,
                          int strategy = Z_DEFAULT_STRATEGY) {
  return deflated(text, 15 + 16, level, strategy);
}

inline void putle(std::string& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

// One BGZF block of text (at most 64 KiB of it).
inline std::string bgzfblock(const std::string& text) {
  const std::string data = deflated(text, -15);
  std::string block = "\x1f\x8b\x08\x04";
  putle(block, 0, 4);                   // time
  block += std::string("\x00\xff", 2);  // extra flags, system
  block += std::string("\x06\x00", 2);
  block += "BC";
  block += std::string("\x02\x00", 2);
  putle(block, static_cast<std::uint32_t>(18 + data.size() + 8 - 1), 2);
  block += data;
  putle(block,
        static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size()))),
        4);
  putle(block, static_cast<std::uint32_t>(text.size()), 4);
  return block;
}

// text in BGZF blocks of blocktext bytes, and the empty block that ends a
// BGZF file.
inline std::string bgzf(const std::string& text, std::size_t blocktext = 0xff00) {
  std::string out;
  for (std::size_t at = 0; at < text.size(); at += blocktext)
    out += bgzfblock(text.substr(at, blocktext));
  return out + bgzfblock("");
}

// Zero bytes after the last member: no member (as zlib alone reads them), or
// padding that gzip passes over.
enum class zeros { nomember, padding };

// What zlib decodes of gzip data, member after member, up to wherever it
// ends or breaks, appended to text: true when the whole of the data is gzip
// members (and, as padding, zero bytes after the last).
inline bool inflatemembers(const std::uint8_t* data, std::size_t size, std::string& text,
                           zeros after = zeros::nomember) {
  std::size_t at = 0;
  while (at < size) {
    if (after == zeros::padding && at > 0 &&
        std::all_of(data + at, data + size, [](std::uint8_t b) { return b == 0; })) {
      return true;
    }
    z_stream z{};
    if (inflateInit2(&z, 15 + 16) != Z_OK) return false;
    z.next_in = const_cast<Bytef*>(data + at);
    z.avail_in = static_cast<uInt>(size - at);
    char buffer[1 << 16];
    int r = Z_OK;
    // Z_OK while it makes progress; Z_BUF_ERROR once the input is used up
    // inside the member; Z_STREAM_END at its end; below zero when broken.
    while (r == Z_OK) {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      r = inflate(&z, Z_NO_FLUSH);
      text.append(buffer, sizeof buffer - z.avail_out);
    }
    at += z.total_in;
    inflateEnd(&z);
    if (r != Z_STREAM_END) return false;
  }
  return true;
}

// A file's bytes.
inline std::string readback(const char* path) {
  std::string out;
  if (std::FILE* f = std::fopen(path, "rb")) {
    char buffer[1 << 16];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) out.append(buffer, n);
    std::fclose(f);
  }
  return out;
}

inline std::string inflatedprefix(const std::string& gz) {
  std::string out;
  inflatemembers(reinterpret_cast<const std::uint8_t*>(gz.data()), gz.size(), out);
  return out;
}

}  // namespace gzipwriter
