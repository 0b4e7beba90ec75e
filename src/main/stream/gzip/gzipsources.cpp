/*
 * Recognises gzip by its magic and wraps a GzipDecoder as a Source, over a read function or a
 * stream descriptor.
 */
#include "main/stream/gzip/gzipsources.h"

#include <utility>

#include "main/stream/decodedsources.h"
#include "main/stream/gzip/gzipdecoder.h"
#include "main/stream/gzip/gzipframe.h"
#include "main/stream/plainsources.h"

namespace cgr {

static_assert(sizeof gzipmagic == gzipmagicbytes);

// Where char is signed, 0x8b would compare as -117, not 139, without the casts.
bool startsgzip(std::string_view first) {
  return first.size() >= gzipmagicbytes && static_cast<std::uint8_t>(first[0]) == gzipmagic[0] &&
         static_cast<std::uint8_t>(first[1]) == gzipmagic[1];
}

// False from two bytes on: startsgzip can then decide.
bool couldstartgzip(std::string_view first) {
  return first.empty() ||
         (first.size() == 1 && static_cast<std::uint8_t>(first[0]) == gzipmagic[0]);
}

std::unique_ptr<Source> gzipsource(ReadFunction read, const ReadOptions&) {
  return callersource(std::make_unique<GzipDecoder>(std::move(read), 0));
}

std::unique_ptr<Source> gzipstreamsource(int fd, std::string peeked, WaitFunction wait,
                                         const ReadOptions&) {
  // The peeked bytes are gone from fd, so they are put back in front; offset 0 is the first of
  // them.
  return decodedsource(
      std::make_unique<GzipDecoder>(after(std::move(peeked), owningread(fd, false, 0)), 0), wait,
      false);
}

}  // namespace cgr
