// The sequence files the benchmark reads, made once into a folder and reused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct BenchFile {
  std::string name;  // what the table calls it
  std::string path;
  std::uint64_t size = 0;
};

// Random A, C, G and T in 60-column lines under a title line, 256 MiB; the
// same in lower case runs with runs of N; the first with CRLF line ends; a
// 1 MiB one; and a sparse one past 4 GiB with sequence only at both ends
// (its hole reads as zero bytes, which are no nucleotides). For the plot on
// several threads, 1 GiB of random DNA, and 1 GiB of runs of one letter
// with now and then a few random ones, whose picture is mostly black, so
// that a point lost or added in a merge shows. Each is made under a
// temporary name and renamed, so a file of the right size is whole.
struct BenchFiles {
  BenchFile random;
  BenchFile mixed;
  BenchFile crlf;
  BenchFile small;
  BenchFile huge;
  BenchFile bigrandom;
  BenchFile bigsparse;
};

BenchFiles makebenchfiles(const std::string& folder);

// A genome of 2 GB (2 x 10^9 bytes): mixed.fa's kind of sequence, soft-masked
// runs and runs of N, under one title line.
BenchFile makegenome2g(const std::string& folder);

// A genome of the same kind, of `size` bytes, named `name` in the folder.
BenchFile makegenome(const std::string& folder, const char* name, std::uint64_t size,
                     std::uint64_t seed);

}  // namespace bench
