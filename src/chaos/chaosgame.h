// The chaos game: each nucleotide moves the point half-way towards its
// corner of the square, and the new point is plotted.
#pragma once

#include <array>
#include <cstdint>

#include "graphics/graphics.h"
#include "main/sequence/sequencefile.h"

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

// The current point (x, y), the target corner (a, b) of the last nucleotide
// and the skip flag. The point starts at the centre.
struct ChaosState {
  std::int16_t x = centre;
  std::int16_t y = centre;
  std::int16_t a = 0;
  std::int16_t b = 0;
  std::int16_t flag = 0;
};

// One character ch (0..255). True when a point was produced, which is then
// (s.x, s.y). The sums stay at most 425 + 424, and the division by two of a
// positive value rounds down.
inline bool chaosstep(int ch, ChaosState& s) {
  const Corner& corner = cornertable[static_cast<std::uint8_t>(ch)];
  if (corner.nucleotide) {
    s.a = corner.a;
    s.b = corner.b;
  } else {
    s.flag = 1;
  }
  if (s.flag == 0) {
    s.x = static_cast<std::int16_t>((s.a + s.x) / 2);
    s.y = static_cast<std::int16_t>((s.b + s.y) / 2);
    return true;
  }
  s.flag = 0;
  return false;
}

// Plots one white pixel per nucleotide of the rest of fp, as it is read,
// until the end of the file.
void plotsequence(SequenceFile& fp, ChaosState& s);

}  // namespace cgr
