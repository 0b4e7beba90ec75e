// The inflaters' input, the same through isa-l and through zlib: both keep
// it in next_in and avail_in.
#include <algorithm>

#include "main/stream/gzip/deflate/windowinflater.h"
#include "main/stream/rawreads.h"

namespace cgr::deflate {

bool Inflater::fill() {
  const std::uint64_t at = fed();
  if (at >= limit_) return false;
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(step_, limit_ - at));
  step_ = std::min(2 * step_, input_.size());
  const long got = peekfull(fd_, input_.data(), want, at);
  if (got <= 0) {
    // A read error, or a file cut short since it was measured: read as
    // its end, which the gzip reader then meets itself.
    limit_ = filesize_ = at;
    return false;
  }
  read_.fetch_add(static_cast<std::uint64_t>(got), std::memory_order_relaxed);
  base_ = at;
  bufferend_ = at + static_cast<std::uint64_t>(got);
  state_.next_in = input_.data();
  state_.avail_in = static_cast<decltype(state_.avail_in)>(got);
  return true;
}

}  // namespace cgr::deflate
