// What a plot left: the screen's pixels, the point it ended at and the
// writes counted towards the next tick; and the check that two plots agree.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "chaos/chaosgame.h"

struct Plotted {
  std::vector<std::uint8_t> pixels;
  cgr::ChaosState end;
  std::uint32_t writes = 0;
};

inline void expectsameplot(const Plotted& want, const Plotted& got, const std::string& what) {
  EXPECT_TRUE(got.pixels == want.pixels) << what;
  EXPECT_EQ(got.end.x, want.end.x) << what;
  EXPECT_EQ(got.end.y, want.end.y) << what;
  EXPECT_EQ(got.writes, want.writes) << what;
}
