// The raw bytes that a decoder of a compressed format, or a reader of one
// member's header, takes in: through a buffer of its own, each known by its
// byte of the file.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>

#include "main/stream/bytebuffer.h"
#include "main/stream/readfunction.h"

namespace cgr {

// Reads n bytes at byte `at` of the file into to: the count, 0 past the end,
// -1 on an error. For a regular file, whose bytes can be read again.
using PositionedRead = std::function<long(std::uint8_t* to, std::size_t n, std::uint64_t at)>;

class RawInput {
 public:
  static constexpr std::size_t defaultsize = 1 << 18;

  // raw's bytes start at byte `offset` of the file; they are taken in
  // `size` bytes at most at a time.
  RawInput(ReadFunction raw, std::uint64_t offset, std::size_t size = defaultsize)
      : raw_(std::move(raw)), buffer_(size), offset_(offset) {}

  // The bytes taken in and not yet used.
  const std::uint8_t* data() const { return buffer_.data() + pos_; }
  std::size_t size() const { return end_ - pos_; }
  void use(std::size_t n) { pos_ += n; }
  // The byte of the file of data()[0].
  std::uint64_t at() const { return offset_ - (end_ - pos_); }
  // The byte of the file after the last one taken in.
  std::uint64_t end() const { return offset_; }
  // How many bytes the buffer holds.
  std::size_t capacity() const { return buffer_.size(); }

  // Takes in more after the unused bytes: false at the end of the raw
  // data, or at a read error (failed()).
  bool fill() {
    if (ended_) return false;
    if (pos_ > 0) {
      std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
      end_ -= pos_;
      pos_ = 0;
    }
    if (end_ == buffer_.size()) return true;
    const long n = raw_(buffer_.data() + end_, buffer_.size() - end_);
    if (n <= 0) {
      ended_ = true;
      failed_ = n < 0;
      error_ = failed_ ? errno : 0;
      return false;
    }
    end_ += static_cast<std::size_t>(n);
    offset_ += static_cast<std::uint64_t>(n);
    return true;
  }
  // At least n unused bytes (n at most capacity()), as far as the data
  // goes: false when it ends first.
  bool ensure(std::size_t n) {
    while (size() < n) {
      if (!fill()) return false;
    }
    return true;
  }
  // The next byte, used: -1 at the end of the raw data or a read error.
  int nextbyte() {
    if (size() == 0 && !fill()) return -1;
    return buffer_.data()[pos_++];
  }
  bool ended() const { return ended_; }
  bool failed() const { return failed_; }
  // The system's reason for the failed read; 0 without one.
  int error() const { return error_; }

 private:
  ReadFunction raw_;
  ByteBuffer buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::uint64_t offset_;
  bool ended_ = false;
  bool failed_ = false;
  int error_ = 0;
};

}  // namespace cgr
