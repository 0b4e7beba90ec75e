// Sources (source.h) of the text that xz, zstd and bzip2 data hold, each
// known by its first bytes: decoded on the reader's own thread (from a read
// function), or on a thread of its own (from a descriptor), whose text the
// plot's threads can take in pieces from a regular file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "main/stream/source.h"

namespace cgr {

enum class Format { xz, zstd, bzip2 };

// How many first bytes tell each format from the others and from text.
inline constexpr std::size_t formatmagicbytes = 6;

// The format the data's first bytes start, if they start one.
std::optional<Format> formatof(const std::string& first);
// Whether bytes so far (fewer than formatmagicbytes) could still start one:
// a look at the data's start reads on while they could.
bool couldstartformat(const std::string& first);

// The text of the data read gives, all decoded on the caller's thread; a
// stream's blocks on `threads` threads where the format has blocks.
std::unique_ptr<Source> formatsource(Format format, ReadFunction read, unsigned threads);
// The text of fd's data, decoded on a thread of its own: a regular file
// from `at` on (its text can be taken in pieces), or a stream whose first
// bytes a look took.
std::unique_ptr<Source> formatfilesource(Format format, int fd, std::uint64_t at, WaitFunction wait,
                                         unsigned threads);
std::unique_ptr<Source> formatstreamsource(Format format, int fd, std::string peeked,
                                           WaitFunction wait, unsigned threads);

}  // namespace cgr
