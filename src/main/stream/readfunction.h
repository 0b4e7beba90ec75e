// Where a reader's raw bytes come from, and how it waits for them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace cgr {

// Fills to[0..n) with the next raw bytes and gives their count: 0 at the
// end, -1 on an error.
using ReadFunction = std::function<long(std::uint8_t* to, std::size_t n)>;

// Called with the descriptor before each read of it; returns once it has
// data or its end. A source that may be slow (a pipe, a FIFO, a terminal)
// takes its time here, where the caller can look after other things.
using WaitFunction = void (*)(int fd);

}  // namespace cgr
