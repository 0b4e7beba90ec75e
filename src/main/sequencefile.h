// The sequence file, read as text.
//
// The text rules hold before any reader sees a byte: every carriage return
// is dropped, the first Ctrl-Z ends the data for good, every other byte comes
// through unchanged as 0..255. At the end, and after any read error, every
// read gives -1 again.
//
// The rules are applied to whole blocks (memchr for the Ctrl-Z and the
// carriage returns), so the body loop gets plain bytes from memory. Reads use
// read(2) on a file descriptor, so regular files of any size, pipes, FIFOs
// and character devices all work alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace cgr {

class SequenceFile {
 public:
  static constexpr std::size_t blockbytes = 1 << 18;

  SequenceFile() = default;
  SequenceFile(const SequenceFile&) = delete;
  SequenceFile& operator=(const SequenceFile&) = delete;
  ~SequenceFile();

  // Opens name read-only. False when it cannot be opened, or is a directory.
  bool open(const char* name);
  // Starts reading from an open descriptor, which the reader then owns.
  void adopt(int fd);

  // The next byte, or -1.
  int get() {
    if (pos_ == end_ && !refill()) return -1;
    return block_[pos_++];
  }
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

  int fd_ = -1;
  bool ended_ = true;
  // A pipe, FIFO or device may take its time; the display is kept alive
  // while it does.
  bool mayblock_ = false;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::uint8_t block_[blockbytes];
};

}  // namespace cgr
