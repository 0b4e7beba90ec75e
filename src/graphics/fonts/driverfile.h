// The driver file EGAVGA.BGI: a short text that describes the one mode.
//
// It is data, never code. The loader is strict: anything but the exact four
// lines is an invalid driver, so a stray or damaged file cannot start a
// display with a wrong palette.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "graphics/framebuffer/framebuffer.h"

namespace graphics {

inline constexpr std::size_t driverfilemaxbytes = 4096;
inline constexpr char driverfilename[] = "EGAVGA.BGI";

// The palette the file gives, or nothing when the text is not a valid
// driver; then *why, when given, says which line is wrong and how.
std::optional<Palette> parsedriverfile(std::string_view text, std::string* why = nullptr);

enum class DriverLoad { ok, missing, invalid };
// Reads EGAVGA.BGI from folder, or with the folder "" from the current
// folder and else the program's data folder. Unless it is ok, *why, when
// given, says what was wrong, or where the file was looked for.
DriverLoad loaddriverfile(const char* folder, Palette& palette, std::string* why = nullptr);

}  // namespace graphics
