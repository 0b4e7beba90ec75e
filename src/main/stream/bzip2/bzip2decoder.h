// bzip2, decoded as it is read: one stream after another, as bzip2 -dc
// reads them, each stream's blocks on several threads. The data breaks at a damaged stream (a block
// or a stream whose CRC fails among them: libbz2 tells those apart no more than bzip2 does), bytes
// after a stream that are no stream (which bzip2 warns of), or the file ending inside a stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "main/stream/decoder.h"
#include "main/stream/rawinput.h"
#include "main/stream/readfunction.h"

namespace cgr {

// "BZh", then the block size, '1' to '9'.
inline constexpr std::uint8_t bzip2magic[3] = {'B', 'Z', 'h'};

class Bzip2Decoder final : public EndingDecoder {
 public:
  // Decodes what raw gives, whose bytes start at byte `offset` of the file,
  // each stream's blocks on `threads` threads (at least one).
  Bzip2Decoder(ReadFunction raw, std::uint64_t offset, unsigned threads);
  ~Bzip2Decoder() override;
  Bzip2Decoder(const Bzip2Decoder&) = delete;
  Bzip2Decoder& operator=(const Bzip2Decoder&) = delete;

  long read(std::uint8_t* to, std::size_t n) override;

 private:
  struct State;
  long decode(std::uint8_t* to, std::size_t n);
  bool cutmore();
  bool readalonefrom(std::uint64_t bit);
  long readalone(std::uint8_t* to, std::size_t n);
  bool startstream();
  void endstream();

  std::unique_ptr<State> state_;
};

}  // namespace cgr
