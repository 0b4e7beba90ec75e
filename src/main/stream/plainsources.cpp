#include "main/stream/plainsources.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "main/stream/bytebuffer.h"
#include "main/stream/rawreads.h"

namespace cgr {

long readfd(int fd, std::uint8_t* to, std::size_t n, WaitFunction wait) {
  if (wait != nullptr) wait(fd);
  return readraw(fd, to, n);
}

ReadFunction after(std::string peeked, ReadFunction rest) {
  return [peeked = std::move(peeked), at = std::size_t{0}, rest = std::move(rest)](
             std::uint8_t* to, std::size_t n) mutable -> long {
    if (at == peeked.size()) return rest(to, n);
    const std::size_t k = std::min(n, peeked.size() - at);
    std::memcpy(to, peeked.data() + at, k);
    at += k;
    return static_cast<long>(k);
  };
}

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
  // The next piece's size, with `left` bytes to go: piecebytes while more
  // than 32 of them are left, then a 32nd of what is left (two pieces a
  // core and more, on up to 16), down to an eighth of piecebytes. Whole
  // pieces to the end would leave most cores waiting for the last few for
  // as long as a piece takes; small ones end on every core at about the
  // same time.
  std::size_t size(std::uint64_t left) const {
    const std::uint64_t least = std::max<std::uint64_t>(piecebytes_ / 8, 1);
    return static_cast<std::size_t>(
        std::min({std::uint64_t{piecebytes_}, left, std::max(least, left / 32)}));
  }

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
    end_ = at_ + pieces_.size(pieces_.end_ - at_);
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

class FileSource final : public Source {
 public:
  FileSource(int fd, WaitFunction wait) : fd_(fd), wait_(wait) {}
  long read(std::uint8_t* to, std::size_t n) override { return readfd(fd_, to, n, wait_); }
  std::unique_ptr<BodyPieces> pieces(std::size_t piecebytes, std::uint64_t minbytes) override {
    const off_t pos = ::lseek(fd_, 0, SEEK_CUR);
    const std::uint64_t size = filesize(fd_);
    if (pos < 0 || size < static_cast<std::uint64_t>(pos) + std::max<std::uint64_t>(minbytes, 1))
      return nullptr;
    const int own = owndescriptor(fd_);
    if (own < 0) return nullptr;
    return std::make_unique<PlainPieces>(own, static_cast<std::uint64_t>(pos), size, piecebytes);
  }
  void resume(std::uint64_t at, std::uint64_t) override {
    ::lseek(fd_, static_cast<off_t>(at), SEEK_SET);
  }

 private:
  int fd_;
  WaitFunction wait_;
};

class FunctionSource final : public Source {
 public:
  explicit FunctionSource(ReadFunction read) : read_(std::move(read)) {}
  long read(std::uint8_t* to, std::size_t n) override { return read_(to, n); }

 private:
  ReadFunction read_;
};

}  // namespace

std::unique_ptr<Source> filesource(int fd, WaitFunction wait) {
  return std::make_unique<FileSource>(fd, wait);
}

std::unique_ptr<Source> functionsource(ReadFunction read) {
  return std::make_unique<FunctionSource>(std::move(read));
}

}  // namespace cgr
