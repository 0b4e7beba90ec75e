#include "graphics/fonts/strokefont.h"

#include <chrwriter.h>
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
#include <functional>
#include <string>
#include <vector>

#include "support/litpixels.h"

namespace graphics {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Font files made here with the project's writer.

using Op = chr::Command::Op;

// Codes 32..36: space (advance 5), '!' a dot one unit right of the origin
// (advance 3), '"' a line, '#' strokes at the extremes of the signed 7-bit
// range, '$' a glyph with no strokes.
chr::Font testfont() {
  chr::Font font;
  font.text = "\x08\x08Test font";
  font.name = "TEST";
  font.first = ' ';
  font.top = 10;
  font.bottom = -4;
  font.glyphs = {
      {5, {}},
      {3, {{Op::move, 1, 0}, {Op::draw, 1, 0}}},
      {6, {{Op::move, 0, 0}, {Op::draw, 4, 8}, {Op::move, 1, 1}, {Op::draw, 2, 1}}},
      {10, {{Op::move, -64, -64}, {Op::draw, 63, 63}}},
      {7, {}},
  };
  return font;
}

std::vector<std::uint8_t> makechr(const chr::Font& font) { return chr::write(font); }

std::unique_ptr<StrokeFont> parse(const std::vector<std::uint8_t>& bytes) {
  return parsestrokefont(bytes.data(), bytes.size());
}

// A folder for font files, removed at the end of the test.
class FontFolder {
 public:
  FontFolder() {
    std::string pattern = (fs::temp_directory_path() / "strokefont_test.XXXXXX").string();
    EXPECT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  ~FontFolder() { fs::remove_all(dir_); }
  FontFolder(const FontFolder&) = delete;
  FontFolder& operator=(const FontFolder&) = delete;
  const fs::path& path() const { return dir_; }
  std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    return path;
  }

 private:
  fs::path dir_;
};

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
    chr::Font recipe;
    std::size_t padding;
  };
  chr::Font wideheader = testfont();
  wideheader.headersize = 0xA0;
  chr::Font longtext = testfont();
  longtext.text = std::string(240, 'x');  // Ctrl-Z at byte 242, inside the first 256
  longtext.headersize = 0x100;
  chr::Font othername = testfont();
  othername.name = "TRIP";
  othername.text = std::string("\x08\x08") + "BGI Stroked Font V1.1 - Some other description\r\n";
  chr::Font highcodes = testfont();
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

// Each row breaks one thing of a good font; the result is refused whether
// it is parsed from memory or loaded from a file.
TEST(StrokeFontParse, RejectsEachBrokenField) {
  const chr::Font font = testfont();
  const chr::Layout at = chr::layoutof(font);
  const auto good = makechr(font);
  ASSERT_NE(parse(good), nullptr);

  using Bytes = std::vector<std::uint8_t>;
  // Overwrites bytes from an offset on.
  const auto set = [](std::size_t offset, Bytes with) {
    return [offset, with](Bytes& b) {
      ASSERT_LE(offset + with.size(), b.size());
      std::copy(with.begin(), with.end(), b.begin() + static_cast<long>(offset));
    };
  };
  const auto n = static_cast<std::uint8_t>(at.count);
  struct Case {
    const char* what;
    std::function<void(Bytes&)> breakit;
  };
  const Case cases[] = {
      {"empty file", [](Bytes& b) { b.clear(); }},
      {"the file header alone", [&](Bytes& b) { b.resize(at.header); }},
      {"three bytes cut off the end", [](Bytes& b) { b.erase(b.end() - 3, b.end()); }},
      {"signature", set(0, {'M', 'Z'})},
      {"another signature", set(0, {'P', 'C'})},
      {"no Ctrl-Z in the first 256 bytes",
       [&](Bytes& b) {
         b.erase(b.begin() + 2, b.begin() + static_cast<long>(at.ctrlz) + 1);
         b.insert(b.begin() + 2, 300, 'x');
       }},
      {"header size past the file", set(at.ctrlz + 1, {0x00, 0x40})},
      {"header size over the file header's fields", set(at.ctrlz + 1, {0x08, 0x00})},
      {"header size just short of the fields' end", set(at.ctrlz + 1, {0x0A, 0x00})},
      {"data size past the file", set(at.ctrlz + 7, {0xFF, 0x00})},
      {"data size a little past the file", set(at.ctrlz + 7, {0x00, 0x10})},
      {"data size smaller than the font header", set(at.ctrlz + 7, {0x0F, 0x00})},
      {"font header mark", set(at.header, {'-'})},
      {"another font header mark", set(at.header, {'*'})},
      {"no glyphs", set(at.header + 1, {0x00, 0x00})},
      {"more glyphs than the tables hold", set(at.header + 1, {0x40, 0x00})},
      {"more glyphs than there are codes", set(at.header + 1, {0x2C, 0x01})},
      {"codes past 255", set(at.header + 4, {252})},
      {"codes from 254", set(at.header + 4, {254})},
      // Two bytes early, the glyphs still read as valid ones (each starts on
      // the previous one's end), so only the offset check refuses this.
      {"stroke data over the tables",
       set(at.header + 5, {static_cast<std::uint8_t>(0x10 + 3 * n - 2), 0})},
      {"stroke data past the end", set(at.header + 5, {0xF0, 0x00})},
      {"stroke data far past the end", set(at.header + 5, {0x00, 0x04})},
      {"glyph offset past the end", set(at.offsets() + 2, {0x00, 0x10})},
      {"glyph offset a little past the end", set(at.offsets() + 2, {0x00, 0x02})},
      // The last glyph's end-of-glyph turned into a move: it runs off the end.
      {"glyph without an end", set(at.strokes() + 2 + 6 + 10 + 6, {0x80, 0x00})},
      {"unused command (0, 1)", set(at.strokes() + 2, {0x00, 0x80})},
  };
  FontFolder folder;
  for (const Case& c : cases) {
    auto bytes = good;
    c.breakit(bytes);
    EXPECT_EQ(parse(bytes), nullptr) << c.what;
    EXPECT_EQ(loadstrokefont(folder.write("BROKEN.CHR", bytes).c_str()), nullptr) << c.what;
  }
}

TEST(StrokeFontParse, NeedsTheCtrlZWithinTheFirst256Bytes) {
  chr::Font recipe = testfont();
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
  std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    return folder.write(name, bytes);
  }
  FontFolder folder;
  const fs::path& dir = folder.path();
};

TEST_F(StrokeFontLoad, LoadsAFileAndRefusesWhatIsNoFont) {
  const auto good = loadstrokefont(write("GOOD.CHR", makechr(testfont())).c_str());
  ASSERT_NE(good, nullptr);
  EXPECT_EQ(good->count(), 5u);
  EXPECT_EQ(good->commands('"').size(), 4u);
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

// ---------------------------------------------------------------------------
// Scaling and drawing

TEST(StrokeFontScale, SizeStepsAndClamping) {
  const int expected[][2] = {{3, 5}, {2, 3}, {3, 4}, {1, 1}, {4, 3},
                             {5, 3}, {2, 1}, {5, 2}, {3, 1}, {4, 1}};
  for (int size = 1; size <= 10; ++size) {
    EXPECT_EQ(strokescale(size).num, expected[size - 1][0]) << size;
    EXPECT_EQ(strokescale(size).den, expected[size - 1][1]) << size;
  }
  for (int size : {0, -1, INT_MIN}) EXPECT_EQ(strokescale(size).num * 5, 3 * strokescale(size).den);
  for (int size : {11, 100, INT_MAX}) EXPECT_EQ(strokescale(size).num, 4 * strokescale(size).den);
}

TEST(StrokeFontScale, RoundsHalfUp) {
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

TEST(StrokeFontText, TopLineBaselineAndPenSummedBeforeScaling) {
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

TEST(StrokeFontText, BytesWithoutAGlyphAdvanceAsTheSpace) {
  const auto font = parse(makechr(testfont()));
  ASSERT_NE(font, nullptr);
  // Size 4: one unit is one pixel. '%', 'A' and byte 200 have no glyph and
  // each advances by the space's 5; '$' has a glyph with no strokes (7).
  Framebuffer fb;
  drawstroketext(fb, *font, 0, 0, "!%A\xC8$!", 4, 15);
  EXPECT_EQ(litpixels(fb), (std::vector<Pixel>{{1, 10}, {1 + 3 + 15 + 7, 10}}));
  EXPECT_EQ(strokewidth(*font, "!%A\xC8$!", 4), 3 + 15 + 7 + 3);

  // Without a space glyph such bytes advance by nothing.
  chr::Font nospace = testfont();
  nospace.first = '!';
  nospace.glyphs.erase(nospace.glyphs.begin());
  const auto other = parse(makechr(nospace));
  ASSERT_NE(other, nullptr);
  Framebuffer fb2;
  drawstroketext(fb2, *other, 0, 0, "! x!", 4, 15);
  EXPECT_EQ(litpixels(fb2), (std::vector<Pixel>{{1, 10}, {4, 10}}));
}

TEST(StrokeFontText, ColourIsTakenModulo16) {
  const auto font = parse(makechr(testfont()));
  ASSERT_NE(font, nullptr);
  Framebuffer fb;
  drawstroketext(fb, *font, 5, 5, "!", 4, 16 + 9);
  EXPECT_EQ(fb.at(6, 15), 9);
}

TEST(StrokeFontText, AnythingOffTheScreenIsDroppedSafely) {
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

}  // namespace
}  // namespace graphics
