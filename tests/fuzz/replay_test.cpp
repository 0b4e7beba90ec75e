// Every input kept for the fuzz targets, replayed through their checks: the
// seeds, the project's fixtures and files, and each input that ever made a
// fuzzer fail (kept under tests/data/fuzz/TARGET/ by its fault's name).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/checks.h"

namespace {

namespace fs = std::filesystem;

using Check = std::function<std::string(const std::uint8_t*, std::size_t)>;

std::vector<std::uint8_t> bytesof(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The files of a folder, and those given, through one check; how many.
int replay(const Check& check, const std::string& target, std::vector<fs::path> more = {}) {
  const fs::path kept = fs::path(CGR_TEST_DATA_DIR) / "fuzz" / target;
  if (fs::is_directory(kept)) {
    for (const auto& entry : fs::directory_iterator(kept)) more.push_back(entry.path());
  }
  for (const fs::path& path : more) {
    const auto bytes = bytesof(path);
    EXPECT_EQ(check(bytes.data(), bytes.size()), "") << target << ": " << path;
  }
  return static_cast<int>(more.size());
}

std::vector<fs::path> driverfixtures() {
  std::vector<fs::path> paths{fs::path(CGR_RUN_DIR) / "EGAVGA.BGI"};
  for (const auto& entry : fs::directory_iterator(fs::path(CGR_TEST_DATA_DIR) / "bad")) {
    if (entry.path().filename().string().starts_with("driver-")) paths.push_back(entry.path());
  }
  return paths;
}

TEST(FuzzReplay, EveryKeptInputPassesItsCheck) {
  const fs::path run(CGR_RUN_DIR);
  EXPECT_EQ(replay(fuzzcheck::strokefont, "strokefont",
                   {run / "LITT.CHR", run / "SANS.CHR", run / "SCRI.CHR"}),
            3);
  EXPECT_EQ(replay(fuzzcheck::driverfile, "driverfile", driverfixtures()), 15);
  // A whole file as the fuzzer would give it: no split before it.
  const fs::path sample = fs::path(::testing::TempDir()) / "sample-unsplit";
  {
    std::ofstream out(sample, std::ios::binary);
    out << '\0' << std::ifstream(fs::path(CGR_TEST_DATA_DIR) / "sample.fa").rdbuf();
  }
  EXPECT_EQ(replay(fuzzcheck::sequence, "sequence", {sample}), 5);
  EXPECT_EQ(replay(fuzzcheck::consoleline, "consoleline"), 4);
  EXPECT_EQ(replay(fuzzcheck::terminalanswers, "terminalanswers"), 4);
  EXPECT_EQ(replay(fuzzcheck::sequencefile, "sequencefile"), 9);
  fs::remove(sample);
}

}  // namespace
