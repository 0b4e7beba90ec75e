// What the checks share: the graphics layer on a memory display, a folder
// for the files they write, and standard error out of the way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzcheck {

// The graphics layer on a memory display, started where it is not; each
// input then begins on a black screen, with no reply read and no keys (the
// console's check puts the console's own state back itself).
void freshscreen();

// A folder of our own, for files the checks write; removed at exit.
const char* scratchfolder();

bool writefile(const std::string& path, const std::uint8_t* data, std::size_t size);

// Whether the shorter of a and b begins the longer.
bool prefixes(const std::string& a, const std::string& b);

// Standard error out of the way while it lives: data that breaks makes the
// reader say where on it, as it should.
class QuietStderr {
 public:
  QuietStderr();
  ~QuietStderr();
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_;
};

}  // namespace fuzzcheck
