/*
 * Tells bzip2 data by its first bytes and makes the sources that decode it. Each source function
 * hands makedecoder to the shared function for its kind of input, which calls it with the raw
 * bytes and the offset they start at.
 */
#include "main/stream/bzip2/bzip2sources.h"

#include <algorithm>
#include <utility>

#include "main/stream/bzip2/bzip2decoder.h"
#include "main/stream/decodedsources.h"

namespace cgr {
namespace {

// The magic, then the block size, '1' to '9'.
static_assert(sizeof bzip2magic + 1 == bzip2magicbytes);

// The positioned read goes unused, as Bzip2Decoder takes its bytes in order from raw alone.
std::unique_ptr<Decoder> makedecoder(ReadFunction raw, std::uint64_t offset, PositionedRead,
                                     unsigned threads) {
  return std::make_unique<Bzip2Decoder>(std::move(raw), offset, threads);
}

// n may be neither over three nor over first.size(), since std::equal checks neither range; with n
// of 0 it is true.
bool startsmagic(std::string_view first, std::size_t n) {
  return std::equal(bzip2magic, bzip2magic + n, first.begin(),
                    [](std::uint8_t m, char c) { return m == static_cast<std::uint8_t>(c); });
}

}  // namespace

bool startsbzip2(std::string_view first) {
  return first.size() >= bzip2magicbytes && startsmagic(first, sizeof bzip2magic) &&
         first[3] >= '1' && first[3] <= '9';
}

// Empty data could still start a stream, and so could "BZ", of which two bytes are compared; from
// four bytes on, startsbzip2 decides.
bool couldstartbzip2(std::string_view first) {
  return first.size() < bzip2magicbytes &&
         startsmagic(first, std::min(first.size(), sizeof bzip2magic));
}

std::unique_ptr<Source> bzip2source(ReadFunction read, const ReadOptions& options) {
  return formatsource(makedecoder, std::move(read), options.decodethreads);
}

std::unique_ptr<Source> bzip2filesource(int fd, std::uint64_t at, WaitFunction wait,
                                        const ReadOptions& options) {
  return formatfilesource(makedecoder, fd, at, wait, options.decodethreads);
}

std::unique_ptr<Source> bzip2streamsource(int fd, std::string peeked, WaitFunction wait,
                                          const ReadOptions& options) {
  return formatstreamsource(makedecoder, fd, std::move(peeked), wait, options.decodethreads);
}

}  // namespace cgr
