#include <algorithm>
#include <cstring>
#include <utility>

#include "main/stream/gzip/chunkstate.h"
#include "main/stream/gzip/gzipframe.h"
#include "main/stream/rawinput.h"
#include "main/stream/rawreads.h"

namespace cgr {
namespace gzipchunks {
namespace {

// The last byte b of bytes[0..n), or null.
const std::uint8_t* lastof(const std::uint8_t* bytes, std::size_t n, std::uint8_t b) {
#if defined(CGR_HAVE_MEMRCHR)
  return n > 0 ? static_cast<const std::uint8_t*>(::memrchr(bytes, b, n)) : nullptr;
#else
  for (std::size_t i = n; i > 0; --i) {
    if (bytes[i - 1] == b) return bytes + i - 1;
  }
  return nullptr;
#endif
}

// A member's header is read this much at a time.
constexpr std::size_t headerbytes = 4096;

// A member's header at byte p of bytes[0..n), looked at, then read: its
// deflate data's start, or 0.
std::uint64_t memberlooks(Shared& s, const std::uint8_t* bytes, std::size_t n, std::size_t p,
                          std::uint64_t at) {
  if (p + 10 > n || bytes[p] != gzipmagic[0] || bytes[p + 1] != gzipmagic[1] || bytes[p + 2] != 8 ||
      (bytes[p + 3] & 0xe0) != 0)
    return 0;
  const std::uint64_t data = deflatestart(s.fd, at);
  if (data == 0) return 0;
  // Its first block of a kind that exists, and a dynamic one's header as
  // zlib takes it.
  std::uint8_t first[deflate::maxheaderbytes];
  const long got = peekfull(s.fd, first, sizeof first, data);
  if (got <= 0 || (first[0] & 6) == 6) return 0;
  std::uint64_t end = 0;
  if ((first[0] & 6) == 4 &&
      deflate::checkdynamic(first, static_cast<std::size_t>(got), 0, end) != deflate::Header::ok)
    return 0;
  return data;
}

}  // namespace

std::uint64_t deflatestart(int fd, std::uint64_t at) {
  RawInput bytes(
      [fd, next = at](std::uint8_t* to, std::size_t n) mutable -> long {
        const long got = peekfull(fd, to, n, next);
        if (got > 0) next += static_cast<std::uint64_t>(got);
        return got;
      },
      at, headerbytes);
  if (gzipframe::readheader([&] { return bytes.nextbyte(); }) != gzipframe::Header::ok) return 0;
  return bytes.at();
}

void findstart(Shared& s, std::uint64_t j, ByteBuffer& scratch) {
  Chunk& c = s.chunks[j];
  {
    std::unique_lock lock(s.mutex);
    s.changed.wait(lock, [&] { return c.start != Start::finding; });
    if (c.start != Start::unknown) return;
    c.start = Start::finding;
  }
  Start found = Start::none;
  std::uint64_t bit = 0;
  const std::uint64_t from = c.byte;
  const std::uint64_t to = std::min(s.chunkend(j), from + searchbytes);
  const long got = peekfull(
      s.fd, scratch.data(),
      static_cast<std::size_t>(std::min<std::uint64_t>(scratch.size(), s.filesize - from)), from);
  const std::size_t n = got > 0 ? static_cast<std::size_t>(got) : 0;
  for (std::uint64_t p = from; p < to && p - from < n; ++p) {
    const std::size_t i = static_cast<std::size_t>(p - from);
    if (memberlooks(s, scratch.data(), n, i, p) != 0) {
      found = Start::member;
      bit = 8 * p;
      break;
    }
    const std::uint64_t b = deflate::findblock(scratch.data(), n, 8 * i, 8 * i + 8);
    if (b < 8 * i + 8) {
      found = Start::block;
      bit = 8 * from + b;
      break;
    }
  }
  std::lock_guard lock(s.mutex);
  c.start = found;
  c.bit = bit;
  s.changed.notify_all();
}

void findprefix(Shared& s, std::uint64_t j, ByteBuffer& text) {
  Chunk& c = s.chunks[j];
  {
    std::unique_lock lock(s.mutex);
    s.changed.wait(lock, [&] { return c.prefix != Prefix::running; });
    if (c.prefix != Prefix::notyet) return;
    c.prefix = Prefix::running;
  }
  auto inflater = std::make_unique<deflate::Inflater>(s.fd, s.filesize);
  inflater->limit(s.chunkend(j));
  inflater->start(c.bit, true);
  std::uint64_t total = 0;
  std::uint64_t clean = 0;  // text since the last unknown byte
  bool done = false;
  for (;;) {
    const long got = inflater->inflate(text.data(), text.size());
    if (got < 0) break;
    const auto n = static_cast<std::size_t>(got);
    const std::uint8_t* last = lastof(text.data(), n, deflate::unknown);
    clean = last == nullptr ? clean + n : static_cast<std::uint64_t>(text.data() + n - last - 1);
    total += n;
    if (clean >= deflate::window) {
      done = true;
      break;
    }
    if (inflater->finished() || n == 0) break;
  }
  std::lock_guard lock(s.mutex);
  c.prefix = done ? Prefix::done : Prefix::failed;
  c.prefixtext = total;
  if (done) c.rest = std::move(inflater);
  s.changed.notify_all();
}

}  // namespace gzipchunks

bool memberat(int fd, std::uint64_t at) { return gzipchunks::deflatestart(fd, at) != 0; }

}  // namespace cgr
