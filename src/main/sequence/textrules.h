// The text rules, on a whole block of raw bytes at once: every carriage
// return is dropped, and the first Ctrl-Z ends the data for good (the one
// rule of chaos/input/ctrlz.h, which the plot's threads use too).
#pragma once

#include <cstddef>
#include <cstdint>

namespace cgr {

// The block's text, block[0..size) under the rules, moved down in place:
// returns its new size. A Ctrl-Z in the block sets ended, and nothing from
// it on is kept.
std::size_t applytextrules(std::uint8_t* block, std::size_t size, bool& ended);

}  // namespace cgr
