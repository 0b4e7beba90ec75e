// The driver file EGAVGA.BGI: a short text that describes the one mode.
//
// It is data, never code. The loader is strict: anything but the exact four
// lines is an invalid driver, so a stray or damaged file cannot start a
// display with a wrong palette.
#pragma once

#include <optional>
#include <string_view>

#include "graphics/display.h"

namespace graphics {

inline constexpr std::size_t driverfilemaxbytes = 4096;

// The palette the file gives, or nothing when the text is not a valid driver.
std::optional<Palette> parsedriverfile(std::string_view text);

enum class DriverLoad { ok, missing, invalid };
// Reads folder/EGAVGA.BGI ("" is the current directory).
DriverLoad loaddriverfile(const char* folder, Palette& palette);

}  // namespace graphics
