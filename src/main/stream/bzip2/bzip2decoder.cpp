// A stream's blocks are found by their magics as the bytes come in and
// decoded on several threads (bzip2blocks.h); their text comes out in
// order, and the stream's end is checked here against their CRCs. At the
// first block that does not decode whole, at bytes that are neither a block
// nor a stream's end where one should start, or at the end of the data
// inside a stream, libbz2 reads on alone from that block's first bit, in a
// stream made to start there with that bit where it lies in its byte: so
// the text and the byte where the data breaks are what libbz2 reading the
// file from its start finds.
#include "main/stream/bzip2/bzip2decoder.h"

#include <bzlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <deque>
#include <new>
#include <vector>

#include "main/stream/bzip2/bzip2blocks.h"

namespace cgr {
namespace {

namespace bb = bzip2blocks;

// A piece of a stream, in order: a block on its way, or (without one) the
// place from which libbz2 reads on alone.
struct Piece {
  std::uint64_t start;  // bit of the file
  std::uint32_t crc;
  std::shared_ptr<bb::Block> block;
};

// Where the cutting of a stream into blocks stands: reading its header, its
// first magic, its blocks, its end's CRC; at the end of the data; done with
// cutting, libbz2 to read on alone from the last piece; libbz2 reading.
enum class Phase { header, firstmagic, blocks, endcrc, ended, tobealone, alone };

// A block is some hundreds of kilobytes: bytes past this without a magic
// are no block, and libbz2 takes them alone.
constexpr std::uint64_t longestblock = std::uint64_t{8} << 20 << 3;

}  // namespace

struct Bzip2Decoder::State {
  State(ReadFunction raw, std::uint64_t offset, unsigned threadcount)
      : raw(std::move(raw)),
        input([this](std::uint8_t* to, std::size_t n) { return this->raw(to, n); }, offset),
        streamstart(offset),
        base(offset * 8),
        threads(std::max(1u, threadcount)) {}
  ~State() {
    if (instream) BZ2_bzDecompressEnd(&stream);
  }

  ReadFunction raw;
  RawInput input;
  // Read by libbz2 alone.
  bz_stream stream{};
  bool instream = false;
  std::uint64_t streamstart = 0;
  std::size_t skip = 0;  // text of the block made beforehand, to drop

  // Read in blocks: the file's bytes from bit `base` on.
  Phase phase = Phase::header;
  std::vector<std::uint8_t> data;
  std::uint64_t base;
  char level = '9';
  std::uint64_t scanfrom = 0;    // the next bit a magic may start at
  std::uint64_t piecestart = 0;  // the block whose end is not found yet
  std::uint64_t end = 0;         // the stream end's first bit
  std::deque<Piece> pieces;
  std::size_t given = 0;  // of the first piece's text
  std::uint32_t combined = 0;
  std::unique_ptr<bb::Decoders> decoders;
  unsigned threads;

  std::uint64_t top() const { return base + data.size() * 8; }
  // Whether one more block may be cut. At least two are on their way;
  // beyond that the text they may hold stays within 1 GiB, or under a
  // limit on the address space a quarter of that: each block not yet
  // decoded counted at the most a block of the stream's block size holds
  // (51.2 times that: runs of a byte, four and a count for each 255), each
  // decoded one at the text it holds. And no more than two for each thread
  // (that decodes at once) are on their way: the blocks come out in order,
  // and one slow to come holds the threads up only once those after it are
  // that far ahead. (Four a thread, measured, cost a run on two cores more
  // time and gained nothing on fourteen.)
  bool roomforone() const {
    if (pieces.size() < 2) return true;
    const std::uint64_t mosttext = static_cast<std::uint64_t>(level - '0') * 100000 * 512 / 10;
    std::uint64_t room = std::uint64_t{1} << 30;
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
      room = std::min<std::uint64_t>(room, limit.rlim_cur / 4);
    }
    const bb::Decoders::Held held = decoders ? decoders->held() : bb::Decoders::Held{0, 0, threads};
    return pieces.size() < std::size_t{2} * held.atonce &&
           (held.undecoded + 1) * mosttext + held.text <= room;
  }
  // Takes in more of the file: false at its end.
  bool readmore() {
    if (input.size() == 0 && !input.fill()) return false;
    data.insert(data.end(), input.data(), input.data() + input.size());
    input.use(input.size());
    return true;
  }
  // Drops the bytes no piece needs any more.
  void trim() {
    const std::uint64_t keep = phase == Phase::header ? streamstart * 8
                               : pieces.empty()       ? std::min(piecestart, scanfrom)
                                                      : pieces.front().start;
    const std::uint64_t drop = keep / 8 - base / 8;
    if (keep > base && drop >= (std::uint64_t{4} << 20)) {
      data.erase(data.begin(), data.begin() + static_cast<long>(drop));
      base += drop * 8;
    }
  }
  void alonefrom(std::uint64_t bit) {
    pieces.push_back({bit, 0, nullptr});
    phase = Phase::tobealone;
  }
  void cut(std::uint64_t from, std::uint64_t to) {
    auto block = bb::makeblock(level, data.data(), base, from, to);
    const std::uint32_t crc =
        to - from >= 80 ? static_cast<std::uint32_t>(bb::bitsat(data.data(), from - base + 48, 32))
                        : 0;
    pieces.push_back({from, crc, block});
    if (!decoders) decoders = std::make_unique<bb::Decoders>(threads);
    decoders->decode(std::move(block));
  }
};

Bzip2Decoder::Bzip2Decoder(ReadFunction raw, std::uint64_t offset, unsigned threads)
    : state_(std::make_unique<State>(std::move(raw), offset, threads)) {}

Bzip2Decoder::~Bzip2Decoder() = default;

// One step of cutting the data into blocks: false when there is nothing to
// do until the pieces before are read out.
bool Bzip2Decoder::cutmore() {
  State& s = *state_;
  switch (s.phase) {
    case Phase::header: {
      // As libbz2 reads it, byte by byte: "BZh", then the block size.
      if (!s.pieces.empty()) return false;
      const std::uint64_t at = s.streamstart * 8;
      if (s.top() < at + 32 && s.readmore()) return true;
      const std::size_t have =
          static_cast<std::size_t>(std::min<std::uint64_t>(4, (s.top() - at) / 8));
      const std::uint8_t* h = s.data.data() + (at - s.base) / 8;
      for (std::size_t i = 0; i < have; ++i) {
        const bool ok = i < 3 ? h[i] == bzip2magic[i] : h[i] >= '1' && h[i] <= '9';
        if (!ok) {
          breakat("holds bytes that are no bzip2 stream", s.streamstart);
          s.phase = Phase::ended;
          return false;
        }
      }
      if (have == 0) {
        if (s.input.failed()) breakat("cannot be read", s.streamstart, s.input.error());
        ended_ = true;
        s.phase = Phase::ended;
        return false;
      }
      if (have < 4) {
        breakat(s.input.failed() ? "cannot be read" : "ends inside a stream", s.top() / 8,
                s.input.error());
        s.phase = Phase::ended;
        return false;
      }
      s.level = static_cast<char>(h[3]);
      s.scanfrom = at + 32;
      s.piecestart = s.scanfrom;
      s.combined = 0;
      s.phase = Phase::firstmagic;
      return true;
    }
    case Phase::firstmagic: {
      if (s.top() < s.scanfrom + 48 && s.readmore()) return true;
      const std::uint64_t magic =
          s.top() >= s.scanfrom + 48 ? bb::bitsat(s.data.data(), s.scanfrom - s.base, 48) : 0;
      if (magic == bb::blockmagic) {
        s.piecestart = s.scanfrom;
        s.scanfrom += 48;
        s.phase = Phase::blocks;
      } else if (magic == bb::endmagic) {
        s.end = s.scanfrom;
        s.phase = Phase::endcrc;
      } else {
        s.alonefrom(s.scanfrom);
      }
      return true;
    }
    case Phase::blocks: {
      if (!s.roomforone()) return false;
      const std::uint64_t m =
          bb::nextmagic(s.data.data(), s.scanfrom - s.base, s.top() - s.base) + s.base;
      if (m + 48 <= s.top()) {
        s.cut(s.piecestart, m);
        if (bb::bitsat(s.data.data(), m - s.base, 48) == bb::blockmagic) {
          s.piecestart = m;
          s.scanfrom = m + 48;
        } else {
          s.end = m;
          s.phase = Phase::endcrc;
        }
        return true;
      }
      s.scanfrom = std::max(s.scanfrom, s.top() >= 47 ? s.top() - 47 : 0);
      if (s.top() - s.piecestart > longestblock || !s.readmore()) s.alonefrom(s.piecestart);
      return true;
    }
    case Phase::endcrc:
      if (s.top() < s.end + 80 && s.readmore()) return true;
      return false;
    case Phase::ended:
    case Phase::tobealone:
    case Phase::alone:
      return false;
  }
  return false;
}

// libbz2 alone, from bit `bit` of the file on, in a stream made to start
// there.
bool Bzip2Decoder::readalonefrom(std::uint64_t bit) {
  State& s = *state_;
  const std::uint64_t byte = bit / 8;
  while (s.top() <= byte * 8 && s.readmore()) {
  }
  if (s.top() <= byte * 8) {
    // The data ends before the bits libbz2 would read next.
    breakat(s.input.failed() ? "cannot be read" : "ends inside a stream", s.top() / 8,
            s.input.error());
    s.phase = Phase::ended;
    return false;
  }
  bb::Prefix p = bb::prefix(s.level, bit, s.data[static_cast<std::size_t>(byte - s.base / 8)]);
  s.skip = p.skip;
  std::vector<std::uint8_t> kept(s.data.begin() + static_cast<long>(byte + 1 - s.base / 8),
                                 s.data.end());
  kept.insert(kept.begin(), p.bytes.begin(), p.bytes.end());
  // Its bytes before the file's stand for the bytes up to the first's.
  const std::uint64_t offset = byte + 1 - p.bytes.size();
  std::vector<std::uint8_t>().swap(s.data);
  s.pieces.clear();
  s.decoders.reset();
  RawInput& old = s.input;
  std::vector<std::uint8_t> unread(old.data(), old.data() + old.size());
  kept.insert(kept.end(), unread.begin(), unread.end());
  s.input = RawInput(
      [&s, kept = std::move(kept), at = std::size_t{0}](std::uint8_t* to,
                                                        std::size_t n) mutable -> long {
        if (at == kept.size()) return s.raw(to, n);
        const std::size_t k = std::min(n, kept.size() - at);
        std::memcpy(to, kept.data() + at, k);
        at += k;
        return static_cast<long>(k);
      },
      offset);
  s.phase = Phase::alone;
  s.instream = false;
  return true;
}

long Bzip2Decoder::read(std::uint8_t* to, std::size_t n) {
  // Memory that runs out for the bytes kept or the blocks made ends the
  // data as memory libbz2 does not get.
  try {
    return decode(to, n);
  } catch (const std::bad_alloc&) {
    breakat("cannot be decoded in the memory there is", state_->input.at());
    return end();
  }
}

long Bzip2Decoder::decode(std::uint8_t* to, std::size_t n) {
  State& s = *state_;
  n = std::min<std::size_t>(n, UINT_MAX);
  while (!ended_ && s.phase != Phase::alone) {
    while (!ended_ && cutmore()) {
    }
    if (ended_) break;
    if (s.pieces.empty()) {
      if (s.phase != Phase::endcrc) continue;
      // Every block read out: the stream's end and its CRC.
      if (s.top() < s.end + 80) {
        breakat(s.input.failed() ? "cannot be read" : "ends inside a stream", s.top() / 8,
                s.input.error());
        break;
      }
      const auto stored =
          static_cast<std::uint32_t>(bb::bitsat(s.data.data(), s.end + 48 - s.base, 32));
      if (stored != s.combined) {
        breakat("is damaged", (s.end + 79) / 8 + 1);
        break;
      }
      s.streamstart = (s.end + 80 + 7) / 8;
      s.phase = Phase::header;
      s.trim();
      continue;
    }
    Piece& piece = s.pieces.front();
    // While it is awaited, more blocks are cut as room for them opens: the
    // threads go on with those while the first is slow to come.
    if (piece.block && !s.decoders->waitfor(*piece.block, s.decoders->held().undecoded)) continue;
    if (piece.block && piece.block->state == bzip2blocks::Block::State::nomemory) {
      // As libbz2 alone says it: the block is no less whole for that.
      breakat("cannot be decoded in the memory there is", piece.start / 8);
      s.phase = Phase::ended;
      break;
    }
    if (!piece.block || piece.block->state != bzip2blocks::Block::State::whole) {
      readalonefrom(piece.start);
      break;
    }
    const std::string& text = piece.block->text;
    const std::size_t from = piece.block->skip + s.given;
    const std::size_t k = std::min(n, text.size() - from);
    std::memcpy(to, text.data() + from, k);
    s.given += k;
    if (from + k == text.size()) {
      s.decoders->letgo(*piece.block);
      s.combined = (s.combined << 1 | s.combined >> 31) ^ piece.crc;
      s.pieces.pop_front();
      s.given = 0;
      s.trim();
    }
    text_ += k;
    if (k > 0) return static_cast<long>(k);
  }
  if (s.phase == Phase::alone) return readalone(to, n);
  return end();
}

// The next stream, where there are more bytes: false at the end.
bool Bzip2Decoder::startstream() {
  RawInput& in = state_->input;
  if (in.size() == 0 && !in.fill()) {
    if (in.failed()) breakat("cannot be read", in.end(), in.error());
    ended_ = true;
    return false;
  }
  state_->stream = bz_stream{};
  if (BZ2_bzDecompressInit(&state_->stream, 0, 0) != BZ_OK) {
    breakat("cannot be decoded in the memory there is", in.at());
    return false;
  }
  state_->instream = true;
  state_->streamstart = in.at();
  return true;
}

void Bzip2Decoder::endstream() {
  BZ2_bzDecompressEnd(&state_->stream);
  state_->instream = false;
}

long Bzip2Decoder::readalone(std::uint8_t* to, std::size_t n) {
  State& s = *state_;
  RawInput& in = s.input;
  while (!ended_) {
    if (!s.instream && !startstream()) break;
    // libbz2 takes its input as char, and reads it only.
    s.stream.next_in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(in.data()));
    s.stream.avail_in = static_cast<unsigned>(std::min<std::size_t>(in.size(), UINT_MAX));
    s.stream.next_out = reinterpret_cast<char*>(to);
    s.stream.avail_out = static_cast<unsigned>(n);
    const unsigned given = s.stream.avail_in;
    const int r = BZ2_bzDecompress(&s.stream);
    const std::size_t took = given - s.stream.avail_in;
    in.use(took);
    std::size_t got = n - s.stream.avail_out;
    if (s.skip > 0) {
      // The text of the block made beforehand.
      const std::size_t k = std::min(s.skip, got);
      std::memmove(to, to + k, got - k);
      s.skip -= k;
      got -= k;
    }
    text_ += got;
    if (r == BZ_STREAM_END) {
      endstream();
    } else if (r == BZ_DATA_ERROR_MAGIC) {
      breakat("holds bytes that are no bzip2 stream", s.streamstart);
    } else if (r == BZ_MEM_ERROR) {
      breakat("cannot be decoded in the memory there is", in.at());
    } else if (r != BZ_OK) {
      breakat("is damaged", in.at());
    } else if (got == 0 && took == 0 && n - s.stream.avail_out == 0) {
      // It wants more input than it has. (With a full buffer it would
      // always take some; were it not to, this ends the data rather than
      // waiting for ever.)
      if (in.size() == in.capacity()) {
        breakat("is damaged", in.at());
      } else if (!in.fill()) {
        breakat(in.failed() ? "cannot be read" : "ends inside a stream", in.end(), in.error());
      }
    }
    if (got > 0) return static_cast<long>(got);
  }
  return end();
}

}  // namespace cgr
