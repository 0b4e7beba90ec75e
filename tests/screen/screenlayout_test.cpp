#include "screen/screenlayout.h"

#include <gtest/gtest.h>

#include "support/memoryscreen.h"

namespace {

class ScreenLayout : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(screen_.started());
    clearviewport();
    cgr::drawbanners();
    cgr::drawtitleline(">gi|9626243|ref|NC_001416.1| Enterobacteria phage lambda");
    cgr::drawplotframe(250, 250);
  }
  MemoryScreen screen_;
};

// Every pixel of a horizontal or vertical run holds colour.
void expectrun(int x0, int y0, int x1, int y1, int colour) {
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
      ASSERT_EQ(MemoryScreen::at(x, y), colour) << "(" << x << ", " << y << ")";
}

void expectoutline(int l, int t, int r, int b, int colour) {
  expectrun(l, t, r, t, colour);
  expectrun(l, b, r, b, colour);
  expectrun(l, t, l, b, colour);
  expectrun(r, t, r, b, colour);
}

TEST_F(ScreenLayout, BarsAreRaisedWithWhiteAndDarkGreyOutlines) {
  expectoutline(0, 0, 639, 30, 15);
  expectoutline(1, 1, 638, 29, 8);
  expectoutline(0, 449, 639, 479, 15);
  expectoutline(1, 450, 638, 478, 8);
  // Each face shows 27 rows of light grey beside its text.
  expectrun(2, 2, 120, 28, 7);
  expectrun(600, 2, 637, 28, 7);
  expectrun(2, 451, 150, 477, 7);
  expectrun(600, 451, 637, 477, 7);
  // Nothing of the bars reaches the rows between them.
  expectrun(0, 31, 639, 31, 0);
  expectrun(0, 448, 639, 448, 0);
}

TEST_F(ScreenLayout, BarTextsAreBlackWithALightBlueFringeOnTheLeft) {
  for (const int top : {2, 451}) {
    const int bottom = top + 26;
    EXPECT_GT(screen_.count(100, top, 560, bottom, 0), 200);
    EXPECT_GT(screen_.count(100, top, 560, bottom, 9), 50);
    // Along each row the first text pixel is the light-blue copy's.
    int rowsseen = 0;
    for (int y = top; y <= bottom; ++y) {
      for (int x = 100; x <= 560; ++x) {
        const int c = MemoryScreen::at(x, y);
        if (c == 7) continue;
        EXPECT_EQ(c, 9) << "(" << x << ", " << y << ")";
        ++rowsseen;
        break;
      }
    }
    EXPECT_GT(rowsseen, 10);
    // No text colour other than these two.
    EXPECT_EQ(screen_.count(100, top, 560, bottom, 0) + screen_.count(100, top, 560, bottom, 9) +
                  screen_.count(100, top, 560, bottom, 7),
              461 * 27);
  }
}

TEST_F(ScreenLayout, TitleLineIsYellowBetweenTheBarAndTheFrame) {
  EXPECT_GT(screen_.count(10, 40, 630, 72, 14), 100);
  EXPECT_EQ(screen_.count(0, 31, 639, 39, 14), 0);
  EXPECT_EQ(screen_.count(0, 31, 9, 72, 14), 0);
}

TEST_F(ScreenLayout, PlotSquareHasTwoFramesAndAYellowCentre) {
  expectoutline(75, 75, 425, 425, 8);
  expectoutline(74, 74, 426, 426, 0);
  expectoutline(73, 73, 427, 427, 7);
  EXPECT_EQ(screen_.at(250, 250), 14);
  EXPECT_EQ(screen_.count(76, 76, 424, 424, 0), 349 * 349 - 1);
  // The frame leaves light grey as the current colour.
  EXPECT_EQ(graphics::state.colour, 7);
}

TEST_F(ScreenLayout, ClosingMessageIsLightGreyAboveTheFooter) {
  const int before = screen_.count(428, 380, 639, 448, 7);
  cgr::drawclosingmessage();
  EXPECT_GT(screen_.count(428, 380, 639, 448, 7) - before, 50);
  for (const int other : {14, 15, 9, 8}) EXPECT_EQ(screen_.count(428, 380, 639, 448, other), 0);
  // It ends left of the screen's edge.
  expectrun(639, 32, 639, 448, 0);
}

TEST(ScreenLayoutEmpty, AnEmptyTitleStillDrawsEverythingElse) {
  MemoryScreen screen;
  clearviewport();
  cgr::drawbanners();
  cgr::drawtitleline("");
  cgr::drawplotframe(250, 250);
  cgr::drawclosingmessage();
  EXPECT_EQ(screen.count(0, 31, 639, 72, 14), 0);
  EXPECT_EQ(screen.at(75, 75), 8);
  EXPECT_EQ(screen.at(0, 479), 15);
  EXPECT_GT(screen.count(428, 380, 639, 448, 7), 50);
}

}  // namespace
