// A gzip member's frame (RFC 1952) around its deflate data. Its header,
// read as gzip reads it: the magic, method 8 (deflate), flags with the
// reserved ones clear, then the optional extra field, name and comment,
// which are skipped, and the header CRC, which must be the low 16 bits of
// the CRC-32 of the header before it; read byte by byte as the bytes come,
// or parsed where they lie. Its trailer: the CRC-32 and length of its text.
#pragma once

#if CGR_ISAL
#include <isa-l/crc.h>
#else
#include <libdeflate.h>
#endif

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace cgr {

// The first two bytes of every gzip member.
inline constexpr std::uint8_t gzipmagic[2] = {0x1f, 0x8b};

}  // namespace cgr

namespace cgr::gzipframe {

// The CRC-32 of a member's text, `crc` that of the text before: isa-l's,
// or libdeflate's where isa-l is not built in.
inline std::uint32_t crc32(std::uint32_t crc, const std::uint8_t* bytes, std::size_t n) {
#if CGR_ISAL
  return crc32_gzip_refl(crc, bytes, n);
#else
  return libdeflate_crc32(crc, bytes, n);
#endif
}

enum class Header {
  ok,
  nomember,  // bytes that start no member
  ended,     // the data ends inside it
  failed,    // its header CRC does not match
};

// Reads the header byte by byte through next(), which gives 0..255 or -1 at
// the end of the data. A first byte of -1 is `ended` too.
template <typename Next>
Header readheader(Next&& next) {
  std::uint32_t crc = 0;
  const auto take = [&]() -> int {
    const int c = next();
    if (c >= 0) {
      const auto byte = static_cast<unsigned char>(c);
      crc = crc32(crc, &byte, 1);
    }
    return c;
  };
  std::uint8_t fixed[10];
  for (int i = 0; i < 10; ++i) {
    const int c = take();
    if (c < 0) return Header::ended;
    fixed[i] = static_cast<std::uint8_t>(c);
    // Known as soon as they are read: bytes that start no member.
    const bool member = i > 3 || (fixed[0] == gzipmagic[0] && (i < 1 || fixed[1] == gzipmagic[1]) &&
                                  (i < 2 || fixed[2] == 8) && (i < 3 || (fixed[3] & 0xe0) == 0));
    if (!member) return Header::nomember;
  }
  const int flags = fixed[3];
  if (flags & 4) {
    const int low = take();
    const int high = take();
    if (low < 0 || high < 0) return Header::ended;
    for (int n = low | high << 8; n > 0; --n) {
      if (take() < 0) return Header::ended;
    }
  }
  for (const int field : {8, 16}) {
    if (!(flags & field)) continue;
    for (int c = take(); c != 0; c = take()) {
      if (c < 0) return Header::ended;
    }
  }
  if (flags & 2) {
    const std::uint32_t want = crc & 0xffff;
    const int low = next();
    const int high = next();
    if (low < 0 || high < 0) return Header::ended;
    if (static_cast<std::uint32_t>(low | high << 8) != want) return Header::failed;
  }
  return Header::ok;
}

// The header that starts bytes[0..n), parsed there alone, as readheader
// reads it (ended where it goes on past n): its fields are found by their
// lengths and ends, and the header CRC, where it has one, taken once over
// the header. `looked` is how far into bytes the parse looked: on ok, the
// header's length.
inline Header parseheader(const std::uint8_t* bytes, std::size_t n, std::size_t& looked) {
  looked = std::min<std::size_t>(n, 4);
  if ((n > 0 && bytes[0] != gzipmagic[0]) || (n > 1 && bytes[1] != gzipmagic[1]) ||
      (n > 2 && bytes[2] != 8) || (n > 3 && (bytes[3] & 0xe0) != 0))
    return Header::nomember;
  looked = n;
  if (n < 10) return Header::ended;
  const int flags = bytes[3];
  std::size_t at = 10;
  if (flags & 4) {
    if (n - at < 2) return Header::ended;
    at += 2 + (bytes[at] | static_cast<std::size_t>(bytes[at + 1]) << 8);
    if (at > n) return Header::ended;
  }
  for (const int field : {8, 16}) {
    if (!(flags & field)) continue;
    const void* zero = std::memchr(bytes + at, 0, n - at);
    if (zero == nullptr) return Header::ended;
    at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - bytes) + 1;
  }
  if (flags & 2) {
    if (n - at < 2) return Header::ended;
    const std::uint32_t want = crc32(0, bytes, at) & 0xffff;
    looked = at + 2;
    if (static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8) != want) return Header::failed;
    at += 2;
  }
  looked = at;
  return Header::ok;
}

// A member's trailer: the CRC-32 of its text and its length modulo 2^32,
// little-endian.
struct Trailer {
  std::uint32_t crc;
  std::uint32_t length;
};
inline Trailer readtrailer(const std::uint8_t (&bytes)[8]) {
  const auto le32 = [&bytes](int i) {
    return static_cast<std::uint32_t>(bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16) |
           static_cast<std::uint32_t>(bytes[i + 3]) << 24;
  };
  return {le32(0), le32(4)};
}

}  // namespace cgr::gzipframe
