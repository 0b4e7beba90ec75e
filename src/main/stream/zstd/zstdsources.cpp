#include "main/stream/zstd/zstdsources.h"

#include <algorithm>
#include <new>
#include <utility>

#include "main/stream/decodedsources.h"
#include "main/stream/zstd/zstddecoder.h"
#include "main/stream/zstd/zstdframes.h"

namespace cgr {
namespace {

static_assert(sizeof zstdmagic == zstdmagicbytes && sizeof zstdskippable == zstdmagicbytes);

// One frame is decoded on one thread.
std::unique_ptr<Decoder> makedecoder(ReadFunction raw, std::uint64_t offset, PositionedRead,
                                     unsigned) {
  return std::make_unique<ZstdDecoder>(std::move(raw), offset);
}

// Whether first's first n bytes are those of a frame's magic, or of a
// skippable frame's.
bool startsframe(std::string_view first, std::size_t n) {
  return std::equal(zstdmagic, zstdmagic + n, first.begin(),
                    [](std::uint8_t m, char c) { return m == static_cast<std::uint8_t>(c); });
}
bool startsskippable(std::string_view first, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t c = static_cast<std::uint8_t>(first[i]);
    if (i == 0 ? (c & 0xf0) != zstdskippable[0] : c != zstdskippable[i]) return false;
  }
  return true;
}

}  // namespace

bool startszstd(std::string_view first) {
  return first.size() >= zstdmagicbytes &&
         (startsframe(first, zstdmagicbytes) || startsskippable(first, zstdmagicbytes));
}

bool couldstartzstd(std::string_view first) {
  return first.size() < zstdmagicbytes &&
         (startsframe(first, first.size()) || startsskippable(first, first.size()));
}

std::unique_ptr<Source> zstdsource(ReadFunction read, const ReadOptions& options) {
  return formatsource(makedecoder, std::move(read), options.decodethreads);
}

std::unique_ptr<Source> zstdfilesource(int fd, std::uint64_t at, WaitFunction wait,
                                       const ReadOptions& options) {
  // Many frames, on a machine of several cores: the frames cut into pieces
  // for the plot's threads. One frame is decoded on a thread of its own
  // while the plot reads it, as are frames where memory is short.
  if (options.decodethreads > 1 && manyzstdframes(fd, at)) {
    try {
      return zstdframessource(fd, at, wait);
    } catch (const std::bad_alloc&) {
    }
  }
  return formatfilesource(makedecoder, fd, at, wait, options.decodethreads);
}

std::unique_ptr<Source> zstdstreamsource(int fd, std::string peeked, WaitFunction wait,
                                         const ReadOptions& options) {
  return formatstreamsource(makedecoder, fd, std::move(peeked), wait, options.decodethreads);
}

}  // namespace cgr
