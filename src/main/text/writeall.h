// Writing to a descriptor without a C stream: the console's standard output,
// unbuffered, and the lines on standard error.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string_view>

namespace graphics {

// Writes all of text to fd, going on after interruptions; gives up quietly
// where fd takes no more (a closed pipe, a full disk).
inline void writeall(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace graphics
