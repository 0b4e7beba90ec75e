// zstd data as sources (source.h): known by its first bytes, decoded on the
// reader's own thread (from a read function) or on a thread of its own
// (from a descriptor), whose text the plot's threads can take in pieces
// from a regular file. The table of formats holds them as zstd's row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "main/stream/source.h"

namespace cgr {

// The first bytes startszstd looks at: the magic of a frame, or of a skippable one.
inline constexpr std::size_t zstdmagicbytes = 4;
// Whether the data's first bytes start a zstd frame (a skippable one too); whether fewer bytes
// than its magic could still start one.
bool startszstd(std::string_view first);
bool couldstartzstd(std::string_view first);

// The pieces of whole frames the plot's threads have taken so far, over
// every file read: for tests and the benchmark, which hold a file of many
// frames to being read on every core.
std::uint64_t zstdframepieces();

// zstd from read, decoded as it is read; from fd, a regular file from `at` on,
// or a stream whose first bytes a look took (`peeked`, given first).
std::unique_ptr<Source> zstdsource(ReadFunction read, const ReadOptions& options);
std::unique_ptr<Source> zstdfilesource(int fd, std::uint64_t at, WaitFunction wait,
                                       const ReadOptions& options);
std::unique_ptr<Source> zstdstreamsource(int fd, std::string peeked, WaitFunction wait,
                                         const ReadOptions& options);

}  // namespace cgr
