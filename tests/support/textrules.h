// What the text rules make of a file's raw bytes, read byte by byte:
// carriage returns gone, the first Ctrl-Z and all after it gone.
#pragma once

#include <string>

inline std::string textrules(const std::string& raw) {
  std::string out;
  for (const char c : raw) {
    if (c == '\x1a') break;
    if (c != '\r') out += c;
  }
  return out;
}
