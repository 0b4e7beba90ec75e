// What one gzip member on every core costs, counted as it goes, for
// gzipwork() (source.h): the file's bytes read however often, by the gzip
// reader and by the pieces, looks included; and the work that data shaped
// against the pieces could make grow without end.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace cgr::gzipcounts {

extern std::atomic<std::uint64_t> fileread;
extern std::atomic<std::uint64_t> piecesmade;
extern std::atomic<std::uint64_t> firstpasses;
extern std::atomic<std::uint64_t> firstpasstext;
extern std::atomic<std::uint64_t> piecetext;
extern std::atomic<std::uint64_t> headerbytes;
extern std::atomic<std::uint64_t> searched;

// peekfull (rawreads.h), its bytes counted as read from the file.
long peek(int fd, std::uint8_t* to, std::size_t n, std::uint64_t at);
// n added to a count.
inline void add(std::atomic<std::uint64_t>& count, std::uint64_t n) {
  count.fetch_add(n, std::memory_order_relaxed);
}
}  // namespace cgr::gzipcounts
