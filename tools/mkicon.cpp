// mkicon: cgr's icon, drawn by cgr itself.
//
//   mkicon RUNFOLDER OUTPUTFOLDER SIZE...
//
// Writes a sequence of its own to OUTPUTFOLDER/icon.fa, draws cgr's screen
// for it on the memory display (the driver and font files from RUNFOLDER),
// and writes the plot square, its frame included, as a PNG of SIZE x SIZE
// pixels for each size: OUTPUTFOLDER/SIZExSIZE/apps/cgr.png, as the hicolor
// icon theme lays them out. Each icon pixel is the mean colour of the screen
// pixels it covers, so that the density of the points shows as shades.
//
// The sequence is the same on every build: random DNA from a fixed seed,
// poor in T. With the T corner seldom chosen, the picture is close to the
// chaos game's triangle of the other three corners, the square's lower right
// half dim and a triangle of holes inside every triangle, bold enough to
// read at 16 pixels; the few Ts give the holes a texture of their own.
#include <png.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "chaos/chaosgame.h"
#include "graphics/displays/memory/memorydisplay.h"
#include "graphics/graphics.h"
#include "main/machine.h"
#include "main/sequence/sequencefile.h"
#include "main/titleline.h"
#include "screen/screenlayout.h"

namespace {

// Enough points for the square to fill in where the sequence goes, not so
// many that the shades of its density are all white.
constexpr int nucleotides = 300000;
// The plot square's frame, outer edge to outer edge (screenlayout.cpp draws
// it 177 pixels either side of the centre).
constexpr int cropleft = cgr::centre - 177;
constexpr int cropsize = 2 * 177 + 1;

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "mkicon: %s\n", why.c_str());
  std::exit(1);
}

// The icon's sequence: A, C and G equally likely, a T drawn as often but
// kept one time in twelve.
std::string iconsequence() {
  std::mt19937 random(2026);  // its output is the same on every platform
  const char letters[] = "ACGT";
  std::string text = ">cgr icon: random DNA, poor in T\n";
  for (int i = 0; i < nucleotides; ++i) {
    char c;
    do {
      c = letters[random() % 4];
    } while (c == 'T' && random() % 12 != 0);
    text += c;
    if (i % 60 == 59) text += '\n';
  }
  text += '\n';
  return text;
}

void writefile(const std::filesystem::path& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(text.data(), 1, text.size(), f) != text.size() ||
      std::fclose(f) != 0) {
    fail("cannot write " + path.string());
  }
}

// cgr's screen for the sequence file, as the program draws it.
void drawscreen(const char* runfolder, const std::filesystem::path& sequence) {
  graphics::usedisplay(std::make_unique<graphics::MemoryDisplay>());
  int gd = 0;
  int gm = 0;
  initgraph(&gd, &gm, runfolder);
  if (gd != vga) fail(std::string("no driver file in ") + runfolder);
  static cgr::SequenceFile fp;
  if (!fp.open(sequence.c_str(), cgr::machinereadoptions()))
    fail("cannot read " + sequence.string());
  static char buffer[cgr::titlestore];
  std::int16_t i = 0;
  cgr::readtitleline(fp, buffer, i);
  clearviewport();
  cgr::drawbanners();
  cgr::drawtitleline(buffer);
  cgr::drawplotframe(cgr::centre, cgr::centre);
  cgr::ChaosState point;
  cgr::plotsequence(fp, point, cgr::machineplotoptions());
}

// Which source pixels an output pixel covers along one axis, and how much
// of each: a box filter from `from` pixels to `to`.
struct Share {
  int pixel;
  double weight;
};
std::vector<std::vector<Share>> boxfilter(int from, int to) {
  std::vector<std::vector<Share>> shares(static_cast<std::size_t>(to));
  const double step = static_cast<double>(from) / to;
  for (int o = 0; o < to; ++o) {
    const double begin = o * step;
    const double end = begin + step;
    for (int s = static_cast<int>(begin); s < from && s < end; ++s) {
      const double covered = std::min<double>(end, s + 1) - std::max<double>(begin, s);
      if (covered > 0) shares[static_cast<std::size_t>(o)].push_back({s, covered / step});
    }
  }
  return shares;
}

// The crop of the screen at size x size, as R, G, B bytes.
std::vector<std::uint8_t> icon(int size) {
  const auto& screen = graphics::state.framebuffer;
  const auto& palette = graphics::state.palette;
  const auto shares = boxfilter(cropsize, size);
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(size) * size * 3);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      std::array<double, 3> sum{};
      for (const Share& sy : shares[static_cast<std::size_t>(y)]) {
        for (const Share& sx : shares[static_cast<std::size_t>(x)]) {
          const std::uint32_t colour = palette[screen.at(cropleft + sx.pixel, cropleft + sy.pixel)];
          const double w = sx.weight * sy.weight;
          sum[0] += w * ((colour >> 16) & 0xFF);
          sum[1] += w * ((colour >> 8) & 0xFF);
          sum[2] += w * (colour & 0xFF);
        }
      }
      for (int c = 0; c < 3; ++c) {
        rgb[(static_cast<std::size_t>(y) * size + x) * 3 + c] =
            static_cast<std::uint8_t>(std::lround(std::min(255.0, sum[c])));
      }
    }
  }
  return rgb;
}

void writepng(const std::filesystem::path& path, int size, const std::vector<std::uint8_t>& rgb) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) fail("cannot write " + path.string());
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) fail("libpng did not start");
  if (setjmp(png_jmpbuf(png))) fail("cannot write " + path.string());
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(size), static_cast<png_uint_32>(size), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < size; ++y) {
    png_write_row(png, rgb.data() + static_cast<std::size_t>(y) * size * 3);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  if (std::fclose(f) != 0) fail("cannot write " + path.string());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: mkicon RUNFOLDER OUTPUTFOLDER SIZE...\n");
    return 2;
  }
  const std::filesystem::path output = argv[2];
  std::filesystem::create_directories(output);
  const std::filesystem::path sequence = output / "icon.fa";
  writefile(sequence, iconsequence());
  drawscreen(argv[1], sequence);
  for (int i = 3; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    if (size < 1 || size > cropsize) fail(std::string("no icon of size ") + argv[i]);
    const std::string name = std::to_string(size) + "x" + std::to_string(size);
    const std::filesystem::path folder = output / name / "apps";
    std::filesystem::create_directories(folder);
    writepng(folder / "cgr.png", size, icon(size));
  }
  graphics::shutdown();
  return 0;
}
