// Where the picture goes on a terminal, and how big it is there.
#include <algorithm>
#include <cmath>

#include "graphics/displays/terminal/terminalrenderer.h"

namespace graphics {
namespace {

int atleastone(double v) { return std::max(1, static_cast<int>(std::lround(v))); }

}  // namespace

PicturePlace placepicture(TerminalProtocol protocol, const TerminalSize& size) {
  const int columns = std::max(1, size.columns);
  // The dialogue stays in view with the picture: the prompt's line, with the
  // name, above it, and the line below it, where the cursor is left at the
  // end. (The prompt's own line feed before it may scroll away.)
  const int rows = std::max(1, size.rows - 2);
  PicturePlace p;
  if (protocol == TerminalProtocol::halfblocks) {
    // A half cell is a cell's width by half its height; cells are about
    // twice as high as wide where the terminal does not tell.
    const double cellshape = size.cellwidth > 0 && size.cellheight > 0
                                 ? static_cast<double>(size.cellheight) / size.cellwidth
                                 : 2.0;
    const int mostcolumns = std::min(columns, screenwidth);
    const int mostrows = std::min(rows, screenheight / 2);
    // rows = columns x 3/4 of the screen's shape, in cells of that shape.
    p.columns = mostcolumns;
    p.rows = atleastone(p.columns * 0.75 / cellshape);
    if (p.rows > mostrows) {
      p.rows = mostrows;
      p.columns = std::min(mostcolumns, atleastone(p.rows * cellshape * 4 / 3));
    }
    p.width = p.columns;
    p.height = 2 * p.rows;
    return p;
  }
  // Kitty and sixel place pixels; kitty's cell size is always told, and a
  // guess of 10 x 20 only sizes the cells the terminal scales it into.
  const int cw = size.cellwidth > 0 ? size.cellwidth : 10;
  const int ch = size.cellheight > 0 ? size.cellheight : 20;
  const long roomwidth = static_cast<long>(columns) * cw;
  const long roomheight = static_cast<long>(rows) * ch;
  long width = screenwidth;
  long height = screenheight;
  if (width > roomwidth || height > roomheight) {
    p.scaled = true;
    // The screen's 4:3 scaled to the side that limits it.
    if (roomwidth * screenheight <= roomheight * screenwidth) {
      width = roomwidth;
      height = std::max(1L, roomwidth * screenheight / screenwidth);
    } else {
      height = roomheight;
      width = std::max(1L, roomheight * screenwidth / screenheight);
    }
  }
  p.columns = static_cast<int>((width + cw - 1) / cw);
  p.rows = static_cast<int>((height + ch - 1) / ch);
  if (protocol == TerminalProtocol::kitty) {
    // The data stays the screen's own; the terminal scales it into the
    // cells.
    p.width = screenwidth;
    p.height = screenheight;
  } else {
    p.width = static_cast<int>(width);
    p.height = static_cast<int>(height);
  }
  return p;
}

}  // namespace graphics
