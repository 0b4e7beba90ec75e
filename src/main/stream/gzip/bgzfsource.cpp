// BGZF read block by block: on the reader's thread, or the rest in pieces,
// each piece's blocks inflated by the thread of the plot that reads it.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "main/stream/bytebuffer.h"
#include "main/stream/gzip/bgzf.h"
#include "main/stream/gzip/filesources.h"
#include "main/stream/rawreads.h"

namespace cgr {
namespace {

class BgzfPieces final : public BodyPieces {
 public:
  BgzfPieces(int fd, std::uint64_t begin, std::size_t piecebytes)
      : fd_(fd), next_(begin), end_(filesize(fd)), piecebytes_(piecebytes) {}
  ~BgzfPieces() override { ::close(fd_); }
  std::unique_ptr<PieceReader> reader() override;
  // Where the blocks end: the file's end, or a member that is no whole
  // BGZF block, which the gzip reader then takes.
  std::uint64_t resumeat() const override { return next_; }

 private:
  friend class BgzfReader;
  // The compressed bytes the next piece takes: the piece's size, and
  // towards the file's end less, down to an eighth of it, so that the last
  // pieces end at about the same time on every thread rather than one or
  // two of them going on alone. (Each piece's picture starts empty, and
  // fills as the piece is plotted: larger pieces cost the plot less.)
  std::size_t nextbytes() const {
    const std::uint64_t left = end_ > next_ ? end_ - next_ : 0;
    return static_cast<std::size_t>(
        std::clamp<std::uint64_t>(left / tailshare, piecebytes_ / 8, piecebytes_));
  }
  static constexpr std::uint64_t tailshare = 32;

  int fd_;
  std::uint64_t next_;
  std::uint64_t end_;
  std::size_t piecebytes_;
  bool walkended_ = false;
};

class BgzfReader final : public PieceReader {
 public:
  explicit BgzfReader(BgzfPieces& pieces)
      : pieces_(pieces), compressed_(pieces.piecebytes_ + bgzf::maxblock), text_(bgzf::maxtext) {}

  // Reads the next piece's worth of the file in turn, and walks the block
  // headers in it to the last whole block; the next piece starts there.
  bool take() override {
    if (pieces_.walkended_ || !inflater_.ready()) return false;
    // Looked at: only the blocks the piece takes count as read.
    const std::size_t bytes = pieces_.nextbytes();
    const long got =
        peekfull(pieces_.fd_, compressed_.data(), bytes + bgzf::maxblock, pieces_.next_);
    const std::size_t n = got > 0 ? static_cast<std::size_t>(got) : 0;
    std::size_t walked = 0;
    while (walked < n) {
      std::size_t size = 0;
      const bgzf::Block block = bgzf::blockat(compressed_.data() + walked, n - walked, size);
      if (block != bgzf::Block::whole) {
        // The buffer holds a whole block more than the piece's size, so a
        // block not whole in it is cut short by the file's end, or none.
        pieces_.walkended_ = true;
        break;
      }
      walked += size;
      if (walked >= bytes) break;
    }
    if (walked == 0) {
      pieces_.walkended_ = true;
      return false;
    }
    countraw(static_cast<long>(walked));
    base_ = pieces_.next_;
    used_ = walked;
    pos_ = 0;
    stopped_ = false;
    pieces_.next_ += walked;
    return true;
  }

  std::span<const std::uint8_t> next() override {
    while (pos_ < used_ && !stopped_) {
      std::size_t size = 0;
      bgzf::blockat(compressed_.data() + pos_, used_ - pos_, size);
      const long got = inflater_.inflate(compressed_.data() + pos_, size, text_.data());
      if (got < 0) {
        // Damaged: the gzip reader reads this block again and says where.
        stopped_ = true;
        break;
      }
      pos_ += size;
      if (got > 0) return {text_.data(), static_cast<std::size_t>(got)};
    }
    return {};
  }

  bool stopped(std::uint64_t& resume) const override {
    resume = base_ + pos_;
    return stopped_;
  }

 private:
  BgzfPieces& pieces_;
  ByteBuffer compressed_;
  ByteBuffer text_;
  bgzf::Inflater inflater_;
  std::uint64_t base_ = 0;
  std::size_t used_ = 0;
  std::size_t pos_ = 0;
  bool stopped_ = false;
};

std::unique_ptr<PieceReader> BgzfPieces::reader() { return std::make_unique<BgzfReader>(*this); }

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
        text_(bgzf::maxtext) {}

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
    return std::make_unique<BgzfPieces>(own, offset_, piecebytes / 4);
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
    if (got > 0 && inflater_.ready() &&
        bgzf::blockat(block_.data(), static_cast<std::size_t>(got), size) == bgzf::Block::whole) {
      text = inflater_.inflate(block_.data(), size, text_.data());
    }
    if (text < 0) {
      stream_ = gzipmembersource(fd_, offset_, textbefore_, wait_, chunkbytes_);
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
  bgzf::Inflater inflater_;
  std::unique_ptr<Source> stream_;
};

}  // namespace

std::unique_ptr<Source> bgzfsource(int fd, std::uint64_t at, WaitFunction wait,
                                   std::size_t chunkbytes) {
  return std::make_unique<BgzfSource>(fd, at, wait, chunkbytes);
}

}  // namespace cgr
