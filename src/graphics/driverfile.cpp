#include "graphics/driverfile.h"

#include "graphics/files.h"

namespace graphics {
namespace {

constexpr std::string_view header =
    "BGI host driver 1\n"
    "driver EGAVGA\n"
    "mode VGAHI 640 480 16\n"
    "palette ";

int hexdigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<Palette> parsedriverfile(std::string_view text) {
  if (text.size() > driverfilemaxbytes || !text.starts_with(header)) return std::nullopt;
  text.remove_prefix(header.size());
  // Sixteen entries of six hex digits, one blank between, a line feed after
  // the last, and nothing after that.
  constexpr std::size_t entry = 7;
  if (text.size() != 16 * entry) return std::nullopt;
  Palette palette{};
  for (std::size_t i = 0; i < 16; ++i) {
    std::uint32_t rgb = 0;
    for (std::size_t d = 0; d < 6; ++d) {
      const int v = hexdigit(text[i * entry + d]);
      if (v < 0) return std::nullopt;
      rgb = rgb << 4 | static_cast<std::uint32_t>(v);
    }
    if (text[i * entry + 6] != (i == 15 ? '\n' : ' ')) return std::nullopt;
    palette[i] = rgb;
  }
  return palette;
}

DriverLoad loaddriverfile(const char* folder, Palette& palette) {
  const SmallFile file = readsmallfile(joinpath(folder, "EGAVGA.BGI"), driverfilemaxbytes);
  if (file.status == SmallFile::Status::missing) return DriverLoad::missing;
  if (file.status != SmallFile::Status::ok) return DriverLoad::invalid;
  const auto parsed = parsedriverfile(
      std::string_view(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()));
  if (!parsed) return DriverLoad::invalid;
  palette = *parsed;
  return DriverLoad::ok;
}

}  // namespace graphics
