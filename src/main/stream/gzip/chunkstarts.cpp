#include <algorithm>
#include <cstring>
#include <utility>

#include "main/stream/gzip/chunkstate.h"
#include "main/stream/gzip/gzipcounts.h"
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

// How far a member's header found by its looks may reach: an extra field
// of any length with a name besides, and its first block's header after
// it, all within what a chunk's search may read past the byte it is at.
constexpr std::size_t headerwindow = searchmore - deflate::maxheaderbytes;
// What parsing such headers may cost a chunk's search, in bytes looked at
// for each byte searched: past that, text full of member headers that are
// none is searched for blocks alone.
constexpr std::uint64_t headerbudget = 4;

// A chunk's first bytes, read as its search goes: a few at first, as most
// chunks' first block starts near their start, then twice as many each
// time more are wanted, up to `most`.
class Lookahead {
 public:
  Lookahead(int fd, std::uint64_t from, std::size_t most, ByteBuffer& scratch)
      : fd_(fd), from_(from), most_(most), bytes_(scratch.data()) {}
  const std::uint8_t* data() const { return bytes_; }
  std::size_t size() const { return n_; }
  // Whether there are more bytes to read.
  bool more() const { return n_ < most_; }
  // The bytes up to `upto` read, as far as they go: false where no more
  // could be read.
  bool readto(std::size_t upto) {
    upto = std::min(upto, most_);
    if (upto <= n_) return false;
    const std::size_t want = std::min(most_, std::max({upto, 2 * n_, firstread}));
    const long got = gzipcounts::peek(fd_, bytes_ + n_, want - n_, from_ + n_);
    const std::size_t more = got > 0 ? static_cast<std::size_t>(got) : 0;
    if (more < want - n_) most_ = n_ + more;
    n_ += more;
    return more > 0;
  }

 private:
  static constexpr std::size_t firstread = 1 << 14;
  int fd_;
  std::uint64_t from_;
  std::size_t most_;
  std::uint8_t* bytes_;
  std::size_t n_ = 0;
};

enum class Looks { none, start, more };

// A member's header at byte i of bytes[0..n), parsed within its window, and
// its first block's header after it: a start where gzip would take them;
// more, with the bytes they want in `need`, where bytes end before they
// could be told. `cost` counts the bytes looked at.
Looks memberlooks(const std::uint8_t* bytes, std::size_t n, std::size_t i, std::uint64_t& cost,
                  std::size_t& need) {
  const std::size_t have = n - i;
  if (bytes[i] != gzipmagic[0] || (have > 1 && bytes[i + 1] != gzipmagic[1]) ||
      (have > 2 && bytes[i + 2] != 8) || (have > 3 && (bytes[i + 3] & 0xe0) != 0))
    return Looks::none;
  const std::size_t all = headerwindow + deflate::maxheaderbytes;
  need = i + all;
  std::size_t length = 0;
  const gzipframe::Header header =
      gzipframe::parseheader(bytes + i, std::min(have, headerwindow), length);
  if (header == gzipframe::Header::ended && have < headerwindow) return Looks::more;
  cost += length;
  if (header != gzipframe::Header::ok) return Looks::none;
  // Its first block of a kind that exists, and a dynamic one's header as
  // zlib takes it.
  const std::size_t data = i + length;
  if (have < all && data + deflate::maxheaderbytes > n) return Looks::more;
  if (data >= n || (bytes[data] & 6) == 6) return Looks::none;
  std::uint64_t end = 0;
  if ((bytes[data] & 6) == 4 &&
      deflate::checkdynamic(bytes + data, n - data, 0, end) != deflate::Header::ok)
    return Looks::none;
  return Looks::start;
}

}  // namespace

std::uint64_t deflatestart(int fd, std::uint64_t at) {
  RawInput bytes(
      [fd, next = at](std::uint8_t* to, std::size_t n) mutable -> long {
        const long got = gzipcounts::peek(fd, to, n, next);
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
    if (s.misses >= giveupafter && j % probeevery != 0) {
      c.start = Start::none;
      s.changed.notify_all();
      return;
    }
    c.start = Start::finding;
  }
  Start found = Start::none;
  std::uint64_t bit = 0;
  bool stored = false;
  const std::uint64_t from = c.byte;
  const std::uint64_t to = std::min(s.chunkend(j), from + searchbytes);
  Lookahead look(s.fd, from,
                 static_cast<std::size_t>(std::min<std::uint64_t>(
                     {scratch.size(), to - from + searchmore, s.filesize - from})),
                 scratch);
  std::uint64_t cost = 0;
  const std::uint64_t budget = headerbudget * (to - from);
  std::uint64_t p = from;
  for (; p < to; ++p) {
    // Each byte is looked at again where its looks wanted more bytes, and
    // more could be read.
    const std::size_t i = static_cast<std::size_t>(p - from);
    if (i + deflate::maxheaderbytes > look.size()) look.readto(i + deflate::maxheaderbytes);
    if (i >= look.size()) break;
    std::size_t need = 0;
    const Looks member =
        cost < budget ? memberlooks(look.data(), look.size(), i, cost, need) : Looks::none;
    if (member == Looks::more && look.readto(need)) {
      --p;
      continue;
    }
    if (member == Looks::start) {
      found = Start::member;
      bit = 8 * p;
      break;
    }
    std::uint64_t needed = 0;
    std::uint64_t b = deflate::findblock(look.data(), look.size(), 8 * i, 8 * i + 8,
                                         look.more() ? &needed : nullptr);
    if (needed > 0) {
      if (look.readto(static_cast<std::size_t>(needed))) {
        --p;
        continue;
      }
      b = deflate::findblock(look.data(), look.size(), 8 * i, 8 * i + 8);
    }
    if (b < 8 * i + 8) {
      found = Start::block;
      bit = 8 * from + b;
      // BTYPE 00, in the two bits after BFINAL, which the check has read.
      const auto at = [&](std::uint64_t k) {
        return (k >> 3) < look.size() ? (look.data()[k >> 3] >> (k & 7)) & 1 : 0;
      };
      stored = at(b + 1) == 0 && at(b + 2) == 0;
      break;
    }
  }
  gzipcounts::add(gzipcounts::searched, p - from);
  gzipcounts::add(gzipcounts::headerbytes, cost);
  std::lock_guard lock(s.mutex);
  s.misses = found == Start::none ? s.misses + 1 : 0;
  c.start = found;
  c.bit = bit;
  c.stored = stored;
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
  gzipcounts::add(gzipcounts::firstpasses, 1);
  auto inflater = std::make_unique<deflate::Inflater>(s.fd, s.filesize, gzipcounts::fileread);
  inflater->limit(s.chunkend(j));
  inflater->start(c.bit, true);
  // Text of a chunk's own size or so; copies of the unknown window could
  // make a thousand times its bytes before its end.
  const std::uint64_t budget =
      std::max<std::uint64_t>(firstpassbudget * (s.chunkend(j) - c.byte), 4 * deflate::window);
  std::uint64_t total = 0;
  std::uint64_t clean = 0;  // text since the last unknown byte
  bool done = false;
  while (total < budget) {
    const long got = inflater->inflate(
        text.data(),
        static_cast<std::size_t>(std::min<std::uint64_t>(text.size(), budget - total)));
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
  gzipcounts::add(gzipcounts::firstpasstext, total);
  std::lock_guard lock(s.mutex);
  c.prefix = done ? Prefix::done : Prefix::failed;
  c.prefixtext = total;
  c.prefixend = inflater->fed();
  if (done) c.rest = std::move(inflater);
  s.changed.notify_all();
}

}  // namespace gzipchunks

bool memberat(int fd, std::uint64_t at) { return gzipchunks::deflatestart(fd, at) != 0; }

}  // namespace cgr
