// What a terminal answers.
#include <string_view>
#include <vector>

#include "fuzz/checks.h"
#include "graphics/displays/terminal/terminalanswers.h"
#include "graphics/tty/answerfilter.h"

namespace fuzzcheck {
namespace {

// What a filter let through and the answers it took, as it was given bytes.
struct Filtered {
  graphics::AnswerFilter filter;
  std::string keys;
  std::vector<std::string> answers;
  void take(std::string_view bytes) {
    filter.take(bytes, keys, [this](const graphics::AnswerFilter::Answer& a) {
      answers.push_back(std::string(1, a.introducer) + std::string(a.body) + a.first + a.final +
                        (a.toolong ? "+" : ""));
    });
  }
};

// The bytes filtered whole and in pieces whose lengths the bytes
// themselves choose, from 1 to 8: the same keys, the same answers, the same
// sequence held at the end.
std::string cutanywhere(std::string_view bytes) {
  Filtered whole;
  whole.take(bytes);
  Filtered pieces;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t n = 1 + static_cast<unsigned char>(bytes[at]) % 8;
    pieces.take(bytes.substr(at, n));
    at += n;
  }
  if (pieces.keys != whole.keys) return "the keys differ where the bytes are cut";
  if (pieces.answers != whole.answers) return "the answers differ where the bytes are cut";
  if (pieces.filter.begun() != whole.filter.begun()) return "a sequence held differs in pieces";
  if (whole.filter.holding() != (whole.filter.begun() > 0)) return "a sequence held of no bytes";
  // What was dropped past the bound is not held to be given back.
  if (whole.filter.begun() > graphics::answerbound) {
    std::string released;
    whole.filter.release(released);
    if (!released.empty()) return "a sequence past the bound was held";
  }
  return "";
}

}  // namespace

std::string terminalanswers(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const graphics::TerminalAnswers a = graphics::parseterminalanswers(bytes);
  std::size_t at = 0;
  for (const char c : a.typed) {
    while (at < bytes.size() && bytes[at] != c) ++at;
    if (at == bytes.size()) return "a key that is not the input's";
    ++at;
  }
  for (const int v : {a.textwidth, a.textheight, a.cellwidth, a.cellheight}) {
    if (v < 0 || v > 99999) return "a size out of its bound";
  }
  if (a.sixel && !a.attributes) return "sixel without the device attributes";
  const graphics::TerminalAnswers again = graphics::parseterminalanswers(bytes);
  if (again.typed != a.typed || again.kitty != a.kitty || again.sixel != a.sixel ||
      again.attributes != a.attributes || again.cellwidth != a.cellwidth ||
      again.cellheight != a.cellheight || again.textwidth != a.textwidth ||
      again.textheight != a.textheight) {
    return "the same bytes answered otherwise";
  }
  // The sequence left unfinished ends the bytes, from its Esc on; begun
  // anew, it gives no key, and cut short by a pause, an Esc alone at most.
  if (a.unfinished.data() + a.unfinished.size() != bytes.data() + bytes.size() ||
      (!a.unfinished.empty() && a.unfinished[0] != 0x1b)) {
    return "the unfinished sequence is not the bytes' end";
  }
  graphics::AnswerFilter begun;
  std::string keys;
  begun.take(a.unfinished, keys);
  if (!keys.empty()) return "a sequence left unfinished gave keys";
  begun.pause(keys);
  if (!keys.empty() && (keys != "\x1b" || a.unfinished != "\x1b")) {
    return "an answer cut short gave keys";
  }
  return cutanywhere(bytes);
}

}  // namespace fuzzcheck
