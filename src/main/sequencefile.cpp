#include "main/sequencefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "main/bgzf.h"
#include "main/bytebuffer.h"
#include "main/gzipdecoder.h"
#include "main/inflaterthread.h"
#include "main/rawreads.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace cgr {

// Where the reader's bytes come from: the raw bytes of a file or a read
// function, or the text a gzip decoder makes of them.
class SequenceFile::Source {
 public:
  virtual ~Source() = default;
  // As a ReadFunction; on the reader's thread.
  virtual long read(std::uint8_t* to, std::size_t n) = 0;
  virtual std::unique_ptr<BodyPieces> pieces(std::size_t, std::uint64_t) { return nullptr; }
  // After pieces that ended at `at` of the file, after `text` bytes of
  // text.
  virtual void resume(std::uint64_t /*at*/, std::uint64_t /*text*/) {}
  virtual std::string brokenwhere() const { return {}; }
};

namespace {

using Source = SequenceFile::Source;

long readfd(int fd, std::uint8_t* to, std::size_t n, WaitFunction wait) {
  if (wait != nullptr) wait(fd);
  return readraw(fd, to, n);
}

bool isregular(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

std::uint64_t filesize(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// The bytes a first look took, then the rest.
ReadFunction after(std::string peeked, ReadFunction rest) {
  return [peeked = std::move(peeked), at = std::size_t{0}, rest = std::move(rest)](
             std::uint8_t* to, std::size_t n) mutable -> long {
    if (at == peeked.size()) return rest(to, n);
    const std::size_t k = std::min(n, peeked.size() - at);
    std::memcpy(to, peeked.data() + at, k);
    at += k;
    return static_cast<long>(k);
  };
}

bool gzipstart(const std::string& bytes) {
  return bytes.size() >= 2 && static_cast<std::uint8_t>(bytes[0]) == gzipmagic[0] &&
         static_cast<std::uint8_t>(bytes[1]) == gzipmagic[1];
}

// The first two bytes, read as the data's first read would read them.
template <typename Read>
std::string peek(Read read) {
  std::uint8_t first[2];
  std::size_t n = 0;
  while (n < 2) {
    const long got = read(first + n, 2 - n);
    if (got <= 0) break;
    n += static_cast<std::size_t>(got);
  }
  return std::string(reinterpret_cast<const char*>(first), n);
}

// A regular file's raw bytes: its rest can be cut into pieces.
class FdSource final : public Source {
 public:
  FdSource(int fd, WaitFunction wait) : fd_(fd), wait_(wait) {}
  long read(std::uint8_t* to, std::size_t n) override { return readfd(fd_, to, n, wait_); }
  std::unique_ptr<BodyPieces> pieces(std::size_t piecebytes, std::uint64_t minbytes) override {
    const off_t pos = ::lseek(fd_, 0, SEEK_CUR);
    const std::uint64_t size = filesize(fd_);
    if (pos < 0 || size < static_cast<std::uint64_t>(pos) + std::max<std::uint64_t>(minbytes, 1))
      return nullptr;
    const int own = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return nullptr;
    return plainpieces(own, static_cast<std::uint64_t>(pos), size, piecebytes);
  }
  void resume(std::uint64_t at, std::uint64_t) override {
    ::lseek(fd_, static_cast<off_t>(at), SEEK_SET);
  }

 private:
  int fd_;
  WaitFunction wait_;
};

class FunctionSource final : public Source {
 public:
  explicit FunctionSource(ReadFunction read) : read_(std::move(read)) {}
  long read(std::uint8_t* to, std::size_t n) override { return read_(to, n); }

 private:
  ReadFunction read_;
};

// gzip decoded on the reader's own thread.
class GzipSource final : public Source {
 public:
  explicit GzipSource(ReadFunction raw) : decoder_(std::move(raw), 0) {}
  long read(std::uint8_t* to, std::size_t n) override { return decoder_.read(to, n); }
  std::string brokenwhere() const override { return decoder_.brokenwhere(); }

 private:
  GzipDecoder decoder_;
};

// gzip decoded on a thread of its own; a regular file's text can be taken
// in pieces by the plot's threads.
class GzipThreadSource final : public Source {
 public:
  GzipThreadSource(ReadFunction raw, std::uint64_t offset, WaitFunction wait, bool regular,
                   std::uint64_t text = 0)
      : stream_(std::make_shared<InflaterThread>(std::move(raw), offset, text, regular)),
        wait_(wait),
        regular_(regular) {}
  long read(std::uint8_t* to, std::size_t n) override { return stream_->read(to, n, wait_); }
  std::unique_ptr<BodyPieces> pieces(std::size_t, std::uint64_t) override {
    return regular_ ? streampieces(stream_) : nullptr;
  }
  std::string brokenwhere() const override { return stream_->brokenwhere(); }

 private:
  std::shared_ptr<InflaterThread> stream_;
  WaitFunction wait_;
  bool regular_;
};

// A descriptor of its own, closed when the last copy of the function goes:
// the decoder's thread may outlive the reader.
ReadFunction owningread(int fd, bool positioned, std::uint64_t offset) {
  auto own = std::shared_ptr<int>(new int(::fcntl(fd, F_DUPFD_CLOEXEC, 0)), [](int* p) {
    if (*p >= 0) ::close(*p);
    delete p;
  });
  return [own, positioned, offset](std::uint8_t* to, std::size_t n) mutable -> long {
    if (!positioned) return readfd(*own, to, n, nullptr);
    const long got = preadraw(*own, to, n, offset);
    if (got > 0) offset += static_cast<std::uint64_t>(got);
    return got;
  };
}

// A regular file of BGZF blocks: each inflated in turn here, or the rest by
// the plot's threads. From the first member that is no whole BGZF block, or
// a block that does not inflate, on, the gzip decoder reads the file: it
// reads what a block that is cut short or damaged still holds, and says
// where it broke.
class BgzfSource final : public Source {
 public:
  BgzfSource(int fd, std::uint64_t offset, WaitFunction wait)
      : fd_(fd),
        offset_(offset),
        wait_(wait),
        block_(bgzf::maxblock),
        text_(bgzf::maxtext),
        decompressor_(bgzf::makedecompressor()) {}

  long read(std::uint8_t* to, std::size_t n) override {
    while (!stream_ && textpos_ == textsize_) {
      if (wait_ != nullptr) wait_(fd_);
      // Looked at: only the block taken counts as read.
      const long got = preadfull(fd_, block_.data(), block_.size(), offset_, true);
      if (got == 0) return 0;
      std::size_t size = 0;
      long text = -1;
      if (got > 0 && decompressor_ &&
          bgzf::blockat(block_.data(), static_cast<std::size_t>(got), size) == bgzf::Block::whole) {
        text = bgzf::inflateblock(decompressor_.get(), block_.data(), size, text_.data());
      }
      if (text < 0) {
        stream_ = std::make_unique<GzipThreadSource>(owningread(fd_, true, offset_), offset_, wait_,
                                                     true, text_before_);
        break;
      }
      countraw(static_cast<long>(size));
      offset_ += size;
      textpos_ = 0;
      textsize_ = static_cast<std::size_t>(text);
      text_before_ += textsize_;
    }
    if (stream_) return stream_->read(to, n);
    const std::size_t k = std::min(n, textsize_ - textpos_);
    std::memcpy(to, text_.data() + textpos_, k);
    textpos_ += k;
    return static_cast<long>(k);
  }

  std::unique_ptr<BodyPieces> pieces(std::size_t piecebytes, std::uint64_t minbytes) override {
    if (stream_) return stream_->pieces(piecebytes, minbytes);
    // Genomes deflate to about a quarter of their text.
    const std::uint64_t compressedmin = std::max<std::uint64_t>(minbytes / 4, 1);
    if (textpos_ != textsize_ || filesize(fd_) < offset_ + compressedmin) return nullptr;
    const int own = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return nullptr;
    return bgzfpieces(own, offset_, piecebytes / 4);
  }

  void resume(std::uint64_t at, std::uint64_t text) override {
    if (stream_) return;
    offset_ = at;
    text_before_ += text;
  }

  std::string brokenwhere() const override { return stream_ ? stream_->brokenwhere() : ""; }

 private:
  int fd_;
  std::uint64_t offset_;
  WaitFunction wait_;
  ByteBuffer block_;
  ByteBuffer text_;
  std::size_t textpos_ = 0;
  std::size_t textsize_ = 0;
  std::uint64_t text_before_ = 0;  // the text of the blocks before offset_
  bgzf::Decompressor decompressor_;
  std::unique_ptr<GzipThreadSource> stream_;
};

}  // namespace

SequenceFile::SequenceFile() = default;

SequenceFile::~SequenceFile() {
  source_.reset();
  closefd();
}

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
  name_ = name;
  return true;
}

void SequenceFile::adopt(int fd, WaitFunction wait) {
  source_.reset();
  closefd();
  fd_ = fd;
  struct stat st {};
  rawsize_ =
      ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
  wait_ = wait;
  read_ = nullptr;
  name_ = "fd " + std::to_string(fd);
  broken_.clear();
  ended_ = false;
  rawbase_ = rawbytesread();
  pos_ = end_ = 0;
}

void SequenceFile::adopt(ReadFunction read) {
  source_.reset();
  closefd();
  rawsize_ = 0;
  read_ = [read = std::move(read)](std::uint8_t* to, std::size_t n) {
    const long got = read(to, n);
    countraw(got);
    return got;
  };
  name_ = "input";
  broken_.clear();
  ended_ = false;
  rawbase_ = rawbytesread();
  pos_ = end_ = 0;
}

// The first read looks at the first two bytes: the gzip magic, or not.
void SequenceFile::choosesource() {
  if (fd_ < 0) {
    std::string first = peek(read_);
    if (gzipstart(first)) {
      source_ = std::make_unique<GzipSource>(after(std::move(first), std::move(read_)));
    } else {
      source_ = std::make_unique<FunctionSource>(after(std::move(first), std::move(read_)));
    }
    return;
  }
  if (isregular(fd_)) {
    // A regular file is looked at where it stands, and read from there.
    const off_t pos = ::lseek(fd_, 0, SEEK_CUR);
    const std::uint64_t at = pos < 0 ? 0 : static_cast<std::uint64_t>(pos);
    std::uint8_t start[bgzf::maxblock];
    const long got = preadfull(fd_, start, sizeof start, at, true);
    const std::string first(reinterpret_cast<const char*>(start), got < 2 ? 0 : 2);
    if (!gzipstart(first)) {
      source_ = std::make_unique<FdSource>(fd_, wait_);
      return;
    }
    std::size_t size = 0;
    if (bgzf::blockat(start, static_cast<std::size_t>(got), size) == bgzf::Block::whole) {
      source_ = std::make_unique<BgzfSource>(fd_, at, wait_);
    } else {
      source_ = std::make_unique<GzipThreadSource>(owningread(fd_, true, at), at, wait_, true);
    }
    return;
  }
  // A pipe, a FIFO, a device: the bytes looked at are read again first.
  ReadFunction read = [fd = fd_, wait = wait_](std::uint8_t* to, std::size_t n) {
    return readfd(fd, to, n, wait);
  };
  std::string first = peek(read);
  if (gzipstart(first)) {
    source_ = std::make_unique<GzipThreadSource>(after(std::move(first), owningread(fd_, false, 0)),
                                                 0, wait_, false);
  } else {
    source_ = std::make_unique<FunctionSource>(after(std::move(first), std::move(read)));
  }
}

std::unique_ptr<BodyPieces> SequenceFile::pieces(std::size_t piecebytes, std::uint64_t minbytes) {
  if (ended_ || pos_ != end_) return nullptr;
  if (!source_) choosesource();
  return source_->pieces(piecebytes, minbytes);
}

void SequenceFile::afterpieces(bool ctrlz, std::uint64_t resume, std::uint64_t text) {
  if (ctrlz) {
    ended_ = true;
  } else if (source_) {
    source_->resume(resume, text);
  }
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
    if (!source_) choosesource();
    const long n = source_->read(block_, blockbytes);
    if (n <= 0) {
      // End of file or a read error: -1 from now on. Compressed data that
      // broke says where, once.
      ended_ = true;
      broken_ = source_->brokenwhere();
      if (!broken_.empty()) std::fprintf(stderr, "cgr: %s: %s\n", name_.c_str(), broken_.c_str());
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
