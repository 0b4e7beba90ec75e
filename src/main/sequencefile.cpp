#include "main/sequencefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "graphics/console.h"

namespace cgr {

SequenceFile::~SequenceFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool SequenceFile::open(const char* name) {
  const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return false;
  }
  adopt(fd);
  return true;
}

void SequenceFile::adopt(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  ended_ = false;
  struct stat st {};
  mayblock_ = ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode);
  pos_ = end_ = 0;
}

bool SequenceFile::refill() {
  pos_ = end_ = 0;
  while (!ended_) {
    if (mayblock_) graphics::waitreadable(fd_);
    const ssize_t n = ::read(fd_, block_, blockbytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // End of file or a read error: -1 from now on.
      ended_ = true;
      break;
    }
    std::size_t size = static_cast<std::size_t>(n);
    if (const void* stop = std::memchr(block_, 0x1A, size)) {
      size = static_cast<std::size_t>(static_cast<const std::uint8_t*>(stop) - block_);
      ended_ = true;
    }
    // Drop carriage returns in place; blocks without one cost a single scan.
    auto* cr = static_cast<std::uint8_t*>(std::memchr(block_, '\r', size));
    if (cr) {
      std::uint8_t* out = cr;
      for (const std::uint8_t* in = cr + 1; in < block_ + size; ++in) {
        if (*in != '\r') *out++ = *in;
      }
      size = static_cast<std::size_t>(out - block_);
    }
    if (size > 0) {
      end_ = size;
      return true;
    }
  }
  return false;
}

}  // namespace cgr
