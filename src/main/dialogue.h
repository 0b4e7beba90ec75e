// What the run tells beside its fixed texts: a line on standard error when
// it ends for want of a file, and the title the display shows.
#pragma once

#include <string>

#include "graphics/console/console.h"
#include "main/sequence/sequencefile.h"

namespace cgr {

// Tells on standard error why no file was opened: the reply ended before a
// name, the name was empty or too long, or the open failed with error (an
// errno value). Returns 0, the run's status then.
int nofile(const std::string& fn, graphics::LineRead reply, int error);

// "cgr - NAME".
std::string titleof(const std::string& fn);
// "cgr - NAME - 42%": the share of the file's bytes read so far, or the
// megabytes read where its size is not known.
std::string progressof(const std::string& fn, const SequenceFile& fp);
// "cgr - NAME - done".
std::string doneof(const std::string& fn);

}  // namespace cgr
