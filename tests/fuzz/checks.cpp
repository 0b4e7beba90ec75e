#include "fuzz/checks.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "chaos/chaosgame.h"
#include "graphics/console.h"
#include "graphics/driverfile.h"
#include "graphics/framebuffer.h"
#include "graphics/graphics.h"
#include "graphics/memorydisplay.h"
#include "graphics/strokefont.h"
#include "graphics/terminalanswers.h"
#include "main/sequencefile.h"
#include "main/titleline.h"

namespace fuzzcheck {
namespace {

// The graphics layer on a memory display, started where it is not; each
// input then begins on a black screen.
void freshscreen() {
  if (!graphics::state.ready) {
    graphics::usedisplay(std::make_unique<graphics::MemoryDisplay>());
    int gd = 0;
    int gm = 0;
    initgraph(&gd, &gm, CGR_RUN_DIR);
    if (gd != vga) std::abort();  // no driver file: nothing could be checked
  }
  graphics::state.framebuffer.clear(0);
  graphics::state.console = {};
  while (!graphics::state.keys.empty()) graphics::state.keys.pop();
}

// A folder of our own, for files the checks write; removed at exit.
char scratch[64];
const char* scratchfolder() {
  if (scratch[0] == 0) {
    std::snprintf(scratch, sizeof scratch, "%s/cgr-fuzz-XXXXXX",
                  std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp");
    if (::mkdtemp(scratch) == nullptr) std::abort();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(scratch, ignored);
    });
  }
  return scratch;
}

bool writefile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool written = size == 0 || std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && written;
}

}  // namespace

std::string strokefont(const std::uint8_t* data, std::size_t size) {
  const auto font = graphics::parsestrokefont(data, size);
  if (!font) return "";
  static graphics::Framebuffer framebuffer;
  // Every byte but zero.
  char text[256];
  for (int i = 0; i < 255; ++i) text[i] = static_cast<char>(255 - i);
  text[255] = '\0';
  // The size and the place come from the bytes, far off the screen too.
  const int charsize = size > 2 ? data[2] % 12 : 4;
  const int x = size > 3 ? data[3] * 8 - 1024 : 0;
  const int y = size > 4 ? data[4] * 8 - 1024 : 240;
  graphics::drawstroketext(framebuffer, *font, x, y, text, charsize, 15);
  graphics::drawstroketext(framebuffer, *font, 0, -font->top, text + 128, 10, 15);
  std::size_t commands = 0;
  for (int code = 0; code < 256; ++code) {
    font->eachcommand(static_cast<unsigned char>(code),
                      [&commands](const graphics::StrokeCommand&) { ++commands; });
  }
  // Each command is two bytes of the font's own stroke data, and glyphs may
  // share them: no more than that many times 256.
  if (commands > 256 * (font->strokes.size() / 2)) return "more commands than stroke data";
  if (graphics::strokewidth(*font, text, charsize) < 0) return "a negative width";
  return "";
}

std::string driverfile(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string why;
  const auto parsed = graphics::parsedriverfile(text, &why);
  if (!parsed && why.empty()) return "refused without a reason";
  const std::string folder = scratchfolder();
  if (!writefile(folder + "/EGAVGA.BGI", data, size)) return "";
  graphics::Palette palette{};
  std::string loadwhy;
  const graphics::DriverLoad load = graphics::loaddriverfile(folder.c_str(), palette, &loadwhy);
  if (parsed.has_value() != (load == graphics::DriverLoad::ok)) {
    return "the file loads as " + std::to_string(static_cast<int>(load)) + " but parses as " +
           (parsed ? "valid" : "invalid");
  }
  if (parsed && *parsed != palette) return "the file's palette is not the text's";
  if (!parsed && loadwhy.empty()) return "a load refused without a reason";
  return "";
}

std::string sequence(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return "";
  // Where the reads break the file.
  const std::size_t splits = data[0] % 16;
  const std::size_t head = std::min(size, 1 + 2 * splits);
  const std::uint8_t* file = data + head;
  const std::size_t filesize = size - head;
  std::vector<std::size_t> cuts{0, filesize};
  for (std::size_t k = 0; 1 + 2 * k + 1 < head; ++k) {
    cuts.push_back((data[1 + 2 * k] | data[2 + 2 * k] << 8) % (filesize + 1));
  }
  std::sort(cuts.begin(), cuts.end());
  // A file that starts as gzip does is read as the text it holds: that is
  // the sequencefile check's.
  if (filesize >= 2 && file[0] == 0x1F && file[1] == 0x8B) return "";

  // The rules, byte by byte: carriage returns gone, nothing from the first
  // Ctrl-Z on; the first line the title, its first 499 characters kept; each
  // A, C, G or T after it moves the point half-way to its corner.
  std::string text;
  for (std::size_t k = 0; k < filesize && file[k] != 0x1A; ++k) {
    if (file[k] != '\r') text += static_cast<char>(file[k]);
  }
  const std::size_t linefeed = std::min(text.find('\n'), text.size());
  const std::string title = text.substr(0, std::min<std::size_t>(linefeed, 499));
  static graphics::Framebuffer expected;
  expected.clear(0);
  int x = 250;
  int y = 250;
  int a = 0;
  int b = 0;
  for (std::size_t k = linefeed + 1; k < text.size(); ++k) {
    const char c = static_cast<char>(text[k] >= 'a' && text[k] <= 'z' ? text[k] - 32 : text[k]);
    if (c != 'A' && c != 'C' && c != 'G' && c != 'T') continue;
    a = c == 'G' || c == 'T' ? 425 : 75;
    b = c == 'A' || c == 'T' ? 425 : 75;
    x = (a + x) / 2;
    y = (b + y) / 2;
    expected.pixels[graphics::pixelat(x, y)] = 15;
  }

  freshscreen();
  static cgr::SequenceFile fp;
  std::size_t piece = 1;
  std::size_t at = 0;
  fp.adopt([&](std::uint8_t* to, std::size_t n) -> long {
    while (piece < cuts.size() && at == cuts[piece]) ++piece;
    if (piece == cuts.size()) return 0;
    const std::size_t give = std::min(n, cuts[piece] - at);
    std::copy(file + at, file + at + give, to);
    at += give;
    return static_cast<long>(give);
  });
  static char buffer[cgr::titlestore];
  std::int16_t i = 0;
  cgr::readtitleline(fp, buffer, i);
  if (std::string(buffer, static_cast<std::size_t>(i)) != title || buffer[i] != '\0') {
    return "the title is not the first line";
  }
  cgr::ChaosState s;
  cgr::plotsequence(fp, s);
  if (fp.get() != -1) return "bytes left after the plot";
  if (graphics::state.framebuffer.pixels != expected.pixels) {
    const auto [seen, want] =
        std::mismatch(graphics::state.framebuffer.pixels.begin(),
                      graphics::state.framebuffer.pixels.end(), expected.pixels.begin());
    const auto p = seen - graphics::state.framebuffer.pixels.begin();
    return "pixel (" + std::to_string(p % 640) + ", " + std::to_string(p / 640) + ") differs";
  }
  if (s.x != x || s.y != y || s.flag != 0) return "the plot ends elsewhere";
  if ((a != 0 || b != 0) && (s.a != a || s.b != b)) return "the last corner differs";
  return "";
}

std::string consoleline(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t limit = 16;
  // The reply's rules, byte by byte: up to the first line feed, carriage
  // returns dropped, a Ctrl-Z ends the input for good; past the limit or
  // with a zero byte the name is too long; nothing at all, and the input
  // ended. The next byte after the line feed is the key; at the end, with
  // no keyboard, the key is 0.
  std::string line;
  bool any = false;
  bool toolong = false;
  bool ended = true;
  bool live = true;
  std::size_t k = 0;
  for (; k < size; ++k) {
    const std::uint8_t c = data[k];
    if (c == '\n') {
      any = true;
      ended = false;
      ++k;
      break;
    }
    if (c == 0x1A) {
      live = false;
      break;
    }
    if (c == '\r') continue;
    any = true;
    if (c == 0 || line.size() == limit) {
      toolong = true;
    } else {
      line += static_cast<char>(c);
    }
  }
  if (any) ended = false;
  const int key = live && k < size ? data[k] : 0;

  // Standard input: a file in memory holding the bytes.
  static const int input = [] {
    const int fd = ::memfd_create("stdin", 0);
    if (fd < 0 || ::dup2(fd, STDIN_FILENO) < 0) std::abort();
    return fd;
  }();
  if (::ftruncate(input, 0) != 0 ||
      (size > 0 && ::pwrite(input, data, size, 0) != static_cast<ssize_t>(size)) ||
      ::lseek(STDIN_FILENO, 0, SEEK_SET) != 0) {
    return "";
  }
  freshscreen();
  std::string got;
  const graphics::LineRead result = graphics::consolereadline(got, limit);
  const graphics::LineRead expected = ended     ? graphics::LineRead::ended
                                      : toolong ? graphics::LineRead::toolong
                                                : graphics::LineRead::ok;
  if (result != expected) return "the reply reads as another result";
  if (result == graphics::LineRead::ok && got != line) return "the reply is " + got;
  if (getch() != key) return "the key after the reply differs";
  return "";
}

std::string terminalanswers(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const graphics::TerminalAnswers a = graphics::parseterminalanswers(bytes);
  std::size_t at = 0;
  for (const char c : a.typed) {
    while (at < bytes.size() && bytes[at] != c) ++at;
    if (at == bytes.size()) return "a key that is not the input's";
    ++at;
  }
  for (const int v : {a.textwidth, a.textheight, a.cellwidth, a.cellheight}) {
    if (v < 0 || v > 99999) return "a size out of its bound";
  }
  if (a.sixel && !a.attributes) return "sixel without the device attributes";
  const graphics::TerminalAnswers again = graphics::parseterminalanswers(bytes);
  if (again.typed != a.typed || again.kitty != a.kitty || again.sixel != a.sixel ||
      again.attributes != a.attributes || again.cellwidth != a.cellwidth ||
      again.cellheight != a.cellheight || again.textwidth != a.textwidth ||
      again.textheight != a.textheight) {
    return "the same bytes answered otherwise";
  }
  return "";
}

}  // namespace fuzzcheck
