// The CRC-32 of two texts one after the other from each one's CRC: as
// zlib's crc32_combine has it for any length, and the CRC of the whole for
// texts cut anywhere into parts, empty and long ones among them.
#include "main/stream/gzip/deflate/crc32combine.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/randomtext.h"

namespace {

using cgr::crc32combine;

std::uint32_t crcof(const std::string& text, std::size_t at = 0,
                    std::size_t n = std::string::npos) {
  n = std::min(n, text.size() - at);
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(text.data() + at), static_cast<uInt>(n)));
}

TEST(Crc32Combine, AgreesWithZlibForAnyLength) {
  // A text's length is far below 2^61 bytes; beyond 4 GiB the bits above
  // the 32nd count.
  std::vector<std::uint64_t> lengths = {0,
                                        1,
                                        2,
                                        3,
                                        4,
                                        7,
                                        8,
                                        255,
                                        256,
                                        4096,
                                        65535,
                                        65536,
                                        1 << 20,
                                        0x7fffffff,
                                        0x80000000,
                                        0xffffffff,
                                        std::uint64_t{1} << 32,
                                        (std::uint64_t{1} << 32) + 1,
                                        5000000000,
                                        std::uint64_t{1} << 40,
                                        (std::uint64_t{1} << 60) - 1,
                                        std::uint64_t{1} << 60,
                                        (std::uint64_t{1} << 61) - 1};
  std::mt19937_64 random(32);
  for (int i = 0; i < 200; ++i) lengths.push_back(random() >> (3 + random() % 61));
  for (const std::uint64_t length : lengths) {
    for (int k = 0; k < 8; ++k) {
      const auto first = static_cast<std::uint32_t>(k == 0 ? 0 : random());
      const auto second = static_cast<std::uint32_t>(k == 1 ? 0 : random());
      const auto zlib =
          static_cast<std::uint32_t>(crc32_combine(first, second, static_cast<z_off_t>(length)));
      ASSERT_EQ(crc32combine(first, second, length), zlib)
          << std::hex << first << " then " << second << " of " << std::dec << length << " bytes";
    }
  }
}

TEST(Crc32Combine, PartsGiveTheCrcOfTheWhole) {
  std::mt19937 random(33);
  const std::string text = genome(random, 3 << 20);
  const std::uint32_t whole = crcof(text);
  struct Split {
    const char* what;
    std::vector<std::size_t> cuts;  // where the parts meet, in order
  };
  std::vector<Split> splits = {
      {"whole", {}},
      {"an empty part first", {0}},
      {"an empty part last", {text.size()}},
      {"empty parts only around it", {0, 0, text.size(), text.size()}},
      {"one byte, then the rest", {1}},
      {"all but one byte, then one", {text.size() - 1}},
      {"empty parts in the middle", {1000, 1000, 1000, 2000}},
      {"a long part between short ones", {3, 5, text.size() - 2}},
      {"bytes one at a time at first", {1, 2, 3, 4, 5, 6, 7, 8}},
  };
  for (int i = 0; i < 60; ++i) {
    std::vector<std::size_t> cuts(random() % 12);
    // Cuts that meet now and then, so that some parts are empty.
    for (std::size_t k = 0; k < cuts.size(); ++k) {
      cuts[k] = k > 0 && random() % 4 == 0 ? cuts[k - 1] : random() % (text.size() + 1);
    }
    std::sort(cuts.begin(), cuts.end());
    splits.push_back({"random", cuts});
  }
  for (const Split& s : splits) {
    std::vector<std::size_t> at = {0};
    at.insert(at.end(), s.cuts.begin(), s.cuts.end());
    at.push_back(text.size());
    // Part by part from the start.
    std::uint32_t crc = 0;
    for (std::size_t p = 0; p + 1 < at.size(); ++p) {
      crc = crc32combine(crc, crcof(text, at[p], at[p + 1] - at[p]), at[p + 1] - at[p]);
    }
    EXPECT_EQ(crc, whole) << s.what << ", " << s.cuts.size() + 1 << " parts";
    // And the parts paired off, then the pairs, as one joins neighbours
    // whose CRCs are known in any order.
    std::vector<std::pair<std::uint32_t, std::uint64_t>> parts;
    for (std::size_t p = 0; p + 1 < at.size(); ++p) {
      parts.push_back({crcof(text, at[p], at[p + 1] - at[p]), at[p + 1] - at[p]});
    }
    while (parts.size() > 1) {
      std::vector<std::pair<std::uint32_t, std::uint64_t>> joined;
      for (std::size_t p = 0; p < parts.size(); p += 2) {
        if (p + 1 == parts.size()) {
          joined.push_back(parts[p]);
        } else {
          joined.push_back({crc32combine(parts[p].first, parts[p + 1].first, parts[p + 1].second),
                            parts[p].second + parts[p + 1].second});
        }
      }
      parts = std::move(joined);
    }
    EXPECT_EQ(parts[0].first, whole) << s.what << ", " << s.cuts.size() + 1 << " parts, paired";
  }
}

}  // namespace
