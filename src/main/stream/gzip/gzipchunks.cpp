#include "main/stream/gzip/gzipchunks.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "main/stream/bytebuffer.h"
#include "main/stream/gzip/deflate/crc32combine.h"
#include "main/stream/gzip/deflate/deflateblocks.h"
#include "main/stream/gzip/gzipframe.h"
#include "main/stream/rawinput.h"
#include "main/stream/rawreads.h"

namespace cgr {
namespace {

// Deflate's window, and the byte that stands for what it held before a
// chunk's first block: no genome's text holds it.
constexpr std::size_t window = 1 << 15;
constexpr std::uint8_t unknown = 0xff;
// Compressed bytes read at a time; text given at a time, which stays in the
// core's second-level cache with the thread's picture.
constexpr std::size_t inputbytes = 1 << 18;
constexpr std::size_t textbytes = 1 << 17;
// How far into a chunk its first block is looked for, and what is read
// beyond that to check it (a stored block is checked by the start of the
// block after it).
constexpr std::size_t searchbytes = 1 << 20;
constexpr std::size_t searchmore = (1 << 16) + 2 * deflate::maxheaderbytes;
// A member's header is read this much at a time.
constexpr std::size_t headerbytes = 4096;

// The header of a member at `at`: where its deflate data starts, or 0 when
// gzip would not take it. Its bytes are looked at, not counted.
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

// isa-l's inflater on raw deflate from a given bit of the file, with input
// read as it is needed up to a limit that the chain check moves.
class Inflater {
 public:
  Inflater(int fd, std::uint64_t filesize)
      : fd_(fd), filesize_(filesize), limit_(filesize), input_(inputbytes) {}

  // From bit `bit` on, with a window of unknown bytes or, at a member's
  // start, none.
  void start(std::uint64_t bit, bool unknownwindow) {
    isal_inflate_init(&state_);
    state_.crc_flag = 0;
    if (unknownwindow) {
      std::uint8_t dictionary[window];
      std::memset(dictionary, unknown, sizeof dictionary);
      isal_inflate_set_dict(&state_, dictionary, sizeof dictionary);
    }
    // A start inside the input read already (the next of many small
    // members) takes it from there; any other reads anew.
    const std::uint64_t byte = bit >> 3;
    if (byte >= base_ && byte < bufferend_) {
      state_.next_in = input_.data() + (byte - base_);
      state_.avail_in =
          static_cast<std::uint32_t>(std::min(bufferend_, std::max(limit_, byte)) - byte);
    } else {
      base_ = bufferend_ = byte;
      state_.next_in = input_.data();
      state_.avail_in = 0;
    }
    if ((bit & 7) != 0 && (state_.avail_in > 0 || fill())) {
      // The first byte's bits from `bit` on.
      state_.read_in = *state_.next_in >> (bit & 7);
      state_.read_in_length = static_cast<std::int32_t>(8 - (bit & 7));
      ++state_.next_in;
      --state_.avail_in;
    }
  }

  // No input is given at or past this byte.
  void limit(std::uint64_t byte) {
    limit_ = std::min(byte, filesize_);
    const std::uint64_t at = fed();
    if (at + state_.avail_in > limit_) {
      state_.avail_in = static_cast<std::uint32_t>(limit_ > at ? limit_ - at : 0);
    }
  }

  // The byte after the input given, and the bit after what isa-l has used.
  std::uint64_t fed() const {
    return base_ + static_cast<std::uint64_t>(state_.next_in - input_.data());
  }
  std::uint64_t bit() const {
    return 8 * fed() - static_cast<std::uint64_t>(std::max(state_.read_in_length, 0));
  }
  // All input up to the limit used, or to the file's end.
  bool atlimit() const { return state_.avail_in == 0 && fed() >= limit_; }
  bool atend() const { return state_.avail_in == 0 && fed() >= filesize_; }
  bool finished() const { return state_.block_state == ISAL_BLOCK_FINISH; }
  // Between two blocks, or inside the header of the next: where a block
  // found by its looks must be, if it is one.
  bool betweenblocks() const {
    return state_.block_state == ISAL_BLOCK_NEW_HDR || state_.block_state == ISAL_BLOCK_HDR;
  }

  // Inflates into out[0..n): the text's length, or -1 for damaged data. It
  // stops when out is full, the member's data ends, or isa-l has taken all
  // the input up to the limit as far as it goes.
  long inflate(std::uint8_t* out, std::size_t n) {
    state_.next_out = out;
    state_.avail_out = static_cast<std::uint32_t>(n);
    for (;;) {
      if (state_.avail_in == 0) fill();
      const std::uint32_t inbefore = state_.avail_in;
      const std::uint32_t outbefore = state_.avail_out;
      const std::int32_t bitsbefore = state_.read_in_length;
      if (isal_inflate(&state_) < 0) return -1;
      if (state_.avail_out == 0 || finished()) break;
      if (state_.avail_in == inbefore && state_.avail_out == outbefore &&
          state_.read_in_length == bitsbefore)
        break;
    }
    return static_cast<long>(n - state_.avail_out);
  }

 private:
  // The next input up to the limit: false when there is none.
  bool fill() {
    const std::uint64_t at = fed();
    if (at >= limit_) return false;
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(input_.size(), limit_ - at));
    const long got = peekfull(fd_, input_.data(), want, at);
    if (got <= 0) {
      // A read error, or a file cut short since it was measured: read as
      // its end, which the gzip reader then meets itself.
      limit_ = filesize_ = at;
      return false;
    }
    base_ = at;
    bufferend_ = at + static_cast<std::uint64_t>(got);
    state_.next_in = input_.data();
    state_.avail_in = static_cast<std::uint32_t>(got);
    return true;
  }

  inflate_state state_{};
  int fd_;
  std::uint64_t filesize_;
  std::uint64_t limit_;
  ByteBuffer input_;
  std::uint64_t base_ = 0;       // the file byte of input_[0]
  std::uint64_t bufferend_ = 0;  // and the byte after what it holds
};

enum class Start { unknown, finding, none, member, block };
enum class Prefix { notyet, running, done, failed };

struct Chunk {
  std::uint64_t byte = 0;  // where its compressed bytes begin
  Start start = Start::unknown;
  std::uint64_t bit = 0;  // where its first block (or member) starts
  // The text from its block's start that its true window decides, inflated
  // again by the reading of the chunk before; the first pass from there on
  // is the file's text, for the piece.
  Prefix prefix = Prefix::notyet;
  std::uint64_t prefixtext = 0;
  std::unique_ptr<Inflater> rest;
};

// What a piece's reading found, for the merge. Its text is a head (to the
// first member's end in it, or all of it), maybe a trailer that ends the
// head's member, whole members checked as they were read, and a tail (the
// text after the last member's end in it).
struct Record {
  bool given = false;  // its start was found and its text given
  bool startsmember = false;
  std::uint32_t headcrc = 0;
  std::uint64_t headlength = 0;
  bool trailer = false;
  std::uint32_t trailercrc = 0;
  std::uint32_t trailerlength = 0;
  std::uint32_t tailcrc = 0;
  std::uint64_t taillength = 0;
  bool doubt = false;
  bool ended = false;  // the members end at endat: the file's end or bytes no member
  std::uint64_t endat = 0;
  // The chunk at whose start, its own checked, its text ends.
  std::uint64_t next = 0;
  bool endsinmember = false;  // that start is a block's, inside a member
};

struct Shared {
  int fd;
  std::uint64_t begin;
  std::uint64_t filesize;
  std::uint64_t skip;
  std::shared_ptr<RawCount> count;

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Chunk> chunks;
  // One for each piece, written by its reader before the piece is done and
  // read by the merge after.
  std::vector<Record> records;
  std::uint64_t taken = 0;

  // The merge's: the next piece whose text is the file's, the member open
  // before it, and where the members ended.
  std::uint64_t shownnext = 0;
  bool open = false;
  std::uint32_t runcrc = 0;
  std::uint64_t runlength = 0;
  bool membersended = false;
  std::uint64_t endat = 0;
  bool doubted = false;

  ~Shared() { ::close(fd); }
  std::uint64_t chunkend(std::uint64_t j) const {
    return j + 1 < chunks.size() ? chunks[j + 1].byte : filesize;
  }
};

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

// Chunk j's start, found by the first thread that wants it.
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

// Chunk j's first pass from its block, with a window of unknown bytes, to
// the first 32 KiB of text without one: done by the first thread that
// wants it. It fails where its data does not inflate, its member ends, or
// its unknown bytes reach the next chunk.
void findprefix(Shared& s, std::uint64_t j, ByteBuffer& text) {
  Chunk& c = s.chunks[j];
  {
    std::unique_lock lock(s.mutex);
    s.changed.wait(lock, [&] { return c.prefix != Prefix::running; });
    if (c.prefix != Prefix::notyet) return;
    c.prefix = Prefix::running;
  }
  auto inflater = std::make_unique<Inflater>(s.fd, s.filesize);
  inflater->limit(s.chunkend(j));
  inflater->start(c.bit, true);
  std::uint64_t total = 0;
  std::uint64_t clean = 0;  // text since the last unknown byte
  bool done = false;
  for (;;) {
    const long got = inflater->inflate(text.data(), text.size());
    if (got < 0) break;
    const auto n = static_cast<std::size_t>(got);
    const void* last = n > 0 ? ::memrchr(text.data(), unknown, n) : nullptr;
    clean = last == nullptr ? clean + n
                            : static_cast<std::uint64_t>(
                                  text.data() + n - static_cast<const std::uint8_t*>(last) - 1);
    total += n;
    if (clean >= window) {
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

class GzipReader final : public PieceReader {
 public:
  explicit GzipReader(Shared& s) : s_(s), text_(textbytes), scratch_(searchbytes + searchmore) {}

  bool take() override {
    j_ = s_.taken;
    if (j_ >= s_.chunks.size()) return false;
    ++s_.taken;
    record_ = &s_.records[j_];
    *record_ = Record{};
    phase_ = Phase::begin;
    skip_ = j_ == 0 ? s_.skip : 0;
    crc_ = 0;
    length_ = 0;
    inhead_ = true;
    return true;
  }

  std::span<const std::uint8_t> next() override {
    for (;;) {
      switch (phase_) {
        case Phase::begin:
          begin();
          break;
        case Phase::body:
        case Phase::prefix:
          if (const auto text = inflate(); !text.empty()) return text;
          break;
        case Phase::done:
          return {};
      }
    }
  }

  bool stopped(std::uint64_t&) const override { return false; }

 private:
  enum class Phase { begin, body, prefix, done };

  void finish() {
    if (inhead_) {
      record_->headcrc = crc_;
      record_->headlength = length_;
    } else {
      record_->tailcrc = crc_;
      record_->taillength = length_;
    }
    phase_ = Phase::done;
  }
  void doubt() {
    record_->doubt = true;
    finish();
  }

  // The piece's start: the first member's, chunk 0's, or the chunk's
  // first block or member found, with its prefix's end.
  void begin() {
    std::uint64_t member = 0;
    // A block's start takes the inflater of its chunk's first pass; a
    // member's starts one anew (the one this reader read the piece before
    // with, if any, is done with).
    bool atblock = false;
    if (j_ == 0) {
      member = s_.begin;
    } else {
      findstart(s_, j_, scratch_);
      Chunk& c = s_.chunks[j_];
      if (c.start == Start::none) {
        phase_ = Phase::done;
        return;
      }
      if (c.start == Start::member) {
        member = c.bit / 8;
      } else {
        findprefix(s_, j_, text_);
        std::lock_guard lock(s_.mutex);
        if (c.prefix != Prefix::done) {
          phase_ = Phase::done;
          return;
        }
        inflater_ = std::move(c.rest);
        atblock = true;
      }
    }
    record_->given = true;
    if (!atblock) {
      record_->startsmember = true;
      if (!startmember(member)) return;
    }
    target_ = j_ + 1;
    aim();
    phase_ = Phase::body;
  }

  // A new inflater at the member whose header starts at `at`; false
  // (and the piece ended) when gzip would not take it.
  bool startmember(std::uint64_t at) {
    const std::uint64_t data = deflatestart(s_.fd, at);
    if (data == 0) {
      record_->ended = true;
      record_->endat = at;
      finish();
      return false;
    }
    if (!inflater_) inflater_ = std::make_unique<Inflater>(s_.fd, s_.filesize);
    inflater_->start(8 * data, false);
    return true;
  }

  // The input given up to the start of the next chunk that has one.
  void aim() {
    for (;; ++target_) {
      if (target_ >= s_.chunks.size()) {
        inflater_->limit(s_.filesize);
        return;
      }
      findstart(s_, target_, scratch_);
      const Chunk& c = s_.chunks[target_];
      if (c.start == Start::none) continue;
      inflater_->limit(c.start == Start::member ? c.bit / 8 : (c.bit + 7) / 8);
      return;
    }
  }

  // The next text of the body or of the next chunk's prefix.
  std::span<const std::uint8_t> inflate() {
    const std::size_t want =
        phase_ == Phase::prefix
            ? static_cast<std::size_t>(std::min<std::uint64_t>(text_.size(), prefixleft_))
            : text_.size();
    const long got = want > 0 ? inflater_->inflate(text_.data(), want) : 0;
    if (got < 0) {
      doubt();
      return {};
    }
    const auto n = static_cast<std::size_t>(got);
    crc_ = crc32_gzip_refl(crc_, text_.data(), n);
    length_ += n;
    if (phase_ == Phase::prefix) {
      prefixleft_ -= n;
      if (prefixleft_ == 0) {
        record_->next = target_;
        record_->endsinmember = true;
        finish();
      } else if (inflater_->finished() || (n == 0 && inflater_->atlimit())) {
        doubt();
      }
    } else if (inflater_->finished()) {
      memberend();
    } else if (n < want && inflater_->atlimit()) {
      atlimit();
    } else if (n == 0) {
      // Neither text nor the end, with input to take: isa-l goes no further.
      doubt();
    }
    std::size_t from = 0;
    if (skip_ > 0) {
      from = static_cast<std::size_t>(std::min<std::uint64_t>(skip_, n));
      skip_ -= from;
    }
    return {text_.data() + from, n - from};
  }

  // All input up to the next chunk's start used: the chain check there.
  void atlimit() {
    if (target_ >= s_.chunks.size() || inflater_->atend()) {
      // The file ends inside a member.
      doubt();
      return;
    }
    Chunk& c = s_.chunks[target_];
    if (c.start == Start::block && skip_ == 0 && inflater_->betweenblocks() &&
        inflater_->bit() == c.bit) {
      findprefix(s_, target_, scratch_);
      std::lock_guard lock(s_.mutex);
      if (c.prefix == Prefix::done) {
        // On into the chunk with the true window, for its prefix.
        phase_ = Phase::prefix;
        prefixleft_ = c.prefixtext;
        inflater_->limit(s_.filesize);
        return;
      }
    }
    // No start there, or none this reading can end at: the chunk is read
    // on from here.
    ++target_;
    aim();
  }

  // The member's deflate data ended: its trailer, then the next member.
  void memberend() {
    const std::uint64_t trailer = (inflater_->bit() + 7) / 8;
    std::uint8_t bytes[8];
    if (peekfull(s_.fd, bytes, sizeof bytes, trailer) != static_cast<long>(sizeof bytes)) {
      doubt();
      return;
    }
    const gzipframe::Trailer t = gzipframe::readtrailer(bytes);
    if (inhead_) {
      record_->trailer = true;
      record_->headcrc = crc_;
      record_->headlength = length_;
      record_->trailercrc = t.crc;
      record_->trailerlength = t.length;
      inhead_ = false;
    } else if (crc_ != t.crc || static_cast<std::uint32_t>(length_) != t.length) {
      doubt();
      return;
    }
    crc_ = 0;
    length_ = 0;
    const std::uint64_t next = trailer + 8;
    while (target_ < s_.chunks.size()) {
      const Chunk& c = s_.chunks[target_];
      const std::uint64_t at = c.start == Start::member ? c.bit / 8 : (c.bit + 7) / 8;
      if (c.start == Start::member && at == next && skip_ == 0) {
        record_->next = target_;
        finish();
        return;
      }
      if (at > next) break;
      ++target_;
      aim();
    }
    if (next >= s_.filesize || !startmember(next)) {
      record_->ended = true;
      record_->endat = next;
      if (phase_ != Phase::done) finish();
    }
  }

  Shared& s_;
  ByteBuffer text_;
  ByteBuffer scratch_;
  std::unique_ptr<Inflater> inflater_;
  std::uint64_t j_ = 0;
  Record* record_ = nullptr;
  Phase phase_ = Phase::done;
  std::uint64_t target_ = 0;
  std::uint64_t prefixleft_ = 0;
  std::uint64_t skip_ = 0;
  std::uint32_t crc_ = 0;
  std::uint64_t length_ = 0;
  bool inhead_ = true;
};

class GzipPieces final : public BodyPieces {
 public:
  explicit GzipPieces(std::unique_ptr<Shared> s) : s_(std::move(s)) {}
  std::unique_ptr<PieceReader> reader() override { return std::make_unique<GzipReader>(*s_); }
  bool maydrop() const override { return true; }
  std::uint64_t resumeat() const override { return s_->membersended ? s_->endat : s_->begin; }

  Verdict verdict(std::uint64_t j, std::uint64_t& resume) override {
    Shared& s = *s_;
    if (s.membersended) {
      resume = s.endat;
      return Verdict::stops;
    }
    if (j < s.shownnext) return Verdict::dropped;
    const Record& r = s.records[j];
    bool whole = !s.doubted && j == s.shownnext && r.given && !r.doubt && r.startsmember != s.open;
    std::uint32_t crc =
        r.startsmember ? r.headcrc : crc32combine(s.runcrc, r.headcrc, r.headlength);
    std::uint64_t length = (r.startsmember ? 0 : s.runlength) + r.headlength;
    if (r.trailer) {
      whole = whole && crc == r.trailercrc && static_cast<std::uint32_t>(length) == r.trailerlength;
      crc = r.tailcrc;
      length = r.taillength;
    }
    if (!whole) {
      // Read again from where the pieces began, so that whatever is wrong
      // is met as the gzip reader meets it.
      s.doubted = true;
      resume = s.begin;
      return Verdict::stops;
    }
    s.runcrc = crc;
    s.runlength = length;
    s.open = r.endsinmember;
    s.shownnext = r.next;
    if (r.ended) {
      s.membersended = true;
      s.endat = r.endat;
    }
    // Each compressed byte counted once, as its text goes on the screen.
    const std::uint64_t read = r.ended                    ? r.endat
                               : r.next < s.chunks.size() ? s.chunks[r.next].byte
                                                          : s.filesize;
    if (read > s.count->upto) {
      countraw(static_cast<long>(read - s.count->upto));
      s.count->upto = read;
    }
    return Verdict::shown;
  }

 private:
  std::unique_ptr<Shared> s_;
};

}  // namespace

bool memberat(int fd, std::uint64_t at) { return deflatestart(fd, at) != 0; }

std::unique_ptr<BodyPieces> gzippieces(int fd, std::uint64_t begin, std::uint64_t skip,
                                       std::size_t chunkbytes, std::shared_ptr<RawCount> count) {
  auto s = std::make_unique<Shared>();
  s->fd = fd;
  s->begin = begin;
  s->filesize = filesize(fd);
  s->skip = skip;
  s->count = std::move(count);
  const std::uint64_t bytes = s->filesize > begin ? s->filesize - begin : 0;
  const std::uint64_t each = std::max<std::uint64_t>(chunkbytes, 1);
  const std::uint64_t n = std::max<std::uint64_t>((bytes + each - 1) / each, 1);
  s->chunks.resize(n);
  s->records.resize(n);
  for (std::uint64_t j = 0; j < n; ++j) s->chunks[j].byte = begin + j * each;
  return std::make_unique<GzipPieces>(std::move(s));
}

}  // namespace cgr
