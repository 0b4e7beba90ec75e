// A buffer that is always written before it is read: allocated once, never
// cleared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace cgr {

class ByteBuffer {
 public:
  // Left unset, as the bytes are written before they are read (libc++ has
  // no make_unique_for_overwrite).
  explicit ByteBuffer(std::size_t size) : bytes_(new std::uint8_t[size]), size_(size) {}
  std::uint8_t* data() { return bytes_.get(); }
  const std::uint8_t* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t size_;
};

}  // namespace cgr
