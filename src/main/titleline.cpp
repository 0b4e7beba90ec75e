#include "main/titleline.h"

namespace cgr {

void readtitleline(SequenceFile& fp, char (&buffer)[titlestore], std::int16_t& i) {
  for (int ch = fp.get(); ch != -1 && ch != '\n'; ch = fp.get()) {
    if (i < titlestore - 1) buffer[i++] = static_cast<char>(ch);
  }
  buffer[i] = '\0';
}

}  // namespace cgr
