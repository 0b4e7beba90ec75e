#include "main/stream/bzip2/bzip2blocks.h"

#include <bzlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <new>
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

// A block thread's stack: libbz2 keeps its state on the heap, and the
// thread goes 8 KiB deep, measured; thirty times that, for compilers and
// libraries that take more.
constexpr std::size_t blockstack = std::size_t{256} << 10;

Decoders::Decoders(unsigned threads) {
  // As many as start: a thread that cannot start (under a limit on memory
  // or on threads) means fewer, and none, the blocks decoded by whoever
  // waits for them.
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) {
    QuietThread thread = startquietthread([this] { run(); }, blockstack);
    if (!thread.started()) break;
    threads_.push_back(std::move(thread));
  }
  limit_ = std::max<std::size_t>(threads_.size(), 1);
}

Decoders::Held Decoders::held() {
  std::lock_guard lock(mutex_);
  return {undecoded_, heldtext_, limit_};
}

Decoders::~Decoders() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  given_.notify_all();
  changed_.notify_all();
  for (QuietThread& t : threads_) t.join();
}

void Decoders::decode(std::shared_ptr<Block> block) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(block));
    ++undecoded_;
  }
  given_.notify_one();
}

void Decoders::letgo(const Block& block) {
  std::lock_guard lock(mutex_);
  heldtext_ -= block.text.size();
}

void Decoders::wait(const Block& block) {
  std::unique_lock lock(mutex_);
  // With no thread, the blocks given before it and it, in order, here.
  while (threads_.empty() && block.state == Block::State::waiting && !queue_.empty()) {
    std::shared_ptr<Block> next = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    decodeblock(*next);
    lock.lock();
  }
  changed_.wait(lock, [&] { return block.state != Block::State::waiting; });
}

bool Decoders::waitfor(const Block& block, std::size_t undecoded) {
  std::unique_lock lock(mutex_);
  if (threads_.empty()) {
    lock.unlock();
    wait(block);
    return true;
  }
  changed_.wait(lock,
                [&] { return block.state != Block::State::waiting || undecoded_ < undecoded; });
  return block.state != Block::State::waiting;
}

void Decoders::run() {
  for (;;) {
    std::shared_ptr<Block> block;
    {
      std::unique_lock lock(mutex_);
      given_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      block = std::move(queue_.front());
      queue_.pop_front();
    }
    decodeblock(*block);
  }
}

namespace {

// The block's text, by libbz2 from the stream made for it: the state it
// ends in.
Block::State tryblock(Block& block) {
  bz_stream s{};
  int r = BZ2_bzDecompressInit(&s, 0, 0);
  if (r == BZ_MEM_ERROR) return Block::State::nomemory;
  if (r != BZ_OK) return Block::State::broken;
  s.next_in = reinterpret_cast<char*>(block.stream.data());
  s.avail_in = static_cast<unsigned>(block.stream.size());
  std::string& text = block.text;
  std::size_t made = 0;
  try {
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
  } catch (const std::bad_alloc&) {
    r = BZ_MEM_ERROR;
  }
  BZ2_bzDecompressEnd(&s);
  if (r == BZ_MEM_ERROR) {
    std::string().swap(text);
    return Block::State::nomemory;
  }
  const bool whole = r == BZ_STREAM_END && s.avail_in == 0 && text.size() >= block.skip;
  return whole ? Block::State::whole : Block::State::broken;
}

}  // namespace

void Decoders::decodeblock(Block& block) {
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !alone_ && running_ < limit_; });
    ++running_;
  }
  Block::State state = tryblock(block);
  {
    std::lock_guard lock(mutex_);
    // Memory ran out with other blocks decoded beside it (each of libbz2's
    // states takes some MB): from now on fewer at once.
    if (state == Block::State::nomemory) limit_ = std::max(running_ - 1, 1u);
    --running_;
  }
  changed_.notify_all();
  if (state == Block::State::nomemory) {
    // And this one again, alone, once the others are done.
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return !alone_; });
      alone_ = true;
      changed_.wait(lock, [&] { return running_ == 0; });
    }
    state = tryblock(block);
    {
      std::lock_guard lock(mutex_);
      alone_ = false;
    }
    changed_.notify_all();
  }
  std::vector<std::uint8_t>().swap(block.stream);
  {
    std::lock_guard lock(mutex_);
    block.state = state;
    --undecoded_;
    heldtext_ += block.text.size();
  }
  changed_.notify_all();
}

}  // namespace cgr::bzip2blocks
