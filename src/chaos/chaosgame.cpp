#include "chaos/chaosgame.h"

namespace cgr {

void plotsequence(SequenceFile& fp, ChaosState& s) {
  for (auto block = fp.nextblock(); !block.empty(); block = fp.nextblock()) {
    for (const std::uint8_t ch : block) {
      if (chaosstep(ch, s)) putpixel(s.x, s.y, 15);
    }
  }
}

}  // namespace cgr
