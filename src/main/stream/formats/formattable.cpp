#include "main/stream/formats/formattable.h"

#include <algorithm>
#include <iterator>

#include "main/stream/bzip2/bzip2sources.h"
#include "main/stream/gzip/gzipsources.h"
#include "main/stream/xz/xzsources.h"
#include "main/stream/zstd/zstdsources.h"

namespace cgr {
namespace {

// Their magics are told apart by their first byte.
constexpr Format formats[] = {
    // gzip, and BGZF, the blocked gzip of genome tools.
    {gzipmagicbytes, startsgzip, couldstartgzip, gzipsource, gzipfilesource, gzipstreamsource},
    {xzmagicbytes, startsxz, couldstartxz, xzsource, xzfilesource, xzstreamsource},
    {zstdmagicbytes, startszstd, couldstartzstd, zstdsource, zstdfilesource, zstdstreamsource},
    {bzip2magicbytes, startsbzip2, couldstartbzip2, bzip2source, bzip2filesource,
     bzip2streamsource},
};

// The longest and the shortest magic, as the look at the data's start reads
// them (plain loops: libc++ 14 has no ranges algorithms).
constexpr std::size_t magicbytes(bool longest) {
  std::size_t n = formats[0].magicbytes;
  for (const Format& format : formats) {
    n = longest ? std::max(n, format.magicbytes) : std::min(n, format.magicbytes);
  }
  return n;
}
static_assert(magicbytes(true) == formatmagicbytes);
static_assert(magicbytes(false) == shortestmagicbytes);

}  // namespace

const Format* formatof(std::string_view first) {
  for (const Format& format : formats) {
    if (format.starts(first)) return &format;
  }
  return nullptr;
}

bool couldstartformat(std::string_view first) {
  return std::any_of(std::begin(formats), std::end(formats),
                     [first](const Format& format) { return format.couldstart(first); });
}

}  // namespace cgr
