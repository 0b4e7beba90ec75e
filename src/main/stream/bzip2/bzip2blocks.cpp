#include "main/stream/bzip2/bzip2blocks.h"

#include <bzlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <utility>

#include "chaos/input/bytewords.h"
#include "chaos/input/quietthread.h"

namespace cgr::bzip2blocks {
namespace {

constexpr std::uint64_t mask48 = (std::uint64_t{1} << 48) - 1;

// Bits written most significant first.
class BitWriter {
 public:
  explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}
  void put(std::uint64_t bits, int n) {
    for (int done = 0; done < n;) {
      const int k = std::min(n - done, 32);
      const std::uint64_t part = (bits >> (n - done - k)) & ((std::uint64_t{1} << k) - 1);
      acc_ = (acc_ << k) | part;
      have_ += k;
      done += k;
      while (have_ >= 8) {
        out_.push_back(static_cast<std::uint8_t>(acc_ >> (have_ - 8)));
        have_ -= 8;
      }
      acc_ &= (std::uint64_t{1} << have_) - 1;
    }
  }
  void copy(const std::uint8_t* bytes, std::uint64_t from, std::uint64_t to) {
    for (; from + 32 <= to; from += 32) put(bitsat(bytes, from, 32), 32);
    if (from < to)
      put(bitsat(bytes, from, static_cast<int>(to - from)), static_cast<int>(to - from));
  }
  // Whole bytes so far: the bits left fill the last with zeros.
  void finish() {
    if (have_ > 0) put(0, 8 - have_);
  }

 private:
  std::vector<std::uint8_t>& out_;
  std::uint64_t acc_ = 0;
  int have_ = 0;
};

// A block made beforehand: its bits in a stream of its own, from bit 32
// on, and how many bits long it is.
struct Dummy {
  std::vector<std::uint8_t> stream;
  std::uint64_t bits = 0;
  std::uint32_t crc = 0;
  std::size_t text = 0;
};

// One for each place in a byte that the block after it starts at. Made once
// and never destroyed: a decoding thread may still read them while the
// program exits (the window closed in the middle of a file), after static
// objects made later than the reader's would have been destroyed.
const std::array<Dummy, 8>& dummies() {
  static const std::array<Dummy, 8>& made = *new std::array<Dummy, 8>([] {
    std::array<Dummy, 8> found{};
    std::array<bool, 8> have{};
    std::string text;
    for (int k = 0; k < 400 && std::count(have.begin(), have.end(), true) < 8; ++k) {
      text += static_cast<char>('a' + (k * 7) % 26);
      std::vector<std::uint8_t> out(text.size() + 600);
      unsigned size = static_cast<unsigned>(out.size());
      if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &size,
                                   const_cast<char*>(text.data()),
                                   static_cast<unsigned>(text.size()), 1, 0, 0) != BZ_OK)
        continue;
      out.resize(size);
      const std::uint64_t end = nextmagic(out.data(), 33, std::uint64_t{size} * 8);
      if (end + 48 > std::uint64_t{size} * 8 || bitsat(out.data(), end, 48) != endmagic) continue;
      const std::size_t place = (32 + (end - 32)) % 8;
      if (have[place]) continue;
      have[place] = true;
      found[place] = {out, end - 32, static_cast<std::uint32_t>(bitsat(out.data(), 80, 32)),
                      text.size()};
    }
    return found;
  }());
  return made;
}

std::uint32_t rotate(std::uint32_t crc) { return crc << 1 | crc >> 31; }

}  // namespace

std::uint64_t bitsat(const std::uint8_t* bytes, std::uint64_t at, int bits) {
  std::uint64_t v = 0;
  const std::uint64_t first = at / 8;
  const std::uint64_t last = (at + static_cast<std::uint64_t>(bits) - 1) / 8;
  for (std::uint64_t i = first; i <= last; ++i) v = v << 8 | bytes[i];
  const int extra = static_cast<int>((last + 1) * 8 - (at + static_cast<std::uint64_t>(bits)));
  return (v >> extra) & ((std::uint64_t{1} << bits) - 1);
}

std::uint64_t nextmagic(const std::uint8_t* bytes, std::uint64_t from, std::uint64_t to) {
  if (to < from + 48) return to;
  const std::uint64_t last = to - 48;  // the last bit a magic can start at
  const std::uint64_t size = (to + 7) / 8;
  // A magic that starts at bit s of byte i has its bits 8 - s to 15 - s in
  // byte i + 1: for each value of that byte, the places s it allows, bits 0
  // to 7 for a block's magic and 8 to 15 for the stream end's. Most bytes
  // allow none.
  static const std::array<std::uint16_t, 256> places = [] {
    std::array<std::uint16_t, 256> t{};
    for (int place = 0; place < 8; ++place) {
      t[(blockmagic >> (32 + place)) & 0xff] |= static_cast<std::uint16_t>(1u << place);
      t[(endmagic >> (32 + place)) & 0xff] |= static_cast<std::uint16_t>(1u << (8 + place));
    }
    return t;
  }();
  for (std::uint64_t i = from / 8; i * 8 <= last; ++i) {
    const unsigned allowed = places[bytes[i + 1]];
    if (allowed == 0) continue;
    // The 64 bits from byte i hold every magic that starts in byte i.
    std::uint64_t w = 0;
    if (i + 8 <= size) {
      // bzip2's bits go most significant first: the word is big-endian.
      w = loadbe64(bytes + i);
    } else {
      for (std::uint64_t k = 0; k < 8; ++k) w = w << 8 | (i + k < size ? bytes[i + k] : 0);
    }
    for (int place = 0; place < 8; ++place) {
      if (((allowed >> place) | (allowed >> (8 + place))) & 1) {
        const std::uint64_t start = i * 8 + static_cast<std::uint64_t>(place);
        if (start < from) continue;
        if (start > last) return to;
        const std::uint64_t v = (w >> (16 - place)) & mask48;
        if (v == blockmagic || v == endmagic) return start;
      }
    }
  }
  return to;
}

Prefix prefix(char level, std::uint64_t first, std::uint8_t byte) {
  const Dummy& d = dummies()[first % 8];
  Prefix p;
  p.skip = d.text;
  p.crc = d.crc;
  BitWriter w(p.bytes);
  w.put(std::uint64_t{'B'} << 16 | std::uint64_t{'Z'} << 8 | 'h', 24);
  w.put(static_cast<std::uint8_t>(level), 8);
  w.copy(d.stream.data(), 32, 32 + d.bits);
  const int place = static_cast<int>(first % 8);
  w.put(byte & ((1u << (8 - place)) - 1), 8 - place);
  return p;
}

std::shared_ptr<Block> makeblock(char level, const std::uint8_t* bytes, std::uint64_t base,
                                 std::uint64_t first, std::uint64_t end) {
  auto block = std::make_shared<Block>();
  const std::uint64_t firstbyte = (first - base) / 8;
  const std::uint64_t endbyte = (end - base) / 8;
  Prefix p = prefix(level, first, bytes[firstbyte]);
  block->skip = p.skip;
  block->stream = std::move(p.bytes);
  std::vector<std::uint8_t>& s = block->stream;
  if (endbyte > firstbyte + 1) s.insert(s.end(), bytes + firstbyte + 1, bytes + endbyte);
  BitWriter w(s);
  if (endbyte > firstbyte) w.copy(bytes, endbyte * 8, end - base);
  const std::uint32_t crc =
      end - first >= 80 ? static_cast<std::uint32_t>(bitsat(bytes, first - base + 48, 32)) : 0;
  w.put(endmagic, 48);
  w.put(rotate(p.crc) ^ crc, 32);
  w.finish();
  return block;
}

Decoders::Decoders(unsigned threads) {
  for (unsigned i = 0; i < threads; ++i) threads_.push_back(startquietthread([this] { run(); }));
}

Decoders::~Decoders() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void Decoders::decode(std::shared_ptr<Block> block) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(block));
  }
  changed_.notify_all();
}

void Decoders::wait(const Block& block) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return block.state != Block::State::waiting; });
}

void Decoders::run() {
  for (;;) {
    std::shared_ptr<Block> block;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      block = std::move(queue_.front());
      queue_.pop_front();
    }
    bz_stream s{};
    int r = BZ2_bzDecompressInit(&s, 0, 0);
    std::string& text = block->text;
    if (r == BZ_OK) {
      s.next_in = reinterpret_cast<char*>(block->stream.data());
      s.avail_in = static_cast<unsigned>(block->stream.size());
      std::size_t made = 0;
      text.resize(1 << 20);
      while (r == BZ_OK) {
        if (made == text.size()) text.resize(text.size() * 2);
        s.next_out = text.data() + made;
        s.avail_out = static_cast<unsigned>(std::min<std::size_t>(text.size() - made, UINT_MAX));
        const unsigned before = s.avail_out;
        const unsigned given = s.avail_in;
        r = BZ2_bzDecompress(&s);
        made += before - s.avail_out;
        if (r == BZ_OK && s.avail_out == before && s.avail_in == given) break;
      }
      text.resize(made);
      BZ2_bzDecompressEnd(&s);
    }
    const bool whole = r == BZ_STREAM_END && s.avail_in == 0 && text.size() >= block->skip;
    std::vector<std::uint8_t>().swap(block->stream);
    {
      std::lock_guard lock(mutex_);
      block->state = whole ? Block::State::whole : Block::State::broken;
    }
    changed_.notify_all();
  }
}

}  // namespace cgr::bzip2blocks
