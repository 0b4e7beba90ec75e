// How the program reads and plots on the machine it runs on: every core it
// may run on decodes and plots.
#pragma once

#include "chaos/chaosgame.h"
#include "main/stream/source.h"

namespace cgr {

// The cores the program may run on (its CPU affinity), at least one.
unsigned machinecores();

// The C library's heap set for the program's threads; before any starts.
void sharemallocarena();

// The reader's and the plot's options for this machine.
ReadOptions machinereadoptions();
PlotOptions machineplotoptions();

}  // namespace cgr
