// The data's first bytes choose its source: the magic of a compressed
// format in the table of formats (formattable.h), or none, for text read as
// it is.
#include <unistd.h>

#include <string>
#include <string_view>
#include <utility>

#include "main/stream/formats/formattable.h"
#include "main/stream/plainsources.h"
#include "main/stream/rawreads.h"
#include "main/stream/source.h"

namespace cgr {
namespace {

std::string_view bytes(const std::uint8_t* first, std::size_t n) {
  return {reinterpret_cast<const char*>(first), n};
}

// The first bytes, read as the data's first read would read them: as many
// as the shortest magic, and more while they could start a longer one.
std::string peek(const ReadFunction& read) {
  std::uint8_t first[formatmagicbytes];
  std::size_t n = 0;
  while (n < shortestmagicbytes || (n < formatmagicbytes && couldstartformat(bytes(first, n)))) {
    const long got =
        read(first + n, (n < shortestmagicbytes ? shortestmagicbytes : formatmagicbytes) - n);
    if (got <= 0) break;
    n += static_cast<std::size_t>(got);
  }
  return std::string(bytes(first, n));
}

// A regular file is looked at where it stands, and read from there.
std::unique_ptr<Source> regularsource(int fd, WaitFunction wait, const ReadOptions& options) {
  const off_t pos = ::lseek(fd, 0, SEEK_CUR);
  const std::uint64_t at = pos < 0 ? 0 : static_cast<std::uint64_t>(pos);
  std::uint8_t first[formatmagicbytes];
  const long got = peekfull(fd, first, sizeof first, at);
  const Format* format = formatof(bytes(first, got < 0 ? 0 : static_cast<std::size_t>(got)));
  return format != nullptr ? format->fromfile(fd, at, wait, options) : filesource(fd, wait);
}

}  // namespace

std::unique_ptr<Source> opensource(int fd, WaitFunction wait, const ReadOptions& options) {
  if (isregular(fd)) return regularsource(fd, wait, options);
  // A pipe, a FIFO, a device: the bytes looked at are read again first.
  ReadFunction read = [fd, wait](std::uint8_t* to, std::size_t n) {
    return readfd(fd, to, n, wait);
  };
  std::string first = peek(read);
  if (const Format* format = formatof(first)) {
    return format->fromstream(fd, std::move(first), wait, options);
  }
  return functionsource(after(std::move(first), std::move(read)));
}

std::unique_ptr<Source> opensource(ReadFunction read, const ReadOptions& options) {
  std::string first = peek(read);
  if (const Format* format = formatof(first)) {
    return format->fromread(after(std::move(first), std::move(read)), options);
  }
  return functionsource(after(std::move(first), std::move(read)));
}

}  // namespace cgr
