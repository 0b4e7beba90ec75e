// The two sources (source.h) of a regular gzip file, each of which can take
// over from the other: its BGZF blocks, read block by block, or by every
// thread of the plot at once, until a member that is no whole BGZF block;
// and its members read by the gzip reader on a thread of its own, with the
// rest of them inflated on every core (gzipchunks.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "main/stream/source.h"

namespace cgr {

// The BGZF blocks of fd from `at` on; the members after them inflated in
// chunks of chunkbytes of compressed data.
std::unique_ptr<Source> bgzfsource(int fd, std::uint64_t at, WaitFunction wait,
                                   std::size_t chunkbytes);
// The gzip members of fd from `at` on, whose text comes after `textbefore`
// bytes of text, the rest of them inflated in chunks of chunkbytes.
std::unique_ptr<Source> gzipmembersource(int fd, std::uint64_t at, std::uint64_t textbefore,
                                         WaitFunction wait, std::size_t chunkbytes);

}  // namespace cgr
