#include "main/dialogue.h"

#include <unistd.h>

#include <climits>
#include <cstring>

#include "graphics/titletext.h"
#include "graphics/writeall.h"

namespace cgr {

int nofile(const std::string& fn, graphics::LineRead reply, int error) {
  std::string line = "cgr: ";
  if (reply == graphics::LineRead::ended) {
    line += "no file name: standard input ended before one was typed";
  } else if (reply == graphics::LineRead::toolong) {
    line += fn.size() >= PATH_MAX - 1
                ? "cannot open the name typed: it is longer than the system's path limit"
                : "cannot open the name typed: it holds a zero byte";
  } else if (fn.empty()) {
    line += "no file name was typed";
  } else {
    line += "cannot open " + graphics::quotedname(fn) + ": " + std::strerror(error);
  }
  line += '\n';
  graphics::writeall(STDERR_FILENO, line);
  return 0;
}

std::string titleof(const std::string& fn) { return "cgr - " + fn; }

std::string progressof(const std::string& fn, const SequenceFile& fp) {
  const std::uint64_t read = fp.rawread();
  const std::uint64_t size = fp.rawsize();
  if (size == 0) return titleof(fn) + " - " + std::to_string(read / 1000000) + " MB";
  const auto percent =
      read >= size
          ? 100
          : static_cast<int>(100.0 * static_cast<double>(read) / static_cast<double>(size));
  return titleof(fn) + " - " + std::to_string(percent) + "%";
}

std::string doneof(const std::string& fn) { return titleof(fn) + " - done"; }

}  // namespace cgr
