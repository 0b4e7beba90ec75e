// Sources (source.h) of bytes as they are: a regular file, whose rest can be
// cut into pieces, and a read function.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "main/stream/source.h"

namespace cgr {

// read(2) of fd, after wait when given: as a ReadFunction.
long readfd(int fd, std::uint8_t* to, std::size_t n, WaitFunction wait);

// The bytes a first look took, then the rest.
ReadFunction after(std::string peeked, ReadFunction rest);

// A regular file's bytes from where fd stands.
std::unique_ptr<Source> filesource(int fd, WaitFunction wait);
// The bytes read gives.
std::unique_ptr<Source> functionsource(ReadFunction read);

}  // namespace cgr
