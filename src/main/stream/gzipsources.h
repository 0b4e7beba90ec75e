// Sources (source.h) of the text that compressed data holds: decoded on the
// reader's own thread (from a read function), on a thread of its own (from
// a descriptor), or, for a regular file of BGZF blocks, block by block and
// by every thread of the plot at once.
#pragma once

#include <cstdint>
#include <memory>

#include "main/stream/decoder.h"
#include "main/stream/source.h"

namespace cgr {

// A descriptor of its own for the file fd has open, read by the function and
// closed when the last copy of it goes: a decoder's thread may outlive the
// reader. A regular file is read with pread from offset on, anything else as
// it comes.
ReadFunction owningread(int fd, bool positioned, std::uint64_t offset);

// The text a decoder makes, decoded on a thread of its own. That of a
// regular file (regular) can be taken in pieces by the plot's threads.
std::unique_ptr<Source> decodedsource(std::unique_ptr<Decoder> decoder, WaitFunction wait,
                                      bool regular);

// gzip from read, decoded as it is read.
std::unique_ptr<Source> gzipsource(ReadFunction read);
// gzip from fd: a regular file from `at` on (the rest of it can be cut into
// pieces, of chunkbytes of compressed data a chunk where one member is
// inflated on every core), or a stream whose first bytes a look took (then
// `read` gives them, and fd the rest).
std::unique_ptr<Source> gzipfilesource(int fd, std::uint64_t at, WaitFunction wait,
                                       std::size_t chunkbytes);
std::unique_ptr<Source> gzipstreamsource(int fd, std::string peeked, WaitFunction wait);
// The BGZF blocks of a regular file from `at` on; from the first member that
// is no whole BGZF block on, as gzipfilesource.
std::unique_ptr<Source> bgzfsource(int fd, std::uint64_t at, WaitFunction wait,
                                   std::size_t chunkbytes);

}  // namespace cgr
