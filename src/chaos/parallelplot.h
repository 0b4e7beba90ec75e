// The plot of a regular file's body on every core, the same set of pixels
// as the plot on one.
//
// x and y move independently, and each halving step is monotone in where it
// starts: a piece of the body plotted from the lowest start (75) and from
// the highest (424) on an axis gives, once the two runs meet, the points
// that every start between gives. So each piece is plotted by a thread of
// its own from the point where its two runs have met on both axes, into a
// picture of the plot square of its own; the points before that, its first
// few, are plotted from the true start (the end of the piece before) once
// that is known, in file order. Runs that have not met after a bound (a gap
// of one can last, on crafted input for ever) wait for the true start and
// plot the piece from it. The calling thread puts each piece's picture on
// the screen as soon as the pieces before it are in, so the picture grows
// as the file is read, and keeps the display alive meanwhile: only it
// touches the graphics layer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "chaos/chaosgame.h"
#include "chaos/input/plotinput.h"

namespace cgr {

struct PiecesEnd {
  std::uint64_t taken = 0;   // pieces taken
  std::uint64_t shown = 0;   // pieces put on the screen
  bool ctrlz = false;        // a Ctrl-Z ended the data
  bool stopped = false;      // a piece stopped (PieceReader::stopped)
  std::uint64_t resume = 0;  // unless ctrlz, where the reader takes up again,
  std::uint64_t text = 0;    // after this many bytes the pieces gave
  // Memory ran out (for the plot's own, or in a piece's reading): nothing
  // after the pieces shown is plotted, and the data ends there.
  bool outofmemory = false;
};

// Plots the pieces' bytes on `threads` threads (at least one) as
// plotsequence plots the same bytes in order, from s, which lies in the plot
// square (75..424 on both axes) with no skip pending: the same pixels,
// writes counted as putpixel counts them, and s left as the plain loop
// leaves it. The first Ctrl-Z ends the data, and a
// piece that stopped (PieceReader::stopped) ends the pieces: nothing after
// either is plotted. Each piece's verdict (BodyPieces::verdict) is asked
// before it goes on the screen: a piece dropped puts nothing on it and
// leaves the point where it was; one before which the data stops ends the
// pieces there. The threads that cannot start are fewer threads, down to
// none: the calling thread then plots each piece itself.
PiecesEnd plotpieces(BodyPieces& pieces, ChaosState& s, unsigned threads);

}  // namespace cgr
