/*
 * Recognises xz data by its first bytes, and makes sources by handing the format helpers
 * makedecoder, which builds an XzDecoder, and the options' thread count.
 */
#include "main/stream/xz/xzsources.h"

#include <algorithm>
#include <utility>

#include "main/stream/decodedsources.h"
#include "main/stream/xz/xzdecoder.h"

namespace cgr {
namespace {

// startsmagic reads up to xzmagicbytes of the array: a larger count would overrun it.
static_assert(sizeof xzmagic == xzmagicbytes);

std::unique_ptr<Decoder> makedecoder(ReadFunction raw, std::uint64_t offset, PositionedRead reread,
                                     unsigned threads) {
  return std::make_unique<XzDecoder>(std::move(raw), offset, threads, std::move(reread));
}

// first must hold at least n bytes, as only n bounds the comparison.
bool startsmagic(std::string_view first, std::size_t n) {
  // A signed char holds 0xfd as -3, which without the cast would never equal 253.
  return std::equal(xzmagic, xzmagic + n, first.begin(),
                    [](std::uint8_t m, char c) { return m == static_cast<std::uint8_t>(c); });
}

}  // namespace

bool startsxz(std::string_view first) {
  return first.size() >= xzmagicbytes && startsmagic(first, xzmagicbytes);
}

// True for an empty start or a matching three bytes; false from six bytes on, where startsxz
// decides.
bool couldstartxz(std::string_view first) {
  return first.size() < xzmagicbytes && startsmagic(first, first.size());
}

std::unique_ptr<Source> xzsource(ReadFunction read, const ReadOptions& options) {
  return formatsource(makedecoder, std::move(read), options.decodethreads);
}

std::unique_ptr<Source> xzfilesource(int fd, std::uint64_t at, WaitFunction wait,
                                     const ReadOptions& options) {
  return formatfilesource(makedecoder, fd, at, wait, options.decodethreads);
}

std::unique_ptr<Source> xzstreamsource(int fd, std::string peeked, WaitFunction wait,
                                       const ReadOptions& options) {
  return formatstreamsource(makedecoder, fd, std::move(peeked), wait, options.decodethreads);
}

}  // namespace cgr
