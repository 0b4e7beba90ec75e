// gzip in a regular file inflated on every core: the file from a member's
// start on is cut into chunks of compressed bytes, and each chunk after the
// first is inflated from the first deflate block (or gzip member) that
// starts in it, while the chunks before it are inflated too.
//
// A block found by its looks may be none: a chunk's text counts only once
// the reading of the chunk before ends exactly where it starts (the chain
// check), and a chunk whose start fails it is read by the chunk before it
// instead. A block's 32 KiB window, the text before it, is not known when
// its chunk starts: it is inflated with a window of 0xFF bytes, which no
// reference can turn into anything else, so that from the first 32 KiB of
// its text without a 0xFF on, its text is the file's. The text before that
// point, the chunk's prefix, is inflated again by the reading of the chunk
// before, which goes on into it with the true window.
//
// Each chunk is one piece (pieces.h) of its text from that point on, then
// the next chunk's prefix; the merge asks each piece's verdict in file
// order: a piece whose start failed the chain check is dropped, and where
// anything is in doubt (damaged data, a member's CRC-32 or length that does
// not match, a member cut short) the pieces stop before it, and the gzip
// reader reads again from where they began, dropping the text they gave, so
// that it meets the break as it would have and says where. Where the
// members end (the file's end, bytes that are no member), the gzip reader
// takes up there.
//
// The jobs, a file each, around the chunks' shared state (chunkstate.h):
// finding each chunk's start and its prefix (chunkstarts.cpp; the block
// finder and the inflater with a window of unknown bytes are deflate's own,
// in deflate/), the reading of a piece (chunkreader.cpp), and the merge's
// verdicts with the chain check (chunkverdicts.cpp; the CRC-32s of the
// pieces combined in deflate/).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "chaos/input/plotinput.h"

namespace cgr {

// The raw bytes counted as read, for the progress shown: each byte once,
// however often it is read. Up to `upto` of the file they are counted.
struct RawCount {
  std::uint64_t upto = 0;
};

// Pieces of the gzip members of fd (which they own) from byte `begin`, a
// member's start, on; the first `skip` bytes of their text are not given.
// `chunkbytes` of compressed data a chunk. Bytes before count->upto are
// not counted again. Null where the second chunk has no start of its own:
// the members are read as fast on one thread.
std::unique_ptr<BodyPieces> gzippieces(int fd, std::uint64_t begin, std::uint64_t skip,
                                       std::size_t chunkbytes, std::shared_ptr<RawCount> count);

// Whether a gzip member whose header gzip takes starts at byte `at` of fd.
bool memberat(int fd, std::uint64_t at);

}  // namespace cgr
