// A regular file of gzip: BGZF blocks (bgzfsource.cpp), or members read by
// the gzip reader, with the rest of them in pieces inflated on every core.
#include <algorithm>
#include <atomic>
#include <utility>

#include "main/stream/decoderthread.h"
#include "main/stream/gzip/bgzf.h"
#include "main/stream/gzip/filesources.h"
#include "main/stream/gzip/gzipchunks.h"
#include "main/stream/gzip/gzipcounts.h"
#include "main/stream/gzip/gzipdecoder.h"
#include "main/stream/gzip/gzipsources.h"
#include "main/stream/rawreads.h"

namespace cgr {
namespace {

std::atomic<std::uint64_t> readsagain{0};

// The compressed bytes of a regular file from `at` on, read with pread on a
// descriptor of its own; each byte counted once for the progress, however
// often it is read (again after the pieces, or by the pieces after this).
ReadFunction countedread(int fd, std::uint64_t at, std::shared_ptr<RawCount> count) {
  auto own = std::make_shared<OwnedFile>(fd);
  return [own, at, count](std::uint8_t* to, std::size_t n) mutable -> long {
    if (!own->usable()) return -1;
    const long got = gzipcounts::peek(own->fd, to, n, at);
    if (got <= 0) return got;
    const std::uint64_t end = at + static_cast<std::uint64_t>(got);
    if (end > count->upto) {
      countraw(static_cast<long>(end - std::max(at, count->upto)));
      count->upto = end;
    }
    at = end;
    return got;
  };
}

// A regular file of gzip members from `at` on: read by the gzip reader on
// a thread of its own, a few buffers ahead; from a member's start, the rest
// in pieces inflated by the plot's threads (gzipchunks.h). After them, the
// reader takes up where the members ended, or where the pieces began when
// anything was in doubt: it reads again from there and drops the text the
// pieces gave, so that it says what it would have said.
class GzipFileSource final : public Source {
 public:
  GzipFileSource(int fd, std::uint64_t at, std::uint64_t textbefore, WaitFunction wait,
                 std::size_t chunkbytes)
      : fd_(fd),
        start_(at),
        textbefore_(textbefore),
        wait_(wait),
        chunkbytes_(std::max<std::size_t>(chunkbytes, 1)),
        count_(std::make_shared<RawCount>()) {
    count_->upto = at;
  }

  long read(std::uint8_t* to, std::size_t n) override {
    if (!stream_) {
      // Read again, the text the pieces gave was the file's: a file that
      // ends before it has been cut short since.
      stream_ = std::make_unique<DecoderThread>(
          std::make_unique<GzipDecoder>(countedread(fd_, start_, count_), start_, textbefore_,
                                        textbefore_ + drop_),
          true);
    }
    while (drop_ > 0) {
      const long got =
          stream_->read(to, static_cast<std::size_t>(std::min<std::uint64_t>(n, drop_)), wait_);
      if (got <= 0) return got;
      drop_ -= static_cast<std::uint64_t>(got);
    }
    const long got = stream_->read(to, n, wait_);
    if (got > 0) given_ += static_cast<std::uint64_t>(got);
    return got;
  }

  std::unique_ptr<BodyPieces> pieces(std::size_t, std::uint64_t minbytes) override {
    // Genomes deflate to about a quarter of their text.
    const std::uint64_t compressedmin = std::max<std::uint64_t>(minbytes / 4, 1);
    if (nopieces_ || drop_ > 0 || filesize(fd_) < start_ + compressedmin || !memberat(fd_, start_))
      return nullptr;
    const int own = owndescriptor(fd_);
    if (own < 0) return nullptr;
    auto pieces = gzippieces(own, start_, given_, chunkbytes_, count_);
    if (!pieces) {
      // No chunk after the first can start on its own: the reader reads on.
      nopieces_ = true;
      return nullptr;
    }
    // The thread stops; the pieces read from the member's start again.
    stream_.reset();
    return pieces;
  }

  void resume(std::uint64_t at, std::uint64_t text) override {
    stream_.reset();
    if (at == start_) {
      // Something was in doubt: the reader reads again from where the
      // pieces began, and reads on; the members are never cut into pieces
      // again, where they would be doubted again.
      given_ += text;
      drop_ = given_;
      nopieces_ = true;
      readsagain.fetch_add(1, std::memory_order_relaxed);
    } else {
      textbefore_ += given_ + text;
      start_ = at;
      given_ = 0;
      drop_ = 0;
    }
  }

  std::string brokenwhere() const override { return stream_ ? stream_->brokenwhere() : ""; }

 private:
  int fd_;
  std::uint64_t start_;       // where the reader's gzip reading began
  std::uint64_t textbefore_;  // the text before start_
  WaitFunction wait_;
  std::size_t chunkbytes_;
  std::shared_ptr<RawCount> count_;
  std::unique_ptr<DecoderThread> stream_;
  std::uint64_t given_ = 0;  // the text from start_ the sequence file has had
  std::uint64_t drop_ = 0;   // text the thread gives again, to be dropped
  bool nopieces_ = false;    // the reader reads the rest alone
};

}  // namespace

namespace gzipcounts {

std::atomic<std::uint64_t> fileread{0};
std::atomic<std::uint64_t> piecesmade{0};
std::atomic<std::uint64_t> firstpasses{0};
std::atomic<std::uint64_t> firstpasstext{0};
std::atomic<std::uint64_t> piecetext{0};
std::atomic<std::uint64_t> headerbytes{0};
std::atomic<std::uint64_t> searched{0};

long peek(int fd, std::uint8_t* to, std::size_t n, std::uint64_t at) {
  const long got = peekfull(fd, to, n, at);
  if (got > 0) add(fileread, static_cast<std::uint64_t>(got));
  return got;
}

}  // namespace gzipcounts

std::unique_ptr<Source> gzipmembersource(int fd, std::uint64_t at, std::uint64_t textbefore,
                                         WaitFunction wait, std::size_t chunkbytes) {
  return std::make_unique<GzipFileSource>(fd, at, textbefore, wait, chunkbytes);
}

std::unique_ptr<Source> gzipfilesource(int fd, std::uint64_t at, WaitFunction wait,
                                       const ReadOptions& options) {
  // Looked at: the source counts what it reads.
  std::uint8_t start[bgzf::maxblock];
  const long got = peekfull(fd, start, sizeof start, at);
  std::size_t size = 0;
  if (got > 0 && bgzf::blockat(start, static_cast<std::size_t>(got), size) == bgzf::Block::whole) {
    return bgzfsource(fd, at, wait, options.gzipchunkbytes);
  }
  return gzipmembersource(fd, at, 0, wait, options.gzipchunkbytes);
}

std::uint64_t gzipreadsagain() { return readsagain.load(std::memory_order_relaxed); }

GzipWork gzipwork() {
  const auto get = [](const std::atomic<std::uint64_t>& n) {
    return n.load(std::memory_order_relaxed);
  };
  GzipWork w;
  w.fileread = get(gzipcounts::fileread);
  w.piecesmade = get(gzipcounts::piecesmade);
  w.firstpasses = get(gzipcounts::firstpasses);
  w.firstpasstext = get(gzipcounts::firstpasstext);
  w.piecetext = get(gzipcounts::piecetext);
  w.headerbytes = get(gzipcounts::headerbytes);
  w.searched = get(gzipcounts::searched);
  return w;
}

}  // namespace cgr
