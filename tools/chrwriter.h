// Writes stroked font files in the classic .CHR layout: for the build's font
// tool and for the tests' fonts, good and broken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace chr {

struct Command {
  // end and unused are written only where a test wants them inside a glyph;
  // every glyph gets its own end-of-glyph after its commands.
  enum Op { move, draw, end, unused };
  Op op;
  int x;  // design units from the glyph origin, signed 7-bit
  int y;  // upwards from the baseline
};

struct Glyph {
  int width;  // advance in design units, 0..255
  std::vector<Command> commands;
};

struct Font {
  // After "PK": free text, up to the Ctrl-Z that the writer adds.
  std::string text = "\x08\x08Stroked font";
  // The font header's file offset; the file header is padded up to it.
  int headersize = 0x80;
  std::string name = "FONT";  // four characters
  int first = ' ';            // code of the first glyph
  int top = 0;                // origin to top of capitals
  int bottom = 0;             // origin to bottom of descenders
  std::vector<Glyph> glyphs;
};

// Where the fields of a written font stand in its file.
struct Layout {
  std::size_t ctrlz;   // the Ctrl-Z that ends the free text; the file fields follow
  std::size_t header;  // the font header
  std::size_t count;   // glyphs
  std::size_t offsets() const { return header + 0x10; }
  std::size_t widths() const { return header + 0x10 + 2 * count; }
  std::size_t strokes() const { return header + 0x10 + 3 * count; }
};

std::vector<std::uint8_t> write(const Font& font);
Layout layoutof(const Font& font);

}  // namespace chr
