#include "chrwriter.h"

#include <algorithm>
#include <cstring>

namespace chr {
namespace {

void put16(std::vector<std::uint8_t>& out, std::size_t at, unsigned v) {
  out[at] = static_cast<std::uint8_t>(v & 0xFF);
  out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// Two bytes: op1 in bit 7 of the first, op2 in bit 7 of the second, the
// coordinates as signed 7-bit values below them.
void putcommand(std::vector<std::uint8_t>& out, const Command& c) {
  const int op1 = c.op == Command::move || c.op == Command::draw ? 1 : 0;
  const int op2 = c.op == Command::draw || c.op == Command::unused ? 1 : 0;
  out.push_back(static_cast<std::uint8_t>(op1 << 7 | (c.x & 0x7F)));
  out.push_back(static_cast<std::uint8_t>(op2 << 7 | (c.y & 0x7F)));
}

}  // namespace

Layout layoutof(const Font& font) {
  return {2 + font.text.size(), static_cast<std::size_t>(font.headersize), font.glyphs.size()};
}

std::vector<std::uint8_t> write(const Font& font) {
  const Layout at = layoutof(font);
  const std::size_t n = font.glyphs.size();

  // Font header, offset table, width table, strokes.
  std::vector<std::uint8_t> data(at.strokes() - at.header);
  data[0] = '+';
  put16(data, 1, static_cast<unsigned>(n));
  data[4] = static_cast<std::uint8_t>(font.first);
  put16(data, 5, static_cast<unsigned>(data.size()));
  data[8] = static_cast<std::uint8_t>(font.top);
  data[9] = 0;  // the baseline
  data[10] = static_cast<std::uint8_t>(font.bottom);
  const std::size_t strokestart = data.size();
  for (std::size_t i = 0; i < n; ++i) {
    put16(data, 0x10 + 2 * i, static_cast<unsigned>(data.size() - strokestart));
    data[0x10 + 2 * n + i] = static_cast<std::uint8_t>(font.glyphs[i].width);
    for (const Command& c : font.glyphs[i].commands) putcommand(data, c);
    putcommand(data, {Command::end, 0, 0});
  }

  // File header: signature, free text, Ctrl-Z, then the fields after it. A
  // text too long for the header size pushes the fields past the header:
  // the file is then no valid font, but is still written whole.
  std::vector<std::uint8_t> file(std::max(at.header, at.ctrlz + 13), 0);
  file[0] = 'P';
  file[1] = 'K';
  std::memcpy(&file[2], font.text.data(), font.text.size());
  const std::size_t p = at.ctrlz;
  file[p] = 0x1A;
  put16(file, p + 1, static_cast<unsigned>(at.header));
  std::memcpy(&file[p + 3], font.name.data(), 4);
  put16(file, p + 7, static_cast<unsigned>(data.size()));
  file[p + 9] = 1;  // font version 1.0
  file[p + 10] = 0;
  file[p + 11] = 1;  // needs library version 1.0
  file[p + 12] = 0;
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

}  // namespace chr
