// Threads that cannot start (under a limit on memory or on threads): the
// plot's workers, a decoder's own thread and bzip2's block threads are
// fewer, down to none, and the picture of each kind of file is the one the
// plot on one thread draws, with nothing said on standard error.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "chaos/input/quietthread.h"
#include "support/formatwriter.h"
#include "support/gzipwriter.h"
#include "support/plotfile.h"
#include "support/randomtext.h"
#include "support/tempfile.h"

namespace {

namespace fw = formatwriter;

// Which starts the test's starter refuses, by their order: bit i the
// i-th start (from the 64th on, as the last bit says).
std::atomic<std::uint64_t> refusedstarts{0};
std::atomic<unsigned> starts{0};
std::atomic<unsigned> started{0};

int refusingstarter(pthread_t* thread, const pthread_attr_t* attributes, void* (*run)(void*),
                    void* argument) {
  const unsigned i = std::min(starts.fetch_add(1), 63u);
  if ((refusedstarts.load() >> i) & 1) return EAGAIN;
  const int r = ::pthread_create(thread, attributes, run, argument);
  if (r == 0) started.fetch_add(1);
  return r;
}

// While it lives, the starts that `refused` names fail as a system out of
// threads or of memory fails them.
class RefusedStarts {
 public:
  explicit RefusedStarts(std::uint64_t refused) {
    refusedstarts = refused;
    starts = 0;
    started = 0;
    before_ = cgr::QuietThread::setstarter(refusingstarter);
  }
  ~RefusedStarts() { cgr::QuietThread::setstarter(before_); }
  RefusedStarts(const RefusedStarts&) = delete;
  RefusedStarts& operator=(const RefusedStarts&) = delete;

 private:
  cgr::QuietThread::Starter before_;
};

constexpr std::uint64_t all = ~std::uint64_t{0};

TEST(FewerThreads, EachFileGivesTheOneThreadPictureOnTheThreadsThatStarted) {
  std::mt19937 random(59);
  const std::string text = ">chr3 fewer threads\n" + lines(genome(random, 1500000), 60);
  struct File {
    const char* what;
    std::string bytes;
  };
  const File files[] = {
      {"plain text, its pieces on the plot's threads", text},
      {"one gzip member, its chunks on the plot's threads", gzipwriter::member(text)},
      {"BGZF, its blocks on the plot's threads", gzipwriter::bgzf(text)},
      {"xz in blocks, on a decoder thread of its own", fw::xzblocks(text, 200000)},
      {"zstd, on a decoder thread of its own", fw::zstd(text)},
      {"bzip2, its blocks on threads of their own", fw::bzip2(text, 1)},
  };
  // Which starts fail, in the order the reader and the plot start them (a
  // decoder's thread as the title is read, bzip2's block threads on that
  // thread, then the plot's workers).
  const struct {
    const char* what;
    std::uint64_t refused;
  } refusals[] = {
      {"no thread starts", all},
      {"only the first starts", all << 1},
      {"the first does not start, the others do", 1},
      {"every other one starts", 0xaaaaaaaaaaaaaaaa},
      {"the first three start", all << 3},
  };
  cgr::ReadOptions read = testreadoptions();
  read.decodethreads = 4;
  read.gzipchunkbytes = 1 << 16;
  TempFile plain(text);
  const Screen expected = plotfile(plain.path(), 1, 0);
  for (const File& f : files) {
    TempFile file(f.bytes);
    for (const auto& r : refusals) {
      const std::string what = std::string(f.what) + ", " + r.what;
      testing::internal::CaptureStderr();
      Screen screen;
      unsigned tried = 0;
      {
        RefusedStarts refused(r.refused);
        screen = plotfile(file.path(), 7, 40000, read);
        tried = starts;
        // Fewer started than were asked for.
        EXPECT_LT(started.load(), tried) << what;
        if (r.refused == all) {
          EXPECT_EQ(started.load(), 0u) << what;
        }
      }
      EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << what;
      EXPECT_GT(tried, 0u) << what;
      expectsame(expected, screen, what);
      EXPECT_EQ(screen.broken, "") << what;
      // The pieces were plotted all the same, by the threads that started
      // or by the calling thread.
      EXPECT_GT(screen.pieces, 0u) << what;
    }
  }
}

}  // namespace
