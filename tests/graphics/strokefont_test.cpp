#include "graphics/strokefont.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace graphics {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Font files made here, byte by byte, in the .CHR layout.

struct Cmd {
  char op;  // 'M' move, 'D' draw, 'E' end of glyph, 'U' the unused (0, 1) op
  int x;
  int y;
};

struct Glyph {
  int width;
  std::vector<Cmd> cmds;  // an end-of-glyph is added after these
};

struct FontRecipe {
  std::string text = "\x08\x08Test font";
  int headersize = 0x80;
  std::string name = "TEST";
  int first = ' ';
  int top = 10;
  int bottom = -4;
  std::vector<Glyph> glyphs;
};

void put16(std::vector<std::uint8_t>& out, std::size_t at, unsigned v) {
  out[at] = static_cast<std::uint8_t>(v & 0xFF);
  out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

std::vector<std::uint8_t> encode(const Cmd& c) {
  const int op1 = c.op == 'U' || c.op == 'E' ? 0 : 1;
  const int op2 = c.op == 'D' || c.op == 'U' ? 1 : 0;
  return {static_cast<std::uint8_t>(op1 << 7 | (c.x & 0x7F)),
          static_cast<std::uint8_t>(op2 << 7 | (c.y & 0x7F))};
}

std::vector<std::uint8_t> makechr(const FontRecipe& recipe) {
  const std::size_t n = recipe.glyphs.size();
  std::vector<std::uint8_t> strokes;
  std::vector<unsigned> offsets;
  for (const Glyph& g : recipe.glyphs) {
    offsets.push_back(static_cast<unsigned>(strokes.size()));
    for (const Cmd& c : g.cmds) {
      const auto bytes = encode(c);
      strokes.insert(strokes.end(), bytes.begin(), bytes.end());
    }
    strokes.push_back(0);
    strokes.push_back(0);
  }
  std::vector<std::uint8_t> data(0x10 + 3 * n);
  data[0] = '+';
  put16(data, 1, static_cast<unsigned>(n));
  data[4] = static_cast<std::uint8_t>(recipe.first);
  put16(data, 5, static_cast<unsigned>(0x10 + 3 * n));
  data[8] = static_cast<std::uint8_t>(recipe.top);
  data[10] = static_cast<std::uint8_t>(recipe.bottom);
  for (std::size_t i = 0; i < n; ++i) {
    put16(data, 0x10 + 2 * i, offsets[i]);
    data[0x10 + 2 * n + i] = static_cast<std::uint8_t>(recipe.glyphs[i].width);
  }
  data.insert(data.end(), strokes.begin(), strokes.end());

  std::vector<std::uint8_t> file(static_cast<std::size_t>(recipe.headersize), 0);
  file[0] = 'P';
  file[1] = 'K';
  std::memcpy(&file[2], recipe.text.data(), recipe.text.size());
  const std::size_t p = 2 + recipe.text.size();
  file[p] = 0x1A;
  put16(file, p + 1, static_cast<unsigned>(recipe.headersize));
  std::memcpy(&file[p + 3], recipe.name.data(), 4);
  put16(file, p + 7, static_cast<unsigned>(data.size()));
  file[p + 9] = 1;
  file[p + 11] = 1;
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

// Codes 32..36: space (advance 5), '!' a dot one unit right of the origin
// (advance 3),
// '"' a line, '#' strokes at the extremes of the signed 7-bit range, '$' a
// glyph with no strokes.
FontRecipe testfont() {
  FontRecipe recipe;
  recipe.glyphs = {
      {5, {}},
      {3, {{'M', 1, 0}, {'D', 1, 0}}},
      {6, {{'M', 0, 0}, {'D', 4, 8}, {'M', 1, 1}, {'D', 2, 1}}},
      {10, {{'M', -64, -64}, {'D', 63, 63}}},
      {7, {}},
  };
  return recipe;
}

std::unique_ptr<StrokeFont> parse(const std::vector<std::uint8_t>& bytes) {
  return parsestrokefont(bytes.data(), bytes.size());
}

// Where the file fields sit in a makechr file.
struct Layout {
  std::size_t p;  // the Ctrl-Z
  std::size_t h;  // the font header
  std::size_t n;  // glyph count
  std::size_t strokes() const { return h + 0x10 + 3 * n; }
};
Layout layoutof(const FontRecipe& recipe) {
  return {2 + recipe.text.size(), static_cast<std::size_t>(recipe.headersize),
          recipe.glyphs.size()};
}

// ---------------------------------------------------------------------------
// Reading

TEST(StrokeFontParse, ReadsHeaderWidthsAndCommands) {
  const auto font = parse(makechr(testfont()));
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(std::string(font->name.data(), 4), "TEST");
  EXPECT_EQ(font->top, 10);
  EXPECT_EQ(font->baseline, 0);
  EXPECT_EQ(font->bottom, -4);
  EXPECT_EQ(font->first, ' ');
  EXPECT_EQ(font->advance('"'), 6);
  EXPECT_EQ(font->advance('#'), 10);

  const auto line = font->commands('"');
  ASSERT_EQ(line.size(), 4u);
  EXPECT_FALSE(line[0].draw);
  EXPECT_TRUE(line[1].draw);
  EXPECT_EQ(line[1].x, 4);
  EXPECT_EQ(line[1].y, 8);
  EXPECT_FALSE(line[2].draw);
  EXPECT_EQ(line[3].x, 2);

  const auto extremes = font->commands('#');
  ASSERT_EQ(extremes.size(), 2u);
  EXPECT_EQ(extremes[0].x, -64);
  EXPECT_EQ(extremes[0].y, -64);
  EXPECT_EQ(extremes[1].x, 63);
  EXPECT_EQ(extremes[1].y, 63);

  EXPECT_TRUE(font->commands('$').empty());
  EXPECT_TRUE(font->hasglyph('$'));
  EXPECT_FALSE(font->hasglyph('%'));
  EXPECT_FALSE(font->hasglyph(31));
}

TEST(StrokeFontParse, AcceptsEveryFileTheLayoutAllows) {
  struct Case {
    const char* what;
    FontRecipe recipe;
    std::size_t padding;
  };
  FontRecipe wideheader = testfont();
  wideheader.headersize = 0xA0;
  FontRecipe longtext = testfont();
  longtext.text = std::string(240, 'x');  // Ctrl-Z at byte 242, inside the first 256
  longtext.headersize = 0x100;
  FontRecipe othername = testfont();
  othername.name = "TRIP";
  othername.text = std::string("\x08\x08") + "BGI Stroked Font V1.1 - Some other description\r\n";
  FontRecipe highcodes = testfont();
  highcodes.first = 251;  // 251..255
  const Case cases[] = {
      {"header size other than 0x80", wideheader, 0}, {"long free text", longtext, 0},
      {"any name and description", othername, 0},     {"glyphs up to code 255", highcodes, 0},
      {"bytes after the font data", testfont(), 100},
  };
  for (const Case& c : cases) {
    auto bytes = makechr(c.recipe);
    bytes.resize(bytes.size() + c.padding, 0x1A);
    const auto font = parse(bytes);
    ASSERT_NE(font, nullptr) << c.what;
    EXPECT_EQ(font->advance(static_cast<unsigned char>(c.recipe.first + 3)), 10) << c.what;
  }
}

TEST(StrokeFontParse, RejectsEveryTruncation) {
  const auto bytes = makechr(testfont());
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    EXPECT_EQ(parsestrokefont(bytes.data(), size), nullptr) << "cut to " << size << " bytes";
  }
  EXPECT_EQ(parsestrokefont(nullptr, 0), nullptr);
}

TEST(StrokeFontParse, RejectsEachBrokenField) {
  const FontRecipe recipe = testfont();
  const Layout at = layoutof(recipe);
  const auto good = makechr(recipe);
  ASSERT_NE(parse(good), nullptr);

  struct Case {
    const char* what;
    std::size_t offset;
    std::vector<std::uint8_t> bytes;
  };
  const std::uint8_t n = static_cast<std::uint8_t>(at.n);
  const Case cases[] = {
      {"signature", 0, {'P', 'C'}},
      {"header size past the file", at.p + 1, {0x00, 0x40}},
      {"header size over the file header's fields", at.p + 1, {0x08, 0x00}},
      {"data size past the file", at.p + 7, {0xFF, 0x00}},
      {"data size smaller than the font header", at.p + 7, {0x0F, 0x00}},
      {"font header mark", at.h, {'-'}},
      {"no glyphs", at.h + 1, {0x00, 0x00}},
      {"more glyphs than the tables hold", at.h + 1, {0x40, 0x00}},
      {"codes past 255", at.h + 4, {252}},
      // Two bytes early, the glyphs still read as valid ones (each starts on
      // the previous one's end), so only the offset check refuses this.
      {"stroke data over the tables", at.h + 5, {static_cast<std::uint8_t>(0x10 + 3 * n - 2), 0}},
      {"stroke data past the end", at.h + 5, {0xF0, 0x00}},
      {"glyph offset past the end", at.h + 0x10 + 2, {0x00, 0x10}},
      // The last glyph's end-of-glyph turned into a move: it runs off the end.
      {"glyph without an end", at.strokes() + 2 + 6 + 10 + 6, {0x80, 0x00}},
      {"unused command (0, 1)", at.strokes() + 2, {0x00, 0x80}},
  };
  for (const Case& c : cases) {
    auto bytes = good;
    ASSERT_LE(c.offset + c.bytes.size(), bytes.size()) << c.what;
    std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + static_cast<long>(c.offset));
    EXPECT_EQ(parse(bytes), nullptr) << c.what;
  }
}

TEST(StrokeFontParse, NeedsTheCtrlZWithinTheFirst256Bytes) {
  FontRecipe recipe = testfont();
  recipe.text = std::string(253, 'x');  // Ctrl-Z at byte 255: still found
  recipe.headersize = 0x110;
  EXPECT_NE(parse(makechr(recipe)), nullptr);
  recipe.text = std::string(254, 'x');  // at byte 256: not
  EXPECT_EQ(parse(makechr(recipe)), nullptr);
}

// ---------------------------------------------------------------------------
// Loading files

class StrokeFontLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "strokefont_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = (dir / name).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    return path;
  }
  fs::path dir;
};

TEST_F(StrokeFontLoad, LoadsAFileAndRefusesWhatIsNoFont) {
  EXPECT_NE(loadstrokefont(write("GOOD.CHR", makechr(testfont())).c_str()), nullptr);
  EXPECT_EQ(loadstrokefont((dir / "MISSING.CHR").c_str()), nullptr);
  EXPECT_EQ(loadstrokefont(dir.c_str()), nullptr);
  EXPECT_EQ(loadstrokefont(write("EMPTY.CHR", {}).c_str()), nullptr);
  EXPECT_EQ(loadstrokefont(nullptr), nullptr);
}

TEST_F(StrokeFontLoad, ANamedPipeNeitherHangsNorLoads) {
  const std::string path = (dir / "PIPE.CHR").string();
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  EXPECT_EQ(loadstrokefont(path.c_str()), nullptr);
}

TEST_F(StrokeFontLoad, RefusesFilesOverTheSizeLimit) {
  // Bytes after the font data do not matter, so a padded good font shows
  // that the limit alone decides.
  auto bytes = makechr(testfont());
  bytes.resize(strokefontmaxsize, 0);
  EXPECT_NE(loadstrokefont(write("LIMIT.CHR", bytes).c_str()), nullptr);
  bytes.push_back(0);
  EXPECT_EQ(loadstrokefont(write("OVER.CHR", bytes).c_str()), nullptr);
}

// tests/data/makebad.py writes tiny.CHR and, in bad/, copies of it with one
// defect each.
TEST(StrokeFontFixtures, TheTinyFontLoadsAndEveryBrokenCopyIsRefused) {
  const fs::path data(CGR_TEST_DATA_DIR);
  const auto tiny = loadstrokefont((data / "tiny.CHR").c_str());
  ASSERT_NE(tiny, nullptr);
  EXPECT_EQ(tiny->count(), 3u);
  EXPECT_EQ(tiny->commands('A').size(), 4u);
  int count = 0;
  for (const auto& entry : fs::directory_iterator(data / "bad")) {
    if (entry.path().extension() != ".CHR") continue;
    ++count;
    EXPECT_EQ(loadstrokefont(entry.path().c_str()), nullptr) << entry.path();
  }
  EXPECT_GE(count, 17) << "fixtures missing; run tests/data/makebad.py";
}

// ---------------------------------------------------------------------------
// Scaling and drawing

TEST(StrokeScale, SizeStepsAndClamping) {
  const int expected[][2] = {{3, 5}, {2, 3}, {3, 4}, {1, 1}, {4, 3},
                             {5, 3}, {2, 1}, {5, 2}, {3, 1}, {4, 1}};
  for (int size = 1; size <= 10; ++size) {
    EXPECT_EQ(strokescale(size).num, expected[size - 1][0]) << size;
    EXPECT_EQ(strokescale(size).den, expected[size - 1][1]) << size;
  }
  for (int size : {0, -1, INT_MIN}) EXPECT_EQ(strokescale(size).num * 5, 3 * strokescale(size).den);
  for (int size : {11, 100, INT_MAX}) EXPECT_EQ(strokescale(size).num, 4 * strokescale(size).den);
}

TEST(StrokeScale, RoundsHalfUp) {
  struct Case {
    long long v;
    int size;
    long long pixels;
  };
  const Case cases[] = {
      {2, 3, 2},        // 1.5 -> 2
      {-2, 3, -1},      // -1.5 -> -1: halves go up, also below zero
      {1, 3, 1},        // 0.75
      {-1, 3, -1},      // -0.75
      {1, 1, 1},        // 0.6
      {-1, 1, -1},      // -0.6
      {3, 8, 8},        // 7.5 -> 8
      {-3, 8, -7},      // -7.5 -> -7
      {1, 2, 1},        // 0.667
      {5, 2, 3},        // 3.333
      {7, 4, 7},        // whole units at size 4
      {-64, 10, -256},  // the lowest design value at the largest size
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scaledunits(c.v, strokescale(c.size)), c.pixels) << c.v << " at size " << c.size;
  }
}

struct Pixel {
  int x;
  int y;
  bool operator==(const Pixel&) const = default;
};

std::vector<Pixel> litpixels(const Framebuffer& fb) {
  std::vector<Pixel> lit;
  for (int y = 0; y < screenheight; ++y) {
    for (int x = 0; x < screenwidth; ++x) {
      if (fb.at(x, y) != 0) lit.push_back({x, y});
    }
  }
  return lit;
}

TEST(StrokeText, TopLineBaselineAndPenSummedBeforeScaling) {
  const auto font = parse(makechr(testfont()));
  ASSERT_NE(font, nullptr);
  // Size 1 is 3/5: the baseline is at 50 + round(10 * 3/5) = 56. The dots,
  // at design x 1, 4, 7, 10, land on round(0.6) = 1, round(2.4) = 2,
  // round(4.2) = 4 and round(6) = 6. Rounding each advance, or the pen and
  // the stroke apart, would give 1, 3, 5, ...
  Framebuffer fb;
  drawstroketext(fb, *font, 100, 50, "!!!!", 1, 15);
  EXPECT_EQ(litpixels(fb), (std::vector<Pixel>{{101, 56}, {102, 56}, {104, 56}, {106, 56}}));

  // At size 10 (x4): the line of '"' runs from (0,0) to (4,8) in design
  // units, so from the baseline (y + 40) up to y + 8.
  Framebuffer big;
  drawstroketext(big, *font, 10, 20, "\"", 10, 15);
  EXPECT_EQ(big.at(10, 60), 15);
  EXPECT_EQ(big.at(26, 28), 15);
  for (int x = 14; x <= 18; ++x) EXPECT_EQ(big.at(x, 56), 15) << "stroke (1,1)-(2,1) at " << x;
  EXPECT_EQ(big.at(13, 56), 0);
  EXPECT_EQ(big.at(19, 56), 0);
}

TEST(StrokeText, BytesWithoutAGlyphAdvanceAsTheSpace) {
  const auto font = parse(makechr(testfont()));
  ASSERT_NE(font, nullptr);
  // Size 4: one unit is one pixel. '%', 'A' and byte 200 have no glyph and
  // each advances by the space's 5; '$' has a glyph with no strokes (7).
  Framebuffer fb;
  drawstroketext(fb, *font, 0, 0, "!%A\xC8$!", 4, 15);
  EXPECT_EQ(litpixels(fb), (std::vector<Pixel>{{1, 10}, {1 + 3 + 15 + 7, 10}}));
  EXPECT_EQ(strokewidth(*font, "!%A\xC8$!", 4), 3 + 15 + 7 + 3);

  // Without a space glyph such bytes advance by nothing.
  FontRecipe nospace = testfont();
  nospace.first = '!';
  nospace.glyphs.erase(nospace.glyphs.begin());
  const auto other = parse(makechr(nospace));
  ASSERT_NE(other, nullptr);
  Framebuffer fb2;
  drawstroketext(fb2, *other, 0, 0, "! x!", 4, 15);
  EXPECT_EQ(litpixels(fb2), (std::vector<Pixel>{{1, 10}, {4, 10}}));
}

TEST(StrokeText, ColourIsTakenModulo16) {
  const auto font = parse(makechr(testfont()));
  ASSERT_NE(font, nullptr);
  Framebuffer fb;
  drawstroketext(fb, *font, 5, 5, "!", 4, 16 + 9);
  EXPECT_EQ(fb.at(6, 15), 9);
}

TEST(StrokeText, AnythingOffTheScreenIsDroppedSafely) {
  const auto font = parse(makechr(testfont()));
  ASSERT_NE(font, nullptr);
  // '#' at size 10 reaches 256 pixels left, right, above and below its origin.
  const std::string many(20000, '#');
  struct Case {
    int x;
    int y;
    const char* text;
    bool somethingshows;
  };
  const Case cases[] = {
      {INT_MIN, INT_MIN, many.c_str(), false},
      {INT_MAX, INT_MAX, many.c_str(), false},
      {INT_MIN, 100, many.c_str(), false},
      {INT_MAX, 100, many.c_str(), false},
      {100, INT_MIN, many.c_str(), false},
      {100, INT_MAX, many.c_str(), false},
      {-1000000, 200, many.c_str(), false},
      {-600, 200, many.c_str(), true},
      // A glyph whose origin is off the screen can still reach onto it.
      {650, 200, "#", true},
      {-100, 200, "#", true},
      {300, -100, "#", true},
      {300, 500, "#", true},
      {900, 200, "#", false},
  };
  for (const Case& c : cases) {
    Framebuffer fb;
    drawstroketext(fb, *font, c.x, c.y, c.text, 10, 15);
    EXPECT_EQ(!litpixels(fb).empty(), c.somethingshows) << c.x << ", " << c.y;
  }
}

// ---------------------------------------------------------------------------
// The fonts made by the build, on the program's screen.

std::unique_ptr<StrokeFont> builtfont(const char* name) {
  return loadstrokefont((std::string(CGR_RUN_DIR) + "/" + name + ".CHR").c_str());
}

struct Extent {
  int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
  double centrex() const { return (left + right) / 2.0; }
  double centrey() const { return (top + bottom) / 2.0; }
};

Extent inkof(const Framebuffer& fb) {
  Extent e;
  for (Pixel p : litpixels(fb)) {
    e.left = std::min(e.left, p.x);
    e.right = std::max(e.right, p.x);
    e.top = std::min(e.top, p.y);
    e.bottom = std::max(e.bottom, p.y);
  }
  return e;
}

// A text drawn twice, 2 pixels apart, as the bars show it.
Extent shadowed(const StrokeFont& font, int x, int y, const char* text, int size) {
  Framebuffer fb;
  drawstroketext(fb, font, x - 2, y, text, size, 9);
  drawstroketext(fb, font, x, y, text, size, 15);
  return inkof(fb);
}

Extent plain(const StrokeFont& font, int x, int y, const char* text, int size) {
  Framebuffer fb;
  drawstroketext(fb, font, x, y, text, size, 15);
  return inkof(fb);
}

const char heading[] = "Chaos Game Representation (CGR)";
const char credit[] = "***Created by DUVIRI***";
const char titleline[] = ">gi|9626243|ref|NC_001416.1| Enterobacteria phage lambda, complete gen";
const char widetitle[] = ">GI|9626243|REF|NC_001416.1| ENTEROBACTERIA PHAGE LAMBDA, COMPLETE GEN";
const char closing[] = "Process over !!";

TEST(BuiltFonts, AllThreeLoadWithTheirNames) {
  for (const char* name : {"LITT", "SANS", "SCRI"}) {
    const auto font = builtfont(name);
    ASSERT_NE(font, nullptr) << name;
    EXPECT_EQ(std::string(font->name.data(), 4), name);
    EXPECT_EQ(font->first, 32) << name;
    EXPECT_EQ(font->count(), 95u) << name;
    EXPECT_GT(font->top, 0) << name;
    EXPECT_EQ(font->baseline, 0) << name;
    EXPECT_LT(font->bottom, 0) << name;
    for (int c = 33; c <= 126; ++c) EXPECT_FALSE(font->commands(c).empty()) << name << " " << c;
  }
}

TEST(BuiltFonts, ScreenLayout) {
  const auto sans = builtfont("SANS");
  const auto litt = builtfont("LITT");
  const auto scri = builtfont("SCRI");
  ASSERT_TRUE(sans && litt && scri);
  ASSERT_EQ(std::strlen(titleline), 70u);
  ASSERT_EQ(std::strlen(widetitle), 70u);

  // Heading: centred in the title bar (rows 0..30), inside its face (rows 2..28).
  const Extent h = shadowed(*sans, 140, 3, heading, 3);
  EXPECT_NEAR(h.centrex(), 319.5, 10);
  EXPECT_NEAR(h.centrey(), 15, 3);
  EXPECT_GE(h.top, 2);
  EXPECT_LE(h.bottom, 28);

  // Credit: in the footer's face (rows 451..477), left of centre by at most 20:
  // the same scale must serve the heading, whose text is relatively wider.
  const Extent c = shadowed(*sans, 170, 450, credit, 3);
  EXPECT_NEAR(c.centrex(), 319.5, 20);
  EXPECT_NEAR(c.centrey(), 464, 3);
  EXPECT_GE(c.top, 451);
  EXPECT_LE(c.bottom, 477);

  // Title line: between x = 10 and 630 and between y = 40 and the plot frame
  // on row 73, descenders included, for mixed case and for all capitals; and
  // not needlessly small.
  for (const char* text : {titleline, widetitle}) {
    const Extent t = plain(*litt, 10, 40, text, 5);
    EXPECT_GE(t.left, 10) << text;
    EXPECT_LE(t.right, 630) << text;
    EXPECT_GE(t.top, 40) << text;
    EXPECT_LT(t.bottom, 73) << text;
  }
  EXPECT_GE(plain(*litt, 10, 40, widetitle, 5).right, 560);

  // Closing message: left of x = 639 and above the footer (row 449), and
  // right of the plot frame's outer edge (x = 427).
  const Extent m = plain(*scri, 475, 400, closing, 2);
  EXPECT_LT(m.right, 639);
  EXPECT_LT(m.bottom, 449);
  EXPECT_GT(m.left, 427);
}

// The four texts as the program shows them, with the bars and the plot frame,
// written as a PPM picture for a look by eye.
TEST(BuiltFonts, WritesTheSamplePicture) {
  const auto sans = builtfont("SANS");
  const auto litt = builtfont("LITT");
  const auto scri = builtfont("SCRI");
  ASSERT_TRUE(sans && litt && scri);
  Framebuffer fb;
  for (int top : {0, 449}) {
    fb.fillrect(1, top, 638, top + 30, 7);
    fb.outline(0, top, 639, top + 30, 15);
    fb.outline(1, top + 1, 638, top + 29, 8);
  }
  drawstroketext(fb, *sans, 138, 3, heading, 3, 9);
  drawstroketext(fb, *sans, 140, 3, heading, 3, 0);
  drawstroketext(fb, *sans, 168, 450, credit, 3, 9);
  drawstroketext(fb, *sans, 170, 450, credit, 3, 0);
  drawstroketext(fb, *litt, 10, 40, titleline, 5, 14);
  fb.setpixel(250, 250, 14);
  fb.outline(75, 75, 425, 425, 8);
  fb.outline(73, 73, 427, 427, 7);
  drawstroketext(fb, *scri, 475, 400, closing, 2, 7);

  static constexpr unsigned palette[16] = {
      0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
      0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
  const std::string path = std::string(CGR_RUN_DIR) + "/fonts.ppm";
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << screenwidth << ' ' << screenheight << "\n255\n";
  for (std::uint8_t index : fb.pixels) {
    const unsigned rgb = palette[index];
    const char bytes[3] = {static_cast<char>(rgb >> 16), static_cast<char>(rgb >> 8),
                           static_cast<char>(rgb)};
    out.write(bytes, 3);
  }
  out.close();
  EXPECT_TRUE(out.good()) << path;
}

}  // namespace
}  // namespace graphics
