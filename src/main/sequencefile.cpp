#include "main/sequencefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace cgr {

SequenceFile::~SequenceFile() { closefd(); }

void SequenceFile::closefd() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool SequenceFile::open(const char* name, WaitFunction wait) {
  // A FIFO's open would wait for its writer, with the display left alone;
  // opened without waiting, its first read waits instead, the display kept
  // alive meanwhile, and then reads as it would have.
  const int fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  const int flags = ::fcntl(fd, F_GETFL);
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || flags < 0 ||
      ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int error = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    errno = error;
    return false;
  }
  adopt(fd, wait);
  return true;
}

void SequenceFile::adopt(int fd, WaitFunction wait) {
  closefd();
  fd_ = fd;
  struct stat st {};
  rawsize_ =
      ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
  read_ = [fd, wait](std::uint8_t* to, std::size_t n) -> long {
    for (;;) {
      if (wait != nullptr) wait(fd);
      const ssize_t got = ::read(fd, to, n);
      if (got < 0 && errno == EINTR) continue;
      return got < 0 ? -1 : static_cast<long>(got);
    }
  };
  ended_ = false;
  rawread_ = 0;
  pos_ = end_ = 0;
}

void SequenceFile::adopt(ReadFunction read) {
  closefd();
  rawsize_ = 0;
  read_ = std::move(read);
  ended_ = false;
  rawread_ = 0;
  pos_ = end_ = 0;
}

namespace {

#if defined(__SSE2__)
// Byte i set for i < n: the bytes before a carriage return at n.
struct Below {
  alignas(16) std::uint8_t mask[16][16];
};
constexpr Below below = [] {
  Below b{};
  for (int n = 0; n < 16; ++n) {
    for (int i = 0; i < n; ++i) b.mask[n][i] = 0xff;
  }
  return b;
}();
#endif

// Moves every byte of [in, end) that is not a carriage return down to out,
// out <= in, and returns the new end. Sixteen bytes at a time where they hold
// none or one, as with CRLF line ends: a store of sixteen at out only
// overwrites bytes already read.
std::uint8_t* dropcr(std::uint8_t* out, const std::uint8_t* end) {
  const std::uint8_t* in = out;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  while (end - in >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const unsigned crs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)));
    if (crs == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
      out += 16;
      in += 16;
      continue;
    }
    if ((crs & (crs - 1)) == 0) {
      // The bytes after the one carriage return move down by one; the last
      // of the sixteen stored is left for the next store to overwrite.
      const __m128i keep =
          _mm_load_si128(reinterpret_cast<const __m128i*>(below.mask[std::countr_zero(crs)]));
      const __m128i moved =
          _mm_or_si128(_mm_and_si128(keep, v), _mm_andnot_si128(keep, _mm_srli_si128(v, 1)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), moved);
      out += 15;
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
    const long n = read_(block_, blockbytes);
    if (n > 0) rawread_ += static_cast<std::uint64_t>(n);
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
