#include "graphics/displays/memory/memorydisplay.h"

namespace graphics {

bool MemoryDisplay::open(const Palette& p) {
  if (!available) return false;
  opened = true;
  palette = p;
  return true;
}

bool MemoryDisplay::pollkeys(KeyQueue& keys, int timeoutms) {
  // A wait for ever with no key left to give would never end: the scripted
  // user closes the display instead.
  if (timeoutms < 0 && keystogive.empty()) return false;
  for (const int key : keystogive) keys.push(key);
  keystogive.clear();
  return true;
}

}  // namespace graphics
