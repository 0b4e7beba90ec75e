#include "main/stream/rawreads.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace cgr {
namespace {

// One program reads one sequence file, from several threads at once.
std::atomic<std::uint64_t> counted{0};

long preaduncounted(int fd, std::uint8_t* to, std::size_t n, std::uint64_t at) {
  for (;;) {
    const ssize_t got = ::pread(fd, to, n, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    return got < 0 ? -1 : static_cast<long>(got);
  }
}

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

long preadraw(int fd, std::uint8_t* to, std::size_t n, std::uint64_t at) {
  const long got = preaduncounted(fd, to, n, at);
  countraw(got);
  return got;
}

long peekfull(int fd, std::uint8_t* to, std::size_t n, std::uint64_t at) {
  std::size_t done = 0;
  while (done < n) {
    const long got = preaduncounted(fd, to + done, n - done, at + done);
    if (got < 0 && done == 0) return -1;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<long>(done);
}

std::uint64_t rawbytesread() { return counted.load(std::memory_order_relaxed); }

int owndescriptor(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

OwnedFile::OwnedFile(int of) : fd(owndescriptor(of)), refused(fd < 0 ? errno : 0) {}

OwnedFile::~OwnedFile() {
  if (fd >= 0) ::close(fd);
}

bool OwnedFile::usable() const {
  if (fd < 0) errno = refused;
  return fd >= 0;
}

bool isregular(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

std::uint64_t filesize(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

}  // namespace cgr
