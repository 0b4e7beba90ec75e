// Under an affinity mask of one CPU (taskset -c 0, a container's cpuset),
// every count of threads the program takes is one: the cores, the
// decoders' threads (xz's liblzma threads, bzip2's block threads) and the
// plot's. Reading and plotting each kind of file then starts no more
// threads at once than one core's reader has: a decoder's thread ahead of
// the plot and, for bzip2, one block thread; never one a core of the
// machine.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "chaos/input/quietthread.h"
#include "main/machine.h"
#include "main/sequence/sequencefile.h"
#include "support/formatwriter.h"
#include "support/gzipwriter.h"
#include "support/plotfile.h"
#include "support/randomtext.h"
#include "support/tempfile.h"

namespace {

namespace fw = formatwriter;

// The threads started through QuietThread that have not yet returned, and
// the most there were at once: counted from the start, so that two whose
// lives overlap in the program's order are both counted however they run.
std::atomic<int> live{0};
std::atomic<int> most{0};

struct Started {
  void* (*run)(void*);
  void* argument;
};

void* countedrun(void* p) {
  const Started s = *static_cast<Started*>(p);
  delete static_cast<Started*>(p);
  void* result = s.run(s.argument);
  live.fetch_sub(1);
  return result;
}

int countingstarter(pthread_t* thread, const pthread_attr_t* attributes, void* (*run)(void*),
                    void* argument) {
  const int now = live.fetch_add(1) + 1;
  for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
  }
  auto* s = new Started{run, argument};
  const int r = ::pthread_create(thread, attributes, countedrun, s);
  if (r != 0) {
    delete s;
    live.fetch_sub(1);
  }
  return r;
}

// While it lives, the threads started through QuietThread are counted.
class CountedStarts {
 public:
  CountedStarts() {
    live = 0;
    most = 0;
    before_ = cgr::QuietThread::setstarter(countingstarter);
  }
  ~CountedStarts() { cgr::QuietThread::setstarter(before_); }
  CountedStarts(const CountedStarts&) = delete;
  CountedStarts& operator=(const CountedStarts&) = delete;

 private:
  cgr::QuietThread::Starter before_;
};

// While it lives, the calling thread (and every thread it starts) runs on
// one CPU, the first it may run on.
class OneCpu {
 public:
  OneCpu() {
    CPU_ZERO(&before_);
    EXPECT_EQ(::sched_getaffinity(0, sizeof before_, &before_), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &before_)) {
        CPU_SET(cpu, &one);
        break;
      }
    }
    EXPECT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  }
  ~OneCpu() { ::sched_setaffinity(0, sizeof before_, &before_); }
  OneCpu(const OneCpu&) = delete;
  OneCpu& operator=(const OneCpu&) = delete;

 private:
  cpu_set_t before_;
};

// The threads this process runs (unused where there is no affinity mask).
[[maybe_unused]] int threadcount() {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)entry;
    ++n;
  }
  return n;
}

TEST(OneCore, EveryThreadCountTakesTheAffinityMask) {
#if !defined(CGR_HAVE_SCHED_GETAFFINITY)
  GTEST_SKIP() << "no sched_getaffinity: the program takes every core the machine has";
#else
  std::mt19937 random(61);
  const std::string text = ">chr4 one core\n" + lines(genome(random, 1500000), 60);
  struct File {
    const char* what;
    std::string bytes;
    int threads;  // the most that one core's reader and plot start at once
    int library;  // and the decoder's library starts of its own
  };
  const File files[] = {
      {"plain text", text, 0, 0},
      {"one gzip member", gzipwriter::member(text), 1, 0},
      {"BGZF", gzipwriter::bgzf(text), 1, 0},
      {"xz in blocks", fw::xzblocks(text, 200000), 1, 1},
      {"zstd", fw::zstd(text), 1, 0},
      {"bzip2 in blocks of 100 kB", fw::bzip2(text, 1), 2, 0},
  };
  TempFile plain(text);
  const Screen expected = plotfile(plain.path(), 1, 0);
  const OneCpu pinned;
  ASSERT_EQ(cgr::machinecores(), 1u);
  const cgr::ReadOptions read = [] {
    cgr::ReadOptions options = cgr::machinereadoptions();
    options.gzipchunkbytes = 1 << 16;  // chunks enough for several threads
    return options;
  }();
  EXPECT_EQ(read.decodethreads, 1u);
  EXPECT_EQ(cgr::machineplotoptions().threads, 1u);
  for (const File& f : files) {
    TempFile file(f.bytes);
    {
      // The threads at work partway through the body, the decoder's own
      // (liblzma's, which are not QuietThreads) among them.
      const int before = threadcount();
      auto fp = std::make_unique<cgr::SequenceFile>();
      ASSERT_TRUE(fp->open(file.path(), read)) << f.what;
      for (int i = 0; i < 500000; ++i) ASSERT_NE(fp->get(), -1) << f.what;
      EXPECT_LE(threadcount() - before, f.threads + f.library) << f.what;
    }
    Screen screen;
    {
      const CountedStarts counted;
      screen = plotfile(file.path(), cgr::machineplotoptions().threads, 40000, read);
    }
    EXPECT_LE(most.load(), f.threads) << f.what;
    expectsame(expected, screen, f.what);
    EXPECT_EQ(screen.broken, "") << f.what;
  }
#endif
}

}  // namespace
