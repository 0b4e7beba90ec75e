// The layer's own small files: the driver file and the font files, found by
// folder and name and read whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace graphics {

// folder/name; an empty folder is the current directory, and a folder given
// with its slash gets no second one.
std::string joinpath(const std::string& folder, const std::string& name);

struct SmallFile {
  enum class Status { ok, missing, invalid };
  Status status = Status::missing;
  std::vector<std::uint8_t> bytes;
  // Why an invalid file is no good: "a directory", "larger than 4096
  // bytes", the system's reason.
  std::string why;
  // The system's error where it refused to open or read the file, else 0.
  int error = 0;
  // Where it was found, or, when missing, the last place looked.
  std::string path;
};

// Reads a regular file of at most limit bytes whole. It is opened without
// waiting, so that a FIFO or a device in its place cannot hang the program.
// `missing` when there is no such file; `invalid` for anything else that is
// not a readable regular file of at most limit bytes.
SmallFile readsmallfile(const std::string& path, std::size_t limit);

// The folder of the running executable; "" when it cannot be told.
const std::string& executablefolder();

// The program's own data folder: share/cgr beside the bin folder of the
// running executable where there is one (an installed program), else the
// executable's own folder (the build folder); "" when it cannot be told.
const std::string& datafolder();

// The layer's file `name`. From the folder given when it is not empty;
// otherwise from the current folder, where a file of that name always wins,
// even an invalid one, and only where there is none from the data folder.
SmallFile findsmallfile(const std::string& folder, const std::string& name, std::size_t limit);

}  // namespace graphics
