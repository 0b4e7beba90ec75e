#include "main/stream/decoderthread.h"

#if defined(CGR_HAVE_EVENTFD)
#include <sys/eventfd.h>
#else
#include <fcntl.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "chaos/input/quietthread.h"

namespace cgr {

// Buffers of text between the thread and its reader: enough to keep both
// busy, few enough that memory does not grow with the file.
constexpr std::size_t textbuffers = 8;
constexpr std::size_t textbufferbytes = 1 << 20;

// Text on its way to the reader: allocated once, never cleared.
using Buffer = DecoderThread::Text;

// The full buffers in order. Never more than there are buffers, so it
// allocates nothing (a deque would, now and then, as it moves on).
class FullBuffers {
 public:
  bool empty() const { return count_ == 0; }
  Buffer& front() { return ring_[head_]; }
  void push_back(Buffer&& buffer) { ring_[(head_ + count_++) % textbuffers] = std::move(buffer); }
  void pop_front() {
    ring_[head_] = Buffer{};
    head_ = (head_ + 1) % textbuffers;
    --count_;
  }

 private:
  std::array<Buffer, textbuffers> ring_{};
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};

struct DecoderThread::Shared {
  std::mutex mutex;
  std::condition_variable changed;
  // Readable while text or the end waits for a reader that waits through a
  // WaitFunction; written to through poke: an eventfd, both the same, or a
  // pipe's two ends.
  int ready = -1;
  int poke = -1;
  FullBuffers full;
  std::vector<Buffer> empty;
  std::size_t made = 0;  // buffers whose bytes are allocated
  std::size_t frontpos = 0;
  bool ended = false;
  long endresult = 0;
  std::string broken;
  // The end is that memory ran out for the decoder: told to the reader as
  // std::bad_alloc, on its own thread.
  bool outofmemory = false;
  bool stop = false;

  // The decoder, read by one thread at a time: the thread, or where it did
  // not start, whoever waits for text. Gone once the data has ended, so
  // that what it holds (bzip2's threads among it) goes with it.
  std::mutex decoding;
  std::unique_ptr<Decoder> decoder;

  ~Shared() {
    if (poke >= 0 && poke != ready) ::close(poke);
    if (ready >= 0) ::close(ready);
  }
  void open();
  void signal() {
    changed.notify_all();
    if (poke < 0) return;
    const std::uint64_t one = 1;
    if (::write(poke, &one, sizeof one) < 0) {
      // A full counter or pipe is still readable: nothing is lost.
    }
  }
  // Readable no more, until the next signal.
  void drain() {
    std::uint64_t count[8];
    while (::read(ready, count, sizeof count) == static_cast<ssize_t>(sizeof count)) {
      // An eventfd gives its whole count at once; a pipe, what fits.
    }
  }
  // Decodes one buffer's text, once one is empty: false once the data has
  // ended or the thread is to stop.
  bool fill();
};

void DecoderThread::Shared::open() {
#if defined(CGR_HAVE_EVENTFD)
  ready = poke = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
#else
  int ends[2];
  if (::pipe(ends) != 0) return;
  for (const int fd : ends) {
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  ready = ends[0];
  poke = ends[1];
#endif
}

bool DecoderThread::Shared::fill() {
  Buffer buffer;
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return stop || ended || !empty.empty(); });
    if (stop || ended) return false;
    // One made already, where there is one.
    auto next = std::find_if(empty.begin(), empty.end(),
                             [](const Buffer& b) { return b.bytes != nullptr; });
    if (next == empty.end()) --next;
    buffer = std::move(*next);
    empty.erase(next);
  }
  std::lock_guard decodinglock(decoding);
  if (!buffer.bytes) {
    try {
      buffer.bytes.reset(new std::uint8_t[textbufferbytes]);
    } catch (const std::bad_alloc&) {
      // Under a limit on memory, fewer buffers: this one is given up, and
      // the text waits for those made before.
      std::lock_guard lock(mutex);
      if (made > 0) return true;
    }
    std::lock_guard lock(mutex);
    if (buffer.bytes) ++made;
  }
  long n = 0;
  long got = 0;
  bool nomemory = false;
  std::string where;
  try {
    if (!buffer.bytes) throw std::bad_alloc();
    // The buffer filled as far as the decoder goes without waiting for raw
    // bytes: many small members share one, and a slow pipe's text still
    // goes on as it comes.
    do {
      got = decoder->read(buffer.bytes.get() + n, textbufferbytes - static_cast<std::size_t>(n));
      if (got > 0) n += got;
    } while (got > 0 && static_cast<std::size_t>(n) < textbufferbytes && !decoder->wouldwait());
    if (n == 0) n = got;
    if (n <= 0 || got <= 0) where = decoder->brokenwhere();
  } catch (const std::bad_alloc&) {
    // The text decoded before it still goes out first.
    nomemory = true;
    got = -1;
    if (n == 0) n = -1;
  }
  // The data ended or broke behind this text.
  const bool over = n <= 0 || got <= 0;
  if (over) decoder.reset();
  std::lock_guard lock(mutex);
  if (n <= 0) {
    empty.push_back(std::move(buffer));
  } else {
    buffer.size = static_cast<std::size_t>(n);
    full.push_back(std::move(buffer));
  }
  if (over) {
    ended = true;
    endresult = n <= 0 ? n : got;
    broken = std::move(where);
    outofmemory = nomemory;
  }
  signal();
  return !over;
}

// The thread's stack: decoding any of the formats with its library (whose
// state is on the heap) goes 16 KiB deep at most, measured; a plot's
// worker, which decodes where this thread did not start, has as much.
// Thirty times that, for compilers and libraries that take more.
constexpr std::size_t decoderstack = std::size_t{512} << 10;

DecoderThread::DecoderThread(std::unique_ptr<Decoder> decoder, bool returnssoon)
    : shared_(std::make_shared<Shared>()), join_(returnssoon) {
  shared_->open();
  shared_->empty.resize(textbuffers);
  shared_->decoder = std::move(decoder);
  // The thread holds the shared state as long as it runs, so it may outlive
  // this reader (when the program ends while it waits for its input). Where
  // it cannot start, the text is decoded as it is waited for.
  thread_ = startquietthread(
      [shared = shared_] {
        while (shared->fill()) {
        }
        std::lock_guard lock(shared->decoding);
        shared->decoder.reset();
      },
      decoderstack);
}

DecoderThread::~DecoderThread() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stop = true;
    shared_->changed.notify_all();
  }
  if (join_) {
    thread_.join();
  } else {
    thread_.detach();
  }
}

long DecoderThread::read(std::uint8_t* to, std::size_t n, WaitFunction wait) {
  Shared& s = *shared_;
  std::unique_lock lock(s.mutex);
  for (;;) {
    if (!s.full.empty()) {
      Buffer& front = s.full.front();
      const std::size_t k = std::min(n, front.size - s.frontpos);
      std::memcpy(to, front.bytes.get() + s.frontpos, k);
      s.frontpos += k;
      if (s.frontpos == front.size) {
        s.empty.push_back(std::move(front));
        s.full.pop_front();
        s.frontpos = 0;
        s.changed.notify_all();
      }
      return static_cast<long>(k);
    }
    if (s.ended) {
      if (s.outofmemory) throw std::bad_alloc();
      return s.endresult;
    }
    if (!thread_.started()) {
      lock.unlock();
      s.fill();
      lock.lock();
      continue;
    }
    if (wait == nullptr || s.ready < 0) {
      s.changed.wait(lock);
      continue;
    }
    lock.unlock();
    wait(s.ready);
    // Nothing to take when woken for another reason.
    s.drain();
    lock.lock();
  }
}

bool DecoderThread::take(Text& text) {
  Shared& s = *shared_;
  std::unique_lock lock(s.mutex);
  while (!thread_.started() && s.full.empty() && !s.ended) {
    lock.unlock();
    s.fill();
    lock.lock();
  }
  s.changed.wait(lock, [&] { return !s.full.empty() || s.ended; });
  if (s.full.empty()) {
    if (s.outofmemory) throw std::bad_alloc();
    return false;
  }
  text = std::move(s.full.front());
  text.begin = s.frontpos;
  s.full.pop_front();
  s.frontpos = 0;
  return true;
}

void DecoderThread::giveback(Text&& text) {
  std::lock_guard lock(shared_->mutex);
  text.begin = text.size = 0;
  shared_->empty.push_back(std::move(text));
  shared_->changed.notify_all();
}

std::string DecoderThread::brokenwhere() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->broken;
}

}  // namespace cgr
