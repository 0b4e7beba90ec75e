// The CRC-32 of gzip (reflected, polynomial 0xEDB88320) of two texts one
// after the other, from the CRC-32 of each: the first one's shifted over the
// second's length of zero bytes, in GF(2), then added.
#pragma once

#include <cstdint>

namespace cgr {

std::uint32_t crc32combine(std::uint32_t first, std::uint32_t second, std::uint64_t secondlength);

}  // namespace cgr
