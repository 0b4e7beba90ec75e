// What the run tells beside its fixed texts: a line on standard error when
// arguments were given or when it ends for want of a file, and the title the
// display shows.
#pragma once

#include <string>

#include "graphics/console/console.h"
#include "main/sequence/sequencefile.h"

namespace cgr {

// Tells on standard error that arguments are not used, when there are any
// (argc as main has it). The run goes on as usual.
void noarguments(int argc);

// Tells on standard error why no file was opened: the reply ended before a
// name, the name was empty or too long, or the open failed with error (an
// errno value; a name beginning `~/` is told that `~` is not expanded, with
// the path HOME gives it). Where the name was typed into the window, tells
// it there too, below the name, with what to do next (press a key; and
// where an installed program's sample genomes are), and waits for a key or
// the window's closing. Returns 0, the run's status then.
int nofile(const std::string& fn, graphics::LineRead reply, int error);

// "cgr - NAME".
std::string titleof(const std::string& fn);
// "cgr - NAME - 42%": the share of the file's bytes read so far, or the
// megabytes read where its size is not known.
std::string progressof(const std::string& fn, const SequenceFile& fp);
// "cgr - NAME - done".
std::string doneof(const std::string& fn);

}  // namespace cgr
