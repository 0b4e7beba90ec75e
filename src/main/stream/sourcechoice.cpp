// The data's first bytes choose its source: the gzip magic, the xz, zstd or
// bzip2 magic (formatsources.h), or none. A new compressed format is one
// more magic here and a source of its own.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "main/stream/bgzf.h"
#include "main/stream/formatsources.h"
#include "main/stream/gzipdecoder.h"
#include "main/stream/gzipsources.h"
#include "main/stream/plainsources.h"
#include "main/stream/rawreads.h"
#include "main/stream/source.h"

namespace cgr {
namespace {

bool gzipstart(const std::string& bytes) {
  return bytes.size() >= 2 && static_cast<std::uint8_t>(bytes[0]) == gzipmagic[0] &&
         static_cast<std::uint8_t>(bytes[1]) == gzipmagic[1];
}

// The first two bytes, read as the data's first read would read them, and
// more while they could start another format's magic.
std::string peek(const ReadFunction& read) {
  std::uint8_t first[formatmagicbytes];
  std::size_t n = 0;
  while (n < 2 || (n < formatmagicbytes &&
                   couldstartformat(std::string(reinterpret_cast<const char*>(first), n)))) {
    const long got = read(first + n, (n < 2 ? 2 : formatmagicbytes) - n);
    if (got <= 0) break;
    n += static_cast<std::size_t>(got);
  }
  return std::string(reinterpret_cast<const char*>(first), n);
}

// A regular file is looked at where it stands, and read from there.
std::unique_ptr<Source> regularsource(int fd, WaitFunction wait, const ReadOptions& options) {
  const off_t pos = ::lseek(fd, 0, SEEK_CUR);
  const std::uint64_t at = pos < 0 ? 0 : static_cast<std::uint64_t>(pos);
  std::uint8_t start[bgzf::maxblock];
  const long got = peekfull(fd, start, sizeof start, at);
  const std::string first(reinterpret_cast<const char*>(start), got < 2 ? 0 : 2);
  const std::string magic(reinterpret_cast<const char*>(start),
                          got < 0 ? 0 : std::min<std::size_t>(got, formatmagicbytes));
  if (const auto format = formatof(magic)) {
    return formatfilesource(*format, fd, at, wait, options.decodethreads);
  }
  if (!gzipstart(first)) return filesource(fd, wait);
  std::size_t size = 0;
  if (bgzf::blockat(start, static_cast<std::size_t>(got), size) == bgzf::Block::whole) {
    return bgzfsource(fd, at, wait, options.gzipchunkbytes);
  }
  return gzipfilesource(fd, at, wait, options.gzipchunkbytes);
}

}  // namespace

std::unique_ptr<Source> opensource(int fd, WaitFunction wait, const ReadOptions& options) {
  if (isregular(fd)) return regularsource(fd, wait, options);
  // A pipe, a FIFO, a device: the bytes looked at are read again first.
  ReadFunction read = [fd, wait](std::uint8_t* to, std::size_t n) {
    return readfd(fd, to, n, wait);
  };
  std::string first = peek(read);
  if (gzipstart(first)) return gzipstreamsource(fd, std::move(first), wait);
  if (const auto format = formatof(first)) {
    return formatstreamsource(*format, fd, std::move(first), wait, options.decodethreads);
  }
  return functionsource(after(std::move(first), std::move(read)));
}

std::unique_ptr<Source> opensource(ReadFunction read, const ReadOptions& options) {
  std::string first = peek(read);
  if (gzipstart(first)) return gzipsource(after(std::move(first), std::move(read)));
  if (const auto format = formatof(first)) {
    return formatsource(*format, after(std::move(first), std::move(read)), options.decodethreads);
  }
  return functionsource(after(std::move(first), std::move(read)));
}

}  // namespace cgr
