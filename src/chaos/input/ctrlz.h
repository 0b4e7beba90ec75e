// The Ctrl-Z rule: the first byte 26 in the data ends it for good, and
// nothing from it on is text. The sequence reader's text rules and the
// plot's threads, which read raw pieces, find it through this one function.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cgr {

inline constexpr std::uint8_t ctrlzbyte = 0x1A;

// How many of bytes[0..size) come before the first Ctrl-Z among them: size
// where there is none. One found sets ended; none leaves it as it was.
std::size_t beforectrlz(const std::uint8_t* bytes, std::size_t size, bool& ended);

}  // namespace cgr
