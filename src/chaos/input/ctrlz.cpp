/*
 * One memchr scan finds where the text ends.
 */
#include "chaos/input/ctrlz.h"

#include <cstring>

namespace cgr {

std::size_t beforectrlz(const std::uint8_t* bytes, std::size_t size, bool& ended) {
  if (const void* stop = std::memchr(bytes, ctrlzbyte, size)) {
    ended = true;
    // Bytes 65, 26, 67 give 1; a leading 26 gives 0.
    return static_cast<std::size_t>(static_cast<const std::uint8_t*>(stop) - bytes);
  }
  return size;
}

}  // namespace cgr
