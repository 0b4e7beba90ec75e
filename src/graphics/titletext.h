// A title as a display shows it: text that is the program's own, whatever
// the name typed holds.
#pragma once

#include <string>

namespace graphics {

// UTF-8 that is safe to show: bytes that make no character, and control
// characters (C0, DEL and C1, which could start an escape sequence on a
// terminal), show as '?'.
std::string printabletitle(const std::string& text);

}  // namespace graphics
