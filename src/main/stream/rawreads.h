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
// pread(2) from `at` on until to[0..n) is full or the file ends, of bytes
// looked at before they are read, which are not counted: the count, or -1
// for an error before any byte.
long peekfull(int fd, std::uint8_t* to, std::size_t n, std::uint64_t at);
// Bytes that came from elsewhere (a read function), counted alike.
void countraw(long n);

// The raw bytes read so far by every thread of the program.
std::uint64_t rawbytesread();

// A descriptor of our own for the file fd has open, not passed on to
// programs started; -1 when there is none to be had.
int owndescriptor(int fd);
// Such a descriptor, for a reader that may outlive the caller's (a
// decoder's thread), closed with it.
struct OwnedFile {
  explicit OwnedFile(int of);
  ~OwnedFile();
  OwnedFile(const OwnedFile&) = delete;
  OwnedFile& operator=(const OwnedFile&) = delete;
  // False, with the system's reason in errno, where the process had no
  // descriptor to give: every read then fails for that reason.
  bool usable() const;
  int fd;
  int refused;
};
// Whether fd is a regular file, and its size (0 when it cannot be told).
bool isregular(int fd);
std::uint64_t filesize(int fd);

}  // namespace cgr
