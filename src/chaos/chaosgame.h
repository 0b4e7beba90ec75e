// The chaos game: each nucleotide moves the point half-way towards its
// corner of the square, and the new point is plotted.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "chaos/input/plotinput.h"
#include "graphics/graphics.h"

namespace cgr {

// The centre of the plot square, on both axes: the chaos game starts there.
inline constexpr std::int16_t centre = 250;

struct Corner {
  std::int16_t a;
  std::int16_t b;
  bool nucleotide;
};

// Byte to corner: A bottom-left, C top-left, G top-right, T bottom-right, in
// either case. Every other byte, 128..255 included, is no nucleotide.
inline constexpr std::array<Corner, 256> cornertable = [] {
  std::array<Corner, 256> table{};
  const auto set = [&table](char upper, std::int16_t a, std::int16_t b) {
    table[static_cast<unsigned char>(upper)] = {a, b, true};
    table[static_cast<unsigned char>(upper - 'A' + 'a')] = {a, b, true};
  };
  set('A', 75, 425);
  set('C', 75, 75);
  set('G', 425, 75);
  set('T', 425, 425);
  return table;
}();

// The corners' low and high value, the same on both axes. A step halves
// towards a corner and rounds down, so it reaches the low corner and stops a
// pixel short of the high one: every point plotted lies in
// plotlowest..plothighest on both axes.
inline constexpr int cornerlow = [] {
  int low = cornertable['A'].a;
  for (const Corner& c : cornertable) {
    if (c.nucleotide) low = std::min({low, int{c.a}, int{c.b}});
  }
  return low;
}();
inline constexpr int cornerhigh = [] {
  int high = cornertable['A'].a;
  for (const Corner& c : cornertable) {
    if (c.nucleotide) high = std::max({high, int{c.a}, int{c.b}});
  }
  return high;
}();
inline constexpr int plotlowest = cornerlow;
inline constexpr int plothighest = cornerhigh - 1;

// Half-way from a coordinate towards a corner's, rounded down: both are
// positive, and their sum stays at most 425 + 424.
constexpr int halfway(int corner, int point) { return (corner + point) / 2; }

// The current point (x, y), the target corner (a, b) of the last nucleotide
// and the skip flag. The point starts at the centre. flag is 0 between calls
// of chaosstep: a character that is no nucleotide sets it and the same step
// clears it again.
struct ChaosState {
  std::int16_t x = centre;
  std::int16_t y = centre;
  std::int16_t a = 0;
  std::int16_t b = 0;
  std::int16_t flag = 0;
};

// One character ch (0..255). True when a point was produced, which is then
// (s.x, s.y).
inline bool chaosstep(int ch, ChaosState& s) {
  const Corner& corner = cornertable[static_cast<std::uint8_t>(ch)];
  if (corner.nucleotide) {
    s.a = corner.a;
    s.b = corner.b;
  } else {
    s.flag = 1;
  }
  if (s.flag == 0) {
    s.x = static_cast<std::int16_t>(halfway(s.a, s.x));
    s.y = static_cast<std::int16_t>(halfway(s.b, s.y));
    return true;
  }
  s.flag = 0;
  return false;
}

// How the plot runs, set by whoever plots: the program from the machine it
// runs on, tests and tools as they need.
struct PlotOptions {
  // Threads that plot a regular file's body; 1 plots on the calling thread
  // alone, as a pipe is.
  unsigned threads = 1;
  // The pieces' size, and how much body has to be left for threads to
  // start. About 8 MiB: long enough that the first few points of each
  // piece, and handing it over, cost nothing; short enough that every core
  // has pieces to take on a genome, and the picture grows often. Under
  // 4 MiB of body one core is done before threads would have started.
  std::size_t piecebytes = std::size_t{8} << 20;
  std::uint64_t threadsfrom = std::uint64_t{4} << 20;
};

// Plots one white pixel per nucleotide of the rest of the input, as it is
// read, until its end, from the point in s (flag 0, as chaosstep leaves it),
// and leaves the point where the last step put it. Returns how many pieces
// the threads put on the screen, for tests and the benchmark to see that
// they did plot.
std::uint64_t plotsequence(PlotInput& input, ChaosState& s, const PlotOptions& options);

}  // namespace cgr
