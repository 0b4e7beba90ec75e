// The sequence reader fed in pieces cut anywhere, against the text rules
// and the chaos game read byte by byte.
#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "chaos/chaosgame.h"
#include "fuzz/checks.h"
#include "fuzz/checksupport.h"
#include "graphics/framebuffer/framebuffer.h"
#include "graphics/graphics.h"
#include "main/sequence/sequencefile.h"
#include "main/titleline.h"
#include "support/plotoptions.h"

namespace fuzzcheck {
namespace {

bool startswith(const std::uint8_t* file, std::size_t size, std::initializer_list<int> magic) {
  if (size < magic.size()) return false;
  return std::equal(magic.begin(), magic.end(), file, [](int m, std::uint8_t c) { return m == c; });
}

// The magics of gzip, xz, zstd (a frame, or a skippable frame: 0x184D2A50
// to 0x184D2A5F, little-endian) and bzip2 (BZh and a block size 1..9).
bool compressedstart(const std::uint8_t* file, std::size_t size) {
  return startswith(file, size, {0x1F, 0x8B}) ||
         startswith(file, size, {0xFD, '7', 'z', 'X', 'Z', 0x00}) ||
         startswith(file, size, {0x28, 0xB5, 0x2F, 0xFD}) ||
         (size >= 4 && (file[0] & 0xF0) == 0x50 &&
          startswith(file + 1, size - 1, {0x2A, 0x4D, 0x18})) ||
         (startswith(file, size, {'B', 'Z', 'h'}) && size >= 4 && file[3] >= '1' && file[3] <= '9');
}

}  // namespace

std::string sequence(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return "";
  // Where the reads break the file.
  const std::size_t splits = data[0] % 16;
  const std::size_t head = std::min(size, 1 + 2 * splits);
  const std::uint8_t* file = data + head;
  const std::size_t filesize = size - head;
  std::vector<std::size_t> cuts{0, filesize};
  for (std::size_t k = 0; 1 + 2 * k + 1 < head; ++k) {
    cuts.push_back((data[1 + 2 * k] | data[2 + 2 * k] << 8) % (filesize + 1));
  }
  std::sort(cuts.begin(), cuts.end());
  // A file that starts as a compressed format does is read as the text it
  // holds: that is the sequencefile and formatfile checks'.
  if (compressedstart(file, filesize)) return "";

  // The rules, byte by byte: carriage returns gone, nothing from the first
  // Ctrl-Z on; the first line the title, its first 499 characters kept; each
  // A, C, G or T after it moves the point half-way to its corner.
  std::string text;
  for (std::size_t k = 0; k < filesize && file[k] != 0x1A; ++k) {
    if (file[k] != '\r') text += static_cast<char>(file[k]);
  }
  const std::size_t linefeed = std::min(text.find('\n'), text.size());
  const std::string title = text.substr(0, std::min<std::size_t>(linefeed, 499));
  static graphics::Framebuffer expected;
  expected.clear(0);
  int x = 250;
  int y = 250;
  int a = 0;
  int b = 0;
  for (std::size_t k = linefeed + 1; k < text.size(); ++k) {
    const char c = static_cast<char>(text[k] >= 'a' && text[k] <= 'z' ? text[k] - 32 : text[k]);
    if (c != 'A' && c != 'C' && c != 'G' && c != 'T') continue;
    a = c == 'G' || c == 'T' ? 425 : 75;
    b = c == 'A' || c == 'T' ? 425 : 75;
    x = (a + x) / 2;
    y = (b + y) / 2;
    expected.pixels[graphics::pixelat(x, y)] = 15;
  }

  freshscreen();
  static cgr::SequenceFile fp;
  std::size_t piece = 1;
  std::size_t at = 0;
  fp.adopt(
      [&](std::uint8_t* to, std::size_t n) -> long {
        while (piece < cuts.size() && at == cuts[piece]) ++piece;
        if (piece == cuts.size()) return 0;
        const std::size_t give = std::min(n, cuts[piece] - at);
        std::copy(file + at, file + at + give, to);
        at += give;
        return static_cast<long>(give);
      },
      testreadoptions());
  static char buffer[cgr::titlestore];
  std::int16_t i = 0;
  cgr::readtitleline(fp, buffer, i);
  if (std::string(buffer, static_cast<std::size_t>(i)) != title || buffer[i] != '\0') {
    return "the title is not the first line";
  }
  cgr::ChaosState s;
  cgr::plotsequence(fp, s, testplotoptions());
  if (fp.get() != -1) return "bytes left after the plot";
  if (graphics::state.framebuffer.pixels != expected.pixels) {
    const auto [seen, want] =
        std::mismatch(graphics::state.framebuffer.pixels.begin(),
                      graphics::state.framebuffer.pixels.end(), expected.pixels.begin());
    const auto p = seen - graphics::state.framebuffer.pixels.begin();
    return "pixel (" + std::to_string(p % 640) + ", " + std::to_string(p / 640) + ") differs";
  }
  if (s.x != x || s.y != y || s.flag != 0) return "the plot ends elsewhere";
  return "";
}

}  // namespace fuzzcheck
