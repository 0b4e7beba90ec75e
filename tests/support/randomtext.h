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

// A genome as assemblies have them: random bases, repeats copied from
// earlier in it with a few changes, soft-masked (lower case), runs of N,
// and now and then an IUPAC letter for an ambiguous base.
inline std::string realgenome(std::mt19937& random, std::size_t size) {
  std::string s;
  while (s.size() < size) {
    const unsigned kind = random() % 20;
    if (kind == 0) {
      s += std::string(1 + random() % 5000, 'N');
    } else if (kind < 6 && s.size() > 1000) {
      // A repeat, soft-masked, of up to 6 kb from anywhere before.
      const std::size_t length = std::min<std::size_t>(50 + random() % 6000, s.size() / 2);
      std::string copy = s.substr(random() % (s.size() - length), length);
      for (char& c : copy) {
        c = random() % 50 == 0 ? "acgt"[random() % 4] : static_cast<char>(c | 0x20);
        if (c == 'n') c = 'a';
      }
      s += copy;
    } else if (kind == 6) {
      s += "RYKMSWBDHV"[random() % 10];
    } else {
      s += randomof(random, 1 + random() % 2000, "ACGT");
    }
  }
  s.resize(size);
  return s;
}
