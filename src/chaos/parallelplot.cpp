#include "chaos/parallelplot.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "chaos/fastloop.h"
#include "chaos/input/ctrlz.h"
#include "chaos/input/quietthread.h"
#include "graphics/graphics.h"

namespace cgr {
namespace {

// Each piece's picture is of the plot square alone.
constexpr int side = plothighest - plotlowest + 1;
constexpr fastloop::Layout squarelayout{side, plotlowest* side + plotlowest};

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
  void reset(std::uint64_t j) {
    piece = j;
    done = false;
    failed = false;
    start = Start::open;
    firstcount = 0;
    x = y = 0;
    points = 0;
    bytes = 0;
    ctrlz = stopped = false;
    resume = 0;
  }

  std::uint64_t piece = 0;
  bool done = false;
  // Memory ran out for it: nothing of it or after it is plotted.
  bool failed = false;
  Start start = Start::open;
  // The first nucleotides, before the runs met.
  std::size_t firstcount = 0;
  std::uint8_t first[meetbound];
  // The end point, unless open.
  int x = 0;
  int y = 0;
  std::uint64_t points = 0;  // in square
  std::uint64_t bytes = 0;   // given by the piece
  bool ctrlz = false;
  bool stopped = false;
  std::uint64_t resume = 0;

  void set(int px, int py) { square[(py - plotlowest) * side + (px - plotlowest)] = 15; }
};

struct Engine {
  BodyPieces& pieces;
  ChaosState start;

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::unique_ptr<Slot>> slots;
  std::vector<Slot*> free;
  // The pieces taken and not yet merged, each at its number modulo the
  // size, made once (no piece allocates): they are consecutive, and no
  // more than the slots.
  std::vector<Slot*> inflight;
  // Memory ran out in a worker: no piece from the one it was at on is
  // plotted.
  bool outofmemory = false;
  bool takingdone = false;
  std::uint64_t totaltaken = 0;
  // Pieces done with by the merge, those of them on the screen, and the
  // point after them.
  std::uint64_t merged = 0;
  std::uint64_t shown = 0;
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

  // Pieces may be dropped by the merge (BodyPieces::maydrop).
  bool maydrop = false;

  explicit Engine(BodyPieces& p, const ChaosState& s) : pieces(p), start(s), maydrop(p.maydrop()) {}

  void lowercutoff(std::uint64_t j) {
    std::uint64_t now = cutoff.load();
    while (j < now && !cutoff.compare_exchange_weak(now, j)) {
    }
  }
  bool cut(std::uint64_t j) const { return cutoff.load(std::memory_order_relaxed) < j; }

  // Piece j's slot while it is in flight, else null.
  Slot* inflightslot(std::uint64_t j) const {
    Slot* slot = inflight[j % inflight.size()];
    return slot != nullptr && slot->piece == j ? slot : nullptr;
  }
};

// The chaos game's step towards a nucleotide's corner.
void step(int& x, int& y, std::uint8_t nucleotide) {
  const Corner& c = cornertable[nucleotide];
  x = halfway(c.a, x);
  y = halfway(c.b, y);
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
    const Slot* before = e.inflightslot(j - 1);
    if (!e.maydrop && before != nullptr && before->done && !before->failed &&
        before->start != Start::open) {
      x = before->x;
      y = before->y;
      return true;
    }
    e.changed.wait(lock);
  }
}

// Eight points' pixels set, their offsets loaded again: out of
// storepoints' way, so that its loads take their offsets as they are, in
// the address.
[[gnu::noinline]] void set8(std::uint8_t* square, const std::uint32_t* at) {
  for (int k = 0; k < 8; ++k) square[at[k]] = 15;
}

// The points' pixels set in the square; as the graphics layer's putpixels
// does, eight that are all set already (0 or 15 each, so their AND is 15)
// store nothing; sixteen at a time first, their test in one AND and one
// branch. A function of its own, called once per chunk.
[[gnu::noinline]] void storepoints(std::uint8_t* square, const std::uint32_t* at, std::size_t n) {
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const std::uint32_t* a = at + i;
    const unsigned all = square[a[0]] & square[a[1]] & square[a[2]] & square[a[3]] & square[a[4]] &
                         square[a[5]] & square[a[6]] & square[a[7]] & square[a[8]] & square[a[9]] &
                         square[a[10]] & square[a[11]] & square[a[12]] & square[a[13]] &
                         square[a[14]] & square[a[15]];
    if (all == 0) [[unlikely]] {
      set8(square, a);
      set8(square, a + 8);
    }
  }
  for (; i + 8 <= n; i += 8) {
    const unsigned all = square[at[i]] & square[at[i + 1]] & square[at[i + 2]] & square[at[i + 3]] &
                         square[at[i + 4]] & square[at[i + 5]] & square[at[i + 6]] &
                         square[at[i + 7]];
    if (all == 0) [[unlikely]]
      set8(square, at + i);
  }
  for (; i < n; ++i) square[at[i]] = 15;
}

// One piece plotted into its slot by a worker: first from both extreme
// starts until the two runs meet, then from the point they met at.
class PiecePlot {
 public:
  PiecePlot(Engine& e, Slot& slot, std::uint64_t j, fastloop::Chunk& chunk)
      : e_(e), slot_(slot), j_(j), chunk_(chunk), known_(j == 0), x_(e.start.x), y_(e.start.y) {
    if (slot.dirty) std::memset(slot.square, 0, sizeof slot.square);
    // Until the piece is done: a piece given up may leave points behind.
    slot.dirty = true;
    slot.start = known_ ? Start::given : Start::open;
  }

  // The piece's next bytes, up to a Ctrl-Z in them; false when the piece is
  // given up.
  bool take(std::span<const std::uint8_t> bytes) {
    slot_.bytes += bytes.size();
    const std::uint8_t* p = bytes.data();
    const std::size_t size = beforectrlz(p, bytes.size(), slot_.ctrlz);
    std::size_t i = 0;
    if (!known_ && !meet(p, size, i)) return false;
    if (known_ && i < size) plotknown(p + i, size - i);
    return true;
  }

  // The piece read to its end: what the merge needs to know of it.
  void finish(const PieceReader& reader) {
    slot_.dirty = slot_.points > 0;
    if (!slot_.ctrlz) slot_.stopped = reader.stopped(slot_.resume);
    if (slot_.ctrlz || slot_.stopped) e_.lowercutoff(j_);
    slot_.firstcount = n_;
    slot_.x = x_;
    slot_.y = y_;
  }

 private:
  // The runs from 75 and from 424 on each axis, nucleotide by nucleotide,
  // from p[i] on, until they meet or reach the bound; false when the piece
  // is given up while it waits for its true start.
  bool meet(const std::uint8_t* p, std::size_t size, std::size_t& i) {
    while (!known_ && i < size) {
      const std::uint8_t ch = p[i++];
      if (!cornertable[ch].nucleotide) continue;
      slot_.first[n_++] = ch;
      step(lowx_, lowy_, ch);
      step(highx_, highy_, ch);
      if (lowx_ == highx_ && lowy_ == highy_) {
        known_ = true;
        x_ = lowx_;
        y_ = lowy_;
        slot_.start = Start::met;
      } else if (n_ == meetbound) {
        if (!waitforstart(e_, j_, x_, y_)) return false;
        for (std::size_t k = 0; k < n_; ++k) {
          step(x_, y_, slot_.first[k]);
          slot_.set(x_, y_);
        }
        slot_.points += n_;
        n_ = 0;
        known_ = true;
        slot_.start = Start::given;
      }
    }
    return true;
  }

  // Bytes from a known point on.
  void plotknown(const std::uint8_t* p, std::size_t size) {
    const graphics::VectorSteps steps = graphics::plotvectorsteps();
    for (std::size_t done = 0; done < size;) {
      const std::size_t k = std::min(fastloop::chunkbytes, size - done);
      const std::size_t points =
          fastloop::plotchunkwith<squarelayout>(steps, p + done, k, chunk_, x_, y_);
      storepoints(slot_.square, chunk_.at, points);
      slot_.points += points;
      done += k;
    }
  }

  Engine& e_;
  Slot& slot_;
  std::uint64_t j_;
  fastloop::Chunk& chunk_;
  bool known_;
  int x_;
  int y_;
  int lowx_ = plotlowest, highx_ = plothighest, lowy_ = plotlowest, highy_ = plothighest;
  std::size_t n_ = 0;  // nucleotides in slot_.first
};

// Plots piece j into slot.
void plotpiece(Engine& e, PieceReader& reader, Slot& slot, std::uint64_t j,
               fastloop::Chunk& chunk) {
  PiecePlot plot(e, slot, j, chunk);
  for (auto bytes = reader.next(); !bytes.empty(); bytes = reader.next()) {
    if (e.cut(j) || !plot.take(bytes)) return;
    if (slot.ctrlz) break;
  }
  plot.finish(reader);
}

// The next piece for a worker, in file order, with a slot: false when there
// is none left to take, and the worker ends.
bool takepiece(Engine& e, PieceReader& reader, Slot*& slot, std::uint64_t& j) {
  {
    std::unique_lock lock(e.mutex);
    e.changed.wait(lock, [&] { return e.stopping || !e.free.empty(); });
    if (e.stopping) return false;
    slot = e.free.back();
    e.free.pop_back();
  }
  // A slot first, then a piece: the first piece not yet done always has
  // its slot, so the pieces before it cannot all wait for slots.
  bool took = false;
  bool outofmemory = false;
  std::uint64_t total = 0;
  {
    std::lock_guard lock(e.takemutex);
    if (!e.takeended && !e.cut(e.taken)) {
      try {
        took = reader.take();
      } catch (const std::bad_alloc&) {
        outofmemory = true;
      }
      if (took) j = e.taken++;
    }
    if (!took) e.takeended = true;
    total = e.taken;
  }
  std::lock_guard lock(e.mutex);
  if (outofmemory) e.outofmemory = true;
  if (!took) {
    e.free.push_back(slot);
    e.takingdone = true;
    e.totaltaken = total;
    e.changed.notify_all();
    return false;
  }
  slot->reset(j);
  e.inflight[j % e.inflight.size()] = slot;
  return true;
}

// A worker's own: its reader of the pieces and the fast loop's chunk.
struct Worker {
  explicit Worker(Engine& e)
      : reader(e.pieces.reader()), chunk(std::make_unique<fastloop::Chunk>()) {}
  std::unique_ptr<PieceReader> reader;
  std::unique_ptr<fastloop::Chunk> chunk;
};

// Takes the next piece and plots it: false when there was none left, or
// memory ran out for it.
bool workone(Engine& e, Worker& w) {
  Slot* slot = nullptr;
  std::uint64_t j = 0;
  if (!takepiece(e, *w.reader, slot, j)) return false;
  bool failed = false;
  try {
    plotpiece(e, *w.reader, *slot, j, *w.chunk);
  } catch (const std::bad_alloc&) {
    failed = true;
  }
  std::lock_guard lock(e.mutex);
  if (failed) {
    slot->failed = true;
    e.outofmemory = true;
    e.lowercutoff(j);
  }
  slot->done = true;
  e.changed.notify_all();
  return !failed;
}

void work(Engine& e, Worker& w) {
  while (workone(e, w)) {
  }
  // Its reader goes as the worker ends, not when all have: a source may
  // hold pieces of other workers back until this one has let its go.
  w.reader.reset();
}

// A worker's stack: the deepest it goes, reading a piece of any source and
// plotting it, is 40 KiB (gzip's chunks inflated where they lie, measured
// with the data's own pages); ten times that and more, for compilers and
// libraries that take more.
constexpr std::size_t workerstack = std::size_t{512} << 10;

// The merge, on the calling thread: each piece's picture goes on the screen
// in file order, its first points plotted from the true start.
class Merge {
 public:
  Merge(Engine& e, const ChaosState& s) : e_(e), x_(s.x), y_(s.y) {}

  // The next piece in file order once it is done, the display kept alive
  // while it is awaited; null when every piece taken is merged.
  Slot* next() {
    std::unique_lock lock(e_.mutex);
    for (;;) {
      Slot* const next = e_.inflightslot(e_.merged);
      if (next != nullptr && next->done) return next;
      if (e_.takingdone && e_.merged == e_.totaltaken) return nullptr;
      if (e_.changed.wait_for(lock, std::chrono::milliseconds(graphics::presentintervalms / 5)) ==
          std::cv_status::timeout) {
        lock.unlock();
        graphics::keepalive();
        lock.lock();
      }
    }
  }

  // The piece's points in file order: its first ones from the true start,
  // then its picture. True when nothing after it is to be plotted.
  bool put(Slot& slot, PiecesEnd& end) {
    if (slot.start != Start::given) {
      for (std::size_t k = 0; k < slot.firstcount; ++k) {
        step(x_, y_, slot.first[k]);
        firstpoints_[k] = graphics::pixelat(x_, y_);
      }
      graphics::putpixels(firstpoints_, slot.firstcount, 15);
    }
    if (slot.start != Start::open) {
      x_ = slot.x;
      y_ = slot.y;
    }
    if (slot.points > 0) {
      graphics::putpixelmask(slot.square, plotlowest, plotlowest, side, side, slot.points, 15);
    }
    end.ctrlz = slot.ctrlz;
    end.stopped = slot.stopped;
    end.resume = slot.resume;
    end.text += slot.bytes;
    // Read before the slot goes back: a worker may take it at once.
    const bool last = slot.ctrlz || slot.stopped;
    release(slot, true);
    return last;
  }

  // The piece left off the screen (BodyPieces::verdict): the point stays.
  void drop(Slot& slot) { release(slot, false); }

  // The piece's verdict, asked before it is put.
  BodyPieces::Verdict verdict(std::uint64_t& resume) {
    return e_.pieces.verdict(e_.merged, resume);
  }

  int x() const { return x_; }
  int y() const { return y_; }

 private:
  // The slot back to the workers, and the point after the piece for one
  // that waits for it.
  void release(Slot& slot, bool shown) {
    std::lock_guard lock(e_.mutex);
    e_.inflight[e_.merged % e_.inflight.size()] = nullptr;
    e_.free.push_back(&slot);
    ++e_.merged;
    if (shown) ++e_.shown;
    e_.mergedx = x_;
    e_.mergedy = y_;
    e_.changed.notify_all();
  }

  Engine& e_;
  int x_;
  int y_;
  std::uint32_t firstpoints_[meetbound];
};

// Room for the slots and the workers, made once: false where memory ran
// out for it.
bool makeroom(Engine& e, std::size_t slots, unsigned threads, std::vector<QuietThread>& workers,
              std::vector<std::unique_ptr<Worker>>& own) {
  try {
    e.slots.reserve(slots);
    e.free.reserve(slots);
    e.inflight.assign(slots, nullptr);
    workers.reserve(threads);
    own.reserve(threads);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Slots up to `count`, as many as memory allows, within the room made.
void addslots(Engine& e, std::size_t count) {
  while (e.slots.size() < count) {
    std::unique_ptr<Slot> slot;
    try {
      // Its square left unset (dirty): cleared by the first piece that takes
      // the slot, so that slots no piece takes cost no memory and no time.
      slot.reset(new Slot);
    } catch (const std::bad_alloc&) {
      return;
    }
    std::lock_guard lock(e.mutex);
    e.slots.push_back(std::move(slot));
    e.free.push_back(e.slots.back().get());
    e.changed.notify_all();
  }
}

}  // namespace

PiecesEnd plotpieces(BodyPieces& pieces, ChaosState& s, unsigned threadcount) {
  Engine e(pieces, s);
  const unsigned threads = std::max(1u, threadcount);
  e.mergedx = s.x;
  e.mergedy = s.y;
  PiecesEnd end;
  // Enough slots that pieces done early can wait for one slow before them
  // without holding the others up; one is enough to go on. Four a worker:
  // a worker that another program keeps off its core for a few of its
  // time slices (a machine busy with more than the plot) holds the merge
  // up at its piece, and with two a worker the others soon had no slot to
  // go on in, and waited; the slots are 120 KiB each. Under a limit
  // on memory, what the plot makes for itself comes in turn, the first
  // worker's own and two slots before the other workers, each worker's own
  // before its thread: memory that runs out means fewer workers and slots.
  // A thread that cannot start means fewer workers too. Where none starts,
  // the calling thread plots each piece itself before it merges it.
  const std::size_t slots = 4 * std::size_t{threads} + 2;
  std::vector<QuietThread> workers;
  std::vector<std::unique_ptr<Worker>> own;
  std::unique_ptr<Worker> alone;
  if (makeroom(e, slots, threads, workers, own)) {
    for (unsigned i = 0; i < threads; ++i) {
      std::unique_ptr<Worker> w;
      try {
        w = std::make_unique<Worker>(e);
      } catch (const std::bad_alloc&) {
        break;
      }
      if (i == 0) {
        addslots(e, 2);
        if (e.slots.empty()) break;
      }
      QuietThread worker = startquietthread([&e, w = w.get()] { work(e, *w); }, workerstack);
      if (!worker.started()) {
        if (workers.empty()) alone = std::move(w);
        break;
      }
      own.push_back(std::move(w));
      workers.push_back(std::move(worker));
    }
    addslots(e, std::min(slots, 4 * workers.size() + 2));
  }
  if (workers.empty() && !alone) {
    // Memory ran out before a piece could be plotted.
    end.outofmemory = true;
    return end;
  }

  Merge merge(e, s);
  bool stopped = false;
  // Memory ran out before the data ended otherwise: for a piece, or in
  // taking one.
  bool memory = false;
  try {
    for (;;) {
      if (alone) workone(e, *alone);
      Slot* const slot = merge.next();
      if (slot == nullptr) {
        std::lock_guard lock(e.mutex);
        memory = e.outofmemory;
        break;
      }
      if (slot->failed) {
        merge.drop(*slot);
        stopped = memory = true;
        break;
      }
      std::uint64_t resume = 0;
      const BodyPieces::Verdict verdict = merge.verdict(resume);
      if (verdict == BodyPieces::Verdict::dropped) {
        merge.drop(*slot);
        continue;
      }
      if (verdict == BodyPieces::Verdict::stops) {
        merge.drop(*slot);
        end.stopped = true;
        end.resume = resume;
        stopped = true;
        break;
      }
      stopped = merge.put(*slot, end);
      if (stopped) break;
      // Pieces that plot nothing (runs of N, a file's holes) may come in
      // faster than the wait for the next ever times out.
      graphics::presentifdue();
    }
  } catch (const std::bad_alloc&) {
    // In a piece's verdict: nothing more is plotted.
    stopped = memory = true;
  }
  {
    std::lock_guard lock(e.mutex);
    e.stopping = true;
    e.lowercutoff(e.merged);
    e.changed.notify_all();
  }
  for (QuietThread& w : workers) w.join();
  own.clear();
  alone.reset();
  {
    std::lock_guard lock(e.takemutex);
    end.taken = e.taken;
  }
  end.shown = e.shown;
  end.outofmemory = memory;
  if (!stopped) end.resume = pieces.resumeat();
  s.x = static_cast<std::int16_t>(merge.x());
  s.y = static_cast<std::int16_t>(merge.y());
  return end;
}

}  // namespace cgr
