// Random sequence text for the tests: letters of an alphabet, a genome's
// kind of sequence, and text cut into lines.
#pragma once

#include <cstddef>
#include <random>
#include <string>

inline std::string randomof(std::mt19937& random, std::size_t size, const std::string& alphabet) {
  std::string s(size, ' ');
  for (char& c : s) c = alphabet[random() % alphabet.size()];
  return s;
}

// Soft-masked runs in lower case and runs of N, as genome assemblies have.
inline std::string genome(std::mt19937& random, std::size_t size) {
  std::string s;
  while (s.size() < size) {
    const unsigned kind = random() % 10;
    const std::size_t length = 1 + random() % (kind == 0 ? 3000 : 400);
    s += randomof(random, length, kind == 0 ? "N" : kind < 5 ? "acgt" : "ACGT");
  }
  s.resize(size);
  return s;
}

// The body in lines of the given number of columns, each with the given end.
inline std::string lines(const std::string& body, std::size_t columns, const char* end = "\n") {
  std::string out;
  for (std::size_t i = 0; i < body.size(); i += columns) out += body.substr(i, columns) + end;
  return out;
}
