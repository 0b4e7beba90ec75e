// What the sequence file reader gives of some bytes, read the ways the
// program meets them: a file by its name, a read function that hands out
// odd pieces, and a pipe; with the line it says where the data broke and
// what it wrote on standard error.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "main/sequence/sequencefile.h"
#include "support/options.h"

namespace readback {

// Every byte the reader gives, to its end.
inline std::string readall(cgr::SequenceFile& fp) {
  std::string out;
  for (int ch = fp.get(); ch != -1; ch = fp.get()) out += static_cast<char>(ch);
  return out;
}

// Everything the reader gives, and the standard error it wrote.
struct Read {
  std::string text;
  std::string broken;
  std::string stderrtext;
};

inline Read readfile(const char* path, const cgr::ReadOptions& options = testreadoptions()) {
  testing::internal::CaptureStderr();
  auto fp = std::make_unique<cgr::SequenceFile>();
  EXPECT_TRUE(fp->open(path, options));
  Read r;
  r.text = readall(*fp);
  EXPECT_EQ(fp->get(), -1);
  r.broken = fp->brokenwhere();
  r.stderrtext = testing::internal::GetCapturedStderr();
  return r;
}

// Through a read function, in pieces of 1 to 700 bytes.
inline Read readinpieces(const std::string& bytes, unsigned seed) {
  testing::internal::CaptureStderr();
  auto fp = std::make_unique<cgr::SequenceFile>();
  std::mt19937 random(seed);
  std::size_t at = 0;
  fp->adopt(
      [&](std::uint8_t* to, std::size_t n) -> long {
        const std::size_t k = std::min({n, bytes.size() - at, std::size_t{1 + random() % 700}});
        std::memcpy(to, bytes.data() + at, k);
        at += k;
        return static_cast<long>(k);
      },
      testreadoptions());
  Read r;
  r.text = readall(*fp);
  r.broken = fp->brokenwhere();
  r.stderrtext = testing::internal::GetCapturedStderr();
  return r;
}

// Through a pipe: the first byte alone, then odd pieces.
inline Read readpiped(const std::string& bytes) {
  std::signal(SIGPIPE, SIG_IGN);
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  std::thread writer([&bytes, in = fds[1]] {
    for (std::size_t at = 0; at < bytes.size();) {
      const std::size_t n = std::min<std::size_t>(at == 0 ? 1 : 1 + at % 3001, bytes.size() - at);
      if (::write(in, bytes.data() + at, n) != static_cast<ssize_t>(n)) break;
      at += n;
    }
    ::close(in);
  });
  testing::internal::CaptureStderr();
  auto fp = std::make_unique<cgr::SequenceFile>();
  fp->adopt(fds[0], testreadoptions());
  Read r;
  r.text = readall(*fp);
  r.broken = fp->brokenwhere();
  r.stderrtext = testing::internal::GetCapturedStderr();
  // A reader that stopped at a break closes the pipe: the writer's next
  // write fails, rather than waiting for a reader.
  fp.reset();
  writer.join();
  return r;
}

}  // namespace readback
