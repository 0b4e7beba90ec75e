// Writes the screen that cgr should show for a sequence file, composed on
// the memory display from the same drawing calls, as 640 x 480 palette
// indices on standard output.
//
// usage: expectedscreen RUNFOLDER SEQUENCEFILE
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>

#include "chaos/chaosgame.h"
#include "graphics/graphics.h"
#include "graphics/memorydisplay.h"
#include "main/sequencefile.h"
#include "main/titleline.h"
#include "screen/screenlayout.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: expectedscreen RUNFOLDER SEQUENCEFILE\n");
    return 2;
  }
  graphics::usedisplay(std::make_unique<graphics::MemoryDisplay>());
  int gd = 0;
  int gm = 0;
  initgraph(&gd, &gm, argv[1]);
  static cgr::SequenceFile fp;
  if (gd != vga || !fp.open(argv[2])) return 1;
  static char buffer[cgr::titlestore];
  std::int16_t i = 0;
  cgr::readtitleline(fp, buffer, i);
  clearviewport();
  cgr::drawbanners();
  cgr::drawtitleline(buffer);
  cgr::drawplotframe(250, 250);
  cgr::ChaosState point;
  cgr::plotsequence(fp, point);
  cgr::drawclosingmessage();
  const auto& pixels = graphics::state.framebuffer.pixels;
  return std::fwrite(pixels.data(), 1, pixels.size(), stdout) == pixels.size() ? 0 : 1;
}
