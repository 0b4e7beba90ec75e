/*
 * Checks how the palette is read from EGAVGA.BGI, both from text in memory and through the loader
 * that looks in a folder. The parser tests start from the shipped file, read once before any test
 * runs, and alter copies of it. The loader tests put a file, a folder or a FIFO under that name in
 * a temporary folder and check which DriverLoad value comes back.
 */
#include "graphics/fonts/driverfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, not an error.
std::string readfile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

const std::string shipped = readfile(fs::path(CGR_RUN_DIR) / "EGAVGA.BGI");

struct TempDir {
  fs::path path;
  TempDir() {
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char name[] = "/tmp/cgr-driver-XXXXXX";
    path = ::mkdtemp(name);
  }
  ~TempDir() { fs::remove_all(path); }
};

TEST(DriverFile, ShippedFileGivesTheStandardPalette) {
  const auto palette = graphics::parsedriverfile(shipped);
  ASSERT_TRUE(palette);
  const graphics::Palette expected{0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                   0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                   0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
  EXPECT_EQ(*palette, expected);

  // The palette is the file's own, digits in either case.
  std::string other = shipped;
  // The newline ties the match to the end of a line and stays in place, as only six characters are
  // replaced.
  other.replace(other.find("FFFFFF\n"), 6, "12abEF");
  const auto changed = graphics::parsedriverfile(other);
  ASSERT_TRUE(changed);
  EXPECT_EQ((*changed)[15], 0x12ABEFu);
}

TEST(DriverFile, EveryBadFixtureIsRejected) {
  int seen = 0;
  for (const auto& entry : fs::directory_iterator(fs::path(CGR_TEST_DATA_DIR) / "bad")) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("driver-")) continue;
    ++seen;
    EXPECT_FALSE(graphics::parsedriverfile(readfile(entry.path()))) << name;
  }
  // Without this count, a folder with no matching fixtures would pass unchecked. A new driver-
  // fixture must raise it.
  EXPECT_EQ(seen, 13);
}

TEST(DriverFile, OversizedTextIsRejected) {
  EXPECT_FALSE(graphics::parsedriverfile(shipped + std::string(5000, ' ')));
}

TEST(DriverFile, LoaderTellsMissingFromInvalid) {
  TempDir dir;
  graphics::Palette palette{};
  EXPECT_EQ(graphics::loaddriverfile(dir.path.c_str(), palette), graphics::DriverLoad::missing);

  // The unnamed stream closes at the end of the statement, so the text is on disk before the load.
  std::ofstream(dir.path / "EGAVGA.BGI", std::ios::binary) << shipped;
  EXPECT_EQ(graphics::loaddriverfile(dir.path.c_str(), palette), graphics::DriverLoad::ok);
  EXPECT_EQ(palette, graphics::parsedriverfile(shipped));
  // A folder given with its slash reads the same file.
  EXPECT_EQ(graphics::loaddriverfile((dir.path.string() + "/").c_str(), palette),
            graphics::DriverLoad::ok);

  std::ofstream(dir.path / "EGAVGA.BGI", std::ios::binary) << shipped << std::string(8000, 'x');
  EXPECT_EQ(graphics::loaddriverfile(dir.path.c_str(), palette), graphics::DriverLoad::invalid);
}

TEST(DriverFile, NonRegularFilesAreInvalidAndNeverBlock) {
  TempDir dir;
  graphics::Palette palette{};
  fs::create_directory(dir.path / "EGAVGA.BGI");
  EXPECT_EQ(graphics::loaddriverfile(dir.path.c_str(), palette), graphics::DriverLoad::invalid);
  // mkfifo fails if the name is already taken.
  fs::remove(dir.path / "EGAVGA.BGI");
  // A FIFO with no writer would block a plain open for ever.
  ASSERT_EQ(::mkfifo((dir.path / "EGAVGA.BGI").c_str(), 0600), 0);
  EXPECT_EQ(graphics::loaddriverfile(dir.path.c_str(), palette), graphics::DriverLoad::invalid);
}

}  // namespace
