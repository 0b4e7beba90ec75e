// The palette of the build's own driver file: what every test expects the
// screen's colours to be.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "graphics/fonts/driverfile.h"

inline graphics::Palette shippedpalette() {
  graphics::Palette palette{};
  EXPECT_EQ(graphics::loaddriverfile(CGR_RUN_DIR, palette), graphics::DriverLoad::ok);
  return palette;
}
