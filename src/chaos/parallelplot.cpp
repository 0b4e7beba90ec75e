#include "chaos/parallelplot.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "chaos/fastloop.h"
#include "graphics/graphics.h"
#include "main/stream/pieces.h"

#if !defined(__SSE2__)
namespace cgr::fastloop {
struct Chunk {};
}  // namespace cgr::fastloop
#endif

namespace cgr {
namespace {

unsigned threadsset = 0;
// About 8 MiB: long enough that the first few points of each piece, and
// handing it over, cost nothing; short enough that every core has pieces
// to take on a genome, and the picture grows often.
std::size_t piecebytesset = std::size_t{8} << 20;
// Under this much body one core is done before threads would have started.
std::uint64_t threadsfromset = std::uint64_t{4} << 20;
std::uint64_t plottedsofar = 0;

// The plot square: every point lies in 75..424 on both axes.
constexpr int lowest = 75;
constexpr int highest = 424;
constexpr int side = highest - lowest + 1;
#if defined(__SSE2__)
constexpr fastloop::Layout squarelayout{side, lowest* side + lowest};
#endif

// Nucleotides a piece's two runs may take to meet before it waits for its
// true start: random DNA meets within about 20.
constexpr std::size_t meetbound = 512;

enum class Start {
  given,  // from its true start: the first piece, or one that waited
  met,    // from where its runs met; its first points still to plot
  open,   // its runs never met: all of its points still to plot
};

struct Slot {
  alignas(64) std::uint8_t square[side * side];
  // Whether square holds any point: cleared before the next piece.
  bool dirty = true;

  // Everything but the square, for the next piece.
  void reset() {
    done = false;
    start = Start::open;
    firstcount = 0;
    x = y = 0;
    points = 0;
    bytes = 0;
    anynucleotide = false;
    last = 0;
    ctrlz = stopped = false;
    resume = 0;
  }

  bool done = false;
  Start start = Start::open;
  // The first nucleotides, before the runs met.
  std::size_t firstcount = 0;
  std::uint8_t first[meetbound];
  // The end point, unless open.
  int x = 0;
  int y = 0;
  std::uint64_t points = 0;  // in square
  std::uint64_t bytes = 0;   // given by the piece
  bool anynucleotide = false;
  std::uint8_t last = 0;  // the last nucleotide
  bool ctrlz = false;
  bool stopped = false;
  std::uint64_t resume = 0;
};

struct Engine {
  BodyPieces& pieces;
  ChaosState start;

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::unique_ptr<Slot>> slots;
  std::vector<Slot*> free;
  std::unordered_map<std::uint64_t, Slot*> inflight;
  bool takingdone = false;
  std::uint64_t totaltaken = 0;
  // Pieces on the screen, and the point after them.
  std::uint64_t merged = 0;
  int mergedx = 0;
  int mergedy = 0;
  bool stopping = false;

  // Pieces are taken one thread at a time, in file order.
  std::mutex takemutex;
  std::uint64_t taken = 0;
  bool takeended = false;

  // No piece after this one gives anything: a Ctrl-Z or a stop in it, or
  // the end of the plot.
  std::atomic<std::uint64_t> cutoff{std::numeric_limits<std::uint64_t>::max()};

  explicit Engine(BodyPieces& p, const ChaosState& s) : pieces(p), start(s) {}

  void lowercutoff(std::uint64_t j) {
    std::uint64_t now = cutoff.load();
    while (j < now && !cutoff.compare_exchange_weak(now, j)) {
    }
  }
  bool cut(std::uint64_t j) const { return cutoff.load(std::memory_order_relaxed) < j; }
};

// The chaos game's step towards a nucleotide's corner.
void step(int& x, int& y, std::uint8_t nucleotide) {
  const Corner& c = cornertable[nucleotide];
  x = (x + c.a) / 2;
  y = (y + c.b) / 2;
}

// Waits until the point before piece j is known; false when the piece is
// no longer wanted.
bool waitforstart(Engine& e, std::uint64_t j, int& x, int& y) {
  std::unique_lock lock(e.mutex);
  for (;;) {
    if (e.stopping || e.cut(j)) return false;
    if (e.merged == j) {
      x = e.mergedx;
      y = e.mergedy;
      return true;
    }
    const auto before = e.inflight.find(j - 1);
    if (before != e.inflight.end() && before->second->done &&
        before->second->start != Start::open) {
      x = before->second->x;
      y = before->second->y;
      return true;
    }
    e.changed.wait(lock);
  }
}

#if defined(__SSE2__)

// The points' pixels set in the square; as the graphics layer's putpixels
// does, eight that are all set already (0 or 15 each, so their AND is 15)
// store nothing. A function of its own, called once per chunk, so that the
// compiler keeps its eight offsets in registers.
[[gnu::noinline]] void storepoints(std::uint8_t* square, const std::uint32_t* at, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const std::uint32_t a0 = at[i], a1 = at[i + 1], a2 = at[i + 2], a3 = at[i + 3];
    const std::uint32_t a4 = at[i + 4], a5 = at[i + 5], a6 = at[i + 6], a7 = at[i + 7];
    const unsigned all = square[a0] & square[a1] & square[a2] & square[a3] & square[a4] &
                         square[a5] & square[a6] & square[a7];
    if (all != 0) continue;
    square[a0] = 15;
    square[a1] = 15;
    square[a2] = 15;
    square[a3] = 15;
    square[a4] = 15;
    square[a5] = 15;
    square[a6] = 15;
    square[a7] = 15;
  }
  for (; i < n; ++i) square[at[i]] = 15;
}

#endif

// Plots piece j into slot.
void plotpiece(Engine& e, PieceReader& reader, Slot& slot, std::uint64_t j,
               fastloop::Chunk& chunk) {
  if (slot.dirty) std::memset(slot.square, 0, sizeof slot.square);
  // Until the piece is done: a piece given up may leave points behind.
  slot.dirty = true;
  bool known = j == 0;
  int x = e.start.x;
  int y = e.start.y;
  slot.start = known ? Start::given : Start::open;
  // The two runs on each axis.
  int lowx = lowest, highx = highest, lowy = lowest, highy = highest;
  std::size_t n = 0;
  for (auto bytes = reader.next(); !bytes.empty(); bytes = reader.next()) {
    if (e.cut(j)) return;
    slot.bytes += bytes.size();
    const std::uint8_t* p = bytes.data();
    std::size_t size = bytes.size();
    if (const void* z = std::memchr(p, 0x1A, size)) {
      size = static_cast<std::size_t>(static_cast<const std::uint8_t*>(z) - p);
      slot.ctrlz = true;
    }
    std::size_t i = 0;
    while (!known && i < size) {
      const std::uint8_t ch = p[i++];
      const Corner& c = cornertable[ch];
      if (!c.nucleotide) continue;
      slot.first[n++] = ch;
      slot.anynucleotide = true;
      slot.last = ch;
      lowx = (lowx + c.a) / 2;
      highx = (highx + c.a) / 2;
      lowy = (lowy + c.b) / 2;
      highy = (highy + c.b) / 2;
      if (lowx == highx && lowy == highy) {
        known = true;
        x = lowx;
        y = lowy;
        slot.start = Start::met;
      } else if (n == meetbound) {
        if (!waitforstart(e, j, x, y)) return;
        for (std::size_t k = 0; k < n; ++k) {
          step(x, y, slot.first[k]);
          slot.square[(y - lowest) * side + (x - lowest)] = 15;
        }
        slot.points += n;
        n = 0;
        known = true;
        slot.start = Start::given;
      }
    }
    if (known && i < size) {
#if defined(__SSE2__)
      for (std::size_t done = i; done < size;) {
        const std::size_t k = std::min(fastloop::chunkbytes, size - done);
        std::uint8_t last = 0;
        const std::size_t points =
            fastloop::plotchunk<squarelayout>(p + done, k, chunk, x, y, last);
        storepoints(slot.square, chunk.at, points);
        if (points > 0) {
          slot.points += points;
          slot.anynucleotide = true;
          slot.last = last;
        }
        done += k;
      }
#else
      (void)chunk;
      for (; i < size; ++i) {
        ChaosState s;
        s.x = static_cast<std::int16_t>(x);
        s.y = static_cast<std::int16_t>(y);
        if (!chaosstep(p[i], s)) continue;
        x = s.x;
        y = s.y;
        slot.square[(y - lowest) * side + (x - lowest)] = 15;
        ++slot.points;
        slot.anynucleotide = true;
        slot.last = p[i];
      }
#endif
    }
    if (slot.ctrlz) break;
  }
  slot.dirty = slot.points > 0;
  if (!slot.ctrlz) slot.stopped = reader.stopped(slot.resume);
  if (slot.ctrlz || slot.stopped) e.lowercutoff(j);
  slot.firstcount = n;
  slot.x = x;
  slot.y = y;
}

void work(Engine& e) {
  const std::unique_ptr<PieceReader> reader = e.pieces.reader();
  auto chunk = std::make_unique<fastloop::Chunk>();
  for (;;) {
    Slot* slot = nullptr;
    {
      std::unique_lock lock(e.mutex);
      e.changed.wait(lock, [&] { return e.stopping || !e.free.empty(); });
      if (e.stopping) return;
      slot = e.free.back();
      e.free.pop_back();
    }
    // A slot first, then a piece: the first piece not yet done always has
    // its slot, so the pieces before it cannot all wait for slots.
    bool took = false;
    std::uint64_t j = 0;
    std::uint64_t total = 0;
    {
      std::lock_guard lock(e.takemutex);
      if (!e.takeended && !e.cut(e.taken)) {
        took = reader->take();
        if (took) j = e.taken++;
      }
      if (!took) e.takeended = true;
      total = e.taken;
    }
    {
      std::lock_guard lock(e.mutex);
      if (!took) {
        e.free.push_back(slot);
        e.takingdone = true;
        e.totaltaken = total;
        e.changed.notify_all();
        return;
      }
      slot->reset();
      e.inflight[j] = slot;
    }
    plotpiece(e, *reader, *slot, j, *chunk);
    std::lock_guard lock(e.mutex);
    slot->done = true;
    e.changed.notify_all();
  }
}

unsigned machinecores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

void setplotthreads(unsigned threads) { threadsset = threads; }
unsigned plotthreads() { return threadsset != 0 ? threadsset : machinecores(); }

void setplotpieces(std::size_t piecebytes, std::uint64_t threadsfrom) {
  piecebytesset = std::max<std::size_t>(piecebytes, 1);
  threadsfromset = threadsfrom;
}
std::size_t plotpiecebytes() { return piecebytesset; }
std::uint64_t plotthreadsfrom() { return threadsfromset; }
std::uint64_t piecesplotted() { return plottedsofar; }

PiecesEnd plotpieces(BodyPieces& pieces, ChaosState& s) {
  Engine e(pieces, s);
  const unsigned threads = std::max(1u, plotthreads());
  // Enough pictures that pieces done early can wait for one slow before
  // them without holding the others up.
  for (unsigned i = 0; i < 2 * threads + 2; ++i) {
    e.slots.push_back(std::make_unique<Slot>());
    e.free.push_back(e.slots.back().get());
  }
  e.inflight.reserve(e.slots.size());
  e.mergedx = s.x;
  e.mergedy = s.y;
  std::vector<std::thread> workers;
  for (unsigned i = 0; i < threads; ++i) workers.push_back(startquietthread([&e] { work(e); }));

  PiecesEnd end;
  int x = s.x;
  int y = s.y;
  bool anynucleotide = false;
  std::uint8_t last = 0;
  std::uint32_t firstpoints[meetbound];
  bool stopped = false;
  for (;;) {
    Slot* slot = nullptr;
    {
      std::unique_lock lock(e.mutex);
      for (;;) {
        const auto next = e.inflight.find(e.merged);
        if (next != e.inflight.end() && next->second->done) {
          slot = next->second;
          break;
        }
        if (e.takingdone && e.merged == e.totaltaken) break;
        if (e.changed.wait_for(lock, std::chrono::milliseconds(graphics::presentintervalms / 5)) ==
            std::cv_status::timeout) {
          lock.unlock();
          graphics::keepalive();
          lock.lock();
        }
      }
    }
    if (slot == nullptr) break;
    // The piece's points in file order: its first ones from the true
    // start, then its picture.
    if (slot->start != Start::given) {
      for (std::size_t k = 0; k < slot->firstcount; ++k) {
        step(x, y, slot->first[k]);
        firstpoints[k] = graphics::pixelat(x, y);
      }
      graphics::putpixels(firstpoints, slot->firstcount, 15);
    }
    if (slot->start != Start::open) {
      x = slot->x;
      y = slot->y;
    }
    if (slot->points > 0) {
      graphics::putpixelmask(slot->square, lowest, lowest, side, side, slot->points, 15);
    }
    if (slot->anynucleotide) {
      anynucleotide = true;
      last = slot->last;
    }
    stopped = slot->ctrlz || slot->stopped;
    end.ctrlz = slot->ctrlz;
    end.stopped = slot->stopped;
    end.resume = slot->resume;
    end.text += slot->bytes;
    {
      std::lock_guard lock(e.mutex);
      e.inflight.erase(e.merged);
      e.free.push_back(slot);
      ++e.merged;
      ++plottedsofar;
      e.mergedx = x;
      e.mergedy = y;
      e.changed.notify_all();
    }
    if (stopped) break;
    // Pieces that plot nothing (runs of N, a file's holes) may come in
    // faster than the wait above ever times out.
    graphics::presentifdue();
  }
  {
    std::lock_guard lock(e.mutex);
    e.stopping = true;
    e.lowercutoff(e.merged);
    e.changed.notify_all();
  }
  for (std::thread& w : workers) w.join();
  {
    std::lock_guard lock(e.takemutex);
    end.taken = e.taken;
  }
  if (!stopped) end.resume = pieces.resumeat();
  s.x = static_cast<std::int16_t>(x);
  s.y = static_cast<std::int16_t>(y);
  if (anynucleotide) {
    s.a = cornertable[last].a;
    s.b = cornertable[last].b;
  }
  return end;
}

}  // namespace cgr
