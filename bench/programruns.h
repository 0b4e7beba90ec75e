// The whole program, run by cgrbench and measured: its time from start to
// end, its peak resident memory and its exit status.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace bench {

struct ProgramRun {
  double seconds;
  long maxrsskib;
  int status;
};

// Changes to the environment for a program the benchmark starts: a name
// and its value, or null to take the name away.
using Changes = std::vector<std::pair<std::string, const char*>>;

// The whole program in rundir on path: the file's name on standard input
// (a pipe), or typed on a pseudo-terminal with no desktop (onterminal),
// then one key once the picture is done. It is started from a fresh copy
// of the benchmark (cgrbench --launch), so that its peak memory is its
// own. changes: the environment it and the program get. cores: the launcher
// and the program pinned to the first `cores` of the benchmark's CPUs (0:
// as the benchmark runs), so that the program's counts of cores see those.
ProgramRun measured(const std::string& program, const std::string& rundir, const std::string& path,
                    bool onterminal, const Changes& changes = {}, unsigned cores = 0);

// cgrbench --launch pipe|terminal PROGRAM RUNDIR PATH: what measured()
// starts.
int launch(int argc, char** argv);

}  // namespace bench
