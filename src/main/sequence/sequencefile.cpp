#include "main/sequence/sequencefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <utility>

#include "main/sequence/textrules.h"
#include "main/text/titletext.h"

namespace cgr {

SequenceFile::SequenceFile() = default;

SequenceFile::~SequenceFile() {
  source_.reset();
  closefd();
}

void SequenceFile::closefd() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool SequenceFile::open(const char* name, const ReadOptions& options, WaitFunction wait) {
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
  adopt(fd, options, wait);
  name_ = name;
  return true;
}

void SequenceFile::restart(const ReadOptions& options) {
  source_.reset();
  closefd();
  read_ = nullptr;
  options_ = options;
  rawsize_ = 0;
  broken_.clear();
  ended_ = false;
  readtoend_ = false;
  rawbase_ = rawbytesread();
  pos_ = end_ = 0;
}

void SequenceFile::adopt(int fd, const ReadOptions& options, WaitFunction wait) {
  restart(options);
  fd_ = fd;
  if (isregular(fd)) rawsize_ = filesize(fd);
  wait_ = wait;
  name_ = "fd " + std::to_string(fd);
}

void SequenceFile::adopt(ReadFunction read, const ReadOptions& options) {
  restart(options);
  read_ = [read = std::move(read)](std::uint8_t* to, std::size_t n) {
    const long got = read(to, n);
    countraw(got);
    return got;
  };
  name_ = "input";
}

void SequenceFile::choosesource() {
  source_ = fd_ >= 0 ? opensource(fd_, wait_, options_) : opensource(std::move(read_), options_);
}

std::unique_ptr<BodyPieces> SequenceFile::pieces(std::size_t piecebytes, std::uint64_t minbytes) {
  if (ended_ || pos_ != end_) return nullptr;
  // Where memory runs out for them, the reader reads on alone (and meets
  // the want of memory itself, if it lasts).
  try {
    if (!source_) choosesource();
    return source_->pieces(piecebytes, minbytes);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void SequenceFile::afterpieces(bool ctrlz, std::uint64_t resume, std::uint64_t text) {
  if (ctrlz) {
    ended_ = true;
    readtoend_ = true;
  } else if (source_) {
    source_->resume(resume, text);
  }
}

void SequenceFile::outofmemory() {
  pos_ = end_ = 0;
  if (ended_) return;
  ended_ = true;
  broken_ = "memory ran out while reading it: the picture holds the text before";
  std::fprintf(stderr, "cgr: %s: %s\n", graphics::quotedname(name_).c_str(), broken_.c_str());
}

bool SequenceFile::refill() {
  pos_ = end_ = 0;
  while (!ended_) {
    long n = 0;
    try {
      if (!source_) choosesource();
      n = source_->read(block_, blockbytes);
    } catch (const std::bad_alloc&) {
      outofmemory();
      break;
    }
    if (n <= 0) {
      // End of file or a read error: -1 from now on.
      ended_ = true;
      saybroken();
      break;
    }
    const std::size_t size = applytextrules(block_, static_cast<std::size_t>(n), ended_);
    // A Ctrl-Z ended the text: once its last block is read, compressed
    // data is still read to its end, where it may break.
    readtoend_ = ended_;
    if (size > 0) {
      end_ = size;
      return true;
    }
  }
  if (readtoend_) {
    readtoend_ = false;
    if (source_->readtoend()) saybroken();
  }
  return false;
}

void SequenceFile::saybroken() {
  // Compressed data that broke says where, once.
  broken_ = source_->brokenwhere();
  if (!broken_.empty()) {
    std::fprintf(stderr, "cgr: %s: %s\n", graphics::quotedname(name_).c_str(), broken_.c_str());
  }
}

}  // namespace cgr
