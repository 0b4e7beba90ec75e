// The merge's verdict on each piece in file order, and the chain of checks
// from one piece to the next: a piece's text is the file's only where its
// start is the one the piece before ended at, and the CRC-32 and length of
// each member it ends hold the text of every piece the member ran through.
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "main/stream/gzip/chunkstate.h"
#include "main/stream/gzip/deflate/crc32combine.h"
#include "main/stream/gzip/gzipcounts.h"
#include "main/stream/rawreads.h"

namespace cgr {
namespace gzipchunks {

Shared::~Shared() { ::close(fd); }

namespace {

// The member's text open after piece r, the run's before it and its own:
// its CRC-32 and length. False where the trailer that ends the member of
// r's head does not match that member's text.
bool runafter(const Shared& s, const Record& r, std::uint32_t& crc, std::uint64_t& length) {
  crc = r.startsmember ? r.headcrc : crc32combine(s.runcrc, r.headcrc, r.headlength);
  length = (r.startsmember ? 0 : s.runlength) + r.headlength;
  if (!r.trailer) return true;
  const bool matches = crc == r.trailercrc && static_cast<std::uint32_t>(length) == r.trailerlength;
  crc = r.tailcrc;
  length = r.taillength;
  return matches;
}

// Each compressed byte counted once, as its text goes on the screen.
void countread(Shared& s, const Record& r) {
  const std::uint64_t read = r.ended                    ? r.endat
                             : r.next < s.chunks.size() ? s.chunks[r.next].byte
                                                        : s.filesize;
  if (read > s.count->upto) {
    countraw(static_cast<long>(read - s.count->upto));
    s.count->upto = read;
  }
}

class GzipPieces final : public BodyPieces {
 public:
  explicit GzipPieces(std::unique_ptr<Shared> s) : s_(std::move(s)) {}
  std::unique_ptr<PieceReader> reader() override { return chunkreader(*s_); }
  bool maydrop() const override { return true; }
  std::uint64_t resumeat() const override { return s_->membersended ? s_->endat : s_->begin; }

  Verdict verdict(std::uint64_t j, std::uint64_t& resume) override {
    Shared& s = *s_;
    if (s.membersended) {
      resume = s.endat;
      stop();
      return Verdict::stops;
    }
    if (j < s.shownnext) return Verdict::dropped;
    const Record& r = s.records[j];
    // Its start the one the piece before ended at: a member's where no
    // member is open, a block's inside the open one.
    const bool chained =
        !s.doubted && j == s.shownnext && r.given && !r.doubt && r.startsmember != s.open;
    std::uint32_t crc = 0;
    std::uint64_t length = 0;
    if (!chained || !runafter(s, r, crc, length)) {
      // Read again from where the pieces began, so that whatever is wrong
      // is met as the gzip reader meets it.
      s.doubted = true;
      resume = s.begin;
      stop();
      return Verdict::stops;
    }
    s.runcrc = crc;
    s.runlength = length;
    s.open = r.endsinmember;
    {
      std::lock_guard lock(s.mutex);
      s.shownnext = r.next;
      s.changed.notify_all();
    }
    if (r.ended) {
      // No piece after it is shown.
      s.membersended = true;
      s.endat = r.endat;
      stop();
    }
    countread(s, r);
    return Verdict::shown;
  }

 private:
  // No piece is merged any more: none waits for it.
  void stop() {
    std::lock_guard lock(s_->mutex);
    s_->stopping = true;
    s_->changed.notify_all();
  }

  std::unique_ptr<Shared> s_;
};

}  // namespace

std::uint64_t chunkat(std::uint64_t j, std::uint64_t n, std::uint64_t bytes) {
  // Of bytes * F(j / n), F(x) = (7x - 3x^2) / 4: F' falls from 7/4 to 1/4.
  const std::uint64_t q = j * (7 * n - 3 * j);
  const std::uint64_t d = 4 * n * n;
  return bytes / d * q + bytes % d * q / d;
}

}  // namespace gzipchunks

std::unique_ptr<BodyPieces> gzippieces(int fd, std::uint64_t begin, std::uint64_t skip,
                                       std::size_t chunkbytes, std::shared_ptr<RawCount> count) {
  auto s = std::make_unique<gzipchunks::Shared>();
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
  const bool tapered = n <= gzipchunks::taperedmost && bytes >= 64 * n;
  for (std::uint64_t j = 0; j < n; ++j)
    s->chunks[j].byte = begin + (tapered ? gzipchunks::chunkat(j, n, bytes) : j * each);
  // Pieces of more than one chunk are worth their cost only where the
  // second chunk can start on its own: where no block or member is found in
  // it (data that no look finds a block in: stored blocks, fixed codes, some
  // compressors' own blocks), the one-thread reader reads on, as fast alone.
  if (n > 1) {
    ByteBuffer scratch(gzipchunks::searchbytes + gzipchunks::searchmore);
    gzipchunks::findstart(*s, 1, scratch);
    if (s->chunks[1].start == gzipchunks::Start::none) return nullptr;
  }
  gzipcounts::add(gzipcounts::piecesmade, 1);
  return std::make_unique<gzipchunks::GzipPieces>(std::move(s));
}

}  // namespace cgr
