// bzip2 data as sources (source.h): known by its first bytes, decoded on the
// reader's own thread (from a read function) or on a thread of its own
// (from a descriptor), whose text the plot's threads can take in pieces
// from a regular file. The table of formats holds them as bzip2's row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "main/stream/source.h"

namespace cgr {

// The first bytes startsbzip2 looks at: "BZh" and the block size.
inline constexpr std::size_t bzip2magicbytes = 4;
// Whether the data's first bytes start a bzip2 stream; whether fewer bytes
// than its magic could still start one.
bool startsbzip2(std::string_view first);
bool couldstartbzip2(std::string_view first);

// bzip2 from read, decoded as it is read; from fd, a regular file from `at` on,
// or a stream whose first bytes a look took (`peeked`, given first).
std::unique_ptr<Source> bzip2source(ReadFunction read, const ReadOptions& options);
std::unique_ptr<Source> bzip2filesource(int fd, std::uint64_t at, WaitFunction wait,
                                        const ReadOptions& options);
std::unique_ptr<Source> bzip2streamsource(int fd, std::string peeked, WaitFunction wait,
                                          const ReadOptions& options);

}  // namespace cgr
