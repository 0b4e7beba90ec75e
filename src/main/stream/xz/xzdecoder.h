// xz, decoded as it is read: one stream after another, with the zero bytes
// of stream padding between them, as xz -dc reads them. The blocks of a
// stream whose block headers give their sizes (as xz -T writes them) are
// decoded on several threads at once by liblzma's threaded decoder, within
// a bounded amount of memory; where memory runs out for them, on fewer, then
// on one (a regular file's stream decoded again from its start, a pipe's
// only where nothing of it is read yet). The data breaks at a damaged
// stream, a block that fails its check, bytes that are no xz stream, or the
// file ending inside a stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "main/stream/decoder.h"
#include "main/stream/rawinput.h"
#include "main/stream/readfunction.h"

namespace cgr {

// The first six bytes of every xz stream.
inline constexpr std::uint8_t xzmagic[6] = {0xfd, '7', 'z', 'X', 'Z', 0x00};

class XzDecoder final : public EndingDecoder {
 public:
  // Decodes what raw gives, whose bytes start at byte `offset` of the file,
  // on `threads` threads (at least one). Where a block decoded on another
  // thread breaks, it is decoded again alone to find the byte: from the
  // file through reread where that is given (a regular file), else from the
  // bytes kept meanwhile.
  XzDecoder(ReadFunction raw, std::uint64_t offset, unsigned threads,
            PositionedRead reread = nullptr);
  ~XzDecoder() override;
  XzDecoder(const XzDecoder&) = delete;
  XzDecoder& operator=(const XzDecoder&) = delete;

  long read(std::uint8_t* to, std::size_t n) override;

  // How much memory the threaded decoder may use for blocks in flight.
  static std::uint64_t threadingmemory();

 private:
  struct State;
  long decode(std::uint8_t* to, std::size_t n);
  bool startstream();
  bool startagain();
  void endstream();
  void locate(int result);

  std::unique_ptr<State> state_;
};

}  // namespace cgr
