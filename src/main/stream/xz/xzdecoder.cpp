// The streams' padding and where each stream starts are read here; each
// stream is decoded by liblzma's threaded decoder, which gives a block's
// text in order and then, at a break, all the text before it. It does not
// say at which byte a block decoded on one of its threads broke: the block
// walker follows the block headers as the bytes go in, and such a block is
// decoded again alone, single-threaded, to find the byte, as liblzma's
// single-threaded decoder would find it.
#include "main/stream/xz/xzdecoder.h"

#include <lzma.h>
#include <sys/resource.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <deque>
#include <new>
#include <vector>

namespace cgr {
namespace {

// A block whose header gives both its sizes.
struct Block {
  std::uint64_t start;       // its header's first byte, in the file
  std::uint32_t headersize;  // bytes
  std::uint64_t length;      // header, compressed data, padding and check
  std::uint64_t textstart;   // where its text starts in the stream's text
  std::uint64_t text;        // its text's length
};

// Decodes a block header; the filters' options are freed again.
bool blockheader(const std::uint8_t* header, lzma_check check, lzma_block& block) {
  lzma_filter filters[LZMA_FILTERS_MAX + 1];
  block = lzma_block{};
  block.version = 1;
  block.check = check;
  block.header_size = lzma_block_header_size_decode(header[0]);
  block.filters = filters;
  if (lzma_block_header_decode(&block, nullptr, header) != LZMA_OK) return false;
  for (int i = 0; filters[i].id != LZMA_VLI_UNKNOWN; ++i) std::free(filters[i].options);
  block.filters = nullptr;
  return true;
}

// Follows a stream's framing as its bytes go into the decoder: the stream
// header, then each block header and the block after it. A block header
// that does not give both sizes, or that does not decode, ends the walk:
// the decoder reads such a block on its own thread, and where it breaks is
// where the decoder stands.
class BlockWalker {
 public:
  void start(std::uint64_t at) {
    state_ = State::streamheader;
    have_ = 0;
    want_ = LZMA_STREAM_HEADER_SIZE;
    unitstart_ = at;
    text_ = 0;
    blocks.clear();
  }

  void feed(const std::uint8_t* p, std::size_t n, std::uint64_t at) {
    while (n > 0 && state_ != State::done) {
      std::size_t k = 0;
      switch (state_) {
        case State::streamheader:
        case State::blockheader: {
          k = std::min(n, want_ - have_);
          std::copy(p, p + k, header_ + have_);
          have_ += k;
          if (have_ == want_) headerread(at + k);
          break;
        }
        case State::blocksize:
          k = 1;
          if (p[0] == 0) {
            // The index: no more blocks.
            state_ = State::done;
            break;
          }
          unitstart_ = at;
          header_[0] = p[0];
          have_ = 1;
          want_ = lzma_block_header_size_decode(p[0]);
          state_ = State::blockheader;
          break;
        case State::blockbody:
          k = static_cast<std::size_t>(std::min<std::uint64_t>(n, skip_));
          skip_ -= k;
          if (skip_ == 0) {
            state_ = State::blocksize;
            unitstart_ = at + k;
          }
          break;
        case State::done:
          break;
      }
      p += k;
      n -= k;
      at += k;
    }
  }

  // Once the stream's text up to `text` is read out: the blocks before the
  // one that holds it are whole (the decoder gives text in order, a block's
  // break before any text after it).
  void delivered(std::uint64_t text) {
    while (!blocks.empty() && blocks.front().textstart + blocks.front().text < text)
      blocks.pop_front();
  }

  // Whether the walk lost the blocks (a block without its sizes).
  bool lost() const { return lost_; }
  // The first byte a block decoded again may need, and the byte after the
  // last: once the walk is lost, the blocks it knows may still break.
  std::uint64_t keepfrom() const {
    if (!blocks.empty()) return blocks.front().start;
    return lost_ ? UINT64_MAX : unitstart_;
  }
  std::uint64_t keepto() const {
    if (!lost_) return UINT64_MAX;
    return blocks.empty() ? 0 : blocks.back().start + blocks.back().length;
  }
  lzma_check check() const { return check_; }

  std::deque<Block> blocks;

 private:
  enum class State { streamheader, blocksize, blockheader, blockbody, done };

  void headerread(std::uint64_t end) {
    if (state_ == State::streamheader) {
      lzma_stream_flags flags;
      if (lzma_stream_header_decode(&flags, header_) != LZMA_OK) {
        state_ = State::done;
        return;
      }
      check_ = flags.check;
      state_ = State::blocksize;
      unitstart_ = end;
      return;
    }
    lzma_block block;
    if (!blockheader(header_, check_, block) || block.compressed_size == LZMA_VLI_UNKNOWN ||
        block.uncompressed_size == LZMA_VLI_UNKNOWN) {
      lost_ = true;
      state_ = State::done;
      return;
    }
    const std::uint64_t body =
        ((block.compressed_size + 3) & ~std::uint64_t{3}) + lzma_check_size(check_);
    blocks.push_back({unitstart_, static_cast<std::uint32_t>(want_), want_ + body, text_,
                      block.uncompressed_size});
    text_ += block.uncompressed_size;
    skip_ = body;
    state_ = State::blockbody;
  }

  State state_ = State::done;
  std::uint8_t header_[LZMA_BLOCK_HEADER_SIZE_MAX];
  std::size_t have_ = 0;
  std::size_t want_ = 0;
  std::uint64_t skip_ = 0;
  std::uint64_t unitstart_ = 0;
  std::uint64_t text_ = 0;
  lzma_check check_ = LZMA_CHECK_NONE;
  bool lost_ = false;
};

// Where a block decoded alone broke.
struct Where {
  bool broken = false;
  bool check = false;  // its check failed
  std::uint64_t at = 0;
};

}  // namespace

std::uint64_t XzDecoder::threadingmemory() {
  // A quarter of the memory, as xz takes, but never more than 1 GiB: a
  // block whose text needs more is decoded on one thread, in the memory its
  // dictionary needs. Under a limit on the address space, a quarter of
  // that at most: the program's libraries, its threads' stacks and the
  // plot take their part of it too.
  const std::uint64_t quarter = lzma_physmem() / 4;
  const std::uint64_t most =
      std::clamp<std::uint64_t>(quarter, std::uint64_t{128} << 20, std::uint64_t{1} << 30);
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    return std::min<std::uint64_t>(most, limit.rlim_cur / 4);
  }
  return most;
}

struct XzDecoder::State {
  State(ReadFunction from, std::uint64_t offset, PositionedRead again, unsigned threadcount)
      : raw(std::move(from)),
        input([this](std::uint8_t* to, std::size_t n) { return this->raw(to, n); }, offset),
        reread(std::move(again)),
        threads(std::max<std::uint32_t>(1, threadcount)) {}
  ~State() { lzma_end(&stream); }

  // The stream's decoder on `threads` threads; on none (0), liblzma's
  // decoder of one thread, which needs the least memory.
  lzma_ret startdecoder() {
    stream = LZMA_STREAM_INIT;
    if (threads == 0) return lzma_stream_decoder(&stream, UINT64_MAX, 0);
    lzma_mt mt{};
    mt.threads = threads;
    mt.memlimit_threading = threadingmemory();
    // No limit to what one thread may need: as xz, any stream is read.
    mt.memlimit_stop = UINT64_MAX;
    return lzma_stream_decoder_mt(&stream, &mt);
  }
  // Where memory ran out, fewer threads: half as many, then none.
  bool fewerthreads() {
    if (threads == 0) return false;
    threads = halved ? 0 : threads / 2;
    halved = true;
    return true;
  }

  // Bytes of the file from `at` on, at most n, read again or kept: how
  // many there are. (The decoder may break before it has taken the whole
  // block in: then the bytes kept end there.)
  std::size_t bytesat(std::uint64_t at, std::uint8_t* to, std::size_t n) {
    std::size_t done = 0;
    if (reread) {
      while (done < n) {
        const long got = reread(to + done, n - done, at + done);
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
      }
      return done;
    }
    for (const auto& [start, bytes] : kept) {
      if (done == n || at + done < start) break;
      if (at + done >= start + bytes.size()) continue;
      const std::size_t from = static_cast<std::size_t>(at + done - start);
      const std::size_t k = std::min(n - done, bytes.size() - from);
      std::copy(bytes.begin() + static_cast<long>(from),
                bytes.begin() + static_cast<long>(from + k), to + done);
      done += k;
    }
    return done;
  }

  // The bytes the decoder took, followed and, for a stream, kept.
  void took(const std::uint8_t* p, std::size_t n, std::uint64_t at) {
    walker.feed(p, n, at);
    const std::uint64_t to = std::min<std::uint64_t>(at + n, walker.keepto());
    if (!reread && to > at && keptbytes < 2 * threadingmemory()) {
      kept.emplace_back(at, std::vector<std::uint8_t>(p, p + (to - at)));
      keptbytes += to - at;
    }
    drop();
  }
  void drop() {
    const std::uint64_t from = walker.keepfrom();
    while (!kept.empty() && kept.front().first + kept.front().second.size() <= from) {
      keptbytes -= kept.front().second.size();
      kept.pop_front();
    }
  }

  // The block decoded again alone, its text thrown away.
  Where decodealone(const Block& b) {
    Where where;
    std::uint8_t header[LZMA_BLOCK_HEADER_SIZE_MAX];
    lzma_filter filters[LZMA_FILTERS_MAX + 1];
    lzma_block block{};
    block.version = 1;
    block.check = walker.check();
    block.header_size = b.headersize;
    block.filters = filters;
    if (bytesat(b.start, header, b.headersize) != b.headersize ||
        lzma_block_header_decode(&block, nullptr, header) != LZMA_OK) {
      return where;
    }
    lzma_stream alone = LZMA_STREAM_INIT;
    const lzma_ret init = lzma_block_decoder(&alone, &block);
    for (int i = 0; filters[i].id != LZMA_VLI_UNKNOWN; ++i) std::free(filters[i].options);
    if (init != LZMA_OK) {
      lzma_end(&alone);
      return where;
    }
    const std::uint64_t body = b.length - b.headersize;
    std::uint64_t given = 0;
    std::vector<std::uint8_t> in(1 << 16);
    std::vector<std::uint8_t> out(1 << 16);
    for (;;) {
      if (alone.avail_in == 0 && given < body) {
        const std::size_t k =
            bytesat(b.start + b.headersize + given, in.data(),
                    static_cast<std::size_t>(std::min<std::uint64_t>(in.size(), body - given)));
        // Not there: the block is whole as far as its bytes go.
        if (k == 0) break;
        alone.next_in = in.data();
        alone.avail_in = k;
        given += k;
      }
      alone.next_out = out.data();
      alone.avail_out = out.size();
      const lzma_ret r = lzma_code(&alone, given == body ? LZMA_FINISH : LZMA_RUN);
      if (r == LZMA_STREAM_END) break;
      if (r != LZMA_OK) {
        where.broken = true;
        // Every byte taken in, the check among them: the check failed.
        where.check = alone.total_in == body;
        where.at = where.check ? b.start + b.length - lzma_check_size(walker.check())
                               : b.start + b.headersize + alone.total_in;
        break;
      }
    }
    lzma_end(&alone);
    return where;
  }

  ReadFunction raw;
  RawInput input;
  PositionedRead reread;
  std::uint32_t threads;
  lzma_stream stream = LZMA_STREAM_INIT;
  bool halved = false;
  bool instream = false;
  std::uint64_t streamstart = 0;
  std::uint64_t streamtext = 0;
  // Text of the stream given before its decoder started again, to drop.
  std::uint64_t skip = 0;
  BlockWalker walker;
  std::deque<std::pair<std::uint64_t, std::vector<std::uint8_t>>> kept;
  std::uint64_t keptbytes = 0;
};

XzDecoder::XzDecoder(ReadFunction raw, std::uint64_t offset, unsigned threads,
                     PositionedRead reread)
    : state_(std::make_unique<State>(std::move(raw), offset, std::move(reread), threads)) {}

XzDecoder::~XzDecoder() = default;

// Between streams: zero bytes of padding, four at a time, then the next
// stream's magic, or the end.
bool XzDecoder::startstream() {
  RawInput& in = state_->input;
  const std::uint64_t padding = in.at();
  for (;;) {
    while (in.size() > 0 && in.data()[0] == 0) in.use(1);
    if (in.size() > 0 || !in.fill()) break;
  }
  const std::uint64_t zeros = in.at() - padding;
  if (in.failed()) {
    breakat("cannot be read", in.at(), in.error());
    return false;
  }
  if (zeros % 4 != 0) {
    breakat("holds bytes that are no xz stream", in.at() - zeros % 4);
    return false;
  }
  if (in.size() == 0) {
    ended_ = true;
    return false;
  }
  const bool whole = in.ensure(sizeof xzmagic);
  if (!std::equal(in.data(), in.data() + std::min(in.size(), sizeof xzmagic), xzmagic)) {
    breakat("holds bytes that are no xz stream", in.at());
    return false;
  }
  if (!whole) {
    breakat(in.failed() ? "cannot be read" : "ends inside a stream", in.end(), in.error());
    return false;
  }
  lzma_ret r = state_->startdecoder();
  while (r == LZMA_MEM_ERROR && state_->fewerthreads()) {
    lzma_end(&state_->stream);
    r = state_->startdecoder();
  }
  if (r != LZMA_OK) {
    breakat("cannot be decoded in the memory there is", in.at());
    return false;
  }
  state_->instream = true;
  state_->streamstart = in.at();
  state_->streamtext = 0;
  state_->skip = 0;
  state_->walker.start(in.at());
  state_->kept.clear();
  state_->keptbytes = 0;
  return true;
}

// The stream decoded again from its start, on fewer threads, where memory
// ran out for those it had: the bytes of it read so far are read again
// from the file, and the text given before is dropped. A stream whose
// bytes cannot be read again (a pipe's) is not.
bool XzDecoder::startagain() {
  State& s = *state_;
  if (!s.reread || !s.fewerthreads()) return false;
  lzma_end(&s.stream);
  while (s.startdecoder() != LZMA_OK) {
    lzma_end(&s.stream);
    if (!s.fewerthreads()) {
      s.stream = LZMA_STREAM_INIT;
      return false;
    }
  }
  const std::uint64_t from = s.streamstart;
  const std::uint64_t upto = s.input.end();
  s.input = RawInput(
      [&s, at = from, upto](std::uint8_t* to, std::size_t n) mutable -> long {
        if (at == upto) return s.raw(to, n);
        const long got =
            s.reread(to, static_cast<std::size_t>(std::min<std::uint64_t>(n, upto - at)), at);
        // Read before, the bytes are there: a file cut short since is read
        // as it is now.
        if (got <= 0) return got;
        at += static_cast<std::uint64_t>(got);
        return got;
      },
      from);
  s.skip += s.streamtext;
  s.streamtext = 0;
  s.walker.start(from);
  return true;
}

void XzDecoder::endstream() {
  lzma_end(&state_->stream);
  state_->stream = LZMA_STREAM_INIT;
  state_->instream = false;
  state_->kept.clear();
  state_->keptbytes = 0;
}

void XzDecoder::locate(int result) {
  const std::uint64_t at = state_->input.at();
  if (result == LZMA_MEM_ERROR || result == LZMA_MEMLIMIT_ERROR) {
    breakat("cannot be decoded in the memory there is", at);
    return;
  }
  if (result == LZMA_OPTIONS_ERROR) {
    breakat("uses options that cannot be decoded", at);
    return;
  }
  // A block that holds the break, decoded alone, says where; a break
  // outside them (a header, the index, the footer, or a block the walk
  // lost) is where the decoder stands.
  for (const Block& b : state_->walker.blocks) {
    if (b.textstart > state_->streamtext) break;
    if (b.textstart + b.text < state_->streamtext) continue;
    const Where where = state_->decodealone(b);
    if (where.broken) {
      breakat(where.check ? "fails its check" : "is damaged", where.at);
      return;
    }
  }
  breakat("is damaged", at);
}

long XzDecoder::read(std::uint8_t* to, std::size_t n) {
  // Memory that runs out for the bytes kept or a block decoded again alone
  // ends the data as memory liblzma does not get.
  try {
    return decode(to, n);
  } catch (const std::bad_alloc&) {
    breakat("cannot be decoded in the memory there is", state_->input.at());
    return end();
  }
}

long XzDecoder::decode(std::uint8_t* to, std::size_t n) {
  State& s = *state_;
  n = std::min<std::size_t>(n, INT_MAX);
  while (!ended_) {
    if (!s.instream && !startstream()) break;
    // Started again, the stream reads from an input of its own.
    RawInput& in = s.input;
    // Never called without input but at the end: the threaded decoder
    // would wait there for every block before to be done.
    if (in.size() == 0 && !in.ended() && !in.fill() && in.failed()) {
      breakat("cannot be read", in.end(), in.error());
      break;
    }
    // Text given before the stream started again goes to `to` and is
    // dropped there.
    const std::size_t room =
        s.skip > 0 ? static_cast<std::size_t>(std::min<std::uint64_t>(n, s.skip)) : n;
    s.stream.next_in = in.data();
    s.stream.avail_in = in.size();
    s.stream.next_out = to;
    s.stream.avail_out = room;
    const lzma_ret r = lzma_code(&s.stream, in.ended() ? LZMA_FINISH : LZMA_RUN);
    const std::size_t took = in.size() - s.stream.avail_in;
    s.took(in.data(), took, in.at());
    in.use(took);
    const std::size_t made = room - s.stream.avail_out;
    const std::size_t dropped = static_cast<std::size_t>(std::min<std::uint64_t>(made, s.skip));
    const std::size_t got = made - dropped;
    s.skip -= dropped;
    text_ += got;
    s.streamtext += made;
    s.walker.delivered(s.streamtext);
    if (r == LZMA_MEM_ERROR && startagain()) {
      // Read on, on fewer threads, once the text of this call is given.
    } else if (r == LZMA_STREAM_END) {
      endstream();
    } else if (r == LZMA_OK || r == LZMA_BUF_ERROR) {
      // No progress: it wants more input than it has. (With a full buffer
      // it would always take some; were it not to, this ends the data
      // rather than waiting for ever.)
      if (made == 0 && took == 0) {
        if (in.size() == in.capacity()) {
          breakat("is damaged", in.at());
        } else if (!in.fill()) {
          if (in.failed()) {
            breakat("cannot be read", in.end(), in.error());
          } else if (r == LZMA_BUF_ERROR) {
            // Given all there is, it still wants more.
            breakat("ends inside a stream", in.end());
          }
        }
      }
    } else {
      locate(r);
    }
    if (got > 0) return static_cast<long>(got);
  }
  return end();
}

}  // namespace cgr
