#include "main/sequencefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

namespace {

// Moves every byte of [in, end) that is not a carriage return down to out,
// out <= in, and returns the new end. Sixteen bytes at a time where they hold
// none: a store of sixteen at out only overwrites bytes already read.
std::uint8_t* dropcr(std::uint8_t* out, const std::uint8_t* end) {
  const std::uint8_t* in = out;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  while (end - in >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)) == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
      out += 16;
      in += 16;
      continue;
    }
    for (const std::uint8_t* stop = in + 16; in < stop; ++in) {
      *out = *in;
      out += *in != '\r';
    }
  }
#endif
  for (; in < end; ++in) {
    *out = *in;
    out += *in != '\r';
  }
  return out;
}

}  // namespace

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
    if (auto* cr = static_cast<std::uint8_t*>(std::memchr(block_, '\r', size))) {
      size = static_cast<std::size_t>(dropcr(cr, block_ + size) - block_);
    }
    if (size > 0) {
      end_ = size;
      return true;
    }
  }
  return false;
}

}  // namespace cgr
