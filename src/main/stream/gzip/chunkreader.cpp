// One thread's reading of the pieces, each a chunk: from the chunk's start
// (chunk 0's member, or the first block or member found in it) through the
// chunk, into the next chunk's prefix where its start is a block's, or to a
// member's start at the next chunk's start; each member's trailer checked
// on the way, and what was found noted in the piece's record for the merge.
#include <algorithm>
#include <cstdint>
#include <utility>

#include "main/stream/gzip/chunkstate.h"
#include "main/stream/gzip/gzipcounts.h"
#include "main/stream/gzip/gzipframe.h"
#include "main/stream/rawreads.h"

namespace cgr::gzipchunks {
namespace {

// A piece's record, written as its text goes: the CRC-32 and length of its
// head (to the end of the first member that ends in it) or its tail (after
// the last), the trailer that ends the head's member, and how the piece
// ends.
class RecordWriter {
 public:
  void start(Record& record) {
    record_ = &record;
    *record_ = Record{};
    crc_ = 0;
    length_ = 0;
    inhead_ = true;
  }
  // Its start found and its text given, from a member's start or not.
  void given(bool startsmember) {
    record_->given = true;
    record_->startsmember = startsmember;
  }
  void add(const std::uint8_t* text, std::size_t n) {
    crc_ = gzipframe::crc32(crc_, text, n);
    length_ += n;
  }
  // The member whose text is being added ends with this trailer: the
  // head's is kept for the merge, whose run of pieces before holds the rest
  // of its text; any later one is checked here. False where it fails.
  bool trailer(const gzipframe::Trailer& t) {
    if (inhead_) {
      record_->trailer = true;
      record_->headcrc = crc_;
      record_->headlength = length_;
      record_->trailercrc = t.crc;
      record_->trailerlength = t.length;
      inhead_ = false;
    } else if (crc_ != t.crc || static_cast<std::uint32_t>(length_) != t.length) {
      return false;
    }
    crc_ = 0;
    length_ = 0;
    return true;
  }
  // The members end at byte `at`: the file's end, or bytes that are no
  // member.
  void membersend(std::uint64_t at) {
    record_->ended = true;
    record_->endat = at;
  }
  // The piece's text ends where chunk `next` starts, that start checked by
  // this reading: a block's inside a member, or a member's.
  void endsat(std::uint64_t next, bool inmember) {
    record_->next = next;
    record_->endsinmember = inmember;
    finish();
  }
  // Something is in doubt: the pieces stop before this one.
  void doubt() {
    record_->doubt = true;
    finish();
  }
  // The piece's text ends: the CRC-32 and length of its head or tail.
  void finish() {
    if (inhead_) {
      record_->headcrc = crc_;
      record_->headlength = length_;
    } else {
      record_->tailcrc = crc_;
      record_->taillength = length_;
    }
  }

 private:
  Record* record_ = nullptr;
  std::uint32_t crc_ = 0;
  std::uint64_t length_ = 0;
  bool inhead_ = true;
};

// The bits before a chunk's start within which isa-l may stop inside the
// block before it, wanting more input than the codes left take, and the
// bytes given past the start to end that block: fewer than a stored block's
// LEN and NLEN or any dynamic header, so that the reading stops before the
// next block.
constexpr std::uint64_t stretchbits = 32;
constexpr std::uint64_t stretchbytes = 3;

class ChunkReader final : public PieceReader {
 public:
  explicit ChunkReader(Shared& s) : s_(s), text_(textbytes), scratch_(searchbytes + searchmore) {}
  ~ChunkReader() override { leftunread(); }
  ChunkReader(const ChunkReader&) = delete;
  ChunkReader& operator=(const ChunkReader&) = delete;

  bool take() override;
  std::span<const std::uint8_t> next() override;
  bool stopped(std::uint64_t&) const override { return false; }

 private:
  enum class Phase { begin, body, prefix, done };

  void finish() {
    record_.finish();
    phase_ = Phase::done;
  }
  void doubt() {
    record_.doubt();
    phase_ = Phase::done;
  }

  void leftunread();
  bool mergedbefore();
  void begin();
  bool chunkstart(bool& atmember, std::uint64_t& member);
  bool startmember(std::uint64_t at);
  void aim();
  std::span<const std::uint8_t> inflate();
  void prefixread(std::size_t n);
  void bodyread(std::size_t n, std::size_t want);
  void atlimit();
  bool standsat(const Chunk& c) const;
  void memberend();
  void membernext(std::uint64_t next);

  Shared& s_;
  ByteBuffer text_;
  ByteBuffer scratch_;
  std::unique_ptr<deflate::Inflater> inflater_;
  std::uint64_t j_ = 0;
  RecordWriter record_;
  Phase phase_ = Phase::done;
  std::uint64_t target_ = 0;  // the chunk whose start this reading makes for
  std::uint64_t prefixleft_ = 0;
  bool stretched_ = false;  // the input given past the target's start
  std::uint64_t skip_ = 0;
  // The text the piece has given, and what it may give before the merge
  // has taken the pieces before it: its start found by its looks may be
  // none, and its text that of data shaped to make a thousand times its
  // bytes. Chunk 0's is the file's from the start.
  std::uint64_t given_ = 0;
  std::uint64_t budget_ = 0;
};

bool ChunkReader::take() {
  leftunread();
  j_ = s_.taken;
  if (j_ >= s_.chunks.size()) return false;
  ++s_.taken;
  record_.start(s_.records[j_]);
  phase_ = Phase::begin;
  skip_ = j_ == 0 ? s_.skip : 0;
  given_ = 0;
  budget_ = j_ == 0 ? UINT64_MAX
                    : std::max<std::uint64_t>(piecebudget * (s_.chunkend(j_) - s_.chunks[j_].byte),
                                              4 * deflate::window);
  return true;
}

// A piece that the plot left before its end: the plot is stopping (a
// Ctrl-Z, or pieces that go no further), and no piece waits for the merge.
void ChunkReader::leftunread() {
  if (phase_ == Phase::done) return;
  phase_ = Phase::done;
  std::lock_guard lock(s_.mutex);
  s_.stopping = true;
  s_.changed.notify_all();
}

// Past its budget, the piece waits until the merge has taken every piece
// before it: true where its text is then the file's, false where it is
// dropped, or the pieces stop.
bool ChunkReader::mergedbefore() {
  std::unique_lock lock(s_.mutex);
  s_.changed.wait(lock, [&] { return s_.stopping || s_.shownnext >= j_; });
  return !s_.stopping && s_.shownnext == j_;
}

std::span<const std::uint8_t> ChunkReader::next() {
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

// The piece's start: the first member's, chunk 0's, or the chunk's first
// block or member found, with its prefix's end.
void ChunkReader::begin() {
  bool atmember = true;
  std::uint64_t member = s_.begin;
  if (j_ > 0 && !chunkstart(atmember, member)) {
    phase_ = Phase::done;
    return;
  }
  record_.given(atmember);
  if (atmember && !startmember(member)) return;
  target_ = j_ + 1;
  aim();
  phase_ = Phase::body;
}

// Chunk j_'s start: a member's, at byte `member`, or a block's, which takes
// the inflater of its chunk's first pass (a member's starts one anew: the
// one this reader read the piece before with, if any, is done with). False
// where it has none, or its prefix failed.
bool ChunkReader::chunkstart(bool& atmember, std::uint64_t& member) {
  findstart(s_, j_, scratch_);
  Chunk& c = s_.chunks[j_];
  if (c.start == Start::none) return false;
  atmember = c.start == Start::member;
  if (atmember) {
    member = c.bit / 8;
    return true;
  }
  findprefix(s_, j_, text_);
  std::lock_guard lock(s_.mutex);
  if (c.prefix != Prefix::done) return false;
  inflater_ = std::move(c.rest);
  return true;
}

// A new inflater at the member whose header starts at `at`; false (and the
// piece ended) when gzip would not take it.
bool ChunkReader::startmember(std::uint64_t at) {
  const std::uint64_t data = deflatestart(s_.fd, at);
  if (data == 0) {
    record_.membersend(at);
    finish();
    return false;
  }
  if (!inflater_) {
    inflater_ = std::make_unique<deflate::Inflater>(s_.fd, s_.filesize, gzipcounts::fileread);
  }
  inflater_->start(8 * data, false);
  return true;
}

// Whether the reading, between blocks, stands where chunk c's first block
// starts: at its bit, or where that block is stored, at a later bit from
// which it reads the same (a stored block's start found by its looks is the
// first of the zero bits that may start it).
bool ChunkReader::standsat(const Chunk& c) const {
  const std::uint64_t at = inflater_->bit();
  return at == c.bit || (c.stored && at > c.bit && at + 3 <= 8 * ((c.bit + 3 + 7) / 8));
}

// The input given up to the start of the next chunk that has one.
void ChunkReader::aim() {
  stretched_ = false;
  for (;; ++target_) {
    if (target_ >= s_.chunks.size()) {
      inflater_->limit(s_.filesize);
      return;
    }
    findstart(s_, target_, scratch_);
    const Chunk& c = s_.chunks[target_];
    if (c.start == Start::none) continue;
    inflater_->limit(c.startbyte());
    return;
  }
}

// The next text of the body or of the next chunk's prefix.
std::span<const std::uint8_t> ChunkReader::inflate() {
  if (given_ >= budget_) {
    if (!mergedbefore()) {
      doubt();
      return {};
    }
    budget_ = UINT64_MAX;
  }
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
  given_ += n;
  gzipcounts::add(gzipcounts::piecetext, n);
  record_.add(text_.data(), n);
  if (phase_ == Phase::prefix) {
    prefixread(n);
  } else {
    bodyread(n, want);
  }
  std::size_t from = 0;
  if (skip_ > 0) {
    from = static_cast<std::size_t>(std::min<std::uint64_t>(skip_, n));
    skip_ -= from;
  }
  return {text_.data() + from, n - from};
}

// After n bytes of the next chunk's prefix: the piece ends with the
// prefix, whose text the next piece leaves out.
void ChunkReader::prefixread(std::size_t n) {
  prefixleft_ -= n;
  if (prefixleft_ == 0) {
    record_.endsat(target_, true);
    phase_ = Phase::done;
  } else if (inflater_->finished() || (n == 0 && inflater_->atlimit())) {
    doubt();
  }
}

// After n bytes of the body, of `want` asked for.
void ChunkReader::bodyread(std::size_t n, std::size_t want) {
  if (inflater_->finished()) {
    memberend();
  } else if (n < want && inflater_->atlimit()) {
    atlimit();
  } else if (n == 0) {
    // Neither text nor the end, with input to take: isa-l goes no further.
    doubt();
  }
}

// All input up to the next chunk's start used: the chain check there.
void ChunkReader::atlimit() {
  if (target_ >= s_.chunks.size() || inflater_->atend()) {
    // The file ends inside a member.
    doubt();
    return;
  }
  Chunk& c = s_.chunks[target_];
  if (c.start == Start::block && skip_ == 0 && !stretched_ && !inflater_->betweenblocks() &&
      inflater_->bit() < c.bit && c.bit - inflater_->bit() <= stretchbits) {
    // isa-l leaves a block's last codes undecoded where the input ends
    // within a few bits of them: a few bytes more, too few for the next
    // block's header, let it end the block.
    stretched_ = true;
    inflater_->limit(c.startbyte() + stretchbytes);
    return;
  }
  if (c.start == Start::block && skip_ == 0 && inflater_->betweenblocks() && standsat(c)) {
    findprefix(s_, target_, scratch_);
    std::lock_guard lock(s_.mutex);
    if (c.prefix == Prefix::done) {
      // On into the chunk with the true window, for its prefix: the input
      // of the chunk's first pass makes it again.
      phase_ = Phase::prefix;
      prefixleft_ = c.prefixtext;
      inflater_->limit(c.prefixend);
      return;
    }
  }
  // No start there, or none this reading can end at: the chunk is read
  // on from here.
  ++target_;
  aim();
}

// The member's deflate data ended: its trailer, then the next member.
void ChunkReader::memberend() {
  const std::uint64_t trailer = (inflater_->bit() + 7) / 8;
  std::uint8_t bytes[8];
  if (gzipcounts::peek(s_.fd, bytes, sizeof bytes, trailer) != static_cast<long>(sizeof bytes) ||
      !record_.trailer(gzipframe::readtrailer(bytes))) {
    doubt();
    return;
  }
  membernext(trailer + 8);
}

// The next member, at byte `next`: where a chunk starts there, the piece
// ends (its start is checked); else this reading goes on into it, unless
// the members end there.
void ChunkReader::membernext(std::uint64_t next) {
  while (target_ < s_.chunks.size()) {
    const Chunk& c = s_.chunks[target_];
    const std::uint64_t at = c.startbyte();
    if (c.start == Start::member && at == next && skip_ == 0) {
      record_.endsat(target_, false);
      phase_ = Phase::done;
      return;
    }
    if (at > next) break;
    ++target_;
    aim();
  }
  if (next >= s_.filesize || !startmember(next)) {
    record_.membersend(next);
    if (phase_ != Phase::done) finish();
  }
}

}  // namespace

std::unique_ptr<PieceReader> chunkreader(Shared& s) { return std::make_unique<ChunkReader>(s); }

}  // namespace cgr::gzipchunks
