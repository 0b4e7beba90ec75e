// Sources (source.h) of the text that gzip data holds: decoded on the
// reader's own thread (from a read function), on a thread of its own (from
// a descriptor), or, for a regular file of BGZF blocks, block by block and
// by every thread of the plot at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "main/stream/source.h"

namespace cgr {

// gzip from read, decoded as it is read.
std::unique_ptr<Source> gzipsource(ReadFunction read);
// gzip from fd: a regular file from `at` on (the rest of it can be cut into
// pieces), or a stream whose first bytes a look took (`peeked`, given
// first, and fd the rest).
std::unique_ptr<Source> gzipfilesource(int fd, std::uint64_t at, WaitFunction wait);
std::unique_ptr<Source> gzipstreamsource(int fd, std::string peeked, WaitFunction wait);
// The BGZF blocks of a regular file from `at` on.
std::unique_ptr<Source> bgzfsource(int fd, std::uint64_t at, WaitFunction wait);

}  // namespace cgr
