// Writes the screen that cgr should show for a sequence file, composed on
// the memory display from the same drawing calls, as 640 x 480 palette
// indices on standard output. With --dialogue, the screen of the dialogue
// instead: the prompt on the second text row and the reply after it, in
// the built-in font, light grey, as a PC console shows them.
//
// usage: expectedscreen RUNFOLDER SEQUENCEFILE
//        expectedscreen --dialogue RUNFOLDER REPLY
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "chaos/chaosgame.h"
#include "graphics/displays/memory/memorydisplay.h"
#include "graphics/fonts/bitmapfont.h"
#include "graphics/graphics.h"
#include "main/machine.h"
#include "main/sequence/sequencefile.h"
#include "main/titleline.h"
#include "screen/screenlayout.h"

namespace {

bool writescreen() {
  const auto& pixels = graphics::state.framebuffer.pixels;
  return std::fwrite(pixels.data(), 1, pixels.size(), stdout) == pixels.size();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::string(argv[1]) == "--dialogue") {
    auto screen = std::make_unique<graphics::Framebuffer>();
    constexpr std::size_t columns = graphics::screenwidth / 8;
    int y = 8;
    for (int i = 3; i < argc; ++i) {
      const std::string line =
          i == 3 ? std::string(" Enter the Genome data file name:") + argv[3] : argv[i];
      for (std::size_t at = 0; at == 0 || at < line.size(); at += columns, y += 8) {
        graphics::drawbitmaptext(*screen, 0, y, line.substr(at, columns).c_str(), 1, 7);
      }
    }
    return std::fwrite(screen->pixels.data(), 1, screen->pixels.size(), stdout) ==
                   screen->pixels.size()
               ? 0
               : 1;
  }
  if (argc != 3) {
    std::fprintf(stderr,
                 "usage: expectedscreen RUNFOLDER SEQUENCEFILE | "
                 "--dialogue RUNFOLDER REPLY [LINE...]\n");
    return 2;
  }
  graphics::usedisplay(std::make_unique<graphics::MemoryDisplay>());
  int gd = 0;
  int gm = 0;
  initgraph(&gd, &gm, argv[1]);
  static cgr::SequenceFile fp;
  if (gd != vga || !fp.open(argv[2], cgr::machinereadoptions())) return 1;
  static char buffer[cgr::titlestore];
  std::int16_t i = 0;
  cgr::readtitleline(fp, buffer, i);
  clearviewport();
  cgr::drawbanners();
  cgr::drawtitleline(buffer);
  cgr::drawplotframe(cgr::centre, cgr::centre);
  cgr::ChaosState point;
  cgr::plotsequence(fp, point, cgr::machineplotoptions());
  cgr::drawclosingmessage();
  return writescreen() ? 0 : 1;
}
