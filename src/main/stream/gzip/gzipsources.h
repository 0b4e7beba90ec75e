// Sources (source.h) of the text that gzip data holds: decoded on the
// reader's own thread (from a read function), on a thread of its own (from
// a descriptor), or, for a regular file of BGZF blocks, block by block and
// by every thread of the plot at once. The table of formats holds them as
// gzip's row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "main/stream/source.h"

namespace cgr {

// The first bytes startsgzip looks at: the magic of every gzip member.
inline constexpr std::size_t gzipmagicbytes = 2;
// Whether the data's first bytes start a gzip member; whether fewer bytes
// than its magic could still start one.
bool startsgzip(std::string_view first);
bool couldstartgzip(std::string_view first);

// gzip from read, decoded as it is read.
std::unique_ptr<Source> gzipsource(ReadFunction read, const ReadOptions& options);
// gzip from fd: a regular file from `at` on (BGZF blocks where the first
// member is a whole BGZF block, else members whose rest can be cut into
// pieces), or a stream whose first bytes a look took (`peeked`, given
// first, and fd the rest). A regular file's members are inflated on every
// core in chunks of options.gzipchunkbytes of compressed data.
std::unique_ptr<Source> gzipfilesource(int fd, std::uint64_t at, WaitFunction wait,
                                       const ReadOptions& options);
std::unique_ptr<Source> gzipstreamsource(int fd, std::string peeked, WaitFunction wait,
                                         const ReadOptions& options);

}  // namespace cgr
