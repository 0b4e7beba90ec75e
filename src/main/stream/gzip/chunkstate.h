// The chunks of one gzip member's pieces (gzipchunks.h), as the jobs that
// read them share them: where each chunk's own text starts (its first block
// or member, found by its looks, and the prefix that its true window
// decides: chunkstarts.cpp), the reading of a piece on one thread
// (chunkreader.cpp), and the merge's verdict on each piece in file order,
// with the chain of checks from one to the next (chunkverdicts.cpp).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "chaos/input/plotinput.h"
#include "main/stream/bytebuffer.h"
#include "main/stream/gzip/deflate/deflateblocks.h"
#include "main/stream/gzip/deflate/windowinflater.h"
#include "main/stream/gzip/gzipchunks.h"

namespace cgr::gzipchunks {

// Text given at a time, which stays in the core's second-level cache with
// the thread's picture.
inline constexpr std::size_t textbytes = 1 << 17;
// How far into a chunk its first block is looked for, and what is read
// beyond that to check it (a stored block is checked by the start of the
// block after it).
inline constexpr std::size_t searchbytes = 1 << 20;
inline constexpr std::size_t searchmore = (1 << 16) + 2 * deflate::maxheaderbytes;
// The most text a chunk's first pass makes, for each byte of the chunk:
// past that, its text is taken to refer to its unknown window for longer
// than it is worth, and the chunk before reads it.
inline constexpr std::uint64_t firstpassbudget = 8;
// The most text a chunk's piece gives, for each byte of the chunk, before
// the merge has taken the pieces before it: past that it waits for them,
// and goes on only where its start is the one they ended at.
inline constexpr std::uint64_t piecebudget = 8;

// Where chunk j of n starts in a member's `bytes` from its start: the
// chunks shrink from 7/4 of bytes / n at the start to 1/4 at the end, as
// many as of one size, so that the threads end their last chunks at about
// the same time however many there are. For n up to `taperedmost` and
// bytes of at least 64 * n, where the chunks grow no smaller than 16 bytes;
// others are of one size.
inline constexpr std::uint64_t taperedmost = 1 << 12;
std::uint64_t chunkat(std::uint64_t j, std::uint64_t n, std::uint64_t bytes);

// Chunks searched one after another without a start, after which only one
// chunk in `probeevery` is searched, until one has a start again: where no
// look can find a block in the data, the search costs more than the reading.
inline constexpr std::uint64_t giveupafter = 3;
inline constexpr std::uint64_t probeevery = 8;

enum class Start { unknown, finding, none, member, block };
enum class Prefix { notyet, running, done, failed };

struct Chunk {
  std::uint64_t byte = 0;  // where its compressed bytes begin
  Start start = Start::unknown;
  std::uint64_t bit = 0;  // where its first block (or member) starts
  // Its first block is stored: it reads the same from any bit after its
  // start up to its padding's last three, which are all zero.
  bool stored = false;
  // The text from its block's start that its true window decides, inflated
  // again by the reading of the chunk before; the first pass from there on
  // is the file's text, for the piece.
  Prefix prefix = Prefix::notyet;
  std::uint64_t prefixtext = 0;
  std::uint64_t prefixend = 0;  // the byte after the input that made it
  std::unique_ptr<deflate::Inflater> rest;

  // Where the input of the reading before it stops: before a member's
  // first byte, or after the byte that holds a block's first bit.
  std::uint64_t startbyte() const { return start == Start::member ? bit / 8 : (bit + 7) / 8; }
};

// What a piece's reading found, for the merge. Its text is a head (to the
// first member's end in it, or all of it), maybe a trailer that ends the
// head's member, whole members checked as they were read, and a tail (the
// text after the last member's end in it).
struct Record {
  bool given = false;  // its start was found and its text given
  bool startsmember = false;
  std::uint32_t headcrc = 0;
  std::uint64_t headlength = 0;
  bool trailer = false;
  std::uint32_t trailercrc = 0;
  std::uint32_t trailerlength = 0;
  std::uint32_t tailcrc = 0;
  std::uint64_t taillength = 0;
  bool doubt = false;
  bool ended = false;  // the members end at endat: the file's end or bytes no member
  std::uint64_t endat = 0;
  // The chunk at whose start, its own checked, its text ends.
  std::uint64_t next = 0;
  bool endsinmember = false;  // that start is a block's, inside a member
};

// One member's chunks, shared by the threads that read their pieces and the
// merge that asks their verdicts.
struct Shared {
  int fd;
  std::uint64_t begin;
  std::uint64_t filesize;
  std::uint64_t skip;
  std::shared_ptr<RawCount> count;

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Chunk> chunks;
  std::uint64_t misses = 0;  // searches in a row that found no start
  // One for each piece, written by its reader before the piece is done and
  // read by the merge after.
  std::vector<Record> records;
  std::uint64_t taken = 0;

  // The merge's: the next piece whose text is the file's, the member open
  // before it, and where the members ended.
  std::uint64_t shownnext = 0;  // written under the mutex, for pieces that wait
  bool stopping = false;        // no piece is merged any more
  bool open = false;
  std::uint32_t runcrc = 0;
  std::uint64_t runlength = 0;
  bool membersended = false;
  std::uint64_t endat = 0;
  bool doubted = false;

  ~Shared();
  std::uint64_t chunkend(std::uint64_t j) const {
    return j + 1 < chunks.size() ? chunks[j + 1].byte : filesize;
  }
};

// The header of a member at `at`: where its deflate data starts, or 0 when
// gzip would not take it. Its bytes are looked at, not counted.
std::uint64_t deflatestart(int fd, std::uint64_t at);

// Chunk j's start, found by the first thread that wants it.
void findstart(Shared& s, std::uint64_t j, ByteBuffer& scratch);
// Chunk j's first pass from its block, with a window of unknown bytes, to
// the first 32 KiB of text without one: done by the first thread that
// wants it. It fails where its data does not inflate, its member ends, or
// its unknown bytes reach the next chunk.
void findprefix(Shared& s, std::uint64_t j, ByteBuffer& text);

// A reader of the pieces for one thread.
std::unique_ptr<PieceReader> chunkreader(Shared& s);

}  // namespace cgr::gzipchunks
