// The check of the sequence file reader on xz, zstd and bzip2 data made
// from the fuzzer's bytes, and then damaged as they say.
//
// The first byte chooses the format and how the data is made (its level,
// one stream or several, blocks with their sizes for xz); the second and
// third seed the damage and the cuts of the reads; the fourth how often the
// text is repeated; the rest is the text, as it is or as DNA letters and
// line ends. The data is compressed here with the format's library, then
// bytes of it are flipped, it is cut short, or bytes are put after it.
//
// It is read three ways: through a read function in pieces the seed cuts,
// as a regular file, and through a pipe; and zstd, xz and bzip2 alike, as a
// regular file read as the plot reads it, block after block and the rest
// in the pieces the reader offers (zstd's frames, each on its own). Each way must give the text
// that the library itself reads of the same data (given all of it at once), through the text rules;
// a break must be said where and only where the library finds one (and the text rules let the
// reader come to it), and in the same words, at the same byte, each way.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "fuzz/checks.h"
#include "fuzz/checksupport.h"
#include "main/sequence/sequencefile.h"
#include "support/formatwriter.h"
#include "support/options.h"
#include "support/textrules.h"

namespace {

using fuzzcheck::prefixes;

namespace fw = formatwriter;

void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

struct Random {
  std::uint32_t state;
  std::uint32_t next() {
    state = state * 1103515245u + 12345u;
    return state >> 8;
  }
};

struct Made {
  std::string bytes;
  fw::Decoded (*decode)(const std::string&);
  const char* name;
  unsigned format;
};

// Whether the data still starts with its format's magic.
bool magicintact(const Made& made) {
  const std::string& b = made.bytes;
  switch (made.format) {
    case 0:
    case 1:
      return b.compare(0, 6,
                       std::string("\xfd"
                                   "7zXZ\0",
                                   6)) == 0;
    case 2:
      return b.compare(0, 4, "\x28\xb5\x2f\xfd") == 0 ||
             (b.size() >= 4 && (b[0] & 0xf0) == 0x50 && b.compare(1, 3, "\x2a\x4d\x18") == 0);
    default:
      return b.size() >= 4 && b.compare(0, 3, "BZh") == 0 && b[3] >= '1' && b[3] <= '9';
  }
}

// The data, made as the first byte says.
Made make(std::uint8_t how, const std::string& text) {
  const unsigned format = how % 4;
  const unsigned level = (how >> 2) % 4;
  const bool several = (how >> 4) & 1;
  const std::string first = several ? text.substr(0, text.size() / 3) : text;
  const std::string second = several ? text.substr(text.size() / 3) : "";
  switch (format) {
    case 0: {
      const lzma_check checks[4] = {LZMA_CHECK_CRC64, LZMA_CHECK_CRC32, LZMA_CHECK_NONE,
                                    LZMA_CHECK_SHA256};
      const lzma_check kind = checks[(how >> 5) % 4];
      std::string bytes = fw::xz(first, level, kind);
      if (several) bytes += std::string(4 * ((how >> 7) + 1), '\0') + fw::xz(second, level, kind);
      return {bytes, fw::unxz, "xz", format};
    }
    case 1: {
      std::string bytes = fw::xzblocks(first, 1000 + 3000 * ((how >> 5) % 4), level);
      if (several) bytes += fw::xzblocks(second, 5000, level);
      return {bytes, fw::unxz, "xz in blocks", format};
    }
    case 2: {
      const bool checksum = !((how >> 5) & 1);
      std::string bytes = fw::zstd(first, 1 + 2 * static_cast<int>(level), checksum);
      if ((how >> 6) & 1) bytes = fw::zstdskippable(text.substr(0, 9)) + bytes;
      if (several) bytes += fw::zstd(second, 1, checksum, (how >> 7) & 1);
      return {bytes, fw::unzstd, "zstd", format};
    }
    default: {
      std::string bytes = fw::bzip2(first, 1 + static_cast<int>(level) * 2);
      if (several) bytes += fw::bzip2(second, 9);
      return {bytes, fw::unbzip2, "bzip2", format};
    }
  }
}

// Flips, a cut, bytes after: as the seed says.
void damage(std::string& bytes, Random& random) {
  const unsigned what = random.next();
  for (unsigned flips = what % 4; flips > 0 && !bytes.empty(); --flips) {
    const std::size_t at = random.next() % bytes.size();
    bytes[at] = static_cast<char>(bytes[at] ^ (1 + random.next() % 255));
  }
  if ((what >> 2) % 3 == 0 && !bytes.empty()) bytes.resize(random.next() % bytes.size());
  switch ((what >> 4) % 6) {
    case 0:
      bytes += std::string(1 + random.next() % 9, '\0');
      break;
    case 1:
      bytes += "garbage";
      break;
    case 2:
      bytes += std::string(
                   "\xfd"
                   "7zXZ\0",
                   6)
                   .substr(0, 1 + random.next() % 6);
      break;
    case 3:
      bytes += std::string(
                   "\x28\xb5\x2f\xfd"
                   "BZh9",
                   8)
                   .substr(random.next() % 4);
      break;
    default:
      break;
  }
}

// Whether two lines of a break say the same thing, each at a byte of the
// file (the text before it is another check's).
bool samekind(const std::string& a, const std::string& b, std::size_t size) {
  const auto parts = [size](const std::string& line, std::string& what) {
    const std::size_t byte = line.find(" at byte ");
    const std::size_t after = line.find(" of the file, after ");
    if (byte == std::string::npos || after == std::string::npos) return false;
    what = line.substr(0, byte);
    return std::stoull(line.substr(byte + 9, after - byte - 9)) <= size;
  };
  std::string whata, whatb;
  if (!parts(a, whata) || !parts(b, whatb)) return a == b;
  return whata == whatb;
}

std::string readrest(cgr::SequenceFile& fp) {
  std::string out;
  for (int ch = fp.get(); ch != -1; ch = fp.get()) out += static_cast<char>(ch);
  check(fp.get() == -1, "more after the end");
  return out;
}

struct Read {
  std::string text;
  std::string broken;
};

Read byfunction(const std::string& bytes, std::uint32_t seed) {
  auto fp = std::make_unique<cgr::SequenceFile>();
  Random random{seed};
  std::size_t at = 0;
  fp->adopt(
      [&](std::uint8_t* to, std::size_t n) -> long {
        const std::size_t piece =
            random.next() % 2 ? 1 + random.next() % 64 : 1 + random.next() % n;
        const std::size_t k = std::min({n, piece, bytes.size() - at});
        std::memcpy(to, bytes.data() + at, k);
        at += k;
        return static_cast<long>(k);
      },
      testreadoptions());
  Read r{readrest(*fp), ""};
  r.broken = fp->brokenwhere();
  return r;
}

// The bytes as a regular file of their own, opened.
std::unique_ptr<cgr::SequenceFile> openedfile(const std::string& bytes) {
  const int fd = ::memfd_create("formatfile", MFD_CLOEXEC);
  check(fd >= 0, "memfd_create");
  check(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()), "write");
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  auto fp = std::make_unique<cgr::SequenceFile>();
  const bool opened = fp->open(path.c_str(), testreadoptions());
  ::close(fd);
  check(opened, "open");
  return fp;
}

Read asfile(const std::string& bytes) {
  auto fp = openedfile(bytes);
  Read r{readrest(*fp), ""};
  r.broken = fp->brokenwhere();
  return r;
}

// As a regular file read as the plot reads it: block after block, and the
// rest in pieces where the reader offers them (zstd's frames, each decoded
// on its own), read one piece after another, the text rules applied to
// them as the plot applies them; after a piece that stopped, the blocks
// take up again.
Read aspieces(const std::string& bytes, std::uint32_t seed) {
  auto fp = openedfile(bytes);
  Random random{seed};
  Read r;
  for (auto block = fp->nextblock(); !block.empty(); block = fp->nextblock()) {
    r.text.append(reinterpret_cast<const char*>(block.data()), block.size());
    while (auto pieces = fp->pieces(1 + random.next() % 60000, 1)) {
      auto reader = pieces->reader();
      std::uint64_t text = 0;
      std::uint64_t resume = 0;
      bool ctrlz = false;
      bool stopped = false;
      std::uint64_t taken = 0;
      while (!ctrlz && !stopped && reader->take()) {
        ++taken;
        for (auto piece = reader->next(); !piece.empty(); piece = reader->next()) {
          text += piece.size();
          for (const std::uint8_t c : piece) {
            if (c == 0x1a) ctrlz = true;
            if (ctrlz) break;
            if (c != '\r') r.text += static_cast<char>(c);
          }
          if (ctrlz) break;
        }
        if (!ctrlz) stopped = reader->stopped(resume);
      }
      if (!stopped) resume = pieces->resumeat();
      fp->afterpieces(ctrlz, resume, text);
      if (ctrlz || stopped || taken == 0) break;
    }
  }
  check(fp->get() == -1, "more after the end");
  r.broken = fp->brokenwhere();
  return r;
}

// The threads this process runs.
std::size_t threadcount() {
  std::size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)entry;
    ++n;
  }
  return n;
}

Read piped(const std::string& bytes) {
  const std::size_t threads = threadcount();
  int fds[2];
  check(::pipe2(fds, O_CLOEXEC) == 0, "pipe");
  std::thread writer([&bytes, in = fds[1]] {
    for (std::size_t at = 0; at < bytes.size();) {
      const std::size_t n = std::min<std::size_t>(1 + at % 997, bytes.size() - at);
      if (::write(in, bytes.data() + at, n) != static_cast<ssize_t>(n)) break;
      at += n;
    }
    ::close(in);
  });
  auto fp = std::make_unique<cgr::SequenceFile>();
  fp->adopt(fds[0], testreadoptions());
  Read r{readrest(*fp), ""};
  r.broken = fp->brokenwhere();
  // A reader that stopped at a break has closed the pipe: the writer's
  // next write fails.
  fp.reset();
  writer.join();
  // A decoder's thread on a pipe is left to end by itself when its reader
  // stops first: it does once the writer is done.
  // The check ends after it, so that what it holds is not taken for a leak.
  for (int wait = 0; wait < 5000 && threadcount() > threads; ++wait) ::usleep(1000);
  check(threadcount() <= threads, "a decoder's thread on a pipe did not end");
  return r;
}

void readthreeways(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return;
  const std::uint8_t how = data[0];
  Random random{static_cast<std::uint32_t>(data[1] | data[2] << 8)};
  const unsigned repeats = 1 + data[3] % 16;
  std::string text(reinterpret_cast<const char*>(data + 4), size - 4);
  if (data[3] & 0x80) {
    // DNA letters and line ends, compressing as genomes do.
    for (char& c : text) c = ">ACGTacgtN\n\n"[static_cast<std::uint8_t>(c) % 12];
  }
  std::string repeated;
  for (unsigned i = 0; i < repeats && repeated.size() < (1 << 17); ++i) repeated += text;
  Made made = make(how, repeated);
  damage(made.bytes, random);

  const fw::Decoded library = made.decode(made.bytes);
  const std::string expected = textrules(library.text);
  const std::string format = made.name;
  const Read one = byfunction(made.bytes, random.next());
  const Read two = asfile(made.bytes);
  const Read three = piped(made.bytes);
  const Read four = aspieces(made.bytes, random.next());
  const std::string ways = one.broken + " / " + two.broken + " / " + three.broken + " after " +
                           std::to_string(one.text.size()) + ", " +
                           std::to_string(two.text.size()) + ", " +
                           std::to_string(three.text.size()) + " bytes of text";
  if (made.format != 2 && !library.whole && magicintact(made)) {
    // Where xz or bzip2 data breaks, liblzma and libbz2 stop a little apart
    // with how their input and output come in pieces: libbz2 gives of a
    // block whose decoding fails part way as much as its output buffer
    // reached, or none of it, and liblzma's threaded decoder, where a
    // block's header does not give its sizes, takes in bytes past the break
    // as they come, so that the byte said is where it stood. There each way
    // must give a part of the library's text and say the same break, at a
    // byte of the file: a Ctrl-Z in the text before it ends the text, not
    // the reading of the data.
    for (const Read* way : {&one, &two, &three}) {
      check(prefixes(way->text, expected), format + ": not a part of the library's text: " + ways);
      check(!way->broken.empty(), format + ": no break: " + ways);
    }
    for (const Read* way : {&one, &three}) {
      check(way->broken.empty() || two.broken.empty() ||
                samekind(way->broken, two.broken, made.bytes.size()),
            format + ": broken elsewhere another way: " + ways);
    }
    return;
  }
  check(one.text == two.text && two.text == three.text, format + ": another text another way");
  check(one.broken == two.broken && two.broken == three.broken,
        format + ": broken elsewhere another way: " + ways);
  check(four.text == two.text, format + ": another text in pieces");
  check(four.broken == two.broken, format + ": broken elsewhere in pieces: " + four.broken);
  // Data whose magic the damage took is another file, which the other
  // checks hold the reader to.
  if (!magicintact(made)) return;
  check(two.text == expected, format + ": not the library's text");
  check(two.broken.empty() == library.whole,
        format + ": a break where the library finds none, or none where it does: " + two.broken);
}

}  // namespace

namespace fuzzcheck {

std::string formatfile(const std::uint8_t* data, std::size_t size) {
  const QuietStderr quiet;
  std::signal(SIGPIPE, SIG_IGN);
  try {
    readthreeways(data, size);
  } catch (const std::exception& fault) {
    return fault.what();
  }
  return "";
}

}  // namespace fuzzcheck
