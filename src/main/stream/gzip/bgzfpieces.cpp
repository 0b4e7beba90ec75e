#include "main/stream/gzip/bgzfpieces.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "main/stream/bytebuffer.h"
#include "main/stream/gzip/bgzf.h"
#include "main/stream/rawreads.h"

namespace cgr {
namespace {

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

}  // namespace

std::unique_ptr<BodyPieces> bgzfpieces(int fd, std::uint64_t begin, std::size_t piecebytes) {
  return std::make_unique<BgzfPieces>(fd, begin, piecebytes);
}

}  // namespace cgr
