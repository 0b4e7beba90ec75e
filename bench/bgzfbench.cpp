// cgrbgzfbench FILE [ROUNDS]: the BGZF blocks of FILE inflated by each
// inflater the build has (bgzf.h), on one thread, from memory, into one
// block's room for text as the reader inflates them, each block's CRC-32 and
// length checked: the text's MB/s of each, the median of ROUNDS rounds (5)
// taken in turn, and their ratio to libdeflate's round by round.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "main/stream/gzip/bgzf.h"
#include "timing.h"

namespace {

using cgr::bgzf::Engine;

const char* enginename(Engine e) { return e == Engine::isal ? "isa-l" : "libdeflate"; }

std::vector<std::uint8_t> readall(const char* path) {
  const int fd = ::open(path, O_RDONLY);
  if (fd < 0) {
    std::perror(path);
    std::exit(1);
  }
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[1 << 16];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  ::close(fd);
  return bytes;
}

struct Blocks {
  std::vector<std::size_t> at;
  std::vector<std::size_t> size;
};

// The whole blocks from the file's start on, to the first that is not one.
Blocks findblocks(const std::vector<std::uint8_t>& bytes) {
  Blocks b;
  std::size_t at = 0;
  for (std::size_t size = 0;
       cgr::bgzf::blockat(bytes.data() + at, bytes.size() - at, size) == cgr::bgzf::Block::whole;
       at += size) {
    b.at.push_back(at);
    b.size.push_back(size);
  }
  return b;
}

// Seconds to inflate every block, and the text made; -1 where one fails.
double inflateall(Engine engine, const std::vector<std::uint8_t>& bytes, const Blocks& blocks,
                  std::uint64_t& text) {
  cgr::bgzf::Inflater inflater(engine);
  std::vector<std::uint8_t> room(cgr::bgzf::maxtext);
  text = 0;
  const double t0 = bench::now();
  for (std::size_t i = 0; i < blocks.at.size(); ++i) {
    const long got = inflater.inflate(bytes.data() + blocks.at[i], blocks.size[i], room.data());
    if (got < 0) return -1;
    text += static_cast<std::uint64_t>(got);
  }
  return bench::now() - t0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: cgrbgzfbench FILE [ROUNDS]\n");
    return 2;
  }
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const std::vector<std::uint8_t> bytes = readall(argv[1]);
  const Blocks blocks = findblocks(bytes);
  if (blocks.at.empty()) {
    std::fprintf(stderr, "%s: no BGZF block at its start\n", argv[1]);
    return 1;
  }
  const std::vector<Engine> engines = cgr::bgzf::engines();
  std::vector<std::vector<double>> rates(engines.size());
  std::vector<std::vector<double>> ratios(engines.size());
  std::uint64_t text = 0;
  for (int r = 0; r < rounds; ++r) {
    double first = 0;
    for (std::size_t e = 0; e < engines.size(); ++e) {
      const double t = inflateall(engines[e], bytes, blocks, text);
      if (t < 0) {
        std::fprintf(stderr, "%s: a block does not inflate by %s\n", argv[1],
                     enginename(engines[e]));
        return 1;
      }
      if (e == 0) first = t;
      rates[e].push_back(static_cast<double>(text) / t / 1e6);
      ratios[e].push_back(first / t);
    }
  }
  std::printf("%s: %zu blocks, %llu bytes of text, %d rounds, one thread\n", argv[1],
              blocks.at.size(), static_cast<unsigned long long>(text), rounds);
  for (std::size_t e = 0; e < engines.size(); ++e) {
    const auto [lo, hi] = std::minmax_element(rates[e].begin(), rates[e].end());
    std::printf("  %-10s %7.0f MB/s (%.0f to %.0f), x%.2f libdeflate's\n", enginename(engines[e]),
                bench::median(rates[e]), *lo, *hi, bench::median(ratios[e]));
  }
  return 0;
}
