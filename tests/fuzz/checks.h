// What the fuzz targets check, one function a target: each takes any bytes,
// runs the code under test on them and returns what went wrong, or "" when
// all was as it should be. The fuzzers call them (tests/fuzz/fuzzmain.cpp),
// and the ordinary tests replay every kept input through them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzcheck {

// The bytes as a font file; a font that loads draws every character at a
// size and a place the bytes choose.
std::string strokefont(const std::uint8_t* data, std::size_t size);
// The bytes as a driver file: parsed from memory and loaded from a file,
// the two must agree; a refusal must say why.
std::string driverfile(const std::uint8_t* data, std::size_t size);
// The first byte and the pairs after it choose where the rest, a sequence
// file, is split into the pieces its reads deliver; its title, every pixel
// of its picture and the point it ends at must be what the text rules and
// the chaos game, read byte by byte, give.
std::string sequence(const std::uint8_t* data, std::size_t size);
// The bytes as standard input at the prompt: the reply and the key after it
// must be what the reply's rules, read byte by byte, give; and where the
// terminal may still answer, what they give once its answers are taken out
// and the line is edited as a terminal edits one.
std::string consoleline(const std::uint8_t* data, std::size_t size);
// The bytes as what a terminal sent back when asked what it shows: the keys
// found are the input's own bytes in their order, the sizes stay within
// their bound, sixel comes only with the device attributes, and the same
// bytes give the same answers; the sequence left unfinished is the bytes'
// end and gives no key, and the answers' filter given them in pieces finds
// the same keys and answers as given them whole.
std::string terminalanswers(const std::uint8_t* data, std::size_t size);

// The first two bytes seed how the rest, any file, plain, gzip or BGZF, is
// cut into reads; read through a read function, as a regular file, and in
// pieces as the plot's threads take it, it must give the same text each
// way, and zlib's text where it is gzip.
std::string sequencefile(const std::uint8_t* data, std::size_t size);
// The bytes seed a genome-like text of up to a few megabytes, its gzip
// members or BGZF blocks, their damage, the plot's chunks and threads: the
// text must be zlib's, a break told where zlib finds one, and the plot on
// threads the one-thread plot.
std::string gzipfiles(const std::uint8_t* data, std::size_t size);

// gzip's parts one at a time, on inputs small enough that each runs in a
// few milliseconds. The first three bytes choose a stretch of bits of the
// rest: the deflate block finder must find in it the first bit at which
// zlib, inflating raw from there, finds a block of the kind it looks for,
// and judge each dynamic block's header there as zlib does.
std::string deflateblocks(const std::uint8_t* data, std::size_t size);
// The bytes as a gzip member's header and what follows: read as zlib reads
// them with gzip's wrapping, where the chunks look for a member too, and by
// the program, alone and after a first member, on one thread and in pieces
// of small chunks, with each header's break told where it is.
std::string gzipheader(const std::uint8_t* data, std::size_t size);
// The bytes seed a text of up to a few hundred kilobytes, its gzip members
// as zlib makes them in any way it can, their damage, small chunks and the
// threads: zlib's text, or a break where zlib finds one; the pieces read in
// order and the plot on threads give what the one-thread reader gives.
std::string gzipchunks(const std::uint8_t* data, std::size_t size);

// The bytes choose xz, zstd or bzip2 data, its text and how it is made and
// damaged; read through a read function, as a regular file and through a
// pipe, it must give the text its own library reads of the same data, and
// say it broke where and only where the library finds a break, alike each
// way.
std::string formatfile(const std::uint8_t* data, std::size_t size);

}  // namespace fuzzcheck
