#include "graphics/console/console.h"

#include <unistd.h>

#include "graphics/console/consolestate.h"
#include "graphics/console/consoletext.h"
#include "graphics/graphics.h"
#include "graphics/keycodes.h"
#include "graphics/state.h"
#include "graphics/tty/terminalkeys.h"
#include "graphics/tty/terminalmodes.h"
#include "main/text/writeall.h"

namespace graphics {

void consolewrite(const char* text) {
  writeall(STDOUT_FILENO, text);
  mirror(text);
  presentnow();
}

void consoleshow(const std::string& text) {
  mirror((utf8tocp437(text) + "\n").c_str());
  presentnow();
}

void consolesinglekeys() {
  if (terminalsavemode()) terminalsinglekeys(false);
}

}  // namespace graphics

using graphics::state;

int getch() {
  // The whole picture is on the display before any key ends the wait.
  graphics::presentwhole();
  if (!state.keys.empty()) return state.keys.pop();
  const bool terminal = graphics::terminalsinglekeyson();
  // During the wait Ctrl-C is the key 3, not an interrupt.
  if (terminal) graphics::terminalsinglekeys(true);
  int key = -1;
  while (key < 0) {
    if (!state.keys.empty()) {
      key = state.keys.pop();
      break;
    }
    const bool keyboard = state.display && state.display->haskeyboard();
    const bool stdinlive = graphics::consolestate.stdinlive;
    if (stdinlive && graphics::inputready(keyboard ? 0 : -1)) {
      const int c = graphics::readbyte();
      if (c >= 0) key = terminal ? graphics::terminalkey(c, graphics::nextbyte, state.keys) : c;
      continue;
    }
    if (!keyboard) {
      if (!stdinlive) {
        key = 0;
      } else {
        // The wait was cut short by a signal: after a stop and a continue
        // the display shows the picture, and the title, again.
        graphics::presentwhole();
      }
      continue;
    }
    if (!state.display->pollkeys(state.keys, stdinlive ? graphics::presentintervalms : -1))
      graphics::displayclosed();
  }
  if (terminal) graphics::terminalsinglekeys(false);
  return key;
}
