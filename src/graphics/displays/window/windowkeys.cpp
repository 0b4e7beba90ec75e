// The window's keys as a PC keyboard gives them: one code, or 0 and a scan
// code. Keys that type text of their own are left to it.
#include <SDL.h>

#include "graphics/displays/window/typedtext.h"
#include "graphics/displays/window/windowdisplayclass.h"
#include "graphics/keycodes.h"

namespace graphics {

namespace {

void pushscan(int scan, KeyQueue& keys) {
  keys.push(0);
  keys.push(scan);
}

// Esc, Backspace and Tab as their control codes; Shift+Tab is a key of its
// own, as back-tab. False for any other key.
bool pusheditkey(const SDL_Keysym& key, KeyQueue& keys) {
  switch (key.sym) {
    case SDLK_ESCAPE:
      keys.push(27);
      return true;
    case SDLK_BACKSPACE:
      keys.push(8);
      return true;
    case SDLK_TAB:
      if ((key.mod & KMOD_SHIFT) != 0) {
        pushscan(scanbacktab, keys);
      } else {
        keys.push(9);
      }
      return true;
    default:
      return false;
  }
}

// The scan code of a function or cursor key, or 0 for any other key. The
// keypad's cursor keys count only while Num Lock is off; with it on they
// type digits, which arrive as text.
int scancodeof(const SDL_Keysym& key) {
  const bool numlock = (key.mod & KMOD_NUM) != 0;
  switch (key.scancode) {
    case SDL_SCANCODE_F1:
    case SDL_SCANCODE_F2:
    case SDL_SCANCODE_F3:
    case SDL_SCANCODE_F4:
    case SDL_SCANCODE_F5:
    case SDL_SCANCODE_F6:
    case SDL_SCANCODE_F7:
    case SDL_SCANCODE_F8:
    case SDL_SCANCODE_F9:
    case SDL_SCANCODE_F10:
      return scanf1 + (key.scancode - SDL_SCANCODE_F1);
    case SDL_SCANCODE_F11:
      return scanf11;
    case SDL_SCANCODE_F12:
      return scanf12;
    case SDL_SCANCODE_HOME:
      return scanhome;
    case SDL_SCANCODE_UP:
      return scanup;
    case SDL_SCANCODE_PAGEUP:
      return scanpgup;
    case SDL_SCANCODE_LEFT:
      return scanleft;
    case SDL_SCANCODE_RIGHT:
      return scanright;
    case SDL_SCANCODE_END:
      return scanend;
    case SDL_SCANCODE_DOWN:
      return scandown;
    case SDL_SCANCODE_PAGEDOWN:
      return scanpgdn;
    case SDL_SCANCODE_INSERT:
      return scanins;
    case SDL_SCANCODE_DELETE:
      return scandel;
    case SDL_SCANCODE_KP_7:
      return numlock ? 0 : scanhome;
    case SDL_SCANCODE_KP_8:
      return numlock ? 0 : scanup;
    case SDL_SCANCODE_KP_9:
      return numlock ? 0 : scanpgup;
    case SDL_SCANCODE_KP_4:
      return numlock ? 0 : scanleft;
    case SDL_SCANCODE_KP_6:
      return numlock ? 0 : scanright;
    case SDL_SCANCODE_KP_1:
      return numlock ? 0 : scanend;
    case SDL_SCANCODE_KP_2:
      return numlock ? 0 : scandown;
    case SDL_SCANCODE_KP_3:
      return numlock ? 0 : scanpgdn;
    case SDL_SCANCODE_KP_0:
      return numlock ? 0 : scanins;
    case SDL_SCANCODE_KP_PERIOD:
      return numlock ? 0 : scandel;
    default:
      return 0;
  }
}

// The control code Ctrl types with a key: 1 to 26 for the letters, then the
// codes past Ctrl+Z: Esc, the file and group separators. 0 for any other key.
int controlcode(SDL_Keycode sym) {
  if (sym >= SDLK_a && sym <= SDLK_z) return sym - SDLK_a + 1;
  switch (sym) {
    case SDLK_LEFTBRACKET:
      return 27;
    case SDLK_BACKSLASH:
      return 28;
    case SDLK_RIGHTBRACKET:
      return 29;
    default:
      return 0;
  }
}

// The character whose Alt scan code Alt with a key gives: letters by what
// they type; the row of digits, minus and equals by where they are, as on
// the PC's keyboard whatever the layout. 0 for any other key.
int altcharacter(const SDL_Keysym& key) {
  if (key.scancode >= SDL_SCANCODE_1 && key.scancode <= SDL_SCANCODE_9) {
    return '1' + (key.scancode - SDL_SCANCODE_1);
  }
  switch (key.scancode) {
    case SDL_SCANCODE_0:
      return '0';
    case SDL_SCANCODE_MINUS:
      return '-';
    case SDL_SCANCODE_EQUALS:
      return '=';
    default:
      return key.sym >= SDLK_a && key.sym <= SDLK_z ? static_cast<int>(key.sym) : 0;
  }
}

// Ctrl+V (with Shift too, as terminals have it) and Shift+Insert: the keys
// that paste on the desktop's other windows.
bool pastes(const SDL_Keysym& key) {
  const bool alt = (key.mod & KMOD_ALT) != 0;
  const bool ctrl = (key.mod & KMOD_CTRL) != 0;
  const bool shift = (key.mod & KMOD_SHIFT) != 0;
  if (alt) return false;
  if (ctrl) return key.sym == SDLK_v;
  return shift && key.scancode == SDL_SCANCODE_INSERT;
}

}  // namespace

void WindowDisplay::paste(bool primary, KeyQueue& keys) {
  char* text = primary ? SDL_GetPrimarySelectionText() : SDL_GetClipboardText();
  pushpasted(text, keys);
  SDL_free(text);
}

bool WindowDisplay::handlekey(const SDL_Keysym& key, bool repeat, KeyQueue& keys) {
  const bool alt = (key.mod & KMOD_ALT) != 0;
  const bool ctrl = (key.mod & KMOD_CTRL) != 0;
  // Enter, and Alt+Enter, which belongs to the window.
  if (key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER) {
    if (!alt) {
      keys.push(13);
    } else if (!repeat) {
      togglefullscreen();
    }
    return true;
  }
  if (pastes(key)) {
    paste(false, keys);
    return true;
  }
  if (pusheditkey(key, keys)) return true;
  if (const int scan = scancodeof(key); scan != 0) {
    pushscan(scan, keys);
    return true;
  }
  // Ctrl together with Alt is how some systems type AltGr: left to the text.
  if (ctrl && !alt) {
    const int code = controlcode(key.sym);
    if (code != 0) keys.push(code);
    return code != 0;
  }
  if (alt && !ctrl) {
    const int scan = altscancode(altcharacter(key));
    if (scan != 0) pushscan(scan, keys);
    return scan != 0;
  }
  return false;
}

}  // namespace graphics
