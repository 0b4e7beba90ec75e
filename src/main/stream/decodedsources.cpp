#include "main/stream/decodedsources.h"

#include <new>
#include <utility>

#include "main/stream/decoderthread.h"
#include "main/stream/plainsources.h"
#include "main/stream/rawreads.h"

namespace cgr {
namespace {

// A decoder read on the reader's own thread.
class CallerSource final : public Source {
 public:
  CallerSource(std::unique_ptr<Decoder> decoder, bool toend)
      : decoder_(std::move(decoder)), toend_(toend) {}
  long read(std::uint8_t* to, std::size_t n) override { return decoder_->read(to, n); }
  std::string brokenwhere() const override { return decoder_->brokenwhere(); }
  bool readtoend() override {
    std::uint8_t dropped[1 << 14];
    while (toend_ && decoder_->read(dropped, sizeof dropped) > 0) {
    }
    return toend_;
  }

 private:
  std::unique_ptr<Decoder> decoder_;
  bool toend_;
};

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

// Text decoded on a thread of its own; a regular file's text can be taken
// in pieces by the plot's threads.
class ThreadSource final : public Source {
 public:
  ThreadSource(std::unique_ptr<Decoder> decoder, WaitFunction wait, bool regular, bool toend)
      : stream_(std::make_shared<DecoderThread>(std::move(decoder), regular)),
        wait_(wait),
        regular_(regular),
        toend_(toend) {}
  long read(std::uint8_t* to, std::size_t n) override { return stream_->read(to, n, wait_); }
  std::unique_ptr<BodyPieces> pieces(std::size_t, std::uint64_t) override {
    return regular_ ? std::make_unique<StreamPieces>(stream_) : nullptr;
  }
  std::string brokenwhere() const override { return stream_->brokenwhere(); }
  bool readtoend() override {
    std::uint8_t dropped[1 << 14];
    while (toend_ && stream_->read(dropped, sizeof dropped, wait_) > 0) {
    }
    return toend_;
  }

 private:
  std::shared_ptr<DecoderThread> stream_;
  WaitFunction wait_;
  bool regular_;
  bool toend_;
};

// The source of data whose decoder could not be made for want of memory:
// no text, and the data broken where it starts.
class UnmadeSource final : public Source {
 public:
  explicit UnmadeSource(std::uint64_t at)
      : broken_(brokenline("cannot be decoded in the memory there is", at, 0)) {}
  long read(std::uint8_t*, std::size_t) override { return -1; }
  std::string brokenwhere() const override { return broken_; }

 private:
  std::string broken_;
};

}  // namespace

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

std::unique_ptr<Source> callersource(std::unique_ptr<Decoder> decoder, bool readtoend) {
  return std::make_unique<CallerSource>(std::move(decoder), readtoend);
}

std::unique_ptr<Source> decodedsource(std::unique_ptr<Decoder> decoder, WaitFunction wait,
                                      bool regular, bool readtoend) {
  return std::make_unique<ThreadSource>(std::move(decoder), wait, regular, readtoend);
}

// A format's sources are made where the reader first reads; memory that
// runs out for them ends the data there, said as memory a decoder does not
// get.
std::unique_ptr<Source> formatsource(MakeDecoder make, ReadFunction read, unsigned threads) {
  try {
    return callersource(make(std::move(read), 0, nullptr, threads), true);
  } catch (const std::bad_alloc&) {
    return std::make_unique<UnmadeSource>(0);
  }
}

std::unique_ptr<Source> formatfilesource(MakeDecoder make, int fd, std::uint64_t at,
                                         WaitFunction wait, unsigned threads) try {
  // A descriptor of the decoder's own, read in turn and read again where
  // a break is looked for (uncounted: those bytes were counted once).
  auto own = std::make_shared<OwnedFile>(fd);
  ReadFunction raw = [own, offset = at](std::uint8_t* to, std::size_t n) mutable -> long {
    if (!own->usable()) return -1;
    const long got = preadraw(own->fd, to, n, offset);
    if (got > 0) offset += static_cast<std::uint64_t>(got);
    return got;
  };
  PositionedRead reread = [own](std::uint8_t* to, std::size_t n, std::uint64_t from) -> long {
    if (!own->usable()) return -1;
    return peekfull(own->fd, to, n, from);
  };
  return decodedsource(make(std::move(raw), at, std::move(reread), threads), wait, true, true);
} catch (const std::bad_alloc&) {
  return std::make_unique<UnmadeSource>(at);
}

std::unique_ptr<Source> formatstreamsource(MakeDecoder make, int fd, std::string peeked,
                                           WaitFunction wait, unsigned threads) try {
  return decodedsource(
      make(after(std::move(peeked), owningread(fd, false, 0)), 0, nullptr, threads), wait, false,
      true);
} catch (const std::bad_alloc&) {
  return std::make_unique<UnmadeSource>(0);
}

}  // namespace cgr
