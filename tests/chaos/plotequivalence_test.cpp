// plotsequence against the plain loop it stands for: chaosstep and putpixel
// for every byte that get() gives. Both run on a display that is shown at
// every tick and remembers each frame, so the two must agree on the pixels,
// on the point they end at, and on what the screen showed at every tick.
// The picture is also checked against the rules read byte by byte from the
// file's raw bytes, without the reader.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "chaos/chaosgame.h"
#include "graphics/graphics.h"
#include "main/sequence/sequencefile.h"
#include "main/titleline.h"
#include "support/everytickdisplay.h"
#include "support/plotoptions.h"
#include "support/plotted.h"
#include "support/randomtext.h"
#include "support/tempfile.h"

namespace {

struct Picture : Plotted {
  std::vector<std::uint64_t> frames;
};

// How a run starts: the point, and how many writes the count already holds
// towards the next tick.
struct Start {
  cgr::ChaosState state;
  std::uint32_t writes = 0;
};

enum class Loop { plain, fast };

// Runs one loop over the body of the file that open() gives, after its title.
template <typename Open>
Picture plot(Loop loop, const Start& start, Open open) {
  Picture run;
  // A digest of every frame shown.
  graphics::usedisplay(std::make_unique<EveryTickDisplay>([&run](const graphics::Framebuffer& f) {
    std::uint64_t h = 0xcbf29ce484222325;
    for (const std::uint8_t p : f.pixels) h = (h ^ p) * 0x100000001b3;
    run.frames.push_back(h);
  }));
  int gd = 0;
  int gm = 0;
  initgraph(&gd, &gm, CGR_RUN_DIR);
  EXPECT_EQ(gd, vga);
  graphics::state.writes = start.writes;
  auto fp = std::make_unique<cgr::SequenceFile>();
  open(*fp);
  char title[cgr::titlestore];
  std::int16_t i = 0;
  cgr::readtitleline(*fp, title, i);
  run.end = start.state;
  if (loop == Loop::plain) {
    for (int ch = fp->get(); ch != -1; ch = fp->get()) {
      if (cgr::chaosstep(ch, run.end)) putpixel(run.end.x, run.end.y, 15);
    }
  } else {
    cgr::plotsequence(*fp, run.end, testplotoptions());
  }
  run.writes = graphics::state.writes;
  run.pixels.assign(graphics::state.framebuffer.pixels.begin(),
                    graphics::state.framebuffer.pixels.end());
  graphics::shutdown();
  return run;
}

// Frames shown at ticks come after the same writes in both; frames are also
// shown between blocks, and how a pipe's bytes fall into blocks varies from
// run to run, so for a pipe only the end is compared.
enum class Frames { compare, ignore };

void expectsame(const Picture& plain, const Picture& fast, const std::string& what,
                Frames frames = Frames::compare) {
  expectsameplot(plain, fast, what);
  if (frames == Frames::ignore) return;
  ASSERT_EQ(fast.frames.size(), plain.frames.size()) << what;
  const auto differ = std::mismatch(plain.frames.begin(), plain.frames.end(), fast.frames.begin());
  EXPECT_TRUE(differ.first == plain.frames.end())
      << what << ": the screen differs at tick " << differ.first - plain.frames.begin();
}

// The white pixels of a picture.
std::set<std::pair<int, int>> whiteof(const std::vector<std::uint8_t>& picture) {
  std::set<std::pair<int, int>> white;
  for (int y = 0; y < graphics::screenheight; ++y)
    for (int x = 0; x < graphics::screenwidth; ++x)
      if (picture[graphics::pixelat(x, y)] == 15) white.insert({x, y});
  return white;
}

// The points of a file by the rules, byte by byte: carriage returns gone,
// nothing from the first Ctrl-Z on, the first line the title, then one
// chaos step per byte of the body.
std::set<std::pair<int, int>> pointsbytherules(const std::string& file, cgr::ChaosState s) {
  std::set<std::pair<int, int>> points;
  bool title = true;
  for (const char c : file) {
    if (c == '\x1a') break;
    if (c == '\r') continue;
    if (title) {
      title = c != '\n';
      continue;
    }
    if (cgr::chaosstep(static_cast<unsigned char>(c), s)) points.insert({s.x, s.y});
  }
  return points;
}

std::string allbytes(std::mt19937& random, std::size_t size) {
  std::string s(size, ' ');
  for (char& c : s) {
    do c = static_cast<char>(random() % 256);
    while (c == '\x1a');
  }
  return s;
}

TEST(PlotEquivalence, FilesPlotAsThePlainLoopDoesAtEveryTick) {
  std::mt19937 random(11);
  const std::size_t size = 3 * cgr::SequenceFile::blockbytes + 4321;
  struct Case {
    std::string what;
    std::string file;
    Start start;
    // A case whose picture this one's must be, pixel for pixel.
    std::string sameas = "";
  };
  cgr::ChaosState elsewhere;
  elsewhere.x = 100;
  elsewhere.y = 400;
  elsewhere.a = 425;
  elsewhere.b = 75;
  const std::string acgt = randomof(random, size, "ACGT");
  const std::string mixedcase = randomof(random, 20000 * 60, "ACGTacgtN");
  std::vector<Case> cases = {
      // Windows line ends plot exactly what Unix ones do.
      {"lower case and N, LF", ">t\n" + lines(mixedcase, 60, "\n"), {}},
      {"lower case and N, CRLF",
       ">t\r\n" + lines(mixedcase, 60, "\r\n"),
       {},
       "lower case and N, LF"},
      {"60 columns", ">t\n" + lines(acgt, 60, "\n"), {}},
      {"60 columns, CRLF", ">t\r\n" + lines(acgt, 60, "\r\n"), {}, "60 columns"},
      {"one line", ">t\n" + acgt, {}},
      {"genome with lower case and N", ">t\n" + lines(genome(random, size), 70, "\n"), {}},
      {"every byte value", "t\n" + allbytes(random, size), {}},
      {"half the bytes nucleotides",
       "t\n" + randomof(random, size, "ACGTacgt\n\rN-xy7 \x80\xc1"),
       {}},
      {"runs of one letter",
       "t\n" + lines(std::string(5000, 'C') + std::string(5000, 'G') + std::string(3, 'A') +
                         std::string(7000, 'T'),
                     80, "\n"),
       {}},
      {"Ctrl-Z ends the body", "t\n" + acgt.substr(0, 200000) + "\x1a" + acgt, {}},
      {"from elsewhere", "t\n" + acgt.substr(0, 100000), {elsewhere, 0}},
      {"a tick due after the first write", "t\n" + acgt.substr(0, 200000), {{}, 65535}},
      {"a tick due after a few writes", "t\n" + genome(random, 200000), {{}, 65530}},
  };
  // Short bodies: every length of short group, runs cut anywhere.
  for (std::size_t n = 0; n < 40; ++n) {
    cases.push_back({"short body " + std::to_string(n),
                     "t\n" + randomof(random, n, "ACGTacgtN\n"),
                     {elsewhere, 0}});
  }
  std::map<std::string, std::vector<std::uint8_t>> pictures;
  for (const Case& c : cases) {
    TempFile file(c.file);
    const auto open = [&](cgr::SequenceFile& fp) {
      ASSERT_TRUE(fp.open(file.path(), testreadoptions()));
    };
    const Picture fast = plot(Loop::fast, c.start, open);
    expectsame(plot(Loop::plain, c.start, open), fast, c.what);
    EXPECT_EQ(whiteof(fast.pixels), pointsbytherules(c.file, c.start.state)) << c.what;
    if (!c.sameas.empty()) {
      ASSERT_EQ(pictures.count(c.sameas), 1u) << c.sameas;
      EXPECT_TRUE(fast.pixels == pictures[c.sameas]) << c.what << " against " << c.sameas;
    }
    pictures[c.what] = fast.pixels;
  }
}

TEST(PlotEquivalence, APipeInSmallPiecesPlotsAsThePlainLoopDoes) {
  std::mt19937 random(5);
  const std::string body = ">piped\r\n" + lines(genome(random, 400000), 60, "\r\n");
  std::thread writer;
  const auto open = [&](cgr::SequenceFile& fp) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    fp.adopt(fds[0], testreadoptions());
    // Enough pieces of odd sizes that blocks end anywhere in a group.
    writer = std::thread([&body, in = fds[1]] {
      for (std::size_t at = 0; at < body.size();) {
        const std::size_t n = std::min<std::size_t>(1 + at % 4093, body.size() - at);
        EXPECT_EQ(::write(in, body.data() + at, n), static_cast<ssize_t>(n));
        at += n;
      }
      ::close(in);
    });
  };
  const Picture plain = plot(Loop::plain, {}, open);
  writer.join();
  const Picture fast = plot(Loop::fast, {}, open);
  writer.join();
  expectsame(plain, fast, "pipe", Frames::ignore);
}

}  // namespace
