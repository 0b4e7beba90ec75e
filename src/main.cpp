// cgr: the Chaos Game Representation of a DNA sequence.
//
// The run, in order: start the display, ask for the sequence file, read its
// title line, compose the screen, plot one white pixel per nucleotide, show
// the closing message and wait for a key. A file that cannot be opened ends
// the run with status 0, at once, or once a key is pressed where the window
// shows why; a display that did not start ends it at the first drawing call
// with status 255. Otherwise the key pressed is the status.
// Beside the fixed texts, arguments (which are not used) and a failed open
// are told on standard error, a failed open also in the window where the
// name was typed there, and the display's title follows the run.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <string>

#include "chaos/chaosgame.h"
#include "graphics/console/console.h"
#include "graphics/displays/hostdisplays.h"
#include "graphics/framebuffer/vectorsteps.h"
#include "graphics/graphics.h"
#include "main/dialogue.h"
#include "main/machine.h"
#include "main/sequence/sequencefile.h"
#include "main/titleline.h"
#include "screen/screenlayout.h"

int main(int argc, char**) {
  using namespace cgr;
  static SequenceFile fp;  // holds the read buffer: static, not on the stack
  static char buffer[titlestore];
  int gd = 0;
  int gm = 0;
  std::int16_t i = 0;
  const std::int16_t x1 = centre;
  const std::int16_t y1 = centre;
  ChaosState point;  // starts at (x1, y1), flag 0

  // Before any thread starts: the heap they allocate from (machine.h).
  sharemallocarena();

  // The file is asked for at the prompt, never taken from the command line.
  noarguments(argc);
  // The plot's steps chosen while standard error is still the terminal's
  // own: a setting that names none the machine has is said here, not over
  // a picture on it.
  graphics::plotvectorsteps();

  // The host's displays, tried by initgraph: the window, else the terminal.
  graphics::usehostdisplays();
  initgraph(&gd, &gm, "");
  clearviewport();

  graphics::consolewrite("\n Enter the Genome data file name:");
  std::string fn;
  const graphics::LineRead reply = graphics::consolereadline(fn, PATH_MAX - 1);
  if (reply == graphics::LineRead::ended) return nofile(fn, reply, 0);
  graphics::consolesinglekeys();
  if (reply != graphics::LineRead::ok ||
      !fp.open(fn.c_str(), machinereadoptions(), graphics::waitreadable)) {
    return nofile(fn, reply, errno);
  }
  graphics::settitle(titleof(fn));

  readtitleline(fp, buffer, i);

  clearviewport();
  drawbanners();
  drawtitleline(buffer);
  drawplotframe(x1, y1);

  graphics::setprogress([&] { return progressof(fn, fp); });
  plotsequence(fp, point, machineplotoptions());
  graphics::setprogress({});

  drawclosingmessage();
  graphics::settitle(doneof(fn));
  return getch();
}
