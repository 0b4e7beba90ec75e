// A title as a display shows it, and a name as standard error shows it:
// text that is the program's own, whatever the name typed holds.
#pragma once

#include <string>
#include <string_view>

namespace graphics {

// UTF-8 that is safe to show: bytes that make no character, and control
// characters (C0, DEL and C1, which could start an escape sequence on a
// terminal), show as '?'.
std::string printabletitle(const std::string& text);

// A file name for a line on standard error. A name of printable UTF-8 is
// itself; one that holds control characters or bytes that make no
// character is quoted as bash and its kin read it back: printable runs in
// single quotes, the other bytes as $'\n' or $'\ooo', so that nothing of it
// reaches the terminal as a control.
std::string quotedname(std::string_view name);

}  // namespace graphics
