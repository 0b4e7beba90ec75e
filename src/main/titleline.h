// The title line: the first line of the sequence file.
#pragma once

#include <cstdint>

#include "main/sequence/sequencefile.h"

namespace cgr {

inline constexpr int titlestore = 500;

// Reads fp up to and including its first line feed, which is dropped. The
// first titlestore - 1 characters are kept in buffer as a terminated text
// and counted in i; the rest of a longer line is read and dropped, so the
// body always starts after the first line feed. A file that ends inside the
// first line has that text as its title and an empty body.
void readtitleline(SequenceFile& fp, char (&buffer)[titlestore], std::int16_t& i);

}  // namespace cgr
