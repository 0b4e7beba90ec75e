#include "graphics/fonts/strokefont.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "graphics/fonts/files.h"

namespace graphics {

namespace {

// File layout, after the free text that ends at the first Ctrl-Z byte (at p):
// p+1 header size (the font header's file offset), p+3 font name, p+7 data
// size, p+9.. versions. Font header at H: '+', count, unused, first code,
// stroke data offset from H, scan flag, top, baseline, bottom, unused; then
// the offset table and the width table.
constexpr std::size_t textlimit = 256;
constexpr std::size_t fileheaderfields = 13;
constexpr std::size_t fontheadersize = 16;

unsigned get16(const std::uint8_t* at) { return at[0] | (at[1] << 8); }
int signed8(std::uint8_t v) { return v < 0x80 ? v : v - 0x100; }
// True when the glyph starting at `start` consists of moves and draws that
// end with an end-of-glyph command inside `size` bytes: every command but
// the end has op1 set.
bool glyphends(const std::uint8_t* strokes, std::size_t size, std::size_t start) {
  for (std::size_t at = start; at + 2 <= size; at += 2) {
    if (StrokeFont::endsglyph(strokes + at)) return true;
    if ((strokes[at] & 0x80) == 0) return false;
  }
  return false;
}

long long floordiv(long long a, long long b) {
  const long long q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

int StrokeFont::advance(unsigned char code) const {
  if (hasglyph(code)) return widths[index(code)];
  return hasglyph(' ') ? widths[index(' ')] : 0;
}

std::vector<StrokeCommand> StrokeFont::commands(unsigned char code) const {
  std::vector<StrokeCommand> result;
  eachcommand(code, [&result](const StrokeCommand& command) { result.push_back(command); });
  return result;
}

std::unique_ptr<StrokeFont> parsestrokefont(const std::uint8_t* data, std::size_t size) {
  if (data == nullptr || size < 2 || size > strokefontmaxsize) return nullptr;
  if (data[0] != 'P' || data[1] != 'K') return nullptr;
  const std::uint8_t* ctrlz =
      static_cast<const std::uint8_t*>(std::memchr(data + 2, 0x1A, std::min(size, textlimit) - 2));
  if (ctrlz == nullptr) return nullptr;
  const std::size_t p = static_cast<std::size_t>(ctrlz - data);
  if (p + fileheaderfields > size) return nullptr;

  const std::size_t header = get16(data + p + 1);
  // The font's data ends at header + data size. Bytes after it (padding
  // added by a file transfer, say) are not part of the font.
  const std::size_t end = header + get16(data + p + 7);
  if (header < p + fileheaderfields || end > size || header + fontheadersize > end) {
    return nullptr;
  }

  const std::uint8_t* h = data + header;
  const std::size_t count = get16(h + 1);
  const std::size_t first = h[4];
  const std::size_t strokeoffset = get16(h + 5);
  if (h[0] != '+' || count == 0 || first + count > 256) return nullptr;
  if (strokeoffset < fontheadersize + 3 * count || header + strokeoffset > end) return nullptr;

  auto font = std::make_unique<StrokeFont>();
  std::memcpy(font->name.data(), data + p + 3, 4);
  font->top = signed8(h[8]);
  font->baseline = signed8(h[9]);
  font->bottom = signed8(h[10]);
  font->first = static_cast<int>(first);
  font->strokes.assign(h + strokeoffset, data + end);
  font->offsets.resize(count);
  font->widths.assign(h + fontheadersize + 2 * count, h + fontheadersize + 3 * count);
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned offset = get16(h + fontheadersize + 2 * i);
    if (!glyphends(font->strokes.data(), font->strokes.size(), offset)) return nullptr;
    font->offsets[i] = static_cast<std::uint16_t>(offset);
  }
  return font;
}

std::unique_ptr<StrokeFont> loadstrokefont(const char* path) {
  if (path == nullptr) return nullptr;
  const SmallFile file = readsmallfile(path, strokefontmaxsize);
  if (file.status != SmallFile::Status::ok) return nullptr;
  return parsestrokefont(file.bytes.data(), file.bytes.size());
}

TextScale strokescale(int charsize) {
  static constexpr TextScale steps[10] = {{3, 5}, {2, 3}, {3, 4}, {1, 1}, {4, 3},
                                          {5, 3}, {2, 1}, {5, 2}, {3, 1}, {4, 1}};
  return steps[std::clamp(charsize, 1, 10) - 1];
}

long long scaledunits(long long v, TextScale scale) {
  return floordiv(2 * v * scale.num + scale.den, 2LL * scale.den);
}

void drawstroketext(Framebuffer& framebuffer, const StrokeFont& font, int x, int y,
                    const char* text, int charsize, int colour) {
  if (text == nullptr) return;
  const TextScale scale = strokescale(charsize);
  // Design coordinates are signed 7-bit, so a glyph's strokes lie within
  // -64..63 units of its origin. Text wholly above or below the screen draws
  // nothing; a glyph wholly left of it is skipped, and the first glyph wholly
  // right of it ends the text (advances are never negative). What is drawn
  // then stays within a few hundred pixels of the screen.
  const long long reach = scaledunits(64, scale) + 1;
  const long long baseline = y + scaledunits(font.top, scale);
  if (baseline + reach < 0 || baseline - reach >= screenheight) return;

  long long pen = 0;  // design units from x
  for (const char* c = text; *c != '\0'; ++c) {
    const auto code = static_cast<unsigned char>(*c);
    const long long origin = x + scaledunits(pen, scale);
    if (origin - reach >= screenwidth) return;
    if (font.hasglyph(code) && origin + reach >= 0) {
      int penx = static_cast<int>(origin);
      int peny = static_cast<int>(baseline);
      font.eachcommand(code, [&](const StrokeCommand& command) {
        const int tox = static_cast<int>(x + scaledunits(pen + command.x, scale));
        const int toy = static_cast<int>(y + scaledunits(font.top - command.y, scale));
        if (command.draw) framebuffer.line(penx, peny, tox, toy, colour);
        penx = tox;
        peny = toy;
      });
    }
    pen += font.advance(code);
  }
}

int strokewidth(const StrokeFont& font, const char* text, int charsize) {
  if (text == nullptr) return 0;
  long long pen = 0;
  for (const char* c = text; *c != '\0'; ++c) pen += font.advance(static_cast<unsigned char>(*c));
  return static_cast<int>(std::min<long long>(scaledunits(pen, strokescale(charsize)), INT_MAX));
}

}  // namespace graphics
