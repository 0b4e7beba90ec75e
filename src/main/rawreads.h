// The reads of the sequence file's raw bytes, on whichever thread makes
// them: they go on after interruptions, and they are counted, for the
// progress the display shows.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cgr {

// read(2) into to[0..n): the count, 0 at the end, -1 on an error.
long readraw(int fd, std::uint8_t* to, std::size_t n);
// pread(2) from `at`, likewise.
long preadraw(int fd, std::uint8_t* to, std::size_t n, std::uint64_t at);
// pread(2) of bytes looked at before they are read, which are not counted.
long peekraw(int fd, std::uint8_t* to, std::size_t n, std::uint64_t at);
// pread(2) from `at` on until to[0..n) is full or the file ends: the count,
// or -1 for an error before any byte; with peek, not counted.
long preadfull(int fd, std::uint8_t* to, std::size_t n, std::uint64_t at, bool peek = false);
// Bytes that came from elsewhere (a read function), counted alike.
void countraw(long n);

// The raw bytes read so far by every thread of the program.
std::uint64_t rawbytesread();

}  // namespace cgr
