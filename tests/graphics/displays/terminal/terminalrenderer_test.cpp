#include "graphics/displays/terminal/terminalrenderer.h"

#include <gtest/gtest.h>
#include <sixel.h>
#include <zlib.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/palette.h"

namespace {

using graphics::Framebuffer;
using graphics::FrameResult;
using graphics::PicturePlace;
using graphics::TerminalProtocol;
using graphics::TerminalSize;

const graphics::Palette& palette() {
  static const graphics::Palette shipped = shippedpalette();
  return shipped;
}

// A screen with something everywhere: bands of colour, a square of
// every-other-pixel white, a few lone points.
std::unique_ptr<Framebuffer> testscreen() {
  auto fb = std::make_unique<Framebuffer>();
  fb->fillrect(0, 0, 639, 29, 9);
  fb->fillrect(0, 450, 639, 479, 9);
  fb->outline(10, 40, 629, 440, 14);
  for (int y = 100; y < 300; ++y)
    for (int x = 200 + (y & 1); x < 400; x += 2) fb->setpixel(x, y, 15);
  fb->setpixel(639, 479, 4);
  fb->setpixel(0, 479, 2);
  return fb;
}

TEST(TerminalRendererBase64, Rfc4648Vectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xff\xfe", "//4="},
      {std::string("\0\0\0", 3), "AAAA"},
  };
  for (const auto& [bytes, text] : cases) {
    std::string out = "x";
    graphics::appendbase64(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), out);
    EXPECT_EQ(out, "x" + text) << testing::PrintToString(bytes);
  }
}

TEST(TerminalRendererPlace, FitsTheTerminalWithTheScreensShape) {
  struct Case {
    const char* what;
    TerminalProtocol protocol;
    TerminalSize size;
    PicturePlace expected;
  };
  const Case cases[] = {
      {"kitty with room: pixel for pixel",
       TerminalProtocol::kitty,
       {120, 40, 10, 20},
       {64, 24, 640, 480, false}},
      {"kitty with room to the pixel",
       TerminalProtocol::kitty,
       {64, 26, 10, 20},
       {64, 24, 640, 480, false}},
      {"kitty short of one line: scaled into the cells",
       TerminalProtocol::kitty,
       {200, 25, 10, 20},
       {62, 23, 640, 480, true}},
      {"kitty too narrow", TerminalProtocol::kitty, {32, 50, 10, 20}, {32, 12, 640, 480, true}},
      {"sixel with room", TerminalProtocol::sixel, {100, 31, 8, 17}, {80, 29, 640, 480, false}},
      {"sixel short of a pixel's row",
       TerminalProtocol::sixel,
       {100, 30, 8, 17},
       {80, 28, 634, 476, true}},
      {"sixel with room to the pixel",
       TerminalProtocol::sixel,
       {200, 26, 10, 20},
       {64, 24, 640, 480, false}},
      {"sixel reduced to the height, one line less",
       TerminalProtocol::sixel,
       {200, 25, 10, 20},
       {62, 23, 613, 460, true}},
      {"sixel reduced to the width",
       TerminalProtocol::sixel,
       {32, 60, 10, 20},
       {32, 12, 320, 240, true}},
      {"half blocks, 80 x 24, cells twice as high as wide",
       TerminalProtocol::halfblocks,
       {80, 24, 0, 0},
       {59, 22, 59, 44, false}},
      {"half blocks, 110 x 40, cells twice as high as wide",
       TerminalProtocol::halfblocks,
       {110, 40, 0, 0},
       {101, 38, 101, 76, false}},
      {"half blocks, wide and low",
       TerminalProtocol::halfblocks,
       {300, 24, 0, 0},
       {59, 22, 59, 44, false}},
      {"half blocks, narrow",
       TerminalProtocol::halfblocks,
       {40, 60, 0, 0},
       {40, 15, 40, 30, false}},
      {"half blocks in square cells",
       TerminalProtocol::halfblocks,
       {100, 100, 10, 10},
       {100, 75, 100, 150, false}},
      {"half blocks never past a pixel a half cell",
       TerminalProtocol::halfblocks,
       {1000, 1000, 0, 0},
       {640, 240, 640, 480, false}},
      {"a terminal of one cell", TerminalProtocol::halfblocks, {1, 1, 0, 0}, {1, 1, 1, 2, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PicturePlace p = graphics::placepicture(c.protocol, c.size);
    EXPECT_EQ(p.columns, c.expected.columns);
    EXPECT_EQ(p.rows, c.expected.rows);
    EXPECT_EQ(p.width, c.expected.width);
    EXPECT_EQ(p.height, c.expected.height);
    EXPECT_EQ(p.scaled, c.expected.scaled);
    // The prompt's line above and the cursor's line below stay in view.
    EXPECT_LE(p.rows, std::max(1, c.size.rows - 2));
    EXPECT_LE(p.columns, c.size.columns);
  }
}

// --- kitty -----------------------------------------------------------------

std::string unbase64(const std::string& text) {
  std::string out;
  std::uint32_t v = 0;
  int bits = 0;
  for (const char c : text) {
    int d = -1;
    if (c >= 'A' && c <= 'Z') d = c - 'A';
    if (c >= 'a' && c <= 'z') d = c - 'a' + 26;
    if (c >= '0' && c <= '9') d = c - '0' + 52;
    if (c == '+') d = 62;
    if (c == '/') d = 63;
    if (d < 0) continue;
    v = (v << 6) | static_cast<std::uint32_t>(d);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((v >> bits) & 0xFF);
    }
  }
  return out;
}

// One image command, its chunks joined: the first chunk's keys, the data.
struct KittyCommand {
  std::map<std::string, std::string> keys;
  std::string data;  // decompressed
  std::vector<std::size_t> chunks;
};

std::vector<KittyCommand> kittycommands(const std::string& out) {
  std::vector<KittyCommand> commands;
  std::string base64;
  bool open = false;
  for (std::size_t at = 0; (at = out.find("\x1b_G", at)) != std::string::npos;) {
    const std::size_t end = out.find("\x1b\\", at);
    EXPECT_NE(end, std::string::npos);
    const std::string body = out.substr(at + 3, end - at - 3);
    at = end + 2;
    const std::size_t semicolon = body.find(';');
    std::map<std::string, std::string> keys;
    for (std::size_t k = 0; k < semicolon;) {
      const std::size_t comma = std::min(body.find(',', k), semicolon);
      const std::string pair = body.substr(k, comma - k);
      keys[pair.substr(0, pair.find('='))] = pair.substr(pair.find('=') + 1);
      k = comma + 1;
    }
    const std::string payload = semicolon == std::string::npos ? "" : body.substr(semicolon + 1);
    if (!open) {
      commands.push_back({keys, "", {}});
      base64.clear();
    } else {
      // A later chunk carries m, and a=f for frame data, nothing else.
      for (const auto& [k, v] : keys) EXPECT_TRUE(k == "m" || k == "a") << k;
    }
    commands.back().chunks.push_back(payload.size());
    base64 += payload;
    open = keys["m"] == "1";
    if (!open) {
      const std::string packed = unbase64(base64);
      std::string data(8 << 20, '\0');
      uLongf size = data.size();
      EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(data.data()), &size,
                           reinterpret_cast<const Bytef*>(packed.data()), packed.size()),
                Z_OK);
      data.resize(size);
      commands.back().data = data;
    }
  }
  EXPECT_FALSE(open) << "the last chunk is missing";
  return commands;
}

std::string rgbof(const Framebuffer& fb, int left, int top, int w, int h) {
  std::string rgb;
  for (int y = top; y < top + h; ++y)
    for (int x = left; x < left + w; ++x) {
      const std::uint32_t c = palette()[fb.at(x, y)];
      rgb += static_cast<char>(c >> 16);
      rgb += static_cast<char>(c >> 8);
      rgb += static_cast<char>(c);
    }
  return rgb;
}

TEST(TerminalRendererKitty, WholeScreenFirstThenTheRectangleThatChanged) {
  for (const bool scaled : {false, true}) {
    SCOPED_TRACE(scaled ? "scaled" : "pixel for pixel");
    const PicturePlace place{scaled ? 30 : 64, scaled ? 11 : 24, 640, 480, scaled};
    auto renderer = graphics::makekittyrenderer(palette(), place, 4242);
    auto fb = testscreen();
    std::string out;
    ASSERT_EQ(renderer->frame(*fb, nullptr, out), FrameResult::drawn);
    auto commands = kittycommands(out);
    ASSERT_EQ(commands.size(), 1u);
    auto& first = commands[0];
    EXPECT_EQ(first.keys["a"], "T");
    EXPECT_EQ(first.keys["i"], "4242");
    EXPECT_EQ(first.keys["f"], "24");
    EXPECT_EQ(first.keys["o"], "z");
    EXPECT_EQ(first.keys["q"], "2");
    EXPECT_EQ(first.keys["C"], "1");
    EXPECT_EQ(first.keys["s"], "640");
    EXPECT_EQ(first.keys["v"], "480");
    EXPECT_EQ(first.keys.count("c"), scaled ? 1u : 0u);
    if (scaled) {
      EXPECT_EQ(first.keys["c"], "30");
      EXPECT_EQ(first.keys["r"], "11");
    }
    EXPECT_TRUE(first.data == rgbof(*fb, 0, 0, 640, 480));
    ASSERT_GT(first.chunks.size(), 1u);
    for (std::size_t i = 0; i + 1 < first.chunks.size(); ++i) EXPECT_EQ(first.chunks[i], 4096u);
    EXPECT_LE(first.chunks.back(), 4096u);

    out.clear();
    const auto shown = std::make_unique<Framebuffer>(*fb);
    EXPECT_EQ(renderer->frame(*fb, shown.get(), out), FrameResult::unchanged);
    EXPECT_EQ(out, "");

    // Two points apart: the one rectangle that holds both.
    fb->setpixel(17, 333, 12);
    fb->setpixel(501, 300, 10);
    ASSERT_EQ(renderer->frame(*fb, shown.get(), out), FrameResult::drawn);
    commands = kittycommands(out);
    ASSERT_EQ(commands.size(), 1u);
    auto& edit = commands[0];
    EXPECT_EQ(edit.keys["a"], "f");
    EXPECT_EQ(edit.keys["i"], "4242");
    EXPECT_EQ(edit.keys["r"], "1");
    EXPECT_EQ(edit.keys["X"], "1");
    EXPECT_EQ(edit.keys["q"], "2");
    EXPECT_EQ(edit.keys["x"], "17");
    EXPECT_EQ(edit.keys["y"], "300");
    EXPECT_EQ(edit.keys["s"], std::to_string(501 - 17 + 1));
    EXPECT_EQ(edit.keys["v"], std::to_string(333 - 300 + 1));
    EXPECT_TRUE(edit.data == rgbof(*fb, 17, 300, 485, 34));
    EXPECT_EQ(renderer->cut(), "\x1b\\\x1b_Ga=f,m=0,q=2;\x1b\\");
  }
}

// --- sixel -----------------------------------------------------------------

struct Decoded {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
  std::vector<std::uint32_t> colours;
};

// Through libsixel's own decoder.
Decoded decodesixel(const std::string& sixels) {
  Decoded d;
  unsigned char* pixels = nullptr;
  unsigned char* colours = nullptr;
  int ncolours = 0;
  std::string copy = sixels;
  const SIXELSTATUS status =
      sixel_decode_raw(reinterpret_cast<unsigned char*>(copy.data()), static_cast<int>(copy.size()),
                       &pixels, &d.width, &d.height, &colours, &ncolours, nullptr);
  EXPECT_TRUE(SIXEL_SUCCEEDED(status));
  if (SIXEL_FAILED(status)) return d;
  d.pixels.assign(pixels, pixels + static_cast<std::size_t>(d.width) * d.height);
  for (int i = 0; i < ncolours; ++i) {
    d.colours.push_back((colours[i * 3] << 16) | (colours[i * 3 + 1] << 8) | colours[i * 3 + 2]);
  }
  std::free(pixels);
  std::free(colours);
  return d;
}

// Sixel colours are percentages: each channel comes back within 2.
void expectcoloursclose(std::uint32_t got, std::uint32_t want) {
  for (const int shift : {16, 8, 0}) {
    EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFF), static_cast<int>((want >> shift) & 0xFF),
                2)
        << std::hex << got << " for " << want;
  }
}

TEST(TerminalRendererSixel, RegistersAreThePaletteAndBandsStartOnTheirCellRow) {
  struct Case {
    const char* what;
    PicturePlace place;
  };
  const Case cases[] = {{"pixel for pixel", {64, 24, 640, 480, false}},
                        {"reduced", {32, 12, 320, 240, true}},
                        {"reduced unevenly", {62, 23, 613, 460, true}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto renderer = graphics::makesixelrenderer(palette(), c.place, 20);
    ASSERT_TRUE(renderer);
    auto fb = testscreen();
    std::string out;
    ASSERT_EQ(renderer->frame(*fb, nullptr, out), FrameResult::drawn);
    ASSERT_EQ(out.substr(0, 2),
              "\x1b"
              "8");
    EXPECT_EQ(out.find('\x9b'), std::string::npos);
    Decoded d = decodesixel(out.substr(2));
    ASSERT_EQ(d.width, c.place.width);
    ASSERT_EQ(d.height, c.place.height);
    const auto expectedat = [&](int x, int y) {
      return fb->at(x * 640 / c.place.width, y * 480 / c.place.height);
    };
    int wrong = 0;
    for (int y = 0; y < d.height; ++y)
      for (int x = 0; x < d.width; ++x) {
        const int index = d.pixels[static_cast<std::size_t>(y) * d.width + x];
        wrong += index != expectedat(x, y);
      }
    EXPECT_EQ(wrong, 0);
    ASSERT_GE(d.colours.size(), 16u);
    for (int i = 0; i < 16; ++i) expectcoloursclose(d.colours[i], palette()[i]);

    // Changes on the picture rows nearest screen rows 250 and 262: the
    // band from the top of the first one's cell row over whole sixels past
    // the second.
    out.clear();
    const auto shown = std::make_unique<Framebuffer>(*fb);
    EXPECT_EQ(renderer->frame(*fb, shown.get(), out), FrameResult::unchanged);
    const int y1 = 250 * c.place.height / 480;
    const int y2 = 262 * c.place.height / 480;
    for (const int y : {y1, y2})
      fb->fillrect(0, y * 480 / c.place.height, 639, y * 480 / c.place.height, 12);
    ASSERT_EQ(renderer->frame(*fb, shown.get(), out), FrameResult::drawn);
    const int row = y1 / 20;
    const std::string move =
        "\x1b"
        "8\x1b[" +
        std::to_string(row) + "B";
    ASSERT_EQ(out.substr(0, move.size()), move);
    d = decodesixel(out.substr(move.size()));
    const int start = row * 20;
    EXPECT_EQ(d.width, c.place.width);
    EXPECT_GE(start + d.height, y2 + 1);
    EXPECT_TRUE(d.height % 6 == 0 || start + d.height == c.place.height);
    EXPECT_LT(d.height, y2 - start + 7);
    wrong = 0;
    for (int y = 0; y < d.height; ++y)
      for (int x = 0; x < d.width; ++x)
        wrong += d.pixels[static_cast<std::size_t>(y) * d.width + x] != expectedat(x, start + y);
    EXPECT_EQ(wrong, 0);
  }
}

// A change on the screen that the picture sent does not show sends nothing,
// though the frame is not the one before: the sixel picture reduced leaves
// screen columns out, and a half cell's mean of many pixels may not move.
TEST(TerminalRenderer, AChangeThePictureDoesNotShowSendsNothing) {
  struct Case {
    const char* what;
    TerminalProtocol protocol;
    PicturePlace place;
    int x, y;
  };
  const Case cases[] = {
      {"sixel reduced to half: an odd column",
       TerminalProtocol::sixel,
       {32, 12, 320, 240, true},
       1,
       101},
      {"half blocks of 160 x 120 pixels",
       TerminalProtocol::halfblocks,
       {4, 2, 4, 4, false},
       300,
       200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto renderer = c.protocol == TerminalProtocol::sixel
                        ? graphics::makesixelrenderer(palette(), c.place, 20)
                        : graphics::makehalfblockrenderer(palette(), c.place);
    ASSERT_TRUE(renderer);
    auto fb = testscreen();
    std::string out;
    ASSERT_EQ(renderer->frame(*fb, nullptr, out), FrameResult::drawn);
    const auto shown = std::make_unique<Framebuffer>(*fb);
    fb->setpixel(c.x, c.y, 12);
    ASSERT_NE(fb->pixels, shown->pixels);
    out.clear();
    EXPECT_EQ(renderer->frame(*fb, shown.get(), out), FrameResult::unchanged);
    EXPECT_EQ(out, "");
    // The next change the picture shows is sent.
    fb->fillrect(0, 240, 639, 479, 12);
    EXPECT_EQ(renderer->frame(*fb, shown.get(), out), FrameResult::drawn);
    EXPECT_NE(out, "");
  }
}

// --- half blocks -------------------------------------------------------------

TEST(TerminalRendererHalfBlocks, EachHalfCellIsTheMeanOfItsPixels) {
  auto fb = std::make_unique<Framebuffer>();
  fb->fillrect(0, 0, 639, 239, 9);  // the top half light blue
  // Bottom left quarter: every other pixel white on black.
  for (int y = 240; y < 480; ++y)
    for (int x = (y & 1); x < 320; x += 2) fb->setpixel(x, y, 15);
  // Bottom right quarter: one pixel in four yellow.
  for (int y = 240; y < 480; y += 2)
    for (int x = 320; x < 640; x += 2) fb->setpixel(x, y, 14);
  const PicturePlace place{4, 2, 4, 4, false};
  std::vector<std::uint32_t> c(16);
  graphics::halfcellcolours(*fb, palette(), place, c.data());
  // The rounded mean of colours, channel by channel.
  const auto mean = [](std::initializer_list<std::uint32_t> colours) {
    std::uint32_t rgb = 0;
    for (const int shift : {16, 8, 0}) {
      unsigned sum = 0;
      for (const std::uint32_t c : colours) sum += (c >> shift) & 0xFF;
      const auto n = static_cast<unsigned>(colours.size());
      rgb |= ((sum + n / 2) / n) << shift;
    }
    return rgb;
  };
  const std::uint32_t blue = palette()[9];
  const std::uint32_t halfwhite = mean({palette()[15], palette()[0]});
  const std::uint32_t quarteryellow =
      mean({palette()[14], palette()[0], palette()[0], palette()[0]});
  const std::vector<std::uint32_t> expected = {
      blue,      blue,      blue,          blue,           // light blue, exactly
      blue,      blue,      blue,          blue,           //
      halfwhite, halfwhite, quarteryellow, quarteryellow,  // half white; a quarter yellow
      halfwhite, halfwhite, quarteryellow, quarteryellow,
  };
  EXPECT_EQ(c, expected);

  // Cells that split pixels unevenly still take each pixel once.
  const PicturePlace odd{7, 3, 7, 6, false};
  std::vector<std::uint32_t> d(42);
  graphics::halfcellcolours(*fb, palette(), odd, d.data());
  for (int x = 0; x < 7; ++x) {
    EXPECT_EQ(d[x], blue);
    EXPECT_EQ(d[7 + x], blue);
  }
}

// The cells a half-block frame writes: the cursor moves from the saved
// corner, then each cell's colours.
struct Cell {
  std::uint32_t fg;
  std::uint32_t bg;
};
std::map<std::pair<int, int>, Cell> halfblockcells(const std::string& out) {
  std::map<std::pair<int, int>, Cell> cells;
  int row = 0;
  int column = 0;
  std::uint32_t fg = 0;
  std::uint32_t bg = 0;
  for (std::size_t i = 0; i < out.size();) {
    if (out.compare(i, 2,
                    "\x1b"
                    "8") == 0) {
      row = column = 0;
      i += 2;
    } else if (out.compare(i, 2, "\x1b[") == 0) {
      const std::size_t end = out.find_first_of("ABCDm", i + 2);
      const std::string params = out.substr(i + 2, end - i - 2);
      const char final = out[end];
      if (final == 'B') row += std::stoi(params);
      if (final == 'C') column += std::stoi(params);
      if (final == 'm' && params != "0") {
        std::vector<int> v;
        for (std::size_t k = 0; k <= params.size();) {
          const std::size_t semicolon = std::min(params.find(';', k), params.size());
          v.push_back(std::stoi(params.substr(k, semicolon - k)));
          k = semicolon + 1;
        }
        for (std::size_t k = 0; k + 4 < v.size() + 1 && k < v.size(); k += 5) {
          const std::uint32_t rgb = (v[k + 2] << 16) | (v[k + 3] << 8) | v[k + 4];
          (v[k] == 38 ? fg : bg) = rgb;
        }
      }
      i = end + 1;
    } else {
      EXPECT_EQ(out.compare(i, 3, "\xe2\x96\x80"), 0) << "at " << i;
      cells[{row, column}] = {fg, bg};
      ++column;
      i += 3;
    }
  }
  return cells;
}

TEST(TerminalRendererHalfBlocks, WholePictureFirstThenOnlyTheCellsThatChanged) {
  auto fb = testscreen();
  const PicturePlace place = graphics::placepicture(TerminalProtocol::halfblocks, {80, 24, 0, 0});
  auto renderer = graphics::makehalfblockrenderer(palette(), place);
  std::string out;
  ASSERT_EQ(renderer->frame(*fb, nullptr, out), FrameResult::drawn);
  std::vector<std::uint32_t> colours(static_cast<std::size_t>(place.width) * place.height);
  graphics::halfcellcolours(*fb, palette(), place, colours.data());
  auto cells = halfblockcells(out);
  ASSERT_EQ(cells.size(), static_cast<std::size_t>(place.columns * place.rows));
  for (const auto& [at, cell] : cells) {
    const auto [row, column] = at;
    ASSERT_LT(row, place.rows);
    ASSERT_LT(column, place.columns);
    EXPECT_EQ(cell.fg, colours[static_cast<std::size_t>(2 * row) * place.width + column]);
    EXPECT_EQ(cell.bg, colours[static_cast<std::size_t>(2 * row + 1) * place.width + column]);
  }
  EXPECT_EQ(out.substr(out.size() - 4), "\x1b[0m");

  out.clear();
  const auto shown = std::make_unique<Framebuffer>(*fb);
  EXPECT_EQ(renderer->frame(*fb, shown.get(), out), FrameResult::unchanged);
  // One pixel in the bottom right corner's cell.
  fb->setpixel(638, 478, 15);
  ASSERT_EQ(renderer->frame(*fb, shown.get(), out), FrameResult::drawn);
  cells = halfblockcells(out);
  ASSERT_EQ(cells.size(), 1u);
  EXPECT_EQ(cells.begin()->first, std::make_pair(place.rows - 1, place.columns - 1));
}

}  // namespace
