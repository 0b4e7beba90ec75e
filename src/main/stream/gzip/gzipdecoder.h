// gzip, decoded as it is read: one member after another (BGZF's blocks are
// members too), through isa-l's inflater (zlib's in a build without
// isa-l). The data breaks at a damaged member, a wrong checksum, bytes that
// are no gzip member, or the file ending inside a member.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "main/stream/decoder.h"
#include "main/stream/rawinput.h"
#include "main/stream/readfunction.h"

namespace cgr {

class GzipDecoder final : public EndingDecoder {
 public:
  // Decodes what raw gives; those bytes start at byte `offset` of the file,
  // and their text after `text` bytes of it. Where the file held text up to
  // `known` when it was read before, data that ends before that has been
  // cut short since: it ends inside a member.
  GzipDecoder(ReadFunction raw, std::uint64_t offset, std::uint64_t text = 0,
              std::uint64_t known = 0);
  ~GzipDecoder() override;
  GzipDecoder(const GzipDecoder&) = delete;
  GzipDecoder& operator=(const GzipDecoder&) = delete;

  // The next decoded bytes, at most n: 0 at the end of the last member, -1
  // once the data has broken (and ever after; brokenwhere() says where).
  long read(std::uint8_t* to, std::size_t n) override;
  // Whether the next read may have to wait for raw bytes: all it was given
  // is inflated.
  bool wouldwait() const override;

 private:
  bool fillinput();
  int nextbyte();
  bool readheader();
  int trailer();

  struct State;
  std::unique_ptr<State> state_;
  RawInput input_;
  std::uint64_t known_;
  bool inmember_ = false;
  std::uint32_t membertext_ = 0;  // modulo 2^32, as the trailer has it
};

}  // namespace cgr
