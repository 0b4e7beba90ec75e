// What the checks share: the graphics layer on a memory display, and a
// folder for the files they write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzcheck {

// The graphics layer on a memory display, started where it is not; each
// input then begins on a black screen, with a fresh console and no keys.
void freshscreen();

// A folder of our own, for files the checks write; removed at exit.
const char* scratchfolder();

bool writefile(const std::string& path, const std::uint8_t* data, std::size_t size);

}  // namespace fuzzcheck
