// The picture on a terminal: where it goes, how big, and the three ways of
// drawing it, each in a file of its own (kitty graphics, sixel, half-block
// characters) behind the same two calls.
//
// A renderer writes a frame as bytes for the terminal. The cursor stands at
// the picture's top-left cell, saved there (ESC 7), when a frame starts; a
// renderer that draws part of the picture moves from there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "graphics/display.h"
#include "graphics/framebuffer/framebuffer.h"

namespace graphics {

enum class TerminalProtocol { kitty, sixel, halfblocks };

// The terminal's text area, in cells, and one cell in pixels (0 where the
// terminal did not tell).
struct TerminalSize {
  int columns = 80;
  int rows = 24;
  int cellwidth = 0;
  int cellheight = 0;
};

// The picture's place: the cells it covers, and the size of what is sent:
// the image in pixels (kitty: always the whole screen, which the terminal
// scales into the cells; sixel: the screen or a reduction of it), or the
// half cells (half-blocks: two a cell, one above the other).
struct PicturePlace {
  int columns = 0;
  int rows = 0;
  int width = 0;
  int height = 0;
  // Smaller than the screen: kitty then has the terminal scale the picture
  // into the cells.
  bool scaled = false;
};

// Where the picture fits: in the terminal's width and in its height less
// two lines, the prompt's line above the picture and the line the cursor is
// left on below it, so that the dialogue stays in view. Pixel for
// pixel where there is room, else as large as fits with the screen's shape
// kept; never larger than the screen. A sixel picture needs the cell's size:
// where it is not known the picture is half-blocks.
PicturePlace placepicture(TerminalProtocol protocol, const TerminalSize& size);

// What became of a frame handed to a renderer.
enum class FrameResult {
  // What takes the picture to the frame was appended.
  drawn,
  // Nothing was appended, and the frame is the previous one for the next:
  // nothing shown changed, or what did not go goes with a later frame by
  // the renderer's own record of what it sent.
  unchanged,
  // Nothing was appended, and the frame before stays the previous one for
  // the next, so that what could not go goes with that.
  failed,
};

class TerminalRenderer {
 public:
  virtual ~TerminalRenderer() = default;
  // Appends to out what takes the terminal's picture from previous to
  // framebuffer. Previous is the frame this renderer was handed last (a
  // failed one aside), which the caller keeps: null for its first frame,
  // and then the whole picture goes. A renderer keeps only what it sent
  // itself, where that decides what goes again.
  virtual FrameResult frame(const Framebuffer& framebuffer, const Framebuffer* previous,
                            std::string& out) = 0;
  // What ends the frame just appended should its bytes stop anywhere before
  // their end: the terminal is then not left inside an escape sequence.
  virtual std::string_view cut() const = 0;
};

// Kitty: zlib-compressed RGB, base64, in chunks, answers turned off; after
// the first frame only the rectangle that changed. imageid names the image
// in the terminal, one of its own for each run.
std::unique_ptr<TerminalRenderer> makekittyrenderer(const Palette& palette,
                                                    const PicturePlace& place,
                                                    std::uint32_t imageid);
// Sixel, through libsixel, the 16 colours as its registers; after the first
// frame only the cell rows that changed. Null if libsixel cannot start.
std::unique_ptr<TerminalRenderer> makesixelrenderer(const Palette& palette,
                                                    const PicturePlace& place, int cellheight);
// Upper half blocks with 24-bit foreground and background colours; after
// the first frame only the cells that changed.
std::unique_ptr<TerminalRenderer> makehalfblockrenderer(const Palette& palette,
                                                        const PicturePlace& place);

// Base64 (RFC 4648, with padding) of bytes, appended to out.
void appendbase64(const std::uint8_t* bytes, std::size_t size, std::string& out);

// The colour of each half cell of a half-block picture: the mean of the
// screen's pixels it covers, 0xRRGGBB, place.width x place.height of them,
// row by row.
void halfcellcolours(const Framebuffer& framebuffer, const Palette& palette,
                     const PicturePlace& place, std::uint32_t* colours);

}  // namespace graphics
