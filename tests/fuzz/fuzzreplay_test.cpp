// Every input kept for the fuzz targets, replayed through their checks: the
// seeds, the project's fixtures and files, and each input that ever made a
// fuzzer fail (kept under tests/data/fuzz/TARGET/ by its fault's name). A
// newly kept input is replayed as soon as it is in its folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz/checks.h"

namespace {

namespace fs = std::filesystem;

using Check = std::string (*)(const std::uint8_t*, std::size_t);

std::vector<std::uint8_t> bytesof(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<fs::path> builtfonts() {
  const fs::path run(CGR_RUN_DIR);
  return {run / "LITT.CHR", run / "SANS.CHR", run / "SCRI.CHR"};
}

std::vector<fs::path> driverfixtures() {
  std::vector<fs::path> paths{fs::path(CGR_RUN_DIR) / "EGAVGA.BGI"};
  for (const auto& entry : fs::directory_iterator(fs::path(CGR_TEST_DATA_DIR) / "bad")) {
    if (entry.path().filename().string().starts_with("driver-")) paths.push_back(entry.path());
  }
  return paths;
}

// The sample genome as the fuzzer would give it: no split before it.
std::vector<fs::path> unsplitsample() {
  const fs::path sample = fs::path(::testing::TempDir()) / "sample-unsplit";
  std::ofstream out(sample, std::ios::binary);
  out << '\0' << std::ifstream(fs::path(CGR_TEST_DATA_DIR) / "sample.fa").rdbuf();
  return {sample};
}

struct Target {
  const char* name;
  Check check;
  // Inputs beside those kept in the target's folder.
  std::function<std::vector<fs::path>()> more;
};

void PrintTo(const Target& target, std::ostream* out) { *out << target.name; }

const Target targets[] = {
    {"strokefont", fuzzcheck::strokefont, builtfonts},
    {"driverfile", fuzzcheck::driverfile, driverfixtures},
    {"sequence", fuzzcheck::sequence, unsplitsample},
    {"consoleline", fuzzcheck::consoleline, nullptr},
    {"terminalanswers", fuzzcheck::terminalanswers, nullptr},
    {"sequencefile", fuzzcheck::sequencefile, nullptr},
    {"gzipfiles", fuzzcheck::gzipfiles, nullptr},
    {"formatfile", fuzzcheck::formatfile, nullptr},
    {"deflateblocks", fuzzcheck::deflateblocks, nullptr},
    {"gzipheader", fuzzcheck::gzipheader, nullptr},
    {"gzipchunks", fuzzcheck::gzipchunks, nullptr},
};

class FuzzReplay : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzReplay, EveryKeptInputPassesItsCheck) {
  const Target& target = GetParam();
  std::vector<fs::path> inputs = target.more ? target.more() : std::vector<fs::path>{};
  const fs::path kept = fs::path(CGR_TEST_DATA_DIR) / "fuzz" / target.name;
  if (fs::is_directory(kept)) {
    for (const auto& entry : fs::directory_iterator(kept)) inputs.push_back(entry.path());
  }
  ASSERT_FALSE(inputs.empty()) << "nothing to replay for " << target.name;
  for (const fs::path& path : inputs) {
    const auto bytes = bytesof(path);
    EXPECT_EQ(target.check(bytes.data(), bytes.size()), "") << path;
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(targets),
                         [](const ::testing::TestParamInfo<Target>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
