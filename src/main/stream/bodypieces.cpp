#include "main/stream/bodypieces.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "main/stream/bgzf.h"
#include "main/stream/bytebuffer.h"
#include "main/stream/rawreads.h"

namespace cgr {
namespace {

// Each thread reads its piece this much at a time: with the thread's own
// picture of the plot square, it stays in the core's second-level cache.
constexpr std::size_t readbytes = 1 << 17;

class PlainPieces final : public BodyPieces {
 public:
  PlainPieces(int fd, std::uint64_t begin, std::uint64_t end, std::size_t piecebytes)
      : fd_(fd), next_(begin), end_(end), piecebytes_(std::max<std::size_t>(piecebytes, 1)) {}
  ~PlainPieces() override { ::close(fd_); }
  std::unique_ptr<PieceReader> reader() override;
  std::uint64_t resumeat() const override { return end_; }

 private:
  friend class PlainReader;
  int fd_;
  std::uint64_t next_;
  std::uint64_t end_;
  std::size_t piecebytes_;
};

class PlainReader final : public PieceReader {
 public:
  explicit PlainReader(PlainPieces& pieces) : pieces_(pieces), buffer_(readbytes) {}
  bool take() override {
    if (pieces_.next_ >= pieces_.end_) return false;
    at_ = pieces_.next_;
    end_ = std::min<std::uint64_t>(at_ + pieces_.piecebytes_, pieces_.end_);
    pieces_.next_ = end_;
    stopped_ = false;
    return true;
  }
  std::span<const std::uint8_t> next() override {
    if (at_ >= end_ || stopped_) return {};
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(readbytes, end_ - at_));
    const long got = preadraw(pieces_.fd_, buffer_.data(), want, at_);
    if (got <= 0) {
      // An error, or a file cut short since it was measured: the reader
      // meets the same here and takes it from there.
      stopped_ = true;
      return {};
    }
    at_ += static_cast<std::uint64_t>(got);
    return {buffer_.data(), static_cast<std::size_t>(got)};
  }
  bool stopped(std::uint64_t& resume) const override {
    resume = at_;
    return stopped_;
  }

 private:
  PlainPieces& pieces_;
  ByteBuffer buffer_;
  std::uint64_t at_ = 0;
  std::uint64_t end_ = 0;
  bool stopped_ = false;
};

std::unique_ptr<PieceReader> PlainPieces::reader() { return std::make_unique<PlainReader>(*this); }

class BgzfPieces final : public BodyPieces {
 public:
  BgzfPieces(int fd, std::uint64_t begin, std::size_t piecebytes)
      : fd_(fd), next_(begin), piecebytes_(piecebytes) {}
  ~BgzfPieces() override { ::close(fd_); }
  std::unique_ptr<PieceReader> reader() override;
  // Where the blocks end: the file's end, or a member that is no whole
  // BGZF block, which the gzip reader then takes.
  std::uint64_t resumeat() const override { return next_; }

 private:
  friend class BgzfReader;
  int fd_;
  std::uint64_t next_;
  std::size_t piecebytes_;
  bool walkended_ = false;
};

class BgzfReader final : public PieceReader {
 public:
  explicit BgzfReader(BgzfPieces& pieces)
      : pieces_(pieces),
        compressed_(pieces.piecebytes_ + bgzf::maxblock),
        text_(bgzf::maxtext),
        decompressor_(bgzf::makedecompressor()) {}

  // Reads the next piece's worth of the file in turn, and walks the block
  // headers in it to the last whole block; the next piece starts there.
  bool take() override {
    if (pieces_.walkended_ || !decompressor_) return false;
    // Looked at: only the blocks the piece takes count as read.
    const long got = peekfull(pieces_.fd_, compressed_.data(), compressed_.size(), pieces_.next_);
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
      if (walked >= pieces_.piecebytes_) break;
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
      const long got =
          bgzf::inflateblock(decompressor_.get(), compressed_.data() + pos_, size, text_.data());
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
  bgzf::Decompressor decompressor_;
  std::uint64_t base_ = 0;
  std::size_t used_ = 0;
  std::size_t pos_ = 0;
  bool stopped_ = false;
};

std::unique_ptr<PieceReader> BgzfPieces::reader() { return std::make_unique<BgzfReader>(*this); }

// The stream's own buffers are the pieces, read where the thread put them.
class StreamPieces final : public BodyPieces {
 public:
  explicit StreamPieces(std::shared_ptr<DecoderThread> stream) : stream_(std::move(stream)) {}
  std::unique_ptr<PieceReader> reader() override;
  // A stream has no place to take up again: the reader goes on with it.
  std::uint64_t resumeat() const override { return 0; }

 private:
  friend class StreamReader;
  std::shared_ptr<DecoderThread> stream_;
  bool ended_ = false;
};

class StreamReader final : public PieceReader {
 public:
  explicit StreamReader(StreamPieces& pieces) : pieces_(pieces) {}
  ~StreamReader() override {
    if (text_.bytes) pieces_.stream_->giveback(std::move(text_));
  }
  bool take() override {
    if (text_.bytes) pieces_.stream_->giveback(std::move(text_));
    text_ = {};
    if (pieces_.ended_ || !pieces_.stream_->take(text_)) {
      pieces_.ended_ = true;
      return false;
    }
    given_ = false;
    return true;
  }
  // The buffer goes back as soon as the piece is read: the thread has only
  // a few, and the next take waits for it to fill one.
  std::span<const std::uint8_t> next() override {
    if (given_) {
      if (text_.bytes) pieces_.stream_->giveback(std::move(text_));
      text_ = {};
      return {};
    }
    given_ = true;
    return {text_.bytes.get() + text_.begin, text_.size - text_.begin};
  }
  bool stopped(std::uint64_t&) const override { return false; }

 private:
  StreamPieces& pieces_;
  DecoderThread::Text text_;
  bool given_ = true;
};

std::unique_ptr<PieceReader> StreamPieces::reader() {
  return std::make_unique<StreamReader>(*this);
}

}  // namespace

std::unique_ptr<BodyPieces> plainpieces(int fd, std::uint64_t begin, std::uint64_t end,
                                        std::size_t piecebytes) {
  return std::make_unique<PlainPieces>(fd, begin, end, piecebytes);
}

std::unique_ptr<BodyPieces> bgzfpieces(int fd, std::uint64_t begin, std::size_t piecebytes) {
  return std::make_unique<BgzfPieces>(fd, begin, piecebytes);
}

std::unique_ptr<BodyPieces> streampieces(std::shared_ptr<DecoderThread> stream) {
  return std::make_unique<StreamPieces>(std::move(stream));
}

}  // namespace cgr
