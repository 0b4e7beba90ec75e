#include "main/stream/formats/formattable.h"

#include <algorithm>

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

static_assert(std::ranges::max(formats, {}, &Format::magicbytes).magicbytes == formatmagicbytes);
static_assert(std::ranges::min(formats, {}, &Format::magicbytes).magicbytes == shortestmagicbytes);

}  // namespace

const Format* formatof(std::string_view first) {
  for (const Format& format : formats) {
    if (format.starts(first)) return &format;
  }
  return nullptr;
}

bool couldstartformat(std::string_view first) {
  return std::ranges::any_of(formats,
                             [first](const Format& format) { return format.couldstart(first); });
}

}  // namespace cgr
