/*
 * Turns the text of a driver file into a palette, or into a message saying what is wrong with it.
 * loaddriverfile has the file found and read, then passes its bytes to parsedriverfile, which
 * takes one line at a time off the front of the text, compares the first three with fixed headers
 * and has paletteline decode the fourth. Failure travels back as an empty optional, its reason
 * stored through the caller's why pointer, which may be null. The caller's palette is written only
 * once the whole text has passed.
 */
#include "graphics/fonts/driverfile.h"

#include <array>

#include "graphics/fonts/files.h"
#include "main/text/titletext.h"

namespace graphics {
namespace {

constexpr std::array<std::string_view, 3> headerlines{"BGI host driver 1", "driver EGAVGA",
                                                      "mode VGAHI 640 480 16"};

int hexdigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A line as it can be shown in a message: printable ASCII, shortened.
std::string shown(std::string_view line) {
  std::string out = "\"";
  for (const char c : line.substr(0, 40)) out += c >= 0x20 && c < 0x7F ? c : '?';
  return out + (line.size() > 40 ? "...\"" : "\"");
}

// "palette " and sixteen entries of six hex digits, one blank between.
std::optional<Palette> paletteline(std::string_view line) {
  constexpr std::string_view name = "palette ";
  constexpr std::size_t entry = 7;
  // The exact length, 8 + 16 * 7 - 1 = 119, keeps every index below in range: the highest, 15 * 7
  // + 5 = 110, is the last of the 111 characters left after the prefix.
  if (!line.starts_with(name) || line.size() != name.size() + 16 * entry - 1) return std::nullopt;
  line.remove_prefix(name.size());
  Palette palette{};
  for (std::size_t i = 0; i < 16; ++i) {
    std::uint32_t rgb = 0;
    for (std::size_t d = 0; d < 6; ++d) {
      const int v = hexdigit(line[i * entry + d]);
      if (v < 0) return std::nullopt;
      rgb = rgb << 4 | static_cast<std::uint32_t>(v);
    }
    // The last entry has no blank after it; testing for one would read past the line.
    if (i < 15 && line[i * entry + 6] != ' ') return std::nullopt;
    palette[i] = rgb;
  }
  return palette;
}

bool fail(std::string* why, std::string text) {
  if (why != nullptr) *why = std::move(text);
  return false;
}

}  // namespace

std::optional<Palette> parsedriverfile(std::string_view text, std::string* why) {
  if (text.size() > driverfilemaxbytes) {
    fail(why, "larger than " + std::to_string(driverfilemaxbytes) + " bytes");
    return std::nullopt;
  }
  // Four lines, each ended by a line feed, and nothing after them.
  std::optional<Palette> palette;
  for (std::size_t number = 1; number <= 4; ++number) {
    const std::size_t end = text.find('\n');
    // Without a line feed, end is npos and the line is all the remaining text, so wrong content is
    // reported before the missing line feed. A carriage return stays in the line and makes it
    // differ.
    const std::string_view line = text.substr(0, end);
    const std::string where = "line " + std::to_string(number) + " ";
    if (number <= 3 && line != headerlines[number - 1]) {
      fail(why,
           where + "is " + shown(line) + ", not \"" + std::string(headerlines[number - 1]) + "\"");
      return std::nullopt;
    }
    if (number == 4 && !(palette = paletteline(line))) {
      fail(why, where + "is " + shown(line) +
                    ", not \"palette\" and 16 colours of six hex digits, one blank apart");
      return std::nullopt;
    }
    // Must come before remove_prefix: npos + 1 wraps to 0, so nothing would be removed.
    if (end == std::string_view::npos) {
      fail(why, where + "has no line feed at its end");
      return std::nullopt;
    }
    text.remove_prefix(end + 1);
  }
  if (!text.empty()) {
    fail(why, "line 5: nothing may follow the palette");
    return std::nullopt;
  }
  return palette;
}

DriverLoad loaddriverfile(const char* folder, Palette& palette, std::string* why) {
  const SmallFile file = findsmallfile(folder, driverfilename, driverfilemaxbytes);
  if (file.status == SmallFile::Status::missing) {
    const std::string data = datafolder();
    fail(why, std::string(driverfilename) + " not found: looked for " +
                  (folder[0] != 0 ? quotedname(file.path)
                                  : std::string("it in the current folder") +
                                        (data.empty() ? "" : " and in " + quotedname(data))));
    return DriverLoad::missing;
  }
  // Starts as the reason the read failed; parsedriverfile replaces it when the text itself is
  // wrong.
  std::string wrong = file.why;
  const auto parsed =
      file.status == SmallFile::Status::ok
          ? parsedriverfile(std::string_view(reinterpret_cast<const char*>(file.bytes.data()),
                                             file.bytes.size()),
                            &wrong)
          : std::nullopt;
  if (!parsed) {
    fail(why, quotedname(file.path) + " is not a driver file: " + wrong);
    return DriverLoad::invalid;
  }
  palette = *parsed;
  return DriverLoad::ok;
}

}  // namespace graphics
