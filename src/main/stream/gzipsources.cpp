#include "main/stream/gzipsources.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "main/stream/bgzf.h"
#include "main/stream/bodypieces.h"
#include "main/stream/bytebuffer.h"
#include "main/stream/decoderthread.h"
#include "main/stream/gzipchunks.h"
#include "main/stream/gzipdecoder.h"
#include "main/stream/plainsources.h"
#include "main/stream/rawreads.h"

namespace cgr {
namespace {

// gzip decoded on the reader's own thread.
class GzipSource final : public Source {
 public:
  explicit GzipSource(ReadFunction raw) : decoder_(std::move(raw), 0) {}
  long read(std::uint8_t* to, std::size_t n) override { return decoder_.read(to, n); }
  std::string brokenwhere() const override { return decoder_.brokenwhere(); }

 private:
  GzipDecoder decoder_;
};

// Text decoded on a thread of its own; a regular file's text can be taken
// in pieces by the plot's threads.
class ThreadSource final : public Source {
 public:
  ThreadSource(std::unique_ptr<Decoder> decoder, WaitFunction wait, bool regular)
      : stream_(std::make_shared<DecoderThread>(std::move(decoder), regular)),
        wait_(wait),
        regular_(regular) {}
  long read(std::uint8_t* to, std::size_t n) override { return stream_->read(to, n, wait_); }
  std::unique_ptr<BodyPieces> pieces(std::size_t, std::uint64_t) override {
    return regular_ ? streampieces(stream_) : nullptr;
  }
  std::string brokenwhere() const override { return stream_->brokenwhere(); }

 private:
  std::shared_ptr<DecoderThread> stream_;
  WaitFunction wait_;
  bool regular_;
};

std::atomic<std::uint64_t> readsagain{0};

// The compressed bytes of a regular file from `at` on, read with pread on a
// descriptor of its own; each byte counted once for the progress, however
// often it is read (again after the pieces, or by the pieces after this).
ReadFunction countedread(int fd, std::uint64_t at, std::shared_ptr<RawCount> count) {
  auto own = std::make_shared<OwnedFile>(fd);
  return [own, at, count](std::uint8_t* to, std::size_t n) mutable -> long {
    if (!own->usable()) return -1;
    const long got = peekfull(own->fd, to, n, at);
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
      stream_ = std::make_unique<DecoderThread>(
          std::make_unique<GzipDecoder>(countedread(fd_, start_, count_), start_, textbefore_),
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
    if (drop_ > 0 || filesize(fd_) < start_ + compressedmin || !memberat(fd_, start_))
      return nullptr;
    const int own = owndescriptor(fd_);
    if (own < 0) return nullptr;
    // The thread stops; the pieces read from the member's start again.
    stream_.reset();
    return gzippieces(own, start_, given_, chunkbytes_, count_);
  }

  void resume(std::uint64_t at, std::uint64_t text) override {
    stream_.reset();
    if (at == start_) {
      given_ += text;
      drop_ = given_;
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
};

// A regular file of BGZF blocks: each inflated in turn here, or the rest by
// the plot's threads. From the first member that is no whole BGZF block, or
// a block that does not inflate, on, the gzip decoder reads the file: it
// reads what a block that is cut short or damaged still holds, and says
// where it broke.
class BgzfSource final : public Source {
 public:
  BgzfSource(int fd, std::uint64_t offset, WaitFunction wait, std::size_t chunkbytes)
      : fd_(fd),
        offset_(offset),
        wait_(wait),
        chunkbytes_(chunkbytes),
        block_(bgzf::maxblock),
        text_(bgzf::maxtext),
        decompressor_(bgzf::makedecompressor()) {}

  long read(std::uint8_t* to, std::size_t n) override {
    while (!stream_ && textpos_ == textsize_) {
      if (!nextblock()) break;
    }
    if (stream_) return stream_->read(to, n);
    if (textpos_ == textsize_) return 0;
    const std::size_t k = std::min(n, textsize_ - textpos_);
    std::memcpy(to, text_.data() + textpos_, k);
    textpos_ += k;
    return static_cast<long>(k);
  }

  std::unique_ptr<BodyPieces> pieces(std::size_t piecebytes, std::uint64_t minbytes) override {
    if (stream_) return stream_->pieces(piecebytes, minbytes);
    // Genomes deflate to about a quarter of their text.
    const std::uint64_t compressedmin = std::max<std::uint64_t>(minbytes / 4, 1);
    if (textpos_ != textsize_ || filesize(fd_) < offset_ + compressedmin) return nullptr;
    const int own = owndescriptor(fd_);
    if (own < 0) return nullptr;
    return bgzfpieces(own, offset_, piecebytes / 4);
  }

  void resume(std::uint64_t at, std::uint64_t text) override {
    if (stream_) {
      stream_->resume(at, text);
      return;
    }
    offset_ = at;
    textbefore_ += text;
  }

  std::string brokenwhere() const override { return stream_ ? stream_->brokenwhere() : ""; }

 private:
  // Inflates the next block into text_; false at the file's end. Where the
  // block is no whole BGZF block, or does not inflate, the gzip decoder
  // takes over from it.
  bool nextblock() {
    if (wait_ != nullptr) wait_(fd_);
    // Looked at: only the block taken counts as read.
    const long got = peekfull(fd_, block_.data(), block_.size(), offset_);
    if (got == 0) return false;
    std::size_t size = 0;
    long text = -1;
    if (got > 0 && decompressor_ &&
        bgzf::blockat(block_.data(), static_cast<std::size_t>(got), size) == bgzf::Block::whole) {
      text = bgzf::inflateblock(decompressor_.get(), block_.data(), size, text_.data());
    }
    if (text < 0) {
      stream_ = std::make_unique<GzipFileSource>(fd_, offset_, textbefore_, wait_, chunkbytes_);
      return false;
    }
    countraw(static_cast<long>(size));
    offset_ += size;
    textpos_ = 0;
    textsize_ = static_cast<std::size_t>(text);
    textbefore_ += textsize_;
    return true;
  }

  int fd_;
  std::uint64_t offset_;
  WaitFunction wait_;
  std::size_t chunkbytes_;
  ByteBuffer block_;
  ByteBuffer text_;
  std::size_t textpos_ = 0;
  std::size_t textsize_ = 0;
  std::uint64_t textbefore_ = 0;  // the text of the blocks before offset_
  bgzf::Decompressor decompressor_;
  std::unique_ptr<GzipFileSource> stream_;
};

}  // namespace

std::unique_ptr<Source> gzipsource(ReadFunction read) {
  return std::make_unique<GzipSource>(std::move(read));
}

std::unique_ptr<Source> decodedsource(std::unique_ptr<Decoder> decoder, WaitFunction wait,
                                      bool regular) {
  return std::make_unique<ThreadSource>(std::move(decoder), wait, regular);
}

ReadFunction owningread(int fd, bool positioned, std::uint64_t offset) {
  auto own = std::make_shared<OwnedFile>(fd);
  return [own, positioned, offset](std::uint8_t* to, std::size_t n) mutable -> long {
    if (!own->usable()) return -1;
    if (!positioned) return readfd(own->fd, to, n, nullptr);
    const long got = preadraw(own->fd, to, n, offset);
    if (got > 0) offset += static_cast<std::uint64_t>(got);
    return got;
  };
}

std::unique_ptr<Source> gzipfilesource(int fd, std::uint64_t at, WaitFunction wait,
                                       std::size_t chunkbytes) {
  return std::make_unique<GzipFileSource>(fd, at, 0, wait, chunkbytes);
}

std::uint64_t gzipreadsagain() { return readsagain.load(std::memory_order_relaxed); }

std::unique_ptr<Source> gzipstreamsource(int fd, std::string peeked, WaitFunction wait) {
  return decodedsource(
      std::make_unique<GzipDecoder>(after(std::move(peeked), owningread(fd, false, 0)), 0), wait,
      false);
}

std::unique_ptr<Source> bgzfsource(int fd, std::uint64_t at, WaitFunction wait,
                                   std::size_t chunkbytes) {
  return std::make_unique<BgzfSource>(fd, at, wait, chunkbytes);
}

}  // namespace cgr
