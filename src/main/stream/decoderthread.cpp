#include "main/stream/decoderthread.h"

#if defined(CGR_HAVE_EVENTFD)
#include <sys/eventfd.h>
#else
#include <fcntl.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <utility>

#include "chaos/input/quietthread.h"

namespace cgr {

// Buffers of text between the thread and its reader: enough to keep both
// busy, few enough that memory does not grow with the file.
constexpr std::size_t textbuffers = 8;
constexpr std::size_t textbufferbytes = 1 << 20;

// Text on its way to the reader: allocated once, never cleared.
using Buffer = DecoderThread::Text;

struct DecoderThread::Shared {
  std::mutex mutex;
  std::condition_variable changed;
  // Readable while text or the end waits for a reader that waits through a
  // WaitFunction; written to through poke: an eventfd, both the same, or a
  // pipe's two ends.
  int ready = -1;
  int poke = -1;
  std::deque<Buffer> full;
  std::vector<Buffer> empty;
  std::size_t frontpos = 0;
  bool ended = false;
  long endresult = 0;
  std::string broken;
  bool stop = false;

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

namespace {

void decode(std::shared_ptr<DecoderThread::Shared> shared, std::unique_ptr<Decoder> decoder) {
  for (;;) {
    Buffer buffer;
    {
      std::unique_lock lock(shared->mutex);
      shared->changed.wait(lock, [&] { return shared->stop || !shared->empty.empty(); });
      if (shared->stop) return;
      buffer = std::move(shared->empty.back());
      shared->empty.pop_back();
    }
    if (!buffer.bytes)
      buffer.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(textbufferbytes);
    // The buffer filled as far as the decoder goes without waiting for raw
    // bytes: many small members share one, and a slow pipe's text still
    // goes on as it comes.
    long n = 0;
    long got = 0;
    do {
      got = decoder->read(buffer.bytes.get() + n, textbufferbytes - static_cast<std::size_t>(n));
      if (got > 0) n += got;
    } while (got > 0 && static_cast<std::size_t>(n) < textbufferbytes && !decoder->wouldwait());
    if (n == 0) n = got;
    std::lock_guard lock(shared->mutex);
    if (n <= 0) {
      shared->ended = true;
      shared->endresult = n;
      shared->broken = decoder->brokenwhere();
    } else {
      buffer.size = static_cast<std::size_t>(n);
      shared->full.push_back(std::move(buffer));
      // The data ended or broke behind this text.
      if (got <= 0) {
        shared->ended = true;
        shared->endresult = got;
        shared->broken = decoder->brokenwhere();
      }
    }
    shared->signal();
    if (n <= 0 || got <= 0) return;
  }
}

}  // namespace

DecoderThread::DecoderThread(std::unique_ptr<Decoder> decoder, bool returnssoon)
    : shared_(std::make_shared<Shared>()), join_(returnssoon) {
  shared_->open();
  shared_->empty.resize(textbuffers);
  // The thread holds the shared state as long as it runs, so it may outlive
  // this reader (when the program ends while it waits for its input).
  thread_ = startquietthread([shared = shared_, decoder = std::move(decoder)]() mutable {
    decode(std::move(shared), std::move(decoder));
  });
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
    if (s.ended) return s.endresult;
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
  s.changed.wait(lock, [&] { return !s.full.empty() || s.ended; });
  if (s.full.empty()) return false;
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
