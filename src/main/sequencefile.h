// The sequence file, read as text.
//
// The text rules hold before any reader sees a byte: every carriage return
// is dropped, the first Ctrl-Z ends the data for good, every other byte comes
// through unchanged as 0..255. At the end, and after any read error, every
// read gives -1 again.
//
// The rules are applied to whole blocks (memchr for the Ctrl-Z and the
// carriage returns), so the body loop gets plain bytes from memory. The raw
// bytes come through a read function: read(2) on a file descriptor, so that
// regular files of any size, pipes, FIFOs and character devices all work
// alike, or any other source of bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace cgr {

// Fills to[0..n) with the next raw bytes and gives their count: 0 at the
// end, -1 on an error.
using ReadFunction = std::function<long(std::uint8_t* to, std::size_t n)>;
// Called with the descriptor before each read of it; returns once it has
// data or its end. A source that may be slow (a pipe, a FIFO, a terminal)
// takes its time here, where the caller can look after other things.
using WaitFunction = void (*)(int fd);

class SequenceFile {
 public:
  static constexpr std::size_t blockbytes = 1 << 18;

  SequenceFile() = default;
  SequenceFile(const SequenceFile&) = delete;
  SequenceFile& operator=(const SequenceFile&) = delete;
  ~SequenceFile();

  // Opens name read-only. False when it cannot be opened, or is a
  // directory; errno then says why.
  bool open(const char* name, WaitFunction wait = nullptr);
  // Starts reading from an open descriptor, which the reader then owns.
  void adopt(int fd, WaitFunction wait = nullptr);
  // Starts reading raw bytes from read.
  void adopt(ReadFunction read);

  // The next byte, or -1.
  int get() {
    if (pos_ == end_ && !refill()) return -1;
    return block_[pos_++];
  }
  // How many raw bytes of the file have been read so far, and how many it
  // holds (0 when that is not known, as for a pipe).
  std::uint64_t rawread() const { return rawread_; }
  std::uint64_t rawsize() const { return rawsize_; }

  // Every byte still unread in the current block, then block after block;
  // empty at the end.
  std::span<const std::uint8_t> nextblock() {
    if (pos_ == end_ && !refill()) return {};
    std::span<const std::uint8_t> rest(block_ + pos_, end_ - pos_);
    pos_ = end_;
    return rest;
  }

 private:
  bool refill();

  void closefd();

  int fd_ = -1;
  ReadFunction read_;
  bool ended_ = true;
  std::uint64_t rawread_ = 0;
  std::uint64_t rawsize_ = 0;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::uint8_t block_[blockbytes];
};

}  // namespace cgr
