#include "main/dialogue.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/fonts/files.h"
#include "main/text/titletext.h"
#include "main/text/writeall.h"

namespace cgr {

namespace {

// The hint for a name the shell would have expanded: cgr takes it as typed.
std::string tildehint(const std::string& fn) {
  if (fn.rfind("~/", 0) != 0) return {};
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return " (~ is not expanded: type the full path)";
  std::string path = home;
  if (path.back() != '/') path += '/';
  return " (~ is not expanded: type the full path, " + graphics::quotedname(path + fn.substr(2)) +
         ")";
}

// Why no file was opened, as the `cgr: ` line says it, without its line
// feed.
std::string whynofile(const std::string& fn, graphics::LineRead reply, int error) {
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
    line += "cannot open " + graphics::quotedname(fn) + ": " + std::strerror(error) + tildehint(fn);
  }
  return line;
}

// The sample genomes of an installed program (in share/cgr beside its bin
// folder), by their full paths, as they can be typed from any folder; none
// where it does not run from an installed package.
std::vector<std::string> samplegenomes() {
  const std::string& bin = graphics::executablefolder();
  if (graphics::datafolder().empty() || graphics::datafolder() == bin) return {};
  const std::size_t slash = bin.rfind('/');
  const std::string folder =
      (slash == std::string::npos || slash == 0 ? "" : bin.substr(0, slash)) + "/share/cgr/";
  std::vector<std::string> found;
  for (const char* name : {"lambda.fa", "ecoli.fa.gz"}) {
    if (::access((folder + name).c_str(), R_OK) == 0) found.push_back(folder + name);
  }
  return found;
}

}  // namespace

void noarguments(int argc) {
  if (argc > 1) {
    graphics::writeall(STDERR_FILENO,
                       "cgr: cgr takes no arguments (they are not used): it asks for the "
                       "sequence file at its prompt\n");
  }
}

int nofile(const std::string& fn, graphics::LineRead reply, int error) {
  const std::string why = whynofile(fn, reply, error);
  graphics::writeall(STDERR_FILENO, why + "\n");
  // A name typed into the window is answered there too: a window started
  // from a desktop's menu has no other place to say why. It stays until a
  // key or until it is closed.
  if (graphics::consolerepliedinwindow()) {
    graphics::consoleshow(why);
    // And what to do next, on the screen alone.
    graphics::consoleshow("");
    graphics::consoleshow("Press a key to end, and start cgr again to type another name.");
    const std::vector<std::string> samples = samplegenomes();
    const std::string lead =
        samples.size() == 1 ? "A sample genome to try: " : "Sample genomes to try: ";
    for (std::size_t i = 0; i < samples.size(); ++i) {
      graphics::consoleshow((i == 0 ? lead : std::string(lead.size(), ' ')) + samples[i]);
    }
    getch();
  }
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
