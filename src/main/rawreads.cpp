#include "main/rawreads.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace cgr {
namespace {

// One program reads one sequence file, from several threads at once.
std::atomic<std::uint64_t> counted{0};

}  // namespace

void countraw(long n) {
  if (n > 0) counted.fetch_add(static_cast<std::uint64_t>(n), std::memory_order_relaxed);
}

long readraw(int fd, std::uint8_t* to, std::size_t n) {
  for (;;) {
    const ssize_t got = ::read(fd, to, n);
    if (got < 0 && errno == EINTR) continue;
    countraw(got);
    return got < 0 ? -1 : static_cast<long>(got);
  }
}

long peekraw(int fd, std::uint8_t* to, std::size_t n, std::uint64_t at) {
  for (;;) {
    const ssize_t got = ::pread(fd, to, n, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    return got < 0 ? -1 : static_cast<long>(got);
  }
}

long preadraw(int fd, std::uint8_t* to, std::size_t n, std::uint64_t at) {
  const long got = peekraw(fd, to, n, at);
  countraw(got);
  return got;
}

long preadfull(int fd, std::uint8_t* to, std::size_t n, std::uint64_t at, bool peek) {
  std::size_t done = 0;
  while (done < n) {
    const long got = peek ? peekraw(fd, to + done, n - done, at + done)
                          : preadraw(fd, to + done, n - done, at + done);
    if (got < 0 && done == 0) return -1;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<long>(done);
}

std::uint64_t rawbytesread() { return counted.load(std::memory_order_relaxed); }

}  // namespace cgr
