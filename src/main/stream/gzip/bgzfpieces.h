// The pieces (pieces.h) of a regular file of BGZF blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "main/stream/pieces.h"

namespace cgr {

// The BGZF blocks of fd from begin on, for as long as they are whole BGZF
// blocks, in pieces of about piecebytes of compressed data; each piece's
// blocks are inflated by the thread that reads it.
std::unique_ptr<BodyPieces> bgzfpieces(int fd, std::uint64_t begin, std::size_t piecebytes);

}  // namespace cgr
