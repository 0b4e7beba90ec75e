// The compressed formats the stream reads, one row each, as the choice of
// source (sourcechoice.cpp) looks them up: how the data's first bytes show
// the format, and the sources that read it. Each format's room gives its
// row's parts; a new format is a room of its own and one more row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "main/stream/source.h"

namespace cgr {

struct Format {
  // The first bytes its magic test looks at.
  std::size_t magicbytes;
  // Whether the data's first bytes (as many as there are, at most
  // formatmagicbytes) start the format.
  bool (*starts)(std::string_view first);
  // Whether bytes so far, fewer than its magic, could still start it.
  bool (*couldstart)(std::string_view first);
  // The text of the data read gives, decoded on the caller's thread.
  std::unique_ptr<Source> (*fromread)(ReadFunction read, const ReadOptions& options);
  // The text of fd's data: a regular file from `at` on (its rest can be
  // taken in pieces), or a stream whose first bytes a look took (`peeked`,
  // given first).
  std::unique_ptr<Source> (*fromfile)(int fd, std::uint64_t at, WaitFunction wait,
                                      const ReadOptions& options);
  std::unique_ptr<Source> (*fromstream)(int fd, std::string peeked, WaitFunction wait,
                                        const ReadOptions& options);
};

// How many first bytes tell each format from the others and from text, and
// how many the shortest magic takes.
inline constexpr std::size_t formatmagicbytes = 6;
inline constexpr std::size_t shortestmagicbytes = 2;

// The format the data's first bytes start; null when they start none.
const Format* formatof(std::string_view first);
// Whether bytes so far (fewer than formatmagicbytes) could still start one:
// a look at the data's start reads on while they could.
bool couldstartformat(std::string_view first);

}  // namespace cgr
