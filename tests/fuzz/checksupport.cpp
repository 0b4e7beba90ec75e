#include "fuzz/checksupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "graphics/displays/memory/memorydisplay.h"
#include "graphics/graphics.h"

namespace fuzzcheck {

void freshscreen() {
  if (!graphics::state.ready) {
    graphics::usedisplay(std::make_unique<graphics::MemoryDisplay>());
    int gd = 0;
    int gm = 0;
    initgraph(&gd, &gm, CGR_RUN_DIR);
    if (gd != vga) std::abort();  // no driver file: nothing could be checked
  }
  graphics::state.framebuffer.clear(0);
  graphics::state.replied = false;
  while (!graphics::state.keys.empty()) graphics::state.keys.pop();
}

namespace {

char scratch[64];

}  // namespace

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

bool prefixes(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  return a.compare(0, n, b, 0, n) == 0;
}

QuietStderr::QuietStderr() : saved_(::dup(STDERR_FILENO)) {
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ::dup2(null, STDERR_FILENO);
  ::close(null);
}

QuietStderr::~QuietStderr() {
  ::dup2(saved_, STDERR_FILENO);
  ::close(saved_);
}

}  // namespace fuzzcheck
