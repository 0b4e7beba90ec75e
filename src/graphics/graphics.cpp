#include "graphics/graphics.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>

#include "graphics/fonts/bitmapfont.h"
#include "graphics/fonts/driverfile.h"
#include "graphics/fonts/files.h"
#include "graphics/fonts/strokefont.h"
#include "graphics/framebuffer/vectorsteps.h"
#include "graphics/hostcalls.h"
#include "main/text/titletext.h"
#include "main/text/writeall.h"

#if defined(__SSE2__) && !defined(CGR_SCALAR)
#define CGR_GRAPHICS_SSE2 1
#include <emmintrin.h>
#endif

namespace graphics {

State state;

std::int64_t monotonicms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

namespace {

bool cleanupregistered = false;

// What the parts above the layer put back with its state (atshutdown): set
// before any constructor runs, so that a part may register as the program
// starts.
constinit std::array<void (*)(), 4> shutdownresets{};
constinit std::size_t shutdownresetcount = 0;

// Font numbers and the files that hold them; a number without a file, or a
// file that is missing or invalid, draws in the built-in font.
struct FontFile {
  int number;
  const char* name;
};
constexpr std::array<FontFile, 3> fontfiles{{{2, "LITT"}, {3, "SANS"}, {5, "SCRI"}}};

[[noreturn]] void refuse() {
  // Why, beside the message itself, for whoever reads standard error.
  if (!state.failure.empty()) {
    writeall(STDERR_FILENO, "cgr: " + state.failure + "\n");
  }
  static constexpr char message[] = "\nBGI Error: Graphics not initialized (use 'initgraph')\n\n";
  writeall(STDOUT_FILENO, std::string_view(message, sizeof message - 1));
  std::exit(255);
}

void closeatexit() {
  if (state.display) state.display->close();
}

// 50 ms since the display was last brought up to date.
bool presentdue() { return monotonicms() - state.lastpresentms >= presentintervalms; }

// Whole: the display waits until the frame is wholly shown.
void present(bool whole = false) {
  try {
    if (state.progress) state.display->settitle(state.progress());
    if (!state.pictureheld) {
      if (whole) {
        state.display->presentwhole(state.framebuffer);
      } else {
        state.display->present(state.framebuffer);
      }
    }
  } catch (const std::bad_alloc&) {
    // Under a limit on the program's memory: a frame it cannot make is a
    // display it cannot keep.
    displaylost("it ran out of memory");
  }
  state.lastpresentms = monotonicms();
  if (!state.display->pollkeys(state.keys, 0)) displayclosed();
}

// Every setting or drawing call passes here first.
void touch() {
  if (!state.ready) refuse();
  if (presentdue()) present();
}

// Errors of the system's resources rather than of a file: descriptors,
// memory.
bool outofresources(int error) { return error == EMFILE || error == ENFILE || error == ENOMEM; }

const StrokeFont* strokefontof(int font) {
  if (font < 0 || font >= fontnumbers) return nullptr;
  if (!state.fonttried[font]) {
    state.fonttried[font] = true;
    for (const FontFile& f : fontfiles) {
      if (f.number != font) continue;
      const SmallFile file =
          findsmallfile(state.driverpath, std::string(f.name) + ".CHR", strokefontmaxsize);
      if (file.status == SmallFile::Status::ok) {
        state.fonts[font] = parsestrokefont(file.bytes.data(), file.bytes.size());
      } else if (outofresources(file.error)) {
        // Not the file's fault but the system's, which the user can mend.
        writeall(STDERR_FILENO, "cgr: " + quotedname(file.path) + " could not be read (" +
                                    file.why + "): its texts are drawn in the built-in font\n");
      }
    }
  }
  return state.fonts[font].get();
}

// Eight pixels at the given offsets. Once a picture has filled in, nearly
// every point lands on a pixel that holds the colour already, and eight
// loads that find them so cost less than eight stores that miss the
// first-level cache. The offsets are all loaded first, so that no load
// waits on a store before it, and the eight pixels are told apart from the
// colour in one OR, so that the test stays in registers.
inline void store8(std::uint8_t* pixels, const std::uint32_t* at, std::uint8_t value) {
  const std::uint32_t a0 = at[0], a1 = at[1], a2 = at[2], a3 = at[3];
  const std::uint32_t a4 = at[4], a5 = at[5], a6 = at[6], a7 = at[7];
  const unsigned differ = (pixels[a0] ^ value) | (pixels[a1] ^ value) | (pixels[a2] ^ value) |
                          (pixels[a3] ^ value) | (pixels[a4] ^ value) | (pixels[a5] ^ value) |
                          (pixels[a6] ^ value) | (pixels[a7] ^ value);
  if (differ == 0) return;
  pixels[a0] = value;
  pixels[a1] = value;
  pixels[a2] = value;
  pixels[a3] = value;
  pixels[a4] = value;
  pixels[a5] = value;
  pixels[a6] = value;
  pixels[a7] = value;
}

// Eight pixels set, their offsets loaded again: out of store8white's way,
// so that its loads take their offsets as they are, in the address.
[[gnu::noinline]] void set8(std::uint8_t* pixels, const std::uint32_t* at, std::uint8_t value) {
  for (int k = 0; k < 8; ++k) pixels[at[k]] = value;
}

// store8 for white, the plot's colour, which is every bit a pixel has: eight
// pixels are all white when their AND is, one instruction a pixel fewer.
inline void store8white(std::uint8_t* pixels, const std::uint32_t* at) {
  const unsigned all = pixels[at[0]] & pixels[at[1]] & pixels[at[2]] & pixels[at[3]] &
                       pixels[at[4]] & pixels[at[5]] & pixels[at[6]] & pixels[at[7]];
  if (all != 15) [[unlikely]]
    set8(pixels, at, 15);
}

// store8white for sixteen pixels, their test in one AND and one branch: the
// loop's own steps, and the branch, come once for sixteen. Where one is not
// white yet all sixteen are set, as store8 would set them.
inline void store16white(std::uint8_t* pixels, const std::uint32_t* at) {
  const unsigned all = pixels[at[0]] & pixels[at[1]] & pixels[at[2]] & pixels[at[3]] &
                       pixels[at[4]] & pixels[at[5]] & pixels[at[6]] & pixels[at[7]] &
                       pixels[at[8]] & pixels[at[9]] & pixels[at[10]] & pixels[at[11]] &
                       pixels[at[12]] & pixels[at[13]] & pixels[at[14]] & pixels[at[15]];
  if (all != 15) [[unlikely]] {
    set8(pixels, at, 15);
    set8(pixels, at + 8, 15);
  }
}

// Writes that fit before the one that putpixel would call tick after.
std::uint32_t roombeforetick() {
  return state.writes < state.writesbeforetick ? state.writesbeforetick - state.writes : 1;
}

// k writes counted, at most roombeforetick(), as k putpixel calls count them.
void countwrites(std::uint32_t k) {
  state.writes += k;
  if (state.writes >= state.writesbeforetick) tick();
}

}  // namespace

void tick() {
  if (!state.ready) refuse();
  state.writes = 0;
  state.writesbeforetick = writesperclockcheck;
  if (presentdue()) present();
}

void presentnow() {
  if (state.ready) present();
}

void presentwhole() {
  if (state.ready) present(true);
}

void presentifdue() {
  if (state.ready && presentdue()) present();
}

void putpixels(const std::uint32_t* offsets, std::size_t n, int colour) {
  std::uint8_t* const pixels = state.framebuffer.pixels.data();
  const auto value = static_cast<std::uint8_t>(colour & 15);
  while (n > 0) {
    const std::uint32_t room = roombeforetick();
    const std::size_t k = n < room ? n : room;
    std::size_t i = 0;
    if (value == 15) {
      for (; i + 16 <= k; i += 16) store16white(pixels, offsets + i);
      for (; i + 8 <= k; i += 8) store8white(pixels, offsets + i);
    }
    for (; i + 8 <= k; i += 8) store8(pixels, offsets + i, value);
    for (; i < k; ++i) pixels[offsets[i]] = value;
    offsets += k;
    n -= k;
    countwrites(static_cast<std::uint32_t>(k));
  }
}

void putpixelmask(const std::uint8_t* mask, int left, int top, int width, int height,
                  std::uint64_t writes, int colour) {
  const auto value = static_cast<std::uint8_t>(colour & 15);
  for (int row = 0; row < height; ++row) {
    std::uint8_t* to = state.framebuffer.pixels.data() + pixelat(left, top + row);
    const std::uint8_t* from = mask + static_cast<std::size_t>(row) * width;
    int i = 0;
#if defined(CGR_GRAPHICS_SSE2)
    const __m128i zero = _mm_setzero_si128();
    const __m128i colourbytes = _mm_set1_epi8(static_cast<char>(value));
    for (; i + 16 <= width; i += 16) {
      const __m128i set =
          _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)), zero);
      const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(to + i));
      // Where the mask is zero the old pixel stays, elsewhere the colour.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i),
                       _mm_or_si128(_mm_and_si128(set, old), _mm_andnot_si128(set, colourbytes)));
    }
#else
    // Eight at a time in a word: each byte on its own, so the machine's byte
    // order does not matter, as long as the word goes back as it came.
    constexpr std::uint64_t low7 = 0x7f7f7f7f7f7f7f7f;
    constexpr std::uint64_t high = 0x8080808080808080;
    const std::uint64_t colourbytes = 0x0101010101010101 * value;
    for (; i + 8 <= width; i += 8) {
      std::uint64_t m;
      std::uint64_t old;
      std::memcpy(&m, from + i, sizeof m);
      if (m == 0) continue;
      std::memcpy(&old, to + i, sizeof old);
      // 0xff in each byte where the mask is not zero.
      const std::uint64_t set = (((((m & low7) + low7) | m) & high) >> 7) * 0xff;
      old = (old & ~set) | (colourbytes & set);
      std::memcpy(to + i, &old, sizeof old);
    }
#endif
    for (; i < width; ++i) {
      if (from[i] != 0) to[i] = value;
    }
  }
  while (writes > 0) {
    const std::uint32_t room = roombeforetick();
    const std::uint64_t k = writes < room ? writes : room;
    countwrites(static_cast<std::uint32_t>(k));
    writes -= k;
  }
}

void waitreadable(int fd) {
  presentifdue();
  for (;;) {
    const int r = waitfor(fd, false, state.ready ? presentintervalms : -1);
    if (r > 0 || (r < 0 && errno != EINTR)) return;
    keepalive();
  }
}

void keepalive() {
  if (!state.ready) return;
  if (presentdue()) {
    present();
  } else if (!state.display->pollkeys(state.keys, 0)) {
    displayclosed();
  }
}

void waitdisplay(int timeoutms) {
  if (!state.ready) return;
  presentifdue();
  if (!state.display->pollkeys(state.keys, timeoutms)) displayclosed();
}

void settitle(const std::string& title) {
  if (state.ready) state.display->settitle(title);
}

void setprogress(std::function<std::string()> progress) { state.progress = std::move(progress); }

void displayclosed() {
  // A display lost rather than closed says why.
  if (state.display) {
    const std::string why = state.display->lost();
    if (!why.empty()) displaylost(why);
  }
  std::exit(0);
}

void displaylost(const std::string& why) {
  // Leaving by exit would close the display at exit, and closing a lost
  // display only fails again: out at once, by a quick exit, which puts the
  // terminal back as the terminal's modes registered for it.
  writeall(STDERR_FILENO, "cgr: the display was lost: " + why + "\n");
  quickexit(0);
}

void usedisplay(std::unique_ptr<Display> display) { state.nextdisplay = std::move(display); }

void usedisplaychoice(DisplayChoice choice) { state.displaychoice = choice; }

void shutdown() {
  if (state.display) state.display->close();
  // Made anew in place: a temporary of it (the framebuffer among it, some
  // 300 KB) would need as much stack, which a program under a limit on its
  // memory may not be able to grow.
  state.~State();
  new (&state) State();
  for (std::size_t i = 0; i < shutdownresetcount; ++i) shutdownresets[i]();
}

void atshutdown(void (*reset)()) {
  // More than the list holds is the program's own fault, found at its start.
  if (shutdownresetcount == shutdownresets.size()) std::abort();
  shutdownresets[shutdownresetcount++] = reset;
}

}  // namespace graphics

using graphics::state;

void initgraph(int* graphdriver, int* graphmode, const char* pathtodriver) {
  // Only detection is offered: the one driver, in its one mode.
  std::unique_ptr<graphics::Display> display = std::move(state.nextdisplay);
  const graphics::DisplayChoice choice = state.displaychoice;
  graphics::shutdown();
  state.displaychoice = choice;
  state.driverpath = pathtodriver ? pathtodriver : "";
  graphics::Palette palette{};
  switch (graphics::loaddriverfile(state.driverpath.c_str(), palette, &state.failure)) {
    case graphics::DriverLoad::missing:
      *graphdriver = grfilenotfound;
      return;
    case graphics::DriverLoad::invalid:
      *graphdriver = grinvaliddriver;
      return;
    case graphics::DriverLoad::ok:
      break;
  }
  // A display given by usedisplay is the only one tried; otherwise the
  // choice the program handed in finds the host's.
  std::string why = "no display was given";
  if (display) {
    if (!display->open(palette)) {
      why = display->failure();
      display.reset();
    }
  } else if (choice != nullptr) {
    display = choice(palette, why);
  }
  if (!display) {
    state.failure = "no display: " + why;
    *graphdriver = grnotdetected;
    return;
  }
  if (!graphics::cleanupregistered) {
    graphics::cleanupregistered = true;
    std::atexit(graphics::closeatexit);
  }
  state.palette = palette;
  state.display = std::move(display);
  state.ready = true;
  state.textconsole = state.display->consoleistext();
  state.pictureheld = state.textconsole;
  state.writes = 0;
  state.writesbeforetick = graphics::writesperclockcheck;
  state.framebuffer.clear(0);
  graphics::present();
  *graphdriver = vga;
  *graphmode = vgahi;
}

void clearviewport() {
  graphics::touch();
  state.framebuffer.clear(0);
  // On a terminal, the blanking after the reply is where the picture starts.
  if (state.replied) state.pictureheld = false;
}

int getmaxx() { return graphics::screenwidth - 1; }
int getmaxy() { return graphics::screenheight - 1; }

void setfillstyle(int pattern, int colour) {
  graphics::touch();
  state.fillpattern = pattern;
  state.fillcolour = colour;
}

void bar(int left, int top, int right, int bottom) {
  graphics::touch();
  // Pattern 0 fills with the background colour; every other pattern is
  // drawn solid.
  state.framebuffer.fillrect(left, top, right, bottom,
                             state.fillpattern == 0 ? 0 : state.fillcolour);
}

void setcolor(int colour) {
  graphics::touch();
  state.colour = colour;
}

void rectangle(int left, int top, int right, int bottom) {
  graphics::touch();
  state.framebuffer.outline(left, top, right, bottom, state.colour);
}

void settextstyle(int font, int direction, int charsize) {
  graphics::touch();
  state.direction = direction;
  state.strokefont = font == 0 ? nullptr : graphics::strokefontof(font);
  // A stroked font that could not be had is drawn in the built-in font at
  // size 1.
  const bool fallback = font != 0 && state.strokefont == nullptr;
  state.font = fallback ? 0 : font;
  state.charsize = fallback ? 1 : charsize;
}

void outtextxy(int x, int y, const char* text) {
  graphics::touch();
  if (text == nullptr) return;
  if (state.strokefont) {
    graphics::drawstroketext(state.framebuffer, *state.strokefont, x, y, text, state.charsize,
                             state.colour);
  } else {
    graphics::drawbitmaptext(state.framebuffer, x, y, text, state.charsize, state.colour);
  }
}
