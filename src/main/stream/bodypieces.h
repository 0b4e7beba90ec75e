// The kinds of pieces (pieces.h) a source can cut its data into.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "chaos/input/plotinput.h"
#include "main/stream/decoderthread.h"

namespace cgr {

// A plain regular file's bytes [begin, end), read with pread from fd, which
// the pieces own.
std::unique_ptr<BodyPieces> plainpieces(int fd, std::uint64_t begin, std::uint64_t end,
                                        std::size_t piecebytes);
// The BGZF blocks of fd from begin on, for as long as they are whole BGZF
// blocks, in pieces of about piecebytes of compressed data; each piece's
// blocks are inflated by the thread that reads it.
std::unique_ptr<BodyPieces> bgzfpieces(int fd, std::uint64_t begin, std::size_t piecebytes);
// The text a decoder's thread gives, each of its buffers a piece.
std::unique_ptr<BodyPieces> streampieces(std::shared_ptr<DecoderThread> stream);

}  // namespace cgr
