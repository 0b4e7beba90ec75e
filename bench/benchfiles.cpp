#include "benchfiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace bench {
namespace {

constexpr std::uint64_t mib = 1 << 20;

struct Random {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
    z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
    return z ^ (z >> 31);
  }
};

enum class Kind { upper, mixed, runs };

// An endless sequence file body: 60 letters a line, then the line end.
class Body {
 public:
  Body(Kind kind, bool crlf, std::uint64_t seed) : kind_(kind), crlf_(crlf), random_{seed} {}

  char next() {
    if (column_ == 60) {
      if (crlf_ && !cr_) {
        cr_ = true;
        return '\r';
      }
      cr_ = false;
      column_ = 0;
      return '\n';
    }
    ++column_;
    if (bitsleft_ == 0) {
      bits_ = random_.next();
      bitsleft_ = 32;
    }
    const char letter = "ACGT"[bits_ & 3];
    bits_ >>= 2;
    --bitsleft_;
    if (kind_ == Kind::upper) return letter;
    if (kind_ == Kind::runs) {
      // Runs of one letter, 2,500 long on average, each followed by up to
      // three random letters.
      if (runleft_ == 0) {
        const std::uint64_t r = random_.next();
        run_ = "ACGT"[r & 3];
        runleft_ = 100 + (r >> 8) % 4800;
        randomleft_ = (r >> 40) % 4;
      }
      if (--runleft_ > 0) return run_;
      if (randomleft_ > 0) {
        --randomleft_;
        ++runleft_;
      }
      return letter;
    }
    // Runs of lower case (soft-masked repeats) and of N (gaps), 2,000
    // letters long on average, the N runs a tenth of them.
    if (runleft_ == 0) {
      const std::uint64_t r = random_.next();
      run_ = r % 10 == 0 ? 'N' : r % 10 < 5 ? 'a' : 'A';
      runleft_ = 1 + (r >> 8) % 4000;
    }
    --runleft_;
    if (run_ == 'N') return 'N';
    return run_ == 'a' ? static_cast<char>(letter | 0x20) : letter;
  }

 private:
  Kind kind_;
  bool crlf_;
  Random random_;
  std::uint64_t bits_ = 0;
  int bitsleft_ = 0;
  int column_ = 0;
  bool cr_ = false;
  char run_ = 'A';
  std::uint64_t runleft_ = 0;
  std::uint64_t randomleft_ = 0;
};

[[noreturn]] void fail(const std::string& what) {
  std::perror(what.c_str());
  std::exit(1);
}

void writeall(int fd, const char* data, std::size_t n, std::uint64_t at, const std::string& path) {
  while (n > 0) {
    const ssize_t w = ::pwrite(fd, data, n, static_cast<off_t>(at));
    if (w <= 0) fail(path);
    data += w;
    n -= static_cast<std::size_t>(w);
    at += static_cast<std::uint64_t>(w);
  }
}

// Writes bytes [at, at + n) of the file: the title first when there is one,
// then the body.
void writebody(int fd, const std::string& path, std::string title, Body body, std::uint64_t at,
               std::uint64_t n) {
  std::vector<char> buffer(mib);
  std::size_t used = 0;
  for (std::uint64_t i = 0; i < n; ++i) {
    buffer[used++] = i < title.size() ? title[i] : body.next();
    if (used == buffer.size() || i + 1 == n) {
      writeall(fd, buffer.data(), used, at + i + 1 - used, path);
      used = 0;
    }
  }
}

std::uint64_t filesize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

struct Piece {
  std::uint64_t at;
  std::uint64_t size;
  std::string title;
  Kind kind;
  bool crlf;
  std::uint64_t seed;
};

BenchFile make(const std::string& folder, const char* name, std::uint64_t size,
               const std::vector<Piece>& pieces) {
  BenchFile f{name, folder + "/" + name, size};
  if (filesize(f.path) == size) return f;
  std::fprintf(stderr, "making %s (%llu bytes)\n", f.path.c_str(),
               static_cast<unsigned long long>(size));
  const std::string temporary = f.path + ".part";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fail(temporary);
  // Whatever no piece covers stays a hole.
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0) fail(temporary);
  for (const Piece& p : pieces) {
    writebody(fd, temporary, p.title, Body(p.kind, p.crlf, p.seed), p.at, p.size);
  }
  if (::close(fd) != 0 || std::rename(temporary.c_str(), f.path.c_str()) != 0) fail(f.path);
  return f;
}

}  // namespace

BenchFiles makebenchfiles(const std::string& folder) {
  ::mkdir(folder.c_str(), 0755);
  const std::uint64_t big = 256 * mib;
  // 60 letters and a line feed per line: the CRLF file holds the same lines.
  const std::uint64_t crlfsize = big + big / 61;
  const std::uint64_t huge = (4ull << 30) + 64 * mib;
  const std::uint64_t end = 32 * mib;
  BenchFiles files;
  files.random = make(folder, "random.fa", big, {{0, big, ">random\n", Kind::upper, false, 1}});
  files.mixed = make(folder, "mixed.fa", big, {{0, big, ">mixed\n", Kind::mixed, false, 2}});
  files.crlf =
      make(folder, "crlf.fa", crlfsize, {{0, crlfsize, ">random\r\n", Kind::upper, true, 1}});
  files.small = make(folder, "small.fa", mib, {{0, mib, ">small\n", Kind::upper, false, 3}});
  const std::uint64_t gib = 1024 * mib;
  files.bigrandom =
      make(folder, "random1g.fa", gib, {{0, gib, ">random\n", Kind::upper, false, 6}});
  files.bigsparse = make(folder, "sparse1g.fa", gib, {{0, gib, ">runs\n", Kind::runs, false, 7}});
  files.huge = make(
      folder, "huge.fa", huge,
      {{0, end, ">huge\n", Kind::upper, false, 4}, {huge - end, end, "\n", Kind::upper, false, 5}});
  return files;
}

BenchFile makegenome2g(const std::string& folder) {
  return makegenome(folder, "genome2g.fa", 2000000000, 6);
}

BenchFile makegenome(const std::string& folder, const char* name, std::uint64_t size,
                     std::uint64_t seed) {
  ::mkdir(folder.c_str(), 0755);
  const std::string title = ">" + std::string(name).substr(0, std::string(name).find('.')) + "\n";
  return make(folder, name, size, {{0, size, title, Kind::mixed, false, seed}});
}

}  // namespace bench
