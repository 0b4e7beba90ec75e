// mkchr: makes a stroked font file (.CHR) from a Hershey font in the .jhf text
// form.
//
//   mkchr INPUT.jhf OUTPUT.CHR NAME SCALE [DESCRIPTION]
//
// INPUT holds one glyph record per character, from code 32 upwards: a 5-column
// glyph number, a 3-column vertex count, then that many coordinate pairs, each
// two letters whose value is the letter minus 'R'. The first pair is the left
// and right bound, " R" lifts the pen, y grows downwards. A record may wrap
// onto further lines. Characters 32 to 126 are taken.
//
// SCALE (a decimal number) turns Hershey units into the file's design units,
// which are signed 7-bit values. The glyph origin is the left bound on the
// baseline, y upwards. The font's top line is the top of its tallest glyph, so
// that text placed at (x, y) stays below y; the bottom is its lowest point.
// Any value that does not fit fails the tool.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "chrwriter.h"

namespace {

constexpr int firstcode = 32;
constexpr int lastcode = 126;
constexpr int glyphcount = lastcode - firstcode + 1;

struct Point {
  bool penup;
  int x, y;  // Hershey units, y downwards
};

struct HersheyGlyph {
  int left = 0, right = 0;
  std::vector<Point> points;
};

[[noreturn]] void fail(const std::string& message) {
  std::cerr << "mkchr: " << message << '\n';
  std::exit(1);
}

// The records of a .jhf file; line ends inside a record are skipped.
std::vector<HersheyGlyph> readjhf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot open " + path);
  std::stringstream whole;
  whole << in.rdbuf();
  const std::string text = whole.str();

  std::vector<HersheyGlyph> glyphs;
  std::size_t pos = 0;
  auto next = [&]() -> char {
    while (pos < text.size() && (text[pos] == '\n' || text[pos] == '\r')) ++pos;
    if (pos >= text.size()) fail(path + ": record " + std::to_string(glyphs.size()) + " cut short");
    return text[pos++];
  };
  for (;;) {
    while (pos < text.size() && (text[pos] == '\n' || text[pos] == '\r')) ++pos;
    if (pos >= text.size()) break;
    std::string head;
    for (int i = 0; i < 8; ++i) head += next();
    const std::string countfield = head.substr(5, 3);
    char* end = nullptr;
    const long count = std::strtol(countfield.c_str(), &end, 10);
    if (*end != '\0' || count < 1) fail(path + ": bad vertex count '" + countfield + "'");
    HersheyGlyph glyph;
    for (long i = 0; i < count; ++i) {
      const char a = next();
      const char b = next();
      if (i == 0) {
        glyph.left = a - 'R';
        glyph.right = b - 'R';
      } else if (a == ' ' && b == 'R') {
        glyph.points.push_back({true, 0, 0});
      } else {
        glyph.points.push_back({false, a - 'R', b - 'R'});
      }
    }
    glyphs.push_back(std::move(glyph));
  }
  return glyphs;
}

int scaled(int v, double scale) { return static_cast<int>(std::lround(v * scale)); }

int fits7(int v, const std::string& what) {
  if (v < -64 || v > 63) {
    fail(what + " = " + std::to_string(v) + " does not fit in a signed 7-bit design unit");
  }
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || argc > 6) {
    std::cerr << "usage: mkchr INPUT.jhf OUTPUT.CHR NAME SCALE [DESCRIPTION]\n";
    return 2;
  }
  const std::string input = argv[1];
  const std::string output = argv[2];
  const std::string name = argv[3];
  char* end = nullptr;
  const double scale = std::strtod(argv[4], &end);
  if (*end != '\0' || !(scale > 0.0)) fail(std::string("bad scale '") + argv[4] + "'");
  const std::string description =
      argc == 6 ? argv[5] : "Stroked font " + name + " from Hershey glyphs";
  if (name.size() != 4) fail("the font name must have four characters");
  // The free text and the fields after it stay inside the 0x80 bytes of
  // the file header.
  if (description.size() > 100 || description.find('\x1A') != std::string::npos) {
    fail("the description must be at most 100 characters, without Ctrl-Z");
  }

  const std::vector<HersheyGlyph> hershey = readjhf(input);
  if (hershey.size() < static_cast<std::size_t>(glyphcount)) {
    fail(input + ": has " + std::to_string(hershey.size()) + " glyphs, " +
         std::to_string(glyphcount) + " needed");
  }

  // Hershey's baseline is the bottom of the capital H.
  int baseline = -1000;
  for (const Point& p : hershey['H' - firstcode].points) {
    if (!p.penup) baseline = std::max(baseline, p.y);
  }

  chr::Font font;
  font.text = std::string("\x08\x08") + description;
  font.name = name;
  font.first = firstcode;
  int top = 0;
  int bottom = 0;
  for (int i = 0; i < glyphcount; ++i) {
    const HersheyGlyph& g = hershey[i];
    const std::string what = "glyph " + std::to_string(firstcode + i);
    const int width = scaled(g.right - g.left, scale);
    if (width < 0 || width > 255) fail(what + ": width " + std::to_string(width));
    chr::Glyph glyph{width, {}};
    bool penup = true;
    for (const Point& p : g.points) {
      if (p.penup) {
        penup = true;
        continue;
      }
      const int x = fits7(scaled(p.x - g.left, scale), what + " x");
      const int y = fits7(scaled(baseline - p.y, scale), what + " y");
      top = std::max(top, y);
      bottom = std::min(bottom, y);
      glyph.commands.push_back({penup ? chr::Command::move : chr::Command::draw, x, y});
      penup = false;
    }
    font.glyphs.push_back(std::move(glyph));
  }
  font.top = top;
  font.bottom = bottom;
  const std::vector<std::uint8_t> file = chr::write(font);
  if (file.size() > 0xFFFF) fail("font too large");

  std::FILE* out = std::fopen(output.c_str(), "wb");
  if (out == nullptr) fail("cannot write " + output);
  const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
  if (std::fclose(out) != 0 || !written) {
    std::remove(output.c_str());
    fail("cannot write " + output);
  }
  return 0;
}
