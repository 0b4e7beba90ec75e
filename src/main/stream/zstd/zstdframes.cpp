#include "main/stream/zstd/zstdframes.h"

#include <unistd.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "main/stream/bytebuffer.h"
#include "main/stream/rawreads.h"
#include "main/stream/zstd/zstddecoder.h"
#include "main/stream/zstd/zstdsources.h"

namespace cgr {
namespace {

std::uint64_t little(const std::uint8_t* p, unsigned n) {
  std::uint64_t v = 0;
  for (unsigned i = n; i > 0; --i) v = v << 8 | p[i - 1];
  return v;
}

// The one-thread decoder's largest window (zstddecoder.cpp), and the most
// text a block holds.
constexpr std::uint64_t largestwindow = std::uint64_t{1} << 27;
constexpr std::uint64_t blocktext = 128 << 10;

}  // namespace

Walked walkframe(int fd, std::uint64_t at, std::uint64_t end, WalkedFrame& frame) {
  // The longest frame header: magic, descriptor, window, dictionary ID,
  // content size.
  std::uint8_t h[18];
  const long got = peekfull(fd, h, sizeof h, at);
  if (got < 8) return Walked::other;
  const std::size_t n = static_cast<std::size_t>(got);
  if ((h[0] & 0xf0) == zstdskippable[0] && std::equal(h + 1, h + 4, zstdskippable + 1)) {
    frame.bytes = 8 + little(h + 4, 4);
    return at + frame.bytes <= end ? Walked::skippable : Walked::other;
  }
  if (!std::equal(h, h + 4, zstdmagic)) return Walked::other;
  const unsigned descriptor = h[4];
  const bool single = (descriptor >> 5) & 1;
  const bool checksum = (descriptor >> 2) & 1;
  // A reserved bit set, or a dictionary named: the one-thread decoder
  // says what is wrong.
  if ((descriptor >> 3) & 1) return Walked::other;
  static constexpr unsigned dictionary[4] = {0, 1, 2, 4};
  const unsigned fcs[4] = {single ? 1u : 0u, 2, 4, 8};
  const unsigned dictat = 5 + (single ? 0 : 1);
  const unsigned sizeat = dictat + dictionary[descriptor & 3];
  const std::size_t header = sizeat + fcs[descriptor >> 6];
  if (n < header) return Walked::other;
  if (little(h + dictat, dictionary[descriptor & 3]) != 0) return Walked::other;
  const bool sized = fcs[descriptor >> 6] > 0;
  std::uint64_t size = little(h + sizeat, fcs[descriptor >> 6]);
  if ((descriptor >> 6) == 1) size += 256;
  std::uint64_t window = size;
  if (!single) {
    const unsigned log = 10 + (h[5] >> 3);
    const std::uint64_t base = std::uint64_t{1} << log;
    window = base + (base >> 3) * (h[5] & 7);
  }
  if (window > largestwindow || (sized ? std::min(window, size) : window) > zstdpiecewindow) {
    return Walked::other;
  }
  const std::uint64_t blockmax = std::min(window, blocktext);
  // The blocks' headers, to the last block.
  std::uint64_t pos = at + header;
  std::uint64_t text = 0;
  for (bool last = false; !last;) {
    std::uint8_t b[3];
    if (peekfull(fd, b, 3, pos) != 3) return Walked::other;
    const std::uint32_t block = b[0] | b[1] << 8 | b[2] << 16;
    last = block & 1;
    const unsigned type = (block >> 1) & 3;
    const std::uint64_t blocksize = block >> 3;
    if (type == 3 || blocksize > blockmax) return Walked::other;
    text += type == 2 ? blockmax : blocksize;
    pos += 3 + (type == 1 ? 1 : blocksize);
    if (text > zstdpieceframetext || pos > end) return Walked::other;
  }
  if (checksum) pos += 4;
  if (pos > end || (sized && size > text)) return Walked::other;
  frame.bytes = pos - at;
  frame.text = static_cast<std::size_t>(sized ? size : text);
  frame.sized = sized;
  return Walked::frame;
}

bool manyzstdframes(int fd, std::uint64_t at) {
  const std::uint64_t end = filesize(fd);
  WalkedFrame frame;
  bool first = false;
  // Skippable frames are passed over, a few of them.
  for (int i = 0; i < 16 && at < end; ++i) {
    const Walked walked = walkframe(fd, at, end, frame);
    if (walked == Walked::other) {
      if (!first) return false;
      std::uint8_t magic[4];
      return peekfull(fd, magic, 4, at) == 4 && std::equal(magic, magic + 4, zstdmagic);
    }
    if (walked == Walked::frame) {
      if (first) return true;
      first = true;
    }
    at += frame.bytes;
  }
  return false;
}

namespace {

std::atomic<std::uint64_t> piecestaken{0};

// What the pieces that stopped gave of the frame they stopped in, by the
// frame's first byte: the one-thread decoder reads that frame again from
// its start, and drops as much of its text.
// And the one-thread decoder that read the rest of the frame the reader
// stood in, where it broke there: the reader reads on with it.
struct Stops {
  std::mutex mutex;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> given;
  std::unique_ptr<ZstdDecoder> broken;
  std::uint64_t brokenat = 0;
};

class ZstdPieces final : public BodyPieces {
 public:
  ZstdPieces(int fd, std::uint64_t begin, std::uint64_t end, std::size_t piecebytes,
             std::shared_ptr<Stops> stops)
      : fd_(fd), next_(begin), end_(end), piecebytes_(piecebytes), stops_(std::move(stops)) {}
  ~ZstdPieces() override { ::close(fd_); }
  std::unique_ptr<PieceReader> reader() override;
  // Where the frames the pieces can take end: the file's end, or what the
  // one-thread decoder reads.
  std::uint64_t resumeat() const override { return next_; }
  // The first piece: the rest of the frame the reader stands in, which
  // starts at `at`, read on by its decoder.
  void first(std::unique_ptr<ZstdDecoder> decoder, std::uint64_t at) {
    first_ = std::move(decoder);
    firstat_ = at;
  }

 private:
  friend class ZstdReader;
  std::unique_ptr<ZstdDecoder> first_;
  std::uint64_t firstat_ = 0;
  bool firsttaken_ = false;
  int fd_;
  std::uint64_t next_;
  std::uint64_t end_;
  std::size_t piecebytes_;
  std::shared_ptr<Stops> stops_;
  bool walkended_ = false;
};

struct FreeStream {
  void operator()(ZSTD_DStream* d) const { ZSTD_freeDStream(d); }
};

// The compressed bytes read at a time, and the text given at a time: a
// piece's text goes to the plot while it is in the core's cache.
constexpr std::size_t inbytes = 1 << 18;
constexpr std::size_t textbytes = 1 << 18;

class ZstdReader final : public PieceReader {
 public:
  explicit ZstdReader(ZstdPieces& pieces)
      : pieces_(pieces), stream_(ZSTD_createDStream()), in_(inbytes), text_(textbytes) {
    if (!stream_) throw std::bad_alloc();
    ZSTD_DCtx_setParameter(stream_.get(), ZSTD_d_windowLogMax, 27);
  }

  // Walks the headers of the frames from where the last piece ended, to
  // the piece's size or to what a piece cannot take.
  bool take() override {
    frames_.clear();
    frame_ = 0;
    stopped_ = false;
    infra_ = false;
    decoder_ = nullptr;
    // firsttaken_ first: once the first piece is taken, its reader may
    // move first_ away on its own thread, outside the takes' lock.
    if (!pieces_.firsttaken_ && pieces_.first_) {
      pieces_.firsttaken_ = true;
      decoder_ = pieces_.first_.get();
      return true;
    }
    if (pieces_.walkended_) return false;
    std::uint64_t walked = 0;
    const std::uint64_t begin = pieces_.next_;
    while (walked < pieces_.piecebytes_) {
      WalkedFrame frame;
      const Walked w = walkframe(pieces_.fd_, begin + walked, pieces_.end_, frame);
      if (w == Walked::other) {
        pieces_.walkended_ = true;
        break;
      }
      if (w == Walked::frame) frames_.push_back({begin + walked, frame.bytes});
      walked += frame.bytes;
    }
    if (walked == 0) return false;
    countraw(static_cast<long>(walked));
    pieces_.next_ += walked;
    piecestaken.fetch_add(1, std::memory_order_relaxed);
    return true;
  }

  // Each frame decoded as its bytes are read, its text given as it comes.
  // Where a frame breaks, the piece stops at its start: the one-thread
  // decoder reads it again, drops the text given of it here (all of which
  // comes before the break, however the bytes come) and says where it
  // broke.
  std::span<const std::uint8_t> next() override {
    if (decoder_ != nullptr) {
      const long got = decoder_->read(text_.data(), text_.size());
      if (got > 0) return {text_.data(), static_cast<std::size_t>(got)};
      decoder_ = nullptr;
      if (got < 0) {
        stopped_ = true;
        resume_ = pieces_.firstat_;
        std::lock_guard lock(pieces_.stops_->mutex);
        pieces_.stops_->broken = std::move(pieces_.first_);
        pieces_.stops_->brokenat = resume_;
      }
      return {};
    }
    while (frame_ < frames_.size() && !stopped_) {
      const Frame& f = frames_[frame_];
      if (!infra_) {
        ZSTD_DCtx_reset(stream_.get(), ZSTD_reset_session_only);
        infra_ = true;
        read_ = given_ = 0;
        input_ = {in_.data(), 0, 0};
      }
      if (input_.pos == input_.size && read_ < f.bytes) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(inbytes, f.bytes - read_));
        if (peekfull(pieces_.fd_, in_.data(), n, f.at + read_) != static_cast<long>(n)) {
          stop(f);
          break;
        }
        read_ += n;
        input_ = {in_.data(), n, 0};
      }
      ZSTD_outBuffer output = {text_.data(), text_.size(), 0};
      const std::size_t r = ZSTD_decompressStream(stream_.get(), &output, &input_);
      if (ZSTD_isError(r)) {
        if (ZSTD_getErrorCode(r) == ZSTD_error_memory_allocation) throw std::bad_alloc();
        stop(f);
        break;
      }
      if (r == 0) {
        ++frame_;
        infra_ = false;
      } else if (output.pos == 0 && input_.pos == input_.size && read_ == f.bytes) {
        // Every byte of the frame in, and still it wants more.
        stop(f);
        break;
      }
      if (output.pos > 0) {
        given_ += output.pos;
        return {text_.data(), output.pos};
      }
    }
    return {};
  }

  bool stopped(std::uint64_t& resume) const override {
    resume = resume_;
    return stopped_;
  }

 private:
  struct Frame {
    std::uint64_t at;
    std::uint64_t bytes;
  };

  void stop(const Frame& f) {
    stopped_ = true;
    resume_ = f.at;
    std::lock_guard lock(pieces_.stops_->mutex);
    pieces_.stops_->given.emplace_back(f.at, given_);
  }

  ZstdPieces& pieces_;
  ZstdDecoder* decoder_ = nullptr;  // the first piece's
  std::unique_ptr<ZSTD_DStream, FreeStream> stream_;
  ByteBuffer in_;
  ByteBuffer text_;
  std::vector<Frame> frames_;
  std::size_t frame_ = 0;
  bool infra_ = false;       // inside frames_[frame_]
  std::uint64_t read_ = 0;   // of its bytes
  std::uint64_t given_ = 0;  // of its text
  ZSTD_inBuffer input_ = {nullptr, 0, 0};
  bool stopped_ = false;
  std::uint64_t resume_ = 0;
};

std::unique_ptr<PieceReader> ZstdPieces::reader() { return std::make_unique<ZstdReader>(*this); }

// The frames decoded on the reader's thread, from where the source stands;
// between frames, the rest taken in pieces; after the pieces, the
// one-thread decoder reads on from where they ended or stopped.
class ZstdFramesSource final : public Source {
 public:
  ZstdFramesSource(int fd, std::uint64_t at, WaitFunction wait)
      : fd_(fd),
        offset_(at),
        counted_(at),
        restartat_(at),
        wait_(wait),
        stops_(std::make_shared<Stops>()) {}

  long read(std::uint8_t* to, std::size_t n) override {
    if (wait_ != nullptr) wait_(fd_);
    ZstdDecoder& d = decoder();
    long got = d.read(to, n);
    // The text the pieces gave of the frame they stopped in, given again.
    while (drop_ > 0 && got > 0) {
      const std::uint64_t k = std::min<std::uint64_t>(drop_, static_cast<std::uint64_t>(got));
      drop_ -= k;
      if (k < static_cast<std::uint64_t>(got)) {
        std::memmove(to, to + k, static_cast<std::size_t>(got - static_cast<long>(k)));
        got -= static_cast<long>(k);
        break;
      }
      got = d.read(to, n);
    }
    // Each byte the decoder used counted once, as the pieces count theirs.
    const std::uint64_t used = d.used();
    if (used > counted_) {
      countraw(static_cast<long>(used - counted_));
      counted_ = used;
    }
    return got;
  }

  std::unique_ptr<BodyPieces> pieces(std::size_t piecebytes, std::uint64_t minbytes) override {
    std::uint64_t at = offset_;
    std::uint64_t text = textbefore_;
    // Inside a frame, the first piece is the rest of it, read on by the
    // decoder that stands in it.
    std::uint64_t framestart = 0;
    std::uint64_t frametext = 0;
    bool inframe = false;
    if (drop_ > 0) return nullptr;
    if (decoder_ && !decoder_->between(at, text)) {
      if (!decoder_->inframe(framestart, frametext)) return nullptr;
      inframe = true;
    }
    const std::uint64_t end = filesize(fd_);
    if (inframe) {
      WalkedFrame frame;
      if (walkframe(fd_, framestart, end, frame) != Walked::frame) return nullptr;
      at = framestart + frame.bytes;
      text = decoder_->given();
    }
    // Genomes compress to about a quarter of their text.
    const std::uint64_t compressedmin = std::max<std::uint64_t>(minbytes / 4, 1);
    if (end < at + compressedmin) return nullptr;
    // Not where the first frame is one a piece cannot take.
    WalkedFrame frame;
    std::uint64_t first = at;
    Walked walked = Walked::skippable;
    for (int i = 0; i < 16 && walked == Walked::skippable; ++i) {
      walked = walkframe(fd_, first, end, frame);
      first += frame.bytes;
    }
    if (walked != Walked::frame) return nullptr;
    const int own = owndescriptor(fd_);
    if (own < 0) return nullptr;
    auto pieces = std::make_unique<ZstdPieces>(own, at, end,
                                               std::max<std::size_t>(piecebytes / 4, 1), stops_);
    // After a Ctrl-Z, the rest is read from where the pieces start: the
    // start of the frame the decoder stands in.
    restartat_ = inframe ? framestart : at;
    restarttext_ = inframe ? frametext : text;
    if (inframe) {
      decoder_->endwithframe();
      pieces->first(std::move(decoder_), framestart);
      // The rest of its frame counted now, as the pieces count theirs.
      if (at > counted_) countraw(static_cast<long>(at - counted_));
    }
    decoder_.reset();
    offset_ = at;
    textbefore_ = text;
    counted_ = at;
    return pieces;
  }

  void resume(std::uint64_t at, std::uint64_t text) override {
    decoder_.reset();
    std::uint64_t given = 0;
    {
      std::lock_guard lock(stops_->mutex);
      for (const auto& stop : stops_->given) {
        if (stop.first == at) given = stop.second;
      }
      stops_->given.clear();
      // The first piece's decoder broke: it says where.
      if (stops_->broken && stops_->brokenat == at) decoder_ = std::move(stops_->broken);
      stops_->broken.reset();
      if (decoder_) return;
    }
    offset_ = at;
    textbefore_ += text - given;
    drop_ = given;
    counted_ = at;
    restartat_ = at;
    restarttext_ = textbefore_;
  }

  std::string brokenwhere() const override { return decoder_ ? decoder_->brokenwhere() : ""; }

  // After a Ctrl-Z: the rest decoded on one thread and dropped, from where
  // the reader stands (where the pieces started, if they found it), for
  // where it breaks.
  bool readtoend() override {
    std::uint8_t dropped[1 << 14];
    if (!decoder_) {
      offset_ = restartat_;
      textbefore_ = restarttext_;
    }
    ZstdDecoder& d = decoder();
    while (d.read(dropped, sizeof dropped) > 0) {
    }
    return true;
  }

 private:
  ZstdDecoder& decoder() {
    if (!decoder_) {
      ReadFunction raw = [fd = fd_, offset = offset_](std::uint8_t* to, std::size_t n) mutable {
        const long got = peekfull(fd, to, n, offset);
        if (got > 0) offset += static_cast<std::uint64_t>(got);
        return got;
      };
      decoder_ = std::make_unique<ZstdDecoder>(std::move(raw), offset_, textbefore_);
    }
    return *decoder_;
  }

  int fd_;
  std::uint64_t offset_;          // where the decoder starts
  std::uint64_t textbefore_ = 0;  // the text of the frames before offset_
  std::uint64_t drop_ = 0;        // the text of its first frame the pieces gave
  std::uint64_t counted_;         // the file's bytes counted as read, up to here
  std::uint64_t restartat_ = 0;   // where the rest is read from after a Ctrl-Z
  std::uint64_t restarttext_ = 0;
  WaitFunction wait_;
  std::shared_ptr<Stops> stops_;
  std::unique_ptr<ZstdDecoder> decoder_;
};

}  // namespace

std::uint64_t zstdframepieces() { return piecestaken.load(std::memory_order_relaxed); }

std::unique_ptr<Source> zstdframessource(int fd, std::uint64_t at, WaitFunction wait) {
  return std::make_unique<ZstdFramesSource>(fd, at, wait);
}

}  // namespace cgr
