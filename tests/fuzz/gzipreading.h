// How the gzip checks read a file: as a regular file in memory, on one
// thread, or in pieces from its first byte read one after another and put
// in as the merge puts them (pieces.h), then on, as the sequence reader
// gives it under the text rules.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "chaos/input/plotinput.h"
#include "main/sequence/sequencefile.h"

namespace fuzzcheck {

// A file's bytes in memory, as a regular file; closed at the end.
struct Memfile {
  int fd;
  std::string path;
  explicit Memfile(const std::string& bytes)
      : fd(::memfd_create("gzipfile", MFD_CLOEXEC)), path("/proc/self/fd/" + std::to_string(fd)) {
    for (std::size_t done = 0; fd >= 0 && done < bytes.size();) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
  }
  ~Memfile() {
    if (fd >= 0) ::close(fd);
  }
  Memfile(const Memfile&) = delete;
  Memfile& operator=(const Memfile&) = delete;
};

struct Read {
  std::string text;
  std::string broken;
  std::uint64_t rawread = 0;
};

// The reader's text from where it stands, a block at a time.
inline std::string rest(cgr::SequenceFile& fp) {
  std::string out;
  for (auto b = fp.nextblock(); !b.empty(); b = fp.nextblock()) out.append(b.begin(), b.end());
  return out;
}

// The text rules (support/textrules.h) on raw text, a stretch at a time.
inline std::string rules(const std::string& raw) {
  std::string out(raw, 0, std::min(raw.find('\x1a'), raw.size()));
  out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
  return out;
}

// The file read on one thread.
inline Read readalone(const std::string& path, const cgr::ReadOptions& options = {}) {
  Read r;
  cgr::SequenceFile fp;
  if (!fp.open(path.c_str(), options)) return r;
  r.text = rest(fp);
  r.broken = fp.brokenwhere();
  r.rawread = fp.rawread();
  return r;
}

// The pieces from the file's first byte, read one after another and put in
// as the merge puts them; then, wherever they ended, the reader on from
// there (and in pieces again, where the data allows).
inline Read readinpieces(const std::string& path, const cgr::ReadOptions& options = {}) {
  Read r;
  cgr::SequenceFile fp;
  if (!fp.open(path.c_str(), options)) return r;
  bool ctrlz = false;
  for (int round = 0; round < 4 && !ctrlz; ++round) {
    const std::unique_ptr<cgr::BodyPieces> pieces = fp.pieces(1, 1);
    if (!pieces) break;
    const std::unique_ptr<cgr::PieceReader> reader = pieces->reader();
    bool stopped = false;
    std::uint64_t resume = 0;
    std::uint64_t given = 0;
    for (std::uint64_t piece = 0; !ctrlz && !stopped && reader->take(); ++piece) {
      std::string raw;
      for (auto b = reader->next(); !b.empty(); b = reader->next()) raw.append(b.begin(), b.end());
      bool z = false;
      std::uint64_t bytes = raw.size();
      if (const std::size_t at = raw.find('\x1a'); at != std::string::npos) {
        raw.resize(at);
        bytes = at;
        z = true;
      }
      if (!z) stopped = reader->stopped(resume);
      std::uint64_t at = 0;
      const cgr::BodyPieces::Verdict verdict = pieces->verdict(piece, at);
      if (verdict == cgr::BodyPieces::Verdict::dropped) {
        stopped = false;
        continue;
      }
      if (verdict == cgr::BodyPieces::Verdict::stops) {
        stopped = true;
        resume = at;
        break;
      }
      r.text += rules(raw);
      given += bytes;
      ctrlz = z;
    }
    fp.afterpieces(ctrlz, stopped ? resume : pieces->resumeat(), given);
    if (!stopped) break;
    // The reader takes up where a piece stopped, before pieces again.
    if (const auto b = fp.nextblock(); !b.empty()) r.text.append(b.begin(), b.end());
  }
  r.text += rest(fp);
  r.broken = fp.brokenwhere();
  r.rawread = fp.rawread();
  return r;
}

}  // namespace fuzzcheck
