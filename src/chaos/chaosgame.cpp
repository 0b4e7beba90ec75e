// The body loop, on whole blocks.
//
// The plain loop is chaosstep and putpixel per byte; the fast loop
// (fastloop.h) gives the same points eight at a time, on every machine, and
// the graphics layer's putpixels plots them as putpixel would. A regular
// file's body is plotted on every core (parallelplot.h), the same set of
// pixels, wherever there are threads. The fast loops move the point alone: the corner (a, b) is set
// by each nucleotide before its step uses it, so what they leave in it after the last matters to
// nothing.
#include "chaos/chaosgame.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "chaos/fastloop.h"
#include "chaos/parallelplot.h"

namespace cgr {
namespace {

void plotfast(std::span<const std::uint8_t> block, ChaosState& s, fastloop::Chunk& c) {
  using namespace fastloop;
  const VectorSteps steps = graphics::plotvectorsteps();
  int x = s.x;
  int y = s.y;
  for (std::size_t done = 0; done < block.size();) {
    const std::size_t size = std::min(chunkbytes, block.size() - done);
    const std::size_t points =
        plotchunkwith<screenlayout>(steps, block.data() + done, size, c, x, y);
    graphics::putpixels(c.at, points, 15);
    done += size;
  }
  s.x = static_cast<std::int16_t>(x);
  s.y = static_cast<std::int16_t>(y);
}

// The rest of the body on every core, where the input allows it. Where a
// piece stopped, the blocks take up again (and meet what stopped it).
// Returns the pieces put on the screen.
std::uint64_t plotrest(PlotInput& input, ChaosState& s, const PlotOptions& options) {
  const bool insquare =
      s.x >= plotlowest && s.x <= plothighest && s.y >= plotlowest && s.y <= plothighest;
  if (!insquare) return 0;
  const std::size_t piecebytes = std::max<std::size_t>(options.piecebytes, 1);
  std::uint64_t shown = 0;
  while (auto pieces = input.pieces(piecebytes, options.threadsfrom)) {
    const PiecesEnd end = plotpieces(*pieces, s, options.threads);
    shown += end.shown;
    if (end.outofmemory) {
      input.outofmemory();
      break;
    }
    input.afterpieces(end.ctrlz, end.resume, end.text);
    if (end.ctrlz || end.stopped || end.taken == 0) break;
  }
  return shown;
}

}  // namespace

std::uint64_t plotsequence(PlotInput& input, ChaosState& s, const PlotOptions& options) {
  std::uint64_t shown = 0;
  fastloop::Chunk chunk;
  const bool threads = options.threads > 1;
  for (auto block = input.nextblock(); !block.empty(); block = input.nextblock()) {
    plotfast(block, s, chunk);
    if (threads) shown += plotrest(input, s, options);
  }
  return shown;
}

}  // namespace cgr
