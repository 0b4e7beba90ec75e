// mkbitmapfont: makes the built-in 8 x 8 font, in PC code page 437 order,
// from 8 x 8 console fonts in the PSF format (version 1 or 2, gzip-compressed
// or plain) with Unicode tables.
//
//   mkbitmapfont OUTPUT.cpp FONT.psf.gz [MORE.psf.gz ...]
//
// Each byte's character is looked up in the fonts in the order given; the
// first font that has a glyph of its own for it supplies the glyph (see
// below); where none has, a few other code points for the same shape are
// tried. Byte 0 is blank. Bytes that no font has are left blank and listed in
// a note on standard output, where the build shows it.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

using Glyph = std::vector<std::uint8_t>;  // 8 rows, bit 7 leftmost

// Code page 437: the character of each byte, with the PC's shapes for the
// control codes 0x01-0x1F and 0x7F. Byte 0 shows nothing.
constexpr char32_t cp437[256] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// Other code points fonts use for the same shape, tried after the first.
const std::multimap<int, char32_t> alternates = {
    {0x07, 0x25CF}, {0xE1, 0x03B2}, {0xE4, 0x2211}, {0xE6, 0x03BC}, {0xEA, 0x2126},
    {0xED, 0x03D5}, {0xED, 0x2205}, {0xED, 0x2300}, {0xEE, 0x2208}, {0xF9, 0x00B7},
    {0xFA, 0x2219}, {0x10, 0x25B6}, {0x11, 0x25C0},
};

struct Font {
  std::string path;
  std::map<char32_t, Glyph> glyphs;  // by Unicode code point
};

bool blank(const Glyph& glyph) {
  return std::all_of(glyph.begin(), glyph.end(), [](std::uint8_t row) { return row == 0; });
}

[[noreturn]] void fail(const std::string& message) {
  std::cerr << "mkbitmapfont: " << message << '\n';
  std::exit(1);
}

std::vector<std::uint8_t> readgzip(const std::string& path) {
  gzFile in = gzopen(path.c_str(), "rb");
  if (in == nullptr) fail("cannot open " + path);
  std::vector<std::uint8_t> data;
  std::uint8_t chunk[16384];
  int got;
  while ((got = gzread(in, chunk, sizeof chunk)) > 0) data.insert(data.end(), chunk, chunk + got);
  const bool ok = got == 0;
  gzclose(in);
  if (!ok) fail("cannot read " + path);
  return data;
}

// One UTF-8 sequence from `at`; advances `at`. Returns -1 on a bad sequence.
long utf8(const std::vector<std::uint8_t>& d, std::size_t& at) {
  const std::uint8_t lead = d[at++];
  int more = lead < 0x80 ? 0 : lead < 0xC0 ? -1 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
  if (more < 0) return -1;
  long cp = more == 0 ? lead : lead & (0x3F >> more);
  for (; more > 0; --more) {
    if (at >= d.size() || (d[at] & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (d[at++] & 0x3F);
  }
  return cp;
}

Font readpsf(const std::string& path) {
  const std::vector<std::uint8_t> d = readgzip(path);
  Font font{path, {}};
  auto bad = [&](const std::string& why) { fail(path + ": " + why); };
  auto get32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(d[at] | (d[at + 1] << 8) | (d[at + 2] << 16)) |
           (static_cast<std::uint32_t>(d[at + 3]) << 24);
  };

  std::size_t glyphstart = 0, count = 0, bytes = 0;
  bool unicode = false;
  bool version2 = false;
  if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {
    version2 = false;
    const int mode = d[2];
    count = (mode & 0x01) ? 512 : 256;
    unicode = (mode & 0x02) != 0;
    bytes = d[3];
    glyphstart = 4;
    if (bytes != 8) bad("not an 8 x 8 font");
  } else if (d.size() >= 32 && get32(0) == 0x864AB572u) {
    version2 = true;
    glyphstart = get32(8);
    unicode = (get32(12) & 1) != 0;
    count = get32(16);
    bytes = get32(20);
    if (get32(24) != 8 || get32(28) != 8 || bytes != 8) bad("not an 8 x 8 font");
  } else {
    bad("not a PSF font");
  }
  if (!unicode) bad("has no Unicode table");
  if (glyphstart > d.size() || count > (d.size() - glyphstart) / bytes) bad("cut short");

  std::size_t at = glyphstart + count * bytes;
  for (std::size_t g = 0; g < count; ++g) {
    const Glyph glyph(d.begin() + static_cast<long>(glyphstart + g * bytes),
                      d.begin() + static_cast<long>(glyphstart + (g + 1) * bytes));
    // Single code points up to the first sequence marker name this glyph;
    // the sequences after it are not needed here.
    bool sequences = false;
    for (;;) {
      long cp;
      if (!version2) {
        if (at + 2 > d.size()) bad("Unicode table cut short");
        cp = d[at] | (d[at + 1] << 8);
        at += 2;
        if (cp == 0xFFFF) break;
        if (cp == 0xFFFE) {
          sequences = true;
          continue;
        }
      } else {
        if (at >= d.size()) bad("Unicode table cut short");
        if (d[at] == 0xFF) {
          ++at;
          break;
        }
        if (d[at] == 0xFE) {
          ++at;
          sequences = true;
          continue;
        }
        cp = utf8(d, at);
        if (cp < 0) bad("bad UTF-8 in the Unicode table");
      }
      if (!sequences) font.glyphs.emplace(static_cast<char32_t>(cp), glyph);
    }
  }
  return font;
}

// A font's glyph is taken only where the font gives that glyph to no other
// character of the code page: a font that draws the triangle with its arrow
// glyph, or a double line with its single line, has no glyph of its own
// for it. Nor is a glyph taken twice: bytes are filled in order, and where
// these fonts reuse a glyph they give the Greek letters and signs above
// 0xDF the box-drawing glyph, not the other way round. Blank glyphs are
// exempt (space and no-break space are both blank). Each byte's character
// is looked for in every font before its stand-in code points are.
void choosetable(const std::vector<Font>& fonts, Glyph (&table)[256]) {
  std::vector<std::map<Glyph, int>> users(fonts.size());  // glyph -> bytes using it
  for (std::size_t f = 0; f < fonts.size(); ++f) {
    for (int byte = 1; byte < 256; ++byte) {
      const auto found = fonts[f].glyphs.find(cp437[byte]);
      if (found != fonts[f].glyphs.end()) ++users[f][found->second];
    }
  }
  auto own = [&](std::size_t f, int byte, const Glyph& glyph) {
    if (blank(glyph)) return true;
    const auto found = fonts[f].glyphs.find(cp437[byte]);
    const int mine = found != fonts[f].glyphs.end() && found->second == glyph ? 1 : 0;
    const auto count = users[f].find(glyph);
    return (count == users[f].end() ? 0 : count->second) - mine == 0;
  };
  auto taken = [&](const Glyph& glyph) {
    return !blank(glyph) && std::find(std::begin(table), std::end(table), glyph) != std::end(table);
  };
  for (int byte = 1; byte < 256; ++byte) {
    std::vector<char32_t> wanted = {cp437[byte]};
    const auto [from, to] = alternates.equal_range(byte);
    for (auto it = from; it != to; ++it) wanted.push_back(it->second);
    for (const char32_t cp : wanted) {
      for (std::size_t f = 0; f < fonts.size() && table[byte].empty(); ++f) {
        const auto found = fonts[f].glyphs.find(cp);
        if (found != fonts[f].glyphs.end() && own(f, byte, found->second) &&
            !taken(found->second)) {
          table[byte] = found->second;
        }
      }
      if (!table[byte].empty()) break;
    }
  }
}

// The bytes left blank: a note, not a fault. The code page has characters
// that no console font draws with a glyph of its own.
void noteblanks(const Glyph (&table)[256]) {
  std::string missing;
  int count = 0;
  for (int byte = 1; byte < 256; ++byte) {
    if (table[byte].empty()) {
      char name[32];
      std::snprintf(name, sizeof name, " 0x%02X (U+%04X)", byte,
                    static_cast<unsigned>(cp437[byte]));
      missing += name;
      ++count;
    }
  }
  if (count > 0) {
    std::cout << "mkbitmapfont: note: " << count << (count == 1 ? " character" : " characters")
              << " of code page 437 drawn blank in the built-in font, as no console font gives "
              << (count == 1 ? "it" : "them") << " a glyph of its own:" << missing << '\n';
  }
}

void writetable(const char* path, const std::vector<Font>& fonts, const Glyph (&table)[256]) {
  std::FILE* out = std::fopen(path, "w");
  if (out == nullptr) fail(std::string("cannot write ") + path);
  std::fprintf(out,
               "// Made by mkbitmapfont from the console fonts below; not to be edited.\n"
               "//\n");
  for (const Font& font : fonts) std::fprintf(out, "//   %s\n", font.path.c_str());
  std::fprintf(out,
               "#include \"graphics/fonts/bitmapfont.h\"\n\n"
               "namespace graphics {\n\n"
               "const std::uint8_t bitmapfont[256][8] = {\n");
  for (int byte = 0; byte < 256; ++byte) {
    std::fprintf(out, "    {");
    for (int row = 0; row < 8; ++row) {
      const unsigned bits = table[byte].empty() ? 0 : table[byte][row];
      std::fprintf(out, "0x%02X%s", bits, row < 7 ? ", " : "");
    }
    std::fprintf(out, "},  // 0x%02X U+%04X\n", byte, static_cast<unsigned>(cp437[byte]));
  }
  std::fprintf(out, "};\n\n}  // namespace graphics\n");
  if (std::fclose(out) != 0) fail(std::string("cannot write ") + path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: mkbitmapfont OUTPUT.cpp FONT.psf.gz [MORE.psf.gz ...]\n";
    return 2;
  }
  std::vector<Font> fonts;
  for (int i = 2; i < argc; ++i) fonts.push_back(readpsf(argv[i]));
  Glyph table[256];
  choosetable(fonts, table);
  noteblanks(table);
  writetable(argv[1], fonts, table);
  return 0;
}
