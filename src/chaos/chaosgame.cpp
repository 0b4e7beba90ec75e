// The body loop, on whole blocks.
//
// The plain loop is chaosstep and putpixel per byte; the fast loop
// (fastloop.h) gives the same points eight at a time, and the graphics
// layer's putpixels plots them as putpixel would. A regular file's body is
// plotted on every core (parallelplot.h), the same set of pixels.
#include "chaos/chaosgame.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "chaos/fastloop.h"
#include "chaos/parallelplot.h"

namespace cgr {
namespace {

// The plain loop, for what the fast one does not cover.
void plotplain(std::span<const std::uint8_t> block, ChaosState& s) {
  for (const std::uint8_t ch : block) {
    if (chaosstep(ch, s)) putpixel(s.x, s.y, 15);
  }
}

#if defined(__SSE2__)

void plotfast(std::span<const std::uint8_t> block, ChaosState& s, fastloop::Chunk& c) {
  using namespace fastloop;
  int x = s.x;
  int y = s.y;
  std::uint8_t last = 0;
  for (std::size_t done = 0; done < block.size();) {
    const std::size_t size = std::min(chunkbytes, block.size() - done);
    const std::size_t points = plotchunk<screenlayout>(block.data() + done, size, c, x, y, last);
    graphics::putpixels(c.at, points, 15);
    done += size;
  }
  s.x = static_cast<std::int16_t>(x);
  s.y = static_cast<std::int16_t>(y);
  if (cornertable[last].nucleotide) {
    s.a = cornertable[last].a;
    s.b = cornertable[last].b;
  }
}

#endif

}  // namespace

void plotsequence(SequenceFile& fp, ChaosState& s) {
#if defined(__SSE2__)
  fastloop::Chunk chunk;
  const bool threads = plotthreads() > 1;
  for (auto block = fp.nextblock(); !block.empty(); block = fp.nextblock()) {
    // A skip still pending from the caller's last step takes the first byte.
    if (s.flag != 0) {
      plotplain(block.first(1), s);
      block = block.subspan(1);
    }
    plotfast(block, s, chunk);
    // The rest on every core, where the file allows it. Where a piece
    // stopped, the blocks take up again (and meet what stopped it).
    const bool insquare = s.x >= 75 && s.x <= 424 && s.y >= 75 && s.y <= 424;
    if (!threads || s.flag != 0 || !insquare) continue;
    while (auto pieces = fp.pieces(plotpiecebytes(), plotthreadsfrom())) {
      const PiecesEnd end = plotpieces(*pieces, s);
      fp.afterpieces(end.ctrlz, end.resume, end.text);
      if (end.ctrlz || end.stopped || end.taken == 0) break;
    }
  }
#else
  for (auto block = fp.nextblock(); !block.empty(); block = fp.nextblock()) plotplain(block, s);
#endif
}

}  // namespace cgr
